#pragma once

#include "zembra/fb/attachment.hpp"

#include <string>
#include <vector>

namespace zembra::db {

// For tests: the rows of a query in a transaction of its own, every column as text (trailing blanks
// of CHAR columns removed, NULL as "<null>").
std::vector<std::vector<std::string>> queryRows(fb::Attachment& att, const std::string& sql);

// The first column of the first row as text, "<none>" when there is no row.
std::string queryText(fb::Attachment& att, const std::string& sql);

} // namespace zembra::db
