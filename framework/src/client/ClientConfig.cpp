/*
 * Keeps the client's settings, which come from two places. A local XML file holds this machine's
 * choices, read by LoadXMLConfig and written by SaveXMLConfig; a text from the system service
 * holds the shop's settings, kept as name and value pairs in dbConfig_. SetDBConfigText parses
 * that text and derives the period date and display formats from it, and DBConfigText turns the
 * pairs back into XML for saving. SequenceEnabled is in both, and the shop's value wins once it is
 * present.
 */
#include "kv/client/ClientConfig.hpp"

#include "kv/client/Framework.hpp"

#include <pugixml.hpp>

#include <algorithm>

#include <QDebug>

#include <cstdlib>
#include <sstream>

namespace kv::client {

namespace {

// The database keeps dates as days since 1899-12-30.
QDate DateFromDays(const QString& text) {
    bool ok = false;
    const double days = text.toDouble(&ok);
    // Text that is not a number, or not above 0, gives a null date, which callers can test with
    // isValid.
    if (!ok || days <= 0) return {};
    // The cast drops the time of day: 45000.75 becomes 45000 days, 2023-03-15.
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
}

} // namespace

// The first variable that is set and not empty decides; the temporary folder serves when none is.
std::filesystem::path TkvClientConfig::DataFolder() {
    if (const char* d = std::getenv("ZEMBRA_CLIENT_DATA"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "zembra";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local" / "share" / "zembra";
    return std::filesystem::temp_directory_path() / "zembra";
}

// Current member values are the fallbacks, so an element absent from the file leaves its setting
// alone. A missing file is written from those values if create is set; an unreadable one is
// reported and left as it is.
void TkvClientConfig::LoadXMLConfig(bool create) {
    const auto file = ConfigFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        if (create) SaveXMLConfig();
        return;
    }
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8)) {
        qWarning().noquote() << "the client configuration" << QString::fromStdString(file.string()) << "is unreadable; defaults apply";
        return;
    }
    const auto root = doc.child("ClientConfig");
    // An element that is present but empty gives an empty string, not the fallback.
    auto text = [&](const char* name, const QString& fallback) {
        const auto n = root.child(name);
        return n ? QString::fromUtf8(n.text().get()) : fallback;
    };
    // pugixml uses the fallback for an empty element, but text that is no number reads as 0.
    auto number = [&](const char* name, int fallback) { return root.child(name) ? root.child(name).text().as_int(fallback) : fallback; };
    auto flag = [&](const char* name, bool fallback) { return root.child(name) ? root.child(name).text().as_bool(fallback) : fallback; };
    UIStyle = number("UIStyle", UIStyle);
    // Out-of-range styles, such as 0 or 4, become 3.
    if (UIStyle < 1 || UIStyle > 3) UIStyle = 3;
    SequenceEnabled = flag("SequenceEnabled", SequenceEnabled);
    MaterialFlowEnabled = flag("MaterialFlowEnabled", MaterialFlowEnabled);
    HomePage = text("HomePage", HomePage);
    PublicAddressService = text("PublicAddressService", PublicAddressService);
    AddressDirectory = text("AddressDirectory", AddressDirectory);
    LastServer = text("LastServer", LastServer);
    LastPort = number("LastPort", LastPort);
    LastAccountSet = text("LastAccountSet", LastAccountSet);
    LastUser = text("LastUser", LastUser);
    PromptPrinter = flag("PromptPrinter", PromptPrinter);
    FocusedColor = number("FocusedColor", FocusedColor);
    GridEvenColor = number("GridEvenColor", GridEvenColor);
    GridOddColor = number("GridOddColor", GridOddColor);
    GridSelectedColor = number("GridSelectedColor", GridSelectedColor);
    // Limits hand-edited heights: 5 becomes 17 and 400 becomes 100.
    RowHeight = std::clamp(number("RowHeight", RowHeight), 17, 100);
    ShowLineNumber = flag("ShowLineNumber", ShowLineNumber);
}

