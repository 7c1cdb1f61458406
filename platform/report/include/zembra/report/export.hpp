// A report's rows (Report::rows) written as a spreadsheet, an HTML page, CSV, XML or RTF. Each returns
// false when the file cannot be written.
#pragma once

#include "zembra/report/report.hpp"

#include <QString>

namespace zembra::report {

// Numbers stay numbers (shown in the template's format), everything else is the printed text.
bool exportXlsx(const Report& report, const QString& path);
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
