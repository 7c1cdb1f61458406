// Templates made from what a screen already shows, so that every list and every bill prints
// before anyone designs a template.
#pragma once

#include "zembra/report/data.hpp"
#include "zembra/report/template.hpp"

#include <QString>

#include <vector>

namespace zembra::report {

// A grid column: the field it shows, its caption, its width on screen (pixels), its alignment
// and display format; `sum` adds its total to the summary line.
struct ListColumn {
    QString field;
    QString caption;
    double width = 80;
    HAlign align = HAlign::Left;
    QString format;
    bool sum = false;
};

// A caption and the text beside it ("单据编号：" "[单据主体.CODE_]"), its values in `format`.
struct FormField {
    QString caption;
    QString text;
    QString format;
};

// A line under a list's title: its caption, printed as it is, and beside it the value of a report
// variable or of a dataset's field named in `value` ("hd_StartDate", "单据主体.PARTNER_NAME"), printed
// as a value: a storehouse named "[Sum(x)]" prints that name.
struct HeaderLine {
    QString caption;
    QString value;
};

// A text item with its box (mm) and content.
Item textItem(double x, double y, double width, double height, const QString& text, HAlign align = HAlign::Left);

// A list: the title, optional lines under it ("caption：value"), a framed table of the
// columns (captions repeated on every page), their sums, the print date and "第 n 页 共 m 页".
// Landscape when the columns are too wide for a portrait A4 sheet; the table fills the sheet's
// width. Without `rows` the columns keep their grid's proportions. With the rows it will print,
// the table is fitted to them so that no figure is cut: columns without a single value are left
// out, and each column is at least as wide as its widest value and its sum as printed, its caption
// wrapped onto up to three lines and the table's font made smaller (down to 6 points) where the
// sheet is too narrow; names give way before figures.
ReportTemplate listTemplate(const QString& title, const QString& dataset, const std::vector<ListColumn>& columns,
                            const std::vector<HeaderLine>& headerLines = {}, const ReportData* rows = nullptr);

// A form with lines (a bill): the title (may hold expressions), the header fields two to a line, the lines' table, the
// sums, the footer fields two to a line.
ReportTemplate formTemplate(const QString& title, const std::vector<FormField>& header, const QString& linesDataset,
                            const std::vector<ListColumn>& lines, const std::vector<FormField>& footer);

} // namespace zembra::report
