/*
 * Converts a shop's configuration between the text kept in SYSCONFIG and the XML document
 * exchanged with the client, led by one constant table of key names and types. Both directions
 * look a name up in that table, drop it if unknown, and pass its value through the parser of its
 * type, so a malformed value turns into the default instead of an error. Only a document that
 * cannot be parsed or has another root makes a call throw. There is no state beside the table.
 */
#include "kv/system/DBConfig.hpp"

#include "kv/shared/Text.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace kv::system {

namespace {

using T = ConfigKeyType;

// The type given here picks both the parser and the default of a key, so changing it changes how
// rows already stored are read: "0.5" under Integer reads as 0. FindConfigKey hands out pointers
// into this vector, which hold because it is never modified.
const std::vector<ConfigKey> kKeys = {
    {"BusinessOpened", T::Boolean},        {"CanMultiInfo", T::Boolean},          {"CanNegtiveStock", T::Boolean},
    {"DefaultTaxRate", T::Float},          {"CanPrintScreen", T::Boolean},        {"DisplayStock", T::Boolean},
    {"DisplayPartnerFinancial", T::Boolean}, {"CanSameName", T::Boolean},         {"CanSameCode", T::Boolean},
    {"CanSameBarCode", T::Boolean},        {"TipWhenBelowCostPrice", T::Boolean}, {"TipWhenOverCredit", T::Boolean},
    {"CanStockWarn", T::Boolean},          {"NewBillAfterPost", T::Boolean},      {"NewBillNumberAfterPost", T::Boolean},
    {"LastOpenBusinessDateTime", T::Date}, {"WarnOnStart", T::Boolean},           {"CanOverLimitDayWarn", T::Boolean},
    {"CanPartnerAccountWarn", T::Boolean}, {"PeromidBeginDate", T::Date},         {"NewBaseInfoAfterSave", T::Boolean},
    {"NewBillAfterSave", T::Boolean},      {"CanPriceTrack", T::Boolean},         {"CanDiscountTrack", T::Boolean},
    {"BarCodeFirst", T::Boolean},          {"NewRowAfterFillGoods", T::Boolean},  {"PriceFormat", T::Text},
    {"QtyFormat", T::Text},                {"MoneyFormat", T::Text},              {"TipWhenNegativeStock", T::Boolean},
    {"PromotionPricePriority", T::Integer}, {"TracePricePriority", T::Integer},   {"PrePricePriority", T::Integer},
    {"StorehouseControl", T::Boolean},     {"VIPBirthPrompt", T::Boolean},        {"VIPBirthPromptBeforeDays", T::Integer},
    {"BillPrintPrompt", T::Boolean},       {"BillPrintCountForPrompt", T::Integer}, {"CanViewOtherBill", T::Boolean},
    {"CanModifyOtherBill", T::Boolean},    {"ShowDetailForAssign", T::Boolean},   {"CanSaleWithZeroCost", T::Boolean},
    {"CanCompanyAccountWarn", T::Boolean}, {"DefaultGoodsUnit", T::Text},         {"RefGoodsRemark", T::Text},
    {"AutoCostChange", T::Boolean},        {"HideStoppedGoods", T::Boolean},      {"BillPrintOverLimitOption", T::Integer},
    {"PrintBottomMargin", T::Float},       {"PartnerControl", T::Boolean},        {"SequenceEnabled", T::Boolean},
};

// The number must fill the whole trimmed text: " 12 " gives 12, while "12a", "1.5", "+5" and a
// value beyond 64 bits give none.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    const std::string t = kv::Trim(text);
    std::int64_t value = 0;
    const char* end = t.data() + t.size();
    auto r = std::from_chars(t.data(), end, value);
    if (t.empty() || r.ec != std::errc{} || r.ptr != end) return std::nullopt;
    return value;
}

