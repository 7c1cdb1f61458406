#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Splits a text at ";" into its items, empty items included ("a;;b" gives "a", "", "b");
// an empty text gives an empty list.
std::vector<std::string> CreateStringListFromString(std::string_view text);

// Upper-case pinyin initials of a UTF-8 text: every Han character with a Mandarin reading becomes
// the first letter of its customary reading ("银行" -> "YH"); ASCII letters are upper-cased; every
// other character (digits, punctuation, a Han character without a reading) is kept as it is.
// Bytes that are not valid UTF-8 are kept as they are.
std::string GetPYCode(std::string_view text);

// ASCII case-insensitive comparison, as used for names of account sets, keys and files.
bool SameText(std::string_view a, std::string_view b);
std::string UpperCaseAscii(std::string_view text);
std::string Trim(std::string_view text);

// The current local time formatted with strftime, e.g. FormatNow("%Y-%m-%d %H:%M:%S").
std::string FormatNow(const char* format);

// A list of record ids that a client sends as text ("101,102, 103"): the items between commas,
// blanks around them ignored and empty items skipped, each a whole number of decimal digits that
// fits 64 bits. Anything else ("9.90001e5", "1x", "-", a number beyond 64 bits) is refused with
// std::invalid_argument: "编号列表中的“<item>”不是有效的编号！". The server parses a list once with
// this and checks and uses exactly these numbers.
std::vector<std::int64_t> ParseIdList(std::string_view text);
// The ids as "101,102,103", the form a database procedure that splits at commas reads back as the
// same numbers.
std::string FormatIdList(const std::vector<std::int64_t>& ids);

} // namespace kv

namespace kv {

// Compares two version texts ("3.0.12") part by part as numbers, so that "1.10" comes after "1.9";
// a missing part counts as 0 ("3.0" equals "3.0.0"); a part that is not a number is compared as
// text (without regard to case) after the numbers. Returns <0, 0 or >0.
int CompareVersions(std::string_view a, std::string_view b);

} // namespace kv
