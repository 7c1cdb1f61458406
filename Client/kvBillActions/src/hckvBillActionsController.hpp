// kvBillActions' module controller: the registrations of kBillActionRows in their order; a row
// goes live when its screen is built (a bill declaration of its caption), the others stay out of the
// menus. A bill screen is TkvBillAction: the bill engine under the bill form of its declaration.
#pragma once

#include "BillActionRows.hpp"
#include "fuBillWithGoods.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/ModuleManager.hpp"

#include <vector>

namespace kv::billactions {

// The rows whose screens are built, in registration order.
std::vector<const TkvBillActionRow*> LiveActionRows();

// A bill screen: opens a new bill (or the bill of the parameter "BillId") in its form.
class TkvBillAction : public kv::client::TkvActionHandler {
public:
    explicit TkvBillAction(const kv::client::TkvBillDeclaration& declaration) : declaration_(declaration) {}
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    bool CanClose() override;
    // The bill goes on in the configuration's new rounding and shows its figures in its formats.
    void RefreshControlsEditingStyle() override;
    TfmBillWithGoodsActionForm* BillForm() const;

private:
    kv::client::TkvBillDeclaration declaration_;
};

// "拆装模板": the template dialog over the open split bill, which runs it.
class TkvSplitTemplateAction : public kv::client::TkvActionHandler {
public:
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
};

class TkvBillActionsController : public kv::client::TkvClientModuleController {
public:
    QString ModuleName() const override { return QStringLiteral("kvBillActions"); }
    int GetModuleIndex() const override { return 2; }
    void RegisterModuleActions() override;
    std::vector<kv::client::TkvScreenListing> ListScreens() const override;
};

TkvBillActionsController* StartBillActionsModule();
void StopBillActionsModule();

} // namespace kv::billactions
