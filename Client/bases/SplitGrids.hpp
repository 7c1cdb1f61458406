// Bills whose one line table shows in two grids, each side's lines by their direction (INOUT): the
// form's own grid above, a second one below it, each adding lines of its own direction.
//   The split ("拆装单"): the consumed lines ("拆装前", INOUT −1) above and the produced lines ("拆装后",
// INOUT 1) below; "刷新成本" reads every line's cost again; "拆装模板" fills the lines from stored
// templates.
//   The sale with return and exchange ("销售退换货单"): the lines brought back ("退货明细", INOUT 1)
// above and those handed out in exchange ("换货明细", INOUT −1) below.
#pragma once

#include "fuBillWithGoods.hpp"

#include <functional>

namespace kv::billactions {

class TkvTwoSidedGrids : public QObject, public TkvBillFormPart {
    Q_OBJECT
public:
    struct Sides {
        int Upper = -1, Lower = 1;  // the INOUT of each grid's lines
        const char* UpperLabel = "";
        const char* LowerLabel = "";
        bool LowerDeletesChosen = false;  // "删除明细" in the lower grid takes every line chosen there
        std::function<void(kv::client::TkvBillColumn&)> LowerColumn;  // what the lower grid shows differently
    };
    TkvTwoSidedGrids(TfmBillWithGoodsActionForm& form, Sides sides);
    // "删除明细" in either grid wants the right to change bills ("修改").
    void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) override;
    // The lower grid chooses several lines at once while the bill allows it (ChoosesSeveral), else
    // one at a time.
    void BillShown() override;
    // The lower grid and its model.
    TkvBillGrid* LowerGrid() const { return lower_; }
    TkvBillLinesModel* Lower() const { return lowerLines_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whether the lower grid chooses several lines at once for the bill as it is now.
    virtual bool ChoosesSeveral() const = 0;
    TfmBillWithGoodsActionForm& form_;
    kv::client::TkvBillActionHandler& engine_;

private:
    void PickLower(int row, const QString& text);
    Sides sides_;
    TkvBillGrid* lower_ = nullptr;
    TkvBillLinesModel* lowerLines_ = nullptr;
};

class TkvSplitGrids : public TkvTwoSidedGrids {
    Q_OBJECT
public:
    explicit TkvSplitGrids(TfmBillWithGoodsActionForm& form);
    void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) override;
    void AddButtons() override;
    // The produced lines' grid and its model.
    TkvBillGrid* ProducedGrid() const { return LowerGrid(); }
    TkvBillLinesModel* Produced() const { return Lower(); }
    // The bill's line current in the grid last worked in (-1: none).
    int CurrentLine() const;

protected:
    // several produced lines at once exactly on a draft
    bool ChoosesSeveral() const override;

private:
    void OpenTemplates();
};

class TkvExchangeGrids : public TkvTwoSidedGrids {
    Q_OBJECT
public:
    explicit TkvExchangeGrids(TfmBillWithGoodsActionForm& form);
    // no buttons of its own: it calls no bill in
    void AddButtons() override {}

protected:
    // Several exchange lines are chosen at once only while the bill may be changed; a posted bill,
    // or another clerk's that this one may not change, selects one line at a time.
    bool ChoosesSeveral() const override;
};

} // namespace kv::billactions
