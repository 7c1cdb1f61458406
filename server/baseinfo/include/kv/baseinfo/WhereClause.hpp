// The where text of the free master-data search: only "field op value" terms joined by AND are
// taken, each parsed and later bound as a parameter; anything else is refused.
#pragma once

#include "zembra/fb/types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::baseinfo {

inline constexpr const char* kBadWhereClause = "查询条件不正确！";

struct WhereTerm {
    std::string Field;  // a name or "alias.name", as written
    std::string Op;     // =, <>, <, <=, >, >=, LIKE
    zembra::fb::Value Value;
    friend bool operator==(const WhereTerm&, const WhereTerm&) = default;
};

// The terms of `text` ("" gives none). Values are numbers ("12", "-3.5") or texts in single
// quotes ('it''s'); "!=" is read as "<>". Throws std::runtime_error(kBadWhereClause) otherwise.
std::vector<WhereTerm> ParseWhereClause(std::string_view text);

} // namespace kv::baseinfo
