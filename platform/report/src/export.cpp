#include "zembra/report/export.hpp"

#include "expression.hpp"

#include <QFile>
#include <QSaveFile>

#include <xlsxwriter.h>

#include <map>
#include <memory>

namespace zembra::report {

namespace {

// An Excel number format from the template's ("0.00", "#,##0.##"); empty stays "General".
QByteArray excelFormat(const QString& printed, const QVariant& value) {
    const int dot = printed.lastIndexOf(u'.');
    const bool grouped = printed.contains(u',');
    QByteArray f = grouped ? "#,##0" : "0";
    if (dot >= 0 && value.typeId() == QMetaType::Double) f += "." + QByteArray(printed.size() - dot - 1, '0');
    return f;
}

bool writeText(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(bytes);
    return f.commit();
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

} // namespace

bool exportXlsx(const Report& report, const QString& path) {
    const QByteArray file = path.toUtf8();
    std::unique_ptr<lxw_workbook, decltype(&workbook_close)> book(workbook_new(file.constData()), &workbook_close);
    if (!book) return false;
    QByteArray name = report.reportTemplate().name.left(31).toUtf8();
    for (char bad : {'[', ']', ':', '*', '?', '/', '\\'}) name.replace(bad, '_');
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), name.isEmpty() ? nullptr : name.constData());
    if (!sheet) return false;
    std::map<QByteArray, lxw_format*> formats;
    const auto rows = report.rows();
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
                worksheet_write_string(sheet, row, col, cell.text.toUtf8().constData(), nullptr);
            }
        }
    return workbook_close(book.release()) == LXW_NO_ERROR;
}

bool exportHtml(const Report& report, const QString& path) {
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n"
                                  "<style>table{border-collapse:collapse}td{border:1px solid #999;padding:2px 6px}"
                                  "td.n{text-align:right}</style></head><body>\n<table>\n")
                       .arg(htmlEscape(report.reportTemplate().name));
    for (const CellRow& row : report.rows()) {
        html += QStringLiteral("<tr>");
        for (const Cell& cell : row)
            html += (isNumber(cell.value) ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>")) + htmlEscape(cell.text) +
                    QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    return writeText(path, html.toUtf8());
}

bool exportCsv(const Report& report, const QString& path) {
    QString csv;
    for (const CellRow& row : report.rows()) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) csv += u',';
            QString t = row[c].text;
            if (t.contains(u',') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r'))
                t = u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
            csv += t;
        }
        csv += QStringLiteral("\r\n");
    }
    return writeText(path, QByteArray("\xEF\xBB\xBF") + csv.toUtf8());
}

} // namespace zembra::report
