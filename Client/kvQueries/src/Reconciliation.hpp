// The reconciliation of a partner's or an employee's account (往来对账): by bill, one row per
// voucher line of the partner accounts, and by detail, one row per goods line (or per bill without
// goods lines). Both show the balances before the period and run them through the rows, and let
// the clerk tick the lines he has agreed with the partner; a tick is stored on the server at once.
#pragma once

#include "fuQueryAction.hpp"

class QLineEdit;

namespace kv::queries {

// The fields a reconciliation runs its balances through: the movements of a row and the running
// balances it is given (`delta`, when there is one, the row's receivable less payable movement).
struct TkvBalanceFields {
    const char* receiveSum;
    const char* paySum;
    const char* receive;
    const char* pay;
    const char* remain;
    const char* delta = nullptr;
};

// What both reconciliations share: the partner and employee lookups, the box "此前余额：" and the
// running balances after each query, the list a receivable/payable screen opens them with and the
// tick stored on the server.
class TfmPartnerReconciliation : public TfmQueryAction {
    Q_OBJECT
public:
    TfmPartnerReconciliation(TkvQueryAction& action, const TkvQueryScreen& screen, TkvBalanceFields fields);

    QLineEdit* edPreRecieve;  // 此前余额：应收
    QLineEdit* edPrePay;      // 应付
    QLineEdit* edPreRemain;   // 核销后

    // "Type" = "Partner" (any case) puts the id into the partner lookup, anything else into the
    // employee's; the other is cleared; the period becomes this year and the query runs.
    void ApplyIncoming(const kv::client::TkvParams& params) override;
    // The flag column: stored on the server at once; refused (the box as it was) when the server
    // refuses or the row has nothing to store it on.
    bool TickRow(int row, const QString& field, bool on) override;

protected:
    void DoAfterQueryData() override;
    // The object a row's flag is stored on: its id and its kind (1 a bill line, 2 a voucher line);
    // none when the row has neither.
    struct FlagTarget {
        std::int64_t id;
        int type;
    };
    virtual std::optional<FlagTarget> TargetOf(std::size_t row) const = 0;
    std::int64_t PartnerId() const;
    std::int64_t EmployeeId() const;

private:
    TkvBalanceFields fields_;
};

// "往来对账(按单据)": the display modes (all, reconciled, not reconciled) and "保存对账标志".
class TfmCheckPartnerAccountByBillQuery : public TfmPartnerReconciliation {
    Q_OBJECT
public:
    TfmCheckPartnerAccountByBillQuery(TkvQueryAction& action, const TkvQueryScreen& screen);

    enum class TkvShowMode { All, Checked, UnChecked };
    QAction* actShowAll;        // 显示所有
    QAction* actShowChecked;    // 显示已对账
    QAction* actShowUnChecked;  // 显示未对账
    QAction* actSaveFlags;      // 保存对账标志
    void SetShowMode(TkvShowMode mode);
    TkvShowMode ShowMode() const { return mode_; }
    // Sends the flags changed and not stored yet; false when there were none or the server refused.
    bool SaveFlags();
    void UpdateActions() override;

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override;
    void DoAfterQueryData() override;
    void InitToolBar() override;
    std::string RowFilterText() override;
    std::optional<FlagTarget> TargetOf(std::size_t row) const override;

private:
    TkvShowMode mode_ = TkvShowMode::All;
};

// "往来对账(按明细)": a goods row's flag is its bill line's, another row's its voucher line's.
class TfmCheckPartnerAccountByDetailQuery : public TfmPartnerReconciliation {
    Q_OBJECT
public:
    TfmCheckPartnerAccountByDetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen);

protected:
    void InitToolBar() override;
    std::optional<FlagTarget> TargetOf(std::size_t row) const override;
};

} // namespace kv::queries
