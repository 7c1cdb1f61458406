/*
 * Writes a finished report's rows to a file as XLSX, HTML, CSV, XML or RTF. Each exporter walks
 * the same rows of cells and uses isNumber() on a cell's value to treat numbers apart from text,
 * while what a reader sees comes from the printed text. XLSX is written by libxlsxwriter; the
 * others build the whole document in memory and pass it to writeText(). They return false if the
 * file could not be written.
 */
#include "zembra/report/export.hpp"

#include "expression.hpp"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace zembra::report {

namespace {

// An Excel number format from the template's ("0.00", "#,##0.##"); empty stays "General".
QByteArray excelFormat(const QString& printed, const QVariant& value) {
    // The format is derived from the cell's printed text: "1,234.50" holding a double has a comma
    // and two characters after the dot, giving "#,##0.00". A value that is not a double gets no
    // decimals.
    const int dot = printed.lastIndexOf(u'.');
    const bool grouped = printed.contains(u',');
    QByteArray f = grouped ? "#,##0" : "0";
    if (dot >= 0 && value.typeId() == QMetaType::Double) f += "." + QByteArray(printed.size() - dot - 1, '0');
    return f;
}

bool writeText(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
    // write makes commit() return false and leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(bytes);
    return f.commit();
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// RTF text: 7-bit only. Backslash and braces are escaped, every other character outside ASCII is a
// \uN escape of its UTF-16 unit (N signed, as RTF reads it) followed by "?" for readers without Unicode.
QByteArray rtfText(const QString& s) {
    QByteArray out;
    for (const QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == u'\n') {
            out += "\\line ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + '?';
        }
    }
    return out;
}

// Twips wide enough for a column's longest text (a CJK character counts as two).
int rtfColumnWidth(const std::vector<CellRow>& rows, size_t column) {
    int longest = 0;
    for (const CellRow& row : rows) {
        // Rows may differ in length, and a short one simply does not count for this column.
        if (column >= row.size()) continue;
        int width = 0;
        for (const QChar ch : row[column].text) width += ch.unicode() < 0x80 ? 1 : 2;
        longest = std::max(longest, width);
    }
    // Allows 110 twips per unit plus 240 for padding, held between 720 and 6000. Four Chinese
    // characters count 8 and give 1120; two count 4, give 680 and are raised to 720.
    return std::clamp(longest * 110 + 240, 720, 6000);
}

} // namespace

bool exportXlsx(const Report& report, const QString& path) { return exportXlsx(report.rows(), report.reportTemplate().name, path); }

bool exportXlsx(const std::vector<CellRow>& rows, const QString& sheetName, const QString& path) {
    const QByteArray file = path.toUtf8();
    // workbook_close is the deleter, so an early return still closes the workbook and frees it.
    std::unique_ptr<lxw_workbook, decltype(&workbook_close)> book(workbook_new(file.constData()), &workbook_close);
    if (!book) return false;
    // Excel allows 31 characters in a sheet name and forbids the ones replaced below. Cutting
    // before the UTF-8 conversion counts characters and not bytes. For an empty name, nullptr lets
    // the library choose one.
    QByteArray name = sheetName.left(31).toUtf8();
    for (char bad : {'[', ']', ':', '*', '?', '/', '\\'}) name.replace(bad, '_');
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), name.isEmpty() ? nullptr : name.constData());
    if (!sheet) return false;
    // Cells with the same format string share one format object, which belongs to the workbook and
    // is not freed here.
    std::map<QByteArray, lxw_format*> formats;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(c);
            if (isNumber(cell.value)) {
                const QByteArray f = excelFormat(cell.text, cell.value);
                lxw_format*& format = formats[f];
                if (!format) {
                    format = workbook_add_format(book.get());
                    format_set_num_format(format, f.constData());
                }
                worksheet_write_number(sheet, row, col, cell.value.toDouble(), format);
            } else if (!cell.text.isEmpty()) {
                // Written as a string cell, so a text beginning with "=" is not turned into a
                // formula. Cells without text are left out.
                worksheet_write_string(sheet, row, col, cell.text.toUtf8().constData(), nullptr);
            }
        }
    // Closing is what writes the file, so its result decides success. release() keeps the deleter
    // from closing the workbook a second time.
    return workbook_close(book.release()) == LXW_NO_ERROR;
}

