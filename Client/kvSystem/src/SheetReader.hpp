// Reads the cells of the first sheet of a spreadsheet (.xls, .xlsx: the framework's
// ReadSpreadsheet) or the fields of a separated text file (.txt, .csv: commas, semicolons or tabs), as text, row by row. A file that does not
// read raises std::runtime_error naming it.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::sysmodule {

std::vector<QStringList> ReadSheet(const QString& fileName);

} // namespace kv::sysmodule
