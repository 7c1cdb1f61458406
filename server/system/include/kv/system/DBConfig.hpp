// The database configuration of a shop: the SYSCONFIG rows whose keys are the fields of the
// structure DBConfig, and the XML document in which LoadDBConfig hands them to the client and
// SaveDBConfig takes them back.
//
// Stored text (SYSCONFIG.CURVALUE): Booleans "1"/"0", integers and floating-point numbers in
// decimal with "." as separator, dates as a day number (days since 1899-12-30, the fraction the
// time of day) or empty while unset, texts as they are.
//
// The document is UTF-8 with the root element "Root" and one child per key, named as the key is
// spelled in DBConfig, whose text is: Booleans "true"/"false" (read back also from "1"/"0"),
// numbers in decimal, dates as the day number or empty, texts as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::system {

enum class ConfigKeyType { Boolean, Integer, Float, Date, Text };

struct ConfigKey {
    const char* Name;   // as DBConfig spells it
    ConfigKeyType Type;
};

// The keys of DBConfig in its field order.
const std::vector<ConfigKey>& ConfigKeys();
// The key of that name, compared without regard to case; none for a name that is not a key.
const ConfigKey* FindConfigKey(std::string_view name);

// A stored value read as the document writes it. A value that is not of the key's type reads as
// the key's default: false, 0, the empty date; never by the locale.
std::string DocumentText(const ConfigKey& key, std::string_view stored);
// A document value turned into the stored text; a value that is not of the key's type stores the
// default ("0", the empty date).
std::string StoredText(const ConfigKey& key, std::string_view documentText);

// The document of the given (key, stored value) rows, in the order given; rows of other names
// are left out.
std::string WriteConfigDocument(const std::vector<std::pair<std::string, std::string>>& rows);
// The (key as DBConfig spells it, stored text) of each element of the document whose name is a
// key, in document order; other elements are skipped. Throws std::invalid_argument when the text
// is no XML document with the root "Root".
std::vector<std::pair<std::string, std::string>> ReadConfigDocument(std::string_view xml);

} // namespace kv::system