bool exportHtml(const Report& report, const QString& path) {
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n"
                                  "<style>table{border-collapse:collapse}td{border:1px solid #999;padding:2px 6px}"
                                  "td.n{text-align:right}</style></head><body>\n<table>\n")
                       .arg(htmlEscape(report.reportTemplate().name));
    for (const CellRow& row : report.rows()) {
        html += QStringLiteral("<tr>");
        // Cell texts are escaped and joined by concatenation, so a "%1" inside a text is not taken
        // for a placeholder.
        for (const Cell& cell : row)
            html += (isNumber(cell.value) ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>")) + htmlEscape(cell.text) +
                    QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    return writeText(path, html.toUtf8());
}

namespace {

// A text a spreadsheet would run as a formula ("=HYPERLINK(…)", "+A1", "@SUM(…)", "-2+3", also after
// blanks: " =1+1", "\t=1+1", which a spreadsheet trims): not a number (a negative amount, however it
// is formatted, is a number) and longer than the sign alone; a text starting with a tab or a line
// break is guarded whatever follows.
bool readAsFormula(const Cell& cell) {
    const QString& t = cell.text;
    if (t.size() < 2 || isNumber(cell.value)) return false;
    // Tested before trimming, which would remove these leading characters.
    if (t.front() == u'\t' || t.front() == u'\r' || t.front() == u'\n') return true;
    const QString trimmed = t.trimmed();
    if (trimmed.size() < 2 || !QStringLiteral("=+-@").contains(trimmed.front())) return false;
    bool number = false;
    // Signed numbers stored as text pass unguarded: "-1,234.50" parses once its commas are
    // removed, while "-2+3" does not and counts as a formula.
    QString(trimmed).remove(u',').toDouble(&number);
    return !number;
}

} // namespace

bool exportCsv(const Report& report, const QString& path) {
    QString csv;
    for (const CellRow& row : report.rows()) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) csv += u',';
            QString t = row[c].text;
            // Must come before the quoting, so that the apostrophe ends up inside the quotes:
            // =A1,"x" is written as "'=A1,""x""".
            if (readAsFormula(row[c])) t.prepend(u'\'');   // read as text
            if (t.contains(u',') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r'))
                t = u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
            csv += t;
        }
        csv += QStringLiteral("\r\n");
    }
    // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding.
    return writeText(path, QByteArray("\xEF\xBB\xBF") + csv.toUtf8());
}

bool exportXml(const Report& report, const QString& path) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("name"), report.reportTemplate().name);
    for (const CellRow& row : report.rows()) {
        w.writeStartElement(QStringLiteral("row"));
        for (const Cell& cell : row) {
            w.writeStartElement(QStringLiteral("cell"));
            // A number carries its raw value as an attribute beside the printed text, so a program
            // reading the file need not parse the formatted form.
            if (isNumber(cell.value)) {
                w.writeAttribute(QStringLiteral("type"), QStringLiteral("number"));
                w.writeAttribute(QStringLiteral("value"), cell.value.toString());
            }
            w.writeCharacters(cell.text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndDocument();
    return !w.hasError() && writeText(path, xml);
}

// Writes the rows as one RTF table. Every row uses the same column layout, so the widest row and
// all column widths are worked out first.
bool exportRtf(const Report& report, const QString& path) {
    const auto rows = report.rows();
    size_t columns = 0;
    for (const CellRow& row : rows) columns = std::max(columns, row.size());
    QByteArray rowFormat = "\\trowd\\trgaph60";
    for (size_t c = 0, right = 0; c < columns; ++c) {
        // \cellx takes a column's right edge measured from the table's left, not its width, hence
        // the running sum: widths 720 and 1120 give 720 and 1840.
        right += rtfColumnWidth(rows, c);
        rowFormat += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number(right);
    }
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
                     "{\\info{\\title " + rtfText(report.reportTemplate().name) + "}}\n\\f0\\fs20\n";
    for (const CellRow& row : rows) {
        rtf += rowFormat + '\n';
        // Runs to the full column count, so a short row is filled up with empty cells and matches
        // the cells declared in rowFormat.
        for (size_t c = 0; c < columns; ++c) {
            const bool number = c < row.size() && isNumber(row[c].value);
            rtf += number ? "\\pard\\intbl\\qr " : "\\pard\\intbl ";
            if (c < row.size()) rtf += rtfText(row[c].text);
            rtf += "\\cell\n";
        }
        rtf += "\\row\n";
    }
    rtf += "\\pard\\par\n}\n";
    return writeText(path, rtf);
}

} // namespace zembra::report
