// "选择提成方案": the commission plans of the clerk's shop, goods plans or employee plans, one of
// which the clerk picks (OK or a double click); "编辑" opens the plan editor where one is registered.
#pragma once

#include "kv/client/BaseInfo.hpp"
#include "zembra/data/dataset.hpp"

#include "fuPickDialog.hpp"

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace kv::baseinfo {

// The columns of a list of commission plans: the plan's name, maker, dates, kind, state and remark,
// the date it was set first where `dateFirst` (the goods' own plans).
std::vector<kv::client::TkvColumnDecl> PushMoneyPlanColumns(bool dateFirst);

class TfmPushMoneyPlanSelect : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    explicit TfmPushMoneyPlanSelect(QWidget* parent = nullptr);
    // The plans of the shop: goods plans (sale quantity, sale amount) or employee plans (sale
    // amount, money received).
    void OpenPlans(bool goodsPlans);
    zembra::data::Dataset& Plans() { return plans_; }
    // The picked plan's row (the current one), none without rows.
    std::optional<std::size_t> Picked() const;
    // "编辑": the current plan (-1 for a new one) in the plan editor; the list is read again after a change.
    void EditPlan();

    QTableView* cvPushMoneyPlan;
    QLabel* lblCount;
    QPushButton *btnGridCustomize, *btnEditPlan, *btnOK, *btnExit;

private:
    void Refresh();
    zembra::data::Dataset plans_;
    kv::client::TkvGridModel* model_ = nullptr;
    bool goodsPlans_ = true;
};

} // namespace kv::baseinfo
