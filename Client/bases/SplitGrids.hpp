// The split bill's part of the bill form: one line table in two grids, the consumed lines
// ("拆装前", INOUT −1) in the form's own grid and the produced lines ("拆装后", INOUT 1) in a second
// one below it, each adding lines of its own direction; "刷新成本" reads every line's cost again;
// "拆装模板" fills the lines from stored templates.
#pragma once

#include "fuBillWithGoods.hpp"

namespace kv::billactions {

class TkvSplitGrids : public QObject, public TkvBillFormPart {
    Q_OBJECT
public:
    explicit TkvSplitGrids(TfmBillWithGoodsActionForm& form);
    void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) override;
    void AddButtons() override;
    void BillShown() override;
    // The produced lines' grid and its model.
    TkvBillGrid* ProducedGrid() const { return lower_; }
    TkvBillLinesModel* Produced() const { return lowerLines_; }
    // The bill's line current in the grid last worked in (-1: none).
    int CurrentLine() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PickProduced(int row, const QString& text);
    void OpenTemplates();
    TfmBillWithGoodsActionForm& form_;
    kv::client::TkvBillActionHandler& engine_;
    TkvBillGrid* lower_ = nullptr;
    TkvBillLinesModel* lowerLines_ = nullptr;
};

} // namespace kv::billactions
