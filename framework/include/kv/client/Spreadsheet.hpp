// The cells of a spreadsheet's first worksheet as text: an .xlsx (read with libzip and pugixml) or
// an .xls (read with FreeXL). Every import of the client reads its files here (goods, the lines of
// a bill, the recipients of a message).
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::client {

// The cells of the first worksheet as text, row by row from the first (row 0 is the sheet's row 1;
// a row as long as its last used cell, column 0 is column A), each trimmed; a number as a clerk
// typed it (3, not 3.0). Throws std::runtime_error with a message naming the file when it cannot be
// read or is no .xls or .xlsx, and before reading a sheet whose used cells span more than
// kMaxSheetCells (its last row times its widest column; a cell without a value does not count).
std::vector<QStringList> ReadSpreadsheet(const QString& path);

inline constexpr long long kMaxSheetCells = 1'000'000;

// The filter of a file dialog that opens a spreadsheet.
QString SpreadsheetFileFilter();

} // namespace kv::client
