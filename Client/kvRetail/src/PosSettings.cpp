/*
 * Moves the till's local settings between an XML file and the fields of one object. Construction
 * prepares the shortcut table and then loads the settings. A load resets most fields to defaults
 * and lays the file's values over them, so a missing or partial file still leaves every field with
 * a value. Saving writes the same element names back, with the enum settings as text from the name
 * tables. The check holds the stored ids against the client's cached lists and the server.
 */
#include "PosSettings.hpp"

#include "RetailShortcuts.hpp"

#include "FieldControls.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "fuBalance.hpp"
#include "fuRetailSetup.hpp"

#include <pugixml.hpp>

#include <array>
#include <stdexcept>
#include <string>

namespace kv::retail {

namespace {

// The three name tables are indexed by enum value, so their order must follow the enum
// declarations: value 1 of TkvRetailRoundRange is rrrJiao and is saved as "rrrJiao". A reordered
// enum would silently change what existing files mean.
constexpr std::array kRoundTypes{"rrtNone", "rrtRoundUpDown", "rrtRoundUp", "rrtRoundDown"};
constexpr std::array kRoundRanges{"rrrYuan", "rrrJiao", "rrrFen"};
constexpr std::array kPrintModes{"rpmBalance", "rpmOnline", "rpmNone"};

// The comparison is exact, case included. An empty or unknown text gives the fallback, which
// LoadConfig sets to the field's present value.
template <class E, std::size_t N>
E EnumOf(const std::array<const char*, N>& names, const char* text, E fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (std::string(names[i]) == text) return static_cast<E>(i);
    return fallback;
}

} // namespace

TkvRetailConfig::TkvRetailConfig() : shortcuts_(std::make_unique<TkvRetailShortcuts>()) {
    // The test of Initialized() comes first so that the client configuration is read only once the
    // framework is up. The commands must be registered before LoadShortcuts reads the keys that
    // belong to them.
    shortcuts_->RegisterCommands(kv::client::TkvFramework::Initialized() && kv::client::ClientConfig().SequenceEnabled);
    shortcuts_->LoadShortcuts();
    LoadConfig();
}

TkvRetailConfig::~TkvRetailConfig() = default;

std::filesystem::path TkvRetailConfig::ConfigFile() { return kv::client::TkvClientConfig::DataFolder() / "Config" / "kvRetail.xml"; }

void TkvRetailConfig::SetDefaults() {
    DefaultStorehouseId = DefaultPartnerId = DefaultOperatorId = -1;
    DefaultCashPaymentTypeId = DefaultCardPaymentTypeId = -1;
    PosId = -1;
    PrintMode = TkvRetailPrintMode::rpmBalance;
    ImmediatePost = false;
    RoundType = TkvRetailRoundType::rrtRoundUpDown;
    RoundRange = TkvRetailRoundRange::rrrJiao;
}

void TkvRetailConfig::LoadConfig() {
    SetDefaults();
    const auto file = ConfigFile();
    // With an error code the existence test does not throw; a path that cannot be examined counts
    // as a missing file and the defaults stay.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    pugi::xml_document doc;
    // A file that exists but cannot be parsed is an error and not a reason to use defaults. The
    // exception also leaves the constructor, so no object comes into being then.
    if (const auto r = doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8); !r)
        throw std::runtime_error(std::string("零售配置文件无法读取：") + r.description());
    // The settings sit two levels deep, in the first child of the root, as SaveConfig writes them.
    // If that node is absent, pugixml hands out null nodes and every read below falls back to the
    // present value.
    const auto settings = doc.document_element().first_child();
    const auto id = [&](const char* name, std::int64_t& v) { v = settings.child(name).text().as_llong(v); };
    const auto flag = [&](const char* name, bool& v) { v = settings.child(name).text().as_bool(v); };
    RoundType = EnumOf(kRoundTypes, settings.child("RoundType").text().get(), RoundType);
    RoundRange = EnumOf(kRoundRanges, settings.child("RoundRange").text().get(), RoundRange);
    id("DefaultStorehouseId", DefaultStorehouseId);
    id("DefaultPartnerId", DefaultPartnerId);
    id("DefaultOperatorId", DefaultOperatorId);
    id("DefaultCashPaymentTypeId", DefaultCashPaymentTypeId);
    id("DefaultCardPaymentTypeId", DefaultCardPaymentTypeId);
    flag("ImmediatePost", ImmediatePost);
    PrintMode = EnumOf(kPrintModes, settings.child("PrintMode").text().get(), PrintMode);
    id("PosId", PosId);
    // SetDefaults leaves the fields from here on alone, so on a repeated load an entry missing
    // from the file keeps the value already in memory.
    flag("OpenDrawer", OpenDrawer);
    flag("ShowPayInfo", ShowPayInfo);
    flag("ShowVIPInfo", ShowVIPInfo);
    const int paper = settings.child("ReceiptPaper").text().as_int(ReceiptPaper);
    // Only two roll widths exist: anything but 80 becomes 58, so a 76 in the file is read as 58.
    ReceiptPaper = paper == 80 ? 80 : 58;
    // The node is tested, not its text: an empty element really sets an empty name, while a
    // missing one keeps the old value.
    if (const auto n = settings.child("ReceiptPrinter")) ReceiptPrinter = QString::fromUtf8(n.text().get());
    if (const auto n = settings.child("DrawerPort")) DrawerPort = QString::fromUtf8(n.text().get());
}

