/*
 * Draws two fields of a dataset as a pie, line or bar chart in a widget, and renders that chart
 * for a PNG file or a printer. draw() replaces the chart's whole content; savePng() and print()
 * both go through picture(), which renders whatever the last draw() left.
 */
#include "zembra/report/chart.hpp"

#include "zembra/report/template.hpp"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPrinter>
#include <QValueAxis>

namespace zembra::report {

// The view owns the chart. With animations on, a picture taken right after draw() could catch the
// series half grown.
ReportChart::ReportChart(QWidget* parent) : QChartView(new QChart, parent) {
    setRenderHint(QPainter::Antialiasing);
    chart()->setAnimationOptions(QChart::NoAnimation);
}

// Both fields are checked before the old chart is touched, so a missing one throws and leaves the
// previous drawing as it was.
void ReportChart::draw(const ReportData& data, const ChartSpec& spec) {
    const int label = data.fieldIndex(spec.labelField), value = data.fieldIndex(spec.valueField);
    for (const auto& [index, name] : {std::pair{label, spec.labelField}, std::pair{value, spec.valueField}})
        if (index < 0) throw TemplateError(QStringLiteral("图形数据没有字段“%1”").arg(name).toStdString());
    QChart* c = chart();
    c->removeAllSeries();
    // removeAllSeries() deletes the series, but removeAxis() hands the axis back to the caller, so
    // it is deleted here. Otherwise axes would pile up with each draw().
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    c->setTitle(spec.title);
    QStringList labels;
    QList<double> values;
    for (int r = 0; r < data.rowCount(); ++r) {
        bool ok = false;
        const double v = data.value(r, value).toDouble(&ok);
        // A row whose value is not a number is dropped together with its label, which keeps labels
        // and values at matching indexes.
        if (!ok) continue;
        // a day (a date, or a moment at midnight) reads as the day
        const QVariant at = data.value(r, label);
        QString l = at.toString();
        if (at.typeId() == QMetaType::QDate) l = at.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (at.typeId() == QMetaType::QDateTime && at.toDateTime().time() == QTime(0, 0))
            l = at.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        labels << (l.isEmpty() ? QStringLiteral("(空)") : l);
        values << v;
    }
    // Counts the rows drawn, not those of the dataset.
    points_ = static_cast<int>(values.size());
    if (spec.kind == ChartKind::Pie) {
        auto* pie = new QPieSeries;
        for (int i = 0; i < labels.size(); ++i) {
            // A negative value gets an empty slice, while its label still shows the real number.
            QPieSlice* slice = pie->append(QStringLiteral("%1 %2").arg(labels[i]).arg(values[i]), std::max(0.0, values[i]));
            slice->setLabelVisible(labels.size() <= 30);
        }
        c->addSeries(pie);
        c->legend()->setVisible(labels.size() <= 30);
        c->legend()->setAlignment(Qt::AlignRight);
    } else if (spec.kind == ChartKind::Line) {
        double total = 0;
        for (double v : values) total += v;
        auto* line = new QLineSeries;
        line->setName(spec.valueField);
        QStringList marks;
        for (int i = 0; i < values.size(); ++i) {
            line->append(i, values[i]);
            // Each mark carries its share of the total: 30 out of 120 reads "25.0%". A total of
            // zero would divide by zero, so the label then stands alone.
            marks << (total != 0 ? QStringLiteral("%1 %2%").arg(labels[i]).arg(values[i] * 100 / total, 0, 'f', 1) : labels[i]);
        }
        c->addSeries(line);
        auto* x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (int i = 0; i < marks.size(); ++i) x->append(marks[i], i);
        // Three points span 0 to 2; a single point still gets a range of 0 to 1, not an empty one.
        x->setRange(0, std::max(1, static_cast<int>(marks.size()) - 1));
        auto* y = new QValueAxis;
        // Series and axes must both belong to the chart before attachAxis() can join them.
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        line->attachAxis(x);
        line->attachAxis(y);
        line->setPointsVisible(true);
        line->setPointLabelsVisible(values.size() <= 30);
        line->setPointLabelsFormat(QStringLiteral("@yPoint"));
        c->legend()->setVisible(false);
    } else {
        auto* set = new QBarSet(spec.valueField);
        for (double v : values) *set << v;
        auto* bars = new QBarSeries;
        bars->append(set);
        bars->setLabelsVisible(labels.size() <= 30);
        c->addSeries(bars);
        auto* x = new QBarCategoryAxis;
        x->append(labels);
        auto* y = new QValueAxis;
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        bars->attachAxis(x);
        bars->attachAxis(y);
        c->legend()->setVisible(false);
    }
}

// An empty size falls back to the widget's own, then to 800 x 600.
QImage ReportChart::picture(QSize size) const {
    if (size.isEmpty()) size = this->size().isEmpty() ? QSize(800, 600) : this->size();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The chart on screen is itself resized to the picture for rendering, then set back to the
    // viewport; without the second resize the widget would keep the picture's layout.
    const_cast<ReportChart*>(this)->chart()->resize(QSizeF(size));
    const_cast<QGraphicsScene*>(scene())->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), chart()->rect());
    const_cast<ReportChart*>(this)->chart()->resize(QSizeF(viewport()->size()));
    return image;
}

bool ReportChart::savePng(const QString& path, QSize size) const { return picture(size).save(path, "PNG"); }

void ReportChart::print(QPrinter& printer) const {
    QPainter painter(&printer);
    const QRectF area = printer.pageRect(QPrinter::DevicePixel);
    // The picture is 1200 wide in the page's proportions, but at most 900 high. An upright A4 area
    // would ask for about 1697 and gets 900, so the chart fills the width and leaves the lower
    // part blank.
    const QSize size(1200, static_cast<int>(1200 * area.height() / std::max(1.0, area.width())));
    const QImage image = picture(QSize(size.width(), std::min(size.height(), 900)));
    const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF(0, 0), fitted), image);
}

} // namespace zembra::report
