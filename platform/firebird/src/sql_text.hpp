#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembra::fb::detail {

// A statement text with its ":name" markers turned into "?".
struct ParsedSql {
    std::string native;
    std::vector<std::string> names;  // one per marker in text order; "" for "?"
};

ParsedSql parseParameters(std::string_view sql);

// The first one or two words of the text, past blanks and comments ("" where a literal or
// punctuation comes first).
std::pair<std::string_view, std::string_view> leadingWords(std::string_view sql);

} // namespace zembra::fb::detail
