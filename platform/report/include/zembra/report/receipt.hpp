// Receipts for the till: narrow-roll templates (58 mm and 80 mm) and the same report written as
// raw ESC/POS text (GB18030, as Chinese receipt printers take it) for a device file or a network
// printer.
#pragma once

#include "zembra/report/defaults.hpp"
#include "zembra/report/report.hpp"

#include <QByteArray>
#include <QString>

namespace zembra::report {

// Characters of the printer's standard font on a line: 32 on a 58 mm roll, 48 on an 80 mm one.
int receiptColumns(int paperMm);

// An endless roll `paperMm` wide (58 or 80): the title centred and bold, the header fields one to a
// line, the lines' columns (widths shared out as on screen), the footer fields one to a line.
ReportTemplate receiptTemplate(int paperMm, const QString& title, const std::vector<FormField>& header,
                               const QString& linesDataset, const std::vector<ListColumn>& lines,
                               const std::vector<FormField>& footer);

// The report as ESC/POS: initialise, Chinese mode, then each line of each band as text placed by
// its items' left edges (a wide character takes two columns); a line of one centred text is
// centred by the printer, a bold one printed bold, a title of 12 pt or more double size; a line
// item is a row of "-"; then feed and cut.
QByteArray escposReceipt(const Report& report, int paperMm);

// Writes the bytes to a device file (/dev/usb/lp0) or to a network printer (host, port 9100);
// false with the reason in `error` ("打印机…无法连接：…").
bool sendToDevice(const QByteArray& bytes, const QString& path, QString* error);
bool sendToNetworkPrinter(const QByteArray& bytes, const QString& host, quint16 port, int timeoutMs, QString* error);

} // namespace zembra::report
