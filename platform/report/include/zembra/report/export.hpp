// A report's rows (Report::rows) written as a spreadsheet, an HTML page, CSV, XML or RTF. Each returns
// false when the file cannot be written.
#pragma once

#include "zembra/report/report.hpp"

#include <QString>

namespace zembra::report {

// Numbers stay numbers (shown in the template's format), everything else is the printed text.
bool exportXlsx(const Report& report, const QString& path);
// Rows of cells on one worksheet named `sheet` (cut to 31 characters, without the characters a
// sheet name may not hold), as above: a cell whose value is a number is written as that number in
// the format of its text ("1,234.50" gives "#,##0.00"), any other cell as its text.
bool exportXlsx(const std::vector<CellRow>& rows, const QString& sheet, const QString& path);
// One table, UTF-8, every text escaped.
bool exportHtml(const Report& report, const QString& path);
// UTF-8 with a byte-order mark (so that spreadsheet programs read Chinese), RFC 4180 quoting.
bool exportCsv(const Report& report, const QString& path);
// UTF-8: <report name="..."> holding a <row> per row and a <cell> per cell with its printed text;
// a number's cell also carries type="number" and its value="...".
bool exportXml(const Report& report, const QString& path);
// One bordered table, every row as wide as the widest; 7-bit text, Chinese as \uN escapes.
bool exportRtf(const Report& report, const QString& path);

} // namespace zembra::report