void TkvRetailConfig::SaveConfig() const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto settings = doc.append_child("RetailConfig").append_child("RetailConfig");
    const auto put = [&](const char* name, const std::string& value) { settings.append_child(name).text().set(value.c_str()); };
    const auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
    put("RoundType", kRoundTypes[static_cast<std::size_t>(RoundType)]);
    put("RoundRange", kRoundRanges[static_cast<std::size_t>(RoundRange)]);
    put("DefaultStorehouseId", std::to_string(DefaultStorehouseId));
    put("DefaultPartnerId", std::to_string(DefaultPartnerId));
    put("DefaultOperatorId", std::to_string(DefaultOperatorId));
    put("DefaultCashPaymentTypeId", std::to_string(DefaultCashPaymentTypeId));
    put("DefaultCardPaymentTypeId", std::to_string(DefaultCardPaymentTypeId));
    put("ImmediatePost", flag(ImmediatePost));
    put("PrintMode", kPrintModes[static_cast<std::size_t>(PrintMode)]);
    put("PosId", std::to_string(PosId));
    put("OpenDrawer", flag(OpenDrawer));
    put("ShowPayInfo", flag(ShowPayInfo));
    put("ShowVIPInfo", flag(ShowVIPInfo));
    put("ReceiptPaper", std::to_string(ReceiptPaper));
    put("ReceiptPrinter", ReceiptPrinter.toStdString());
    put("DrawerPort", DrawerPort.toStdString());
    const auto file = ConfigFile();
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows up when save_file cannot
    // write.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!doc.save_file(file.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
        throw std::runtime_error("保存零售配置失败：" + file.string());
}

// The checks run in a fixed order and stop at the first failure, so one message at most appears.
// Each id is tested for being set before it is looked up.
bool TkvRetailConfig::CheckConfig(bool showMessage) const {
    const auto fail = [&](const char* message) {
        if (showMessage) kv::client::ShowTip(QString::fromUtf8(message));
        return false;
    };
    // each id must still name a record of the client's cached lists
    const auto known = [](const char* logicalName, std::int64_t id) {
        auto* table = kv::client::Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(logicalName));
        return table && table->Lookup(id, QStringLiteral("ID_")) != nullptr;
    };
    if (DefaultStorehouseId < 0) return fail("零售缺省出库仓库没有配置！");
    if (!known("STOREHOUSE", DefaultStorehouseId)) return fail("零售配置中指定的默认出库仓库不存在，请重新配置！");
    if (DefaultPartnerId < 0) return fail("零售默认往来单位没有配置！");
    if (!known("PARTNER", DefaultPartnerId)) {
        // a customer the partner rule keeps out of his list is there all the same: said so, not gone
        if (kv::client::ServiceProxy().GetBaseInfoService().BaseInfoObjectExists(DefaultPartnerId, "PARTNER"))
            return fail("您没有使用零售配置中指定的默认往来单位的权限，请重新配置！");
        return fail("零售配置中指定的默认往来单位不存在，请重新配置！");
    }
    if (DefaultOperatorId < 0) return fail("零售默认业务员没有配置！");
    if (!known("EMPLOYEES", DefaultOperatorId)) return fail("零售配置中指定的默认业务员不存在，请重新配置！");
    if (DefaultCashPaymentTypeId < 0) return fail("零售默认现金支付方式没有配置！");
    if (!known("PAYMENTTYPE", DefaultCashPaymentTypeId)) return fail("零售配置中指定的默认现金支付方式不存在，请重新配置！");
    if (DefaultCardPaymentTypeId < 0) return fail("零售默认银行卡支付方式没有配置!");
    if (!known("PAYMENTTYPE", DefaultCardPaymentTypeId)) return fail("零售配置中指定的默认银行卡支付方式不存在，请重新配置！");
    if (PosId <= 0) return fail("零售配置中没有指定POS机信息，请重新配置！");
    // The terminal is asked of the server and not of a cached list. The loop after it refuses only
    // a terminal that is listed but not offered.
    if (!kv::client::ServiceProxy().GetBaseInfoService().BaseInfoObjectExists(PosId, "POS")) return fail("零售配置中指定的POS机信息不存在，请重新配置！");
    // a till of another shop (the one of this machine before the clerk chose another shop at login)
    for (const auto& till : kv::baseforms::LookupItems(QStringLiteral("POS")))
        if (till.Id == PosId && !till.Offered) return fail("零售配置中指定的POS机不属于当前门店，请重新配置！");
    return true;
}

// The file is read again first, so the dialog starts from the saved state. The settings and the
// shortcuts are written only after the dialog was accepted; if SaveConfig throws, the shortcuts
// are not written.
bool TkvRetailConfig::ShowSetup() {
    LoadConfig();
    TfmRetailSetup dialog(*this);
    dialog.ConfigToControls();
    if (RunModal(dialog) != QDialog::Accepted) return false;
    SaveConfig();
    Shortcuts().WriteShortcuts();
    return true;
}

} // namespace kv::retail
