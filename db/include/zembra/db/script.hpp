#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembra::db {

// One statement of a script and the line it starts on (from 1).
struct ScriptStatement {
    std::string sql;
    int line = 0;
};

// Splits a script written for isql: statements end with the terminator (";" at first);
// "SET TERM <new> <old>" switches it, for PSQL bodies; "--" and "/* */" comments and string
// literals (which may hold the terminator) are kept inside their statements. Empty statements
// are dropped; SET TERM itself is not a statement.
std::vector<ScriptStatement> splitScript(std::string_view script);

} // namespace zembra::db
