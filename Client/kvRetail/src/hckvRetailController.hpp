// kvRetail's module controller: the twelve registrations of kRetailActionRows in their two groups,
// as data. A row goes live when its screen is built: each screen's source adds itself with
// AddRetailScreen at the module's start-up; the other rows stay out of the menus. The controller owns
// the module's two data modules (the till's tables and the receipt's).
#pragma once

#include "RetailActionRows.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/ModuleManager.hpp"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace kv::retail {

class TdmRetail;
class TdmRetailPrint;

// A built screen: who it is, from its declaration, and how its action is made.
struct TkvRetailScreen {
    kv::client::TkvActionDecl action;
    kv::client::TkvActionFactory factory;
};
// The built screens by caption.
std::map<QString, TkvRetailScreen>& RetailScreens();
void AddRetailScreen(const kv::client::TkvActionDecl& action, kv::client::TkvActionFactory factory);
// The rows whose screens are built, in registration order.
std::vector<const kv::client::TkvActionRow*> LiveRetailRows();


class TkvRetailController : public kv::client::TkvClientModuleController {
public:
    TkvRetailController();
    ~TkvRetailController() override;
    QString ModuleName() const override { return QStringLiteral("kvRetail"); }
    int GetModuleIndex() const override { return 4; }
    std::vector<kv::client::TkvScreenListing> ListScreens() const override;
    void RegisterModuleActions() override;

    TdmRetail& Retail() { return *retail_; }
    TdmRetailPrint& RetailPrint() { return *print_; }

private:
    std::unique_ptr<TdmRetail> retail_;
    std::unique_ptr<TdmRetailPrint> print_;
};

// The module's start-up: the screens added, the controller (and its data modules) made once.
TkvRetailController* StartRetailModule();
void StopRetailModule();

// The module-wide data modules of the running controller (the module must be started).
TdmRetail& RetailData();
TdmRetailPrint& RetailPrintData();

} // namespace kv::retail
