// Templates made from what a screen already shows, so that every list and every bill prints
// before anyone designs a template.
#pragma once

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

// A text item with its box (mm) and content.
Item textItem(double x, double y, double width, double height, const QString& text, HAlign align = HAlign::Left);

// A list: the title, optional lines under it (texts with [expressions]), a framed table of the
// columns (captions repeated on every page), their sums, the print date and "第 n 页 共 m 页".
// Landscape when the columns are too wide for a portrait A4 sheet; the table fills the sheet's
// width, the columns in their grid's proportions.
ReportTemplate listTemplate(const QString& title, const QString& dataset, const std::vector<ListColumn>& columns,
                            const QStringList& headerLines = {});

// A form with lines (a bill): the title (may hold expressions), the header fields two to a line, the lines' table, the
// sums, the footer fields two to a line.
ReportTemplate formTemplate(const QString& title, const std::vector<FormField>& header, const QString& linesDataset,
                            const std::vector<ListColumn>& lines, const std::vector<FormField>& footer);

} // namespace zembra::report