// Element names must match those LoadXMLConfig asks for, or the setting falls back at the next
// start. A failed write is logged, not thrown, so the client keeps running with its settings in
// memory.
void TkvClientConfig::SaveXMLConfig() const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto root = doc.append_child("ClientConfig");
    auto put = [&](const char* name, const QString& value) { root.append_child(name).text().set(value.toUtf8().constData()); };
    put("UIStyle", QString::number(UIStyle));
    put("SequenceEnabled", SequenceEnabled ? "true" : "false");
    put("MaterialFlowEnabled", MaterialFlowEnabled ? "true" : "false");
    put("HomePage", HomePage);
    put("PublicAddressService", PublicAddressService);
    put("AddressDirectory", AddressDirectory);
    put("LastServer", LastServer);
    put("LastPort", QString::number(LastPort));
    put("LastAccountSet", LastAccountSet);
    put("LastUser", LastUser);
    put("PromptPrinter", PromptPrinter ? "true" : "false");
    put("FocusedColor", QString::number(FocusedColor));
    put("GridEvenColor", QString::number(GridEvenColor));
    put("GridOddColor", QString::number(GridOddColor));
    put("GridSelectedColor", QString::number(GridSelectedColor));
    put("RowHeight", QString::number(RowHeight));
    put("ShowLineNumber", ShowLineNumber ? "true" : "false");
    const auto file = ConfigFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!doc.save_file(file.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
        qWarning().noquote() << "cannot write the client configuration" << QString::fromStdString(file.string());
}

void TkvClientConfig::SetDBConfigText(const QString& xml) {
    // Emptied before parsing, so settings of an earlier text never mix with the new ones; if
    // parsing throws, the map stays empty.
    dbConfig_.clear();
    pugi::xml_document doc;
    const QByteArray bytes = xml.toUtf8();
    if (!doc.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        throw std::runtime_error("服务器返回的系统配置无法读取");
    // Comments and other non-element nodes are skipped; for a repeated name the last value counts.
    for (auto n : doc.child("Root").children())
        if (n.type() == pugi::node_element) dbConfig_[QString::fromUtf8(n.name())] = QString::fromUtf8(n.text().get());
    PeriodBeginDate = DateFromDays(DBValue("PeromidBeginDate"));
    BooksOpened = PeriodBeginDate.isValid();
    // The grids' display formats of amounts, prices and quantities; an empty setting keeps the default.
    const TkvClientConfig defaults;
    const auto format = [this](const char* key, const QString& fallback) {
        const QString text = DBValue(QString::fromLatin1(key)).trimmed();
        return text.isEmpty() ? fallback : text;
    };
    MoneyFormat = format("MoneyFormat", defaults.MoneyFormat);
    PriceFormat = format("PriceFormat", defaults.PriceFormat);
    QtyFormat = format("QtyFormat", defaults.QtyFormat);
    FollowDBConfig();
}

// Changes the map and SequenceEnabled; the formats and period date are derived in SetDBConfigText
// alone, and nothing reaches the service before SaveDBConfig.
void TkvClientConfig::SetDBValue(const QString& key, const QString& value) {
    dbConfig_[key] = value;
    FollowDBConfig();
}

void TkvClientConfig::FollowDBConfig() {
    const auto it = dbConfig_.find(QStringLiteral("SequenceEnabled"));
    // Without the key the value from the local file stands.
    if (it == dbConfig_.end()) return;
    const QString v = it->second.trimmed();
    // Stricter than the local file's flag: " TRUE " and "1" switch it on, while "yes" switches it
    // off.
    SequenceEnabled = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Keys become element names, so they must be valid XML names for SetDBConfigText to read the text
// back.
QString TkvClientConfig::DBConfigText() const {
    pugi::xml_document doc;
    auto root = doc.append_child("Root");
    for (const auto& [k, v] : dbConfig_) root.append_child(k.toUtf8().constData()).text().set(v.toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return QString::fromStdString(out.str());
}

QString TkvClientConfig::DBValue(const QString& key, const QString& fallback) const {
    auto it = dbConfig_.find(key);
    return it == dbConfig_.end() ? fallback : it->second;
}

// ShopId must be set first, as it selects whose settings are fetched.
void TkvClientConfig::LoadDBConfig() {
    SetDBConfigText(QString::fromStdString(ServiceProxy().GetSystemService().LoadDBConfig(ShopId)));
}

// Sends the whole map, not just changed keys, so load before saving or the text lacks the shop's
// other settings.
void TkvClientConfig::SaveDBConfig() {
    ServiceProxy().GetSystemService().SaveDBConfig(ShopId, DBConfigText().toStdString());
}

} // namespace kv::client
