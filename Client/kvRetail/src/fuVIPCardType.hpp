// "VIP卡类型设置": the member card types (how a type favours its holder at the till and how its cards
// earn points) as one flat list, and the card-type editor with its enabling and checks.
#pragma once

#include "RetailScreens.hpp"
#include "fuBaseInfoEdit.hpp"

namespace kv::retail {

const kv::baseforms::TkvBaseInfoScreen& VIPCardTypeScreen();
const kv::baseforms::TkvEditScreen& VIPCardTypeEditScreen();

class TfmVIPCardType : public TfmMemberList {
    Q_OBJECT
public:
    explicit TfmVIPCardType(kv::client::TkvBaseInfoAction& action);
    // "确定要删除选中的VIP类型吗？"; the server's DeleteVipCardType (a type its cards use stays).
    // Reads every type again; any filter goes.
    void RefreshExecute() override;
    // The types whose name or remark holds the text (as typed, without regard to case), from the
    // types loaded; an empty text shows them all again.
    void FilterTypes(const QString& text);
    // Focuses the grid's row of a type; false when the grid does not show it.
    bool FocusType(std::int64_t id);

private:
    // The pane on the left: the types the grid shows, in its order.
    void FillTypeTree();

protected:
    void InitToolBar() override;
    void InitOnShow() override;
};

// The editor's dialog: what may be filled follows the choices made (points, promotion, discount).
class TfmVIPCardTypeEdit : public kv::baseforms::TfmBaseInfoEdit {
    Q_OBJECT
public:
    TfmVIPCardTypeEdit();
    void SetEditor(kv::client::TkvBaseInfoEditor* editor) override;
    void RecordChanged() override;
    // The required name, then the points standards when the type earns points by amount.
    bool CheckInput() override;
    // Enables the controls from the record's current choices.
    void UpdateEnabling();

private:
    kv::client::TkvBaseInfoEditor* editor_ = nullptr;
};

class TkvVIPCardTypeEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvVIPCardTypeEditor();
    // Earns points by the goods' coefficient: a stored type with 允许积分 and 积分方式 1.
    bool ScoresByGoods() const;

protected:
    void DoNewRecord() override;
    void DoLoadRecord(std::int64_t id) override;
    void DoFieldChanged(const QString& field) override;
    // Clears a discount the type does not grant; the special-price coefficient of a type scoring
    // by goods is 1 when empty and must be above 0.
    void Validate() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;
};

void RegisterVIPCardTypeScreen();

} // namespace kv::retail
