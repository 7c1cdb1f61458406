// "VIP积分管理": the cards of a card type with their points (read only), and the points editor that
// raises or lowers a card's points by hand with a description (the server records the change in
// the card's points history).
#pragma once

#include "RetailScreens.hpp"
#include "fuBaseInfoEdit.hpp"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>

namespace kv::retail {

const kv::baseforms::TkvBaseInfoScreen& VIPScoreScreen();
const kv::baseforms::TkvEditScreen& VIPScoreEditScreen();

// The points list's action: cards by type through GetScoreVIPsByClassId, the search through
// GetQueryAnyScoreVIPData; "p1" (card type) and "p2" (card) locate a card.
class TkvVIPScoreAction : public kv::client::TkvBaseInfoAction {
public:
    TkvVIPScoreAction();
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    void LoadBaseInfoByClassId(std::int64_t classId) override;
    void QueryAny(const QString& where = QString()) override;
};

class TfmVIPScore : public TfmMemberList {
    Q_OBJECT
public:
    explicit TfmVIPScore(kv::client::TkvBaseInfoAction& action);
    QAction *actScoreProcess, *actScoreDetail, *actSaveList;
    void UpdateActions() override;
    // The points editor on the focused card (a card of a type that earns points).
    void ScoreProcess();
    // "VIP积分明细查询" of the focused card.
    void ScoreDetail();
    // Locates the card type in the tree, loads its cards and focuses the card.
    void LocateCard(std::int64_t classId, std::int64_t cardId);
    void RefreshExecute() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;

private:
    // A card asked for before the screen showed: located once its tree is there.
    std::int64_t pendingClass_ = -1, pendingCard_ = -1;
    bool shown_ = false;
};

// The points editor's dialog: the card read only, with the operation, the amount and the
// description of the change.
class TfmVIPScoreEdit : public kv::baseforms::TfmBaseInfoEdit {
    Q_OBJECT
public:
    TfmVIPScoreEdit();
    void SetEditor(kv::client::TkvBaseInfoEditor* editor) override;
    void RecordChanged() override;
    bool CheckInput() override;
    QRadioButton *rbAdd, *rbReduce;
    QLineEdit *edScore, *edDescript;

private:
    void Changed();
    class TkvVIPScoreEditor* score_ = nullptr;
    bool resetting_ = false;
};

class TkvVIPScoreEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvVIPScoreEditor();
    // The change the dialog holds: the amount (exact, as typed), reduce or add, the description.
    zembra::fb::Numeric Amount{};
    bool Reduce = false;
    QString Descript;
    bool ScoreModified = false;

protected:
    bool DoModified() const override { return ScoreModified; }
    void DoCancel() override { ScoreModified = false; }
    // ModifyVIPScore with the signed amount, the logged-in user and the description; then the card
    // is read again.
    void StoreRecord() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;
};

void RegisterVIPScoreScreen();

} // namespace kv::retail
