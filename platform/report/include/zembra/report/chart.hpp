// Charts of a result: a pie or bars of a label field and a value field, on Qt Charts; printable
// and savable as PNG.
#pragma once

#include "zembra/report/data.hpp"

#include <QChartView>
#include <QString>

class QPrinter;

namespace zembra::report {

// A line draws the values in the rows' order, each point marked with its label and its share of
// the total.
enum class ChartKind { Pie, Bar, Line };

struct ChartSpec {
    ChartKind kind = ChartKind::Pie;
    QString labelField;
    QString valueField;
    QString title;
};

// A chart view that draws a dataset as its ChartSpec describes; `draw` replaces what it showed.
class ReportChart : public QChartView {
    Q_OBJECT
public:
    explicit ReportChart(QWidget* parent = nullptr);
    // Rows with an empty label or a value that is not a number are left out ("" labels read
    // "(空)"); a field the data lacks throws TemplateError naming it.
    void draw(const ReportData& data, const ChartSpec& spec);
    int pointCount() const { return points_; }
    // The chart as a picture of that size (the view's own size when empty); false when the file
    // cannot be written.
    bool savePng(const QString& path, QSize size = {}) const;
    // One page: the chart fitted into the printable area.
    void print(QPrinter& printer) const;

private:
    QImage picture(QSize size) const;
    int points_ = 0;
};

} // namespace zembra::report