// Reads "." as the separator in any locale and accepts an exponent, so "1e3" is 1000.
std::optional<double> ParseNumber(std::string_view text) {
    const std::string t = kv::Trim(text);
    double value = 0;
    const char* end = t.data() + t.size();
    auto r = std::from_chars(t.data(), end, value);
    // from_chars also accepts "inf" and "nan"; the finite test keeps them out of the stored text.
    if (t.empty() || r.ec != std::errc{} || r.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
    const std::string t = kv::Trim(text);
    if (t == "1" || kv::SameText(t, "true")) return true;
    if (t == "0" || kv::SameText(t, "false")) return false;
    return std::nullopt;
}

// The shortest decimal text that reads back as the same number.
std::string NumberText(double value) {
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room. It writes no terminating zero, hence the string built from two pointers.
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// A day number is a date from 0001-01-01 to 9999-12-31; anything else is no date.
std::optional<double> ParseDayNumber(std::string_view text) {
    auto n = ParseNumber(text);
    // Zero counts as unset, so a stored "0" becomes the empty date. The upper bound leaves room
    // for the time of day on the last day: 2958465.75 is 18:00 on 9999-12-31.
    if (!n || *n == 0 || *n < -693593 || *n > 2958466) return std::nullopt;
    return n;
}

} // namespace

const std::vector<ConfigKey>& ConfigKeys() { return kKeys; }

const ConfigKey* FindConfigKey(std::string_view name) {
    for (const auto& k : kKeys)
        if (kv::SameText(k.Name, name)) return &k;
    return nullptr;
}

std::string DocumentText(const ConfigKey& key, std::string_view stored) {
    switch (key.Type) {
    case T::Boolean: return ParseBoolean(stored).value_or(false) ? "true" : "false";
    case T::Integer: return std::to_string(ParseInteger(stored).value_or(0));
    case T::Float: return NumberText(ParseNumber(stored).value_or(0));
    case T::Date: {
        auto day = ParseDayNumber(stored);
        return day ? NumberText(*day) : std::string();
    }
    case T::Text: return std::string(stored);
    }
    return {};
}

// Accepts the stored form as well as the document's, so SaveDBConfig can also run stored values
// through it and compare like with like: "true" and "1" both give "1", "1.50" gives "1.5".
std::string StoredText(const ConfigKey& key, std::string_view documentText) {
    switch (key.Type) {
    case T::Boolean: return ParseBoolean(documentText).value_or(false) ? "1" : "0";
    case T::Integer: return std::to_string(ParseInteger(documentText).value_or(0));
    case T::Float: return NumberText(ParseNumber(documentText).value_or(0));
    case T::Date: {
        auto day = ParseDayNumber(documentText);
        return day ? NumberText(*day) : std::string();
    }
    case T::Text: return std::string(documentText);
    }
    // Reached only by a type outside the enumeration.
    return {};
}

std::string WriteConfigDocument(const std::vector<std::pair<std::string, std::string>>& rows) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("Root");
    for (const auto& [name, stored] : rows) {
        const ConfigKey* key = FindConfigKey(name);
        if (!key) continue;
        // The element takes the table's spelling, not the row's. Two rows of one key make two
        // elements.
        root.append_child(key->Name).text().set(DocumentText(*key, stored).c_str());
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::vector<std::pair<std::string, std::string>> ReadConfigDocument(std::string_view xml) {
    pugi::xml_document doc;
    // The default parse options discard text made only of blanks, so such a value is read as
    // empty.
    const auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) throw std::invalid_argument(std::string("配置文档不是合法的 XML：") + parsed.description());
    const auto root = doc.document_element();
    // The root is compared exactly, unlike the keys: "root" is refused.
    if (std::string_view(root.name()) != "Root") throw std::invalid_argument("配置文档的根元素应为 Root");
    std::vector<std::pair<std::string, std::string>> out;
    for (auto e : root.children()) {
        if (e.type() != pugi::node_element) continue;
        const ConfigKey* key = FindConfigKey(e.name());
        if (!key) continue;
        // An element without text yields an empty string and so the default of its type, "0" for a
        // Boolean or a number.
        out.emplace_back(key->Name, StoredText(*key, e.text().as_string()));
    }
    return out;
}

} // namespace kv::system
