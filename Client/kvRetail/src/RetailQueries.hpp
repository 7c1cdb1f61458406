// The retail module's seven query screens, declared for the query engine of kvQueries
// (QueryScreen.hpp): a member's points history, the members' consumption with its detail by bill and
// by goods, the takings by terminal and cashier with their bill detail, and the bills saved at the
// till and not posted with their batch audit. The forms add only what the engine has not: the member
// card typed by its code, the terminal list, the running points, a till bill opened in the till and
// the batch audit.
#pragma once

#include "fuQueryAction.hpp"

#include <QComboBox>
#include <QLineEdit>

#include <cstdint>
#include <optional>

class QProgressDialog;

namespace kv::retail {

// What a screen's conditions hold besides the dates and the declared controls.
enum class TkvRetailConditions {
    Card,      // "VIP卡号" looked up to its card, "持卡人" shown
    CardCode,  // "VIP卡号" sent as typed (empty: every card)
    Terminal,  // "POS机名称", the cached terminals
};

class TfmRetailQuery : public kv::queries::TfmQueryAction {
    Q_OBJECT
public:
    TfmRetailQuery(kv::queries::TkvQueryAction& action, const kv::queries::TkvQueryScreen& screen, TkvRetailConditions conditions);

    QLineEdit* edVIPCardNo = nullptr;   // "VIP卡号"
    QLineEdit* edHolderName = nullptr;  // "持卡人" (read only)
    QComboBox* cbPos = nullptr;         // "POS机名称": Del clears it

    // "@card" the card found for the typed code, "@cardcode" the typed code, "@listcard" the card
    // an incoming list named for the query it opens with (0 before, -1 after: no card), "@pos" the
    // chosen terminal (null when none), then the engine's sources.
    QVariant SourceValue(const QString& source) const override;
    void ApplyIncoming(const kv::client::TkvParams& params) override;
    // Opens the bill of the current row: a till bill in the till ("零售单" with its "BillId"), any
    // other in the screen of its kind; false without a row.
    bool OpenRowBill();
    // The card of the typed code: the last one found while the code is the same (any case), else
    // asked of the server; none (its message shown, both boxes cleared) for an empty or unknown code.
    std::optional<std::int64_t> FindCard();
    void SetPos(std::int64_t posId);

protected:
    bool BindQueryParams(kv::queries::TkvQueryParamObject& params) override;
    void GridDoubleClicked(const QModelIndex& index) override;
    void GridKey(QKeyEvent* event) override;
    void InitOnShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The card an incoming list or a lookup found.
    void KeepCard(std::int64_t id, const QString& code, const QString& holder);

private:
    void LoadTerminals();
    TkvRetailConditions conditions_;
    std::int64_t cardId_ = 0;
    std::int64_t listCardId_ = 0;
    QString cardCode_;
};

// "VIP积分明细查询": the card's points before the period ("此前积分") and a running balance.
class TfmVIPScoreDetailQuery : public TfmRetailQuery {
    Q_OBJECT
public:
    TfmVIPScoreDetailQuery(kv::queries::TkvQueryAction& action, const kv::queries::TkvQueryScreen& screen);
    QLineEdit* edPreScore;  // "此前积分"

protected:
    void DoAfterQueryData() override;
};

// "零售单批量审核": "批量审核" posts every listed bill once, dropping each from the list.
class TfmRetailBatchAudit : public TfmRetailQuery {
    Q_OBJECT
public:
    TfmRetailBatchAudit(kv::queries::TkvQueryAction& action, const kv::queries::TkvQueryScreen& screen);
    QAction* actBatchAudit;
    // Runs the batch audit; false when it did not run (no rows). The progress window of a batch of
    // more than one bill, while it runs, and the number of its steps are seen by `OnProgress`.
    bool BatchAudit();
    std::function<void(QProgressDialog&)> OnProgress;
    void UpdateActions() override;

protected:
    void InitToolBar() override;
};

// The screens added to the module's registrations (the module's start-up calls it).
void RegisterRetailQueries();

} // namespace kv::retail
