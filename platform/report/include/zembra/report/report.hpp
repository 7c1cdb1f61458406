// A prepared report: a template laid out over its data, page by page. Paint it to a printer, a
// PDF file or a picture, or read it as rows of cells for the exports (export.hpp).
//
//   zembra::report::ReportSources sources;
//   sources.add("单据明细", lines);
//   zembra::report::Report report(parseTemplate(xml), sources);
//   report.toPdf("bill.pdf");
#pragma once

#include "zembra/report/data.hpp"
#include "zembra/report/template.hpp"

#include <QImage>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace zembra::report {

// One cell of the tabular reading: the value as the template computes it and the text it prints.
struct Cell {
    QVariant value;
    QString text;
};
using CellRow = std::vector<Cell>;

// One text as it prints on a line of a band (for line printers): its box across (mm), its text.
struct PlacedText {
    double x = 0, width = 0;
    QString text;
    HAlign align = HAlign::Left;
    bool bold = false;
    double size = 0;   // points
};
// One line of a band: its texts left to right, or a rule (a line item).
struct TextLine {
    std::vector<PlacedText> texts;
    bool rule = false;
};

class Report {
public:
    Report(ReportTemplate report, ReportSources sources);
    ~Report();
    Report(Report&&) noexcept;
    Report& operator=(Report&&) noexcept;

    const ReportTemplate& reportTemplate() const;
    // The items left out because their texts could not be read (a syntax fault, an expression
    // beyond the bounds of limits.hpp), one message each; the rest of the report prints.
    const QStringList& problems() const;
    int pageCount() const;

    // What the report may compute, in steps (limits.hpp): a page painted, a reading (rows(),
    // textLines(), an export), the layout or one evaluate() past the budget stops with a
    // TemplateError (printWorkFault). kMaxWork unless set.
    void setWorkBudget(std::int64_t steps);
    // The steps the last page, reading, layout or evaluate() computed.
    std::int64_t lastWork() const;

    // Paints every page (or pages first..last, 0-based) on a paged device, one sheet each.
    void paint(QPagedPaintDevice& device, int first = 0, int last = -1) const;
    // Paints one page with the painter as it stands (on any device; 1 mm = `pixelsPerMm`).
    void paintPage(QPainter& painter, int page, double pixelsPerMm) const;
    void print(QPrinter& printer) const;
    // Writes a PDF (fonts embedded); false when the file cannot be written.
    bool toPdf(const QString& path) const;
    QImage pageImage(int page, double dpi = 96) const;

    // The report's bands once each in reading order (the page header once, at the top; page
    // footers left out), each band line a row; a text's cell goes to the column of its left edge.
    std::vector<CellRow> rows() const;

    // The same reading as rows(), each band line with its texts' boxes (receipts on line printers).
    std::vector<TextLine> textLines() const;

    // The text of an expression as a band outside any page would print it (for tests and tools).
    QString evaluate(const QString& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zembra::report
