/*
 * Shows a laid-out report in a dialog around Qt's print preview, and prints it or writes it to a
 * file. The preview asks for pages through a signal, the report paints them on the printer both
 * share, and the page box and label are then brought in line with the preview. Printing goes
 * through the system print dialog to that same printer; exporting goes from a table of kinds to a
 * save dialog and on to exportReport(). The constructor already paints the pages, so a template
 * fault met there comes out of it as an exception.
 */
#include "zembra/report/preview.hpp"

#include "zembra/report/export.hpp"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zembra::report {

bool exportReport(const Report& report, ExportKind kind, const QString& path) {
    switch (kind) {
    case ExportKind::Pdf: return report.toPdf(path);
    case ExportKind::Xlsx: return exportXlsx(report, path);
    case ExportKind::Html: return exportHtml(report, path);
    case ExportKind::Csv: return exportCsv(report, path);
    case ExportKind::Xml: return exportXml(report, path);
    case ExportKind::Rtf: return exportRtf(report, path);
    }
    // Reached when kind holds none of the values above; the caller sees a failed export.
    return false;
}

namespace {

struct ExportRow {
    ExportKind kind;
    const char* caption;
    const char* filter;
    const char* suffix;
};
// The table sets the menu's order and also feeds askAndExport(), which does nothing for a kind
// that has no row here.
constexpr ExportRow kExports[] = {
    {ExportKind::Pdf, "导出PDF", "PDF 文件 (*.pdf)", ".pdf"},
    {ExportKind::Xlsx, "导出Excel", "Excel 文件 (*.xlsx)", ".xlsx"},
    {ExportKind::Html, "导出HTML", "网页文件 (*.html)", ".html"},
    {ExportKind::Csv, "导出CSV", "CSV 文件 (*.csv)", ".csv"},
    {ExportKind::Xml, "导出XML", "XML 文件 (*.xml)", ".xml"},
    {ExportKind::Rtf, "导出RTF", "RTF 文件 (*.rtf)", ".rtf"},
};

} // namespace

PreviewWindow::PreviewWindow(const Report& report, QWidget* parent, std::function<void()> printed)
    : QDialog(parent), report_(report), printed_(std::move(printed)), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    setWindowTitle(QStringLiteral("打印预览 - %1").arg(report.reportTemplate().name));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1000, 720);
    printer_->setFullPage(true);
    view_ = new QPrintPreviewWidget(printer_.get(), this);
    // the pages are made inside Qt's preview, which a fault must not unwind: it is kept and thrown below
    connect(view_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
        try {
            report_.print(*p);
        } catch (const TemplateError& e) {
            fault_ = e.what();
        }
    });
    connect(view_, &QPrintPreviewWidget::previewChanged, this, &PreviewWindow::refreshPageLabel);

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    print_ = bar->addAction(QStringLiteral("打印"), this, &PreviewWindow::askAndPrint);
    auto* exportButton = new QToolButton(bar);
    exportButton->setText(QStringLiteral("导出"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(exportButton);
    // The handler carries its own copy of the kind, as it runs long after the loop has ended.
    for (const auto& e : kExports) menu->addAction(QString::fromUtf8(e.caption), this, [this, kind = e.kind] { askAndExport(kind); });
    exportButton->setMenu(menu);
    bar->addWidget(exportButton);
    bar->addSeparator();
    bar->addAction(QStringLiteral("首页"), this, [this] { goToPage(1); });
    bar->addAction(QStringLiteral("上一页"), this, [this] { goToPage(currentPage() - 1); });
    page_ = new QSpinBox(bar);
    page_->setMinimum(1);
    bar->addWidget(page_);
    pages_ = new QLabel(bar);
    bar->addWidget(pages_);
    // refreshPageLabel() also sets this box and so comes back here; with the page already current,
    // the comparison ends the round trip.
    connect(page_, &QSpinBox::valueChanged, this, [this](int p) {
        if (p != currentPage()) view_->setCurrentPage(p);
    });
    bar->addAction(QStringLiteral("下一页"), this, [this] { goToPage(currentPage() + 1); });
    bar->addAction(QStringLiteral("末页"), this, [this] { goToPage(pageCount()); });
    bar->addSeparator();
    bar->addAction(QStringLiteral("放大"), this, &PreviewWindow::zoomIn);
    bar->addAction(QStringLiteral("缩小"), this, &PreviewWindow::zoomOut);
    bar->addAction(QStringLiteral("适合宽度"), this, &PreviewWindow::fitWidth);
    bar->addAction(QStringLiteral("整页"), this, [this] { view_->fitInView(); });
    bar->addSeparator();
    bar->addAction(QStringLiteral("关闭"), this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(view_, 1);
    // Paints the pages before it returns, so fault_ is settled for the test below. It has to
    // follow the creation of page_ and pages_, because previewChanged leads to refreshPageLabel(),
    // which uses both.
    view_->updatePreview();
    if (!fault_.empty()) throw TemplateError(fault_);
    view_->fitToWidth();
    refreshPageLabel();
}

PreviewWindow::~PreviewWindow() = default;

int PreviewWindow::currentPage() const { return view_->currentPage(); }
int PreviewWindow::pageCount() const { return view_->pageCount(); }
double PreviewWindow::zoom() const { return view_->zoomFactor(); }
void PreviewWindow::zoomIn() { view_->zoomIn(1.25); }
void PreviewWindow::zoomOut() { view_->zoomOut(1.25); }
void PreviewWindow::fitWidth() { view_->fitToWidth(); }

void PreviewWindow::goToPage(int page) {
    // With 3 pages, 4 becomes 3 and 0 becomes 1, so the toolbar's previous and next need no checks
    // of their own. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow.
    view_->setCurrentPage(std::clamp(page, 1, std::max(1, pageCount())));
    refreshPageLabel();
}

void PreviewWindow::refreshPageLabel() {
    // The maximum goes first: a spin box cuts a value down to its range, so page 120 set under an
    // older maximum of 99 would show 99.
    page_->setMaximum(std::max(1, pageCount()));
    page_->setValue(currentPage());
    pages_->setText(QStringLiteral(" / %1 页 ").arg(pageCount()));
}

void PreviewWindow::printTo(QPrinter& printer) {
    report_.print(printer);
    // Runs once print() has returned, so an exception from the report skips it; an empty callback
    // is passed over.
    if (printed_) printed_();
}

void PreviewWindow::askAndPrint() {
    // The dialog writes the user's choices into printer_, which printTo() then uses as it stands.
    QPrintDialog dialog(printer_.get(), this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (dialog.exec() == QDialog::Accepted) printTo(*printer_);
}

bool PreviewWindow::exportTo(ExportKind kind, const QString& path) { return exportReport(report_, kind, path); }

void PreviewWindow::askAndExport(ExportKind kind) {
    for (const auto& e : kExports) {
        if (e.kind != kind) continue;
        QString path = QFileDialog::getSaveFileName(this, QString::fromUtf8(e.caption), report_.reportTemplate().name + QString::fromLatin1(e.suffix),
                                                    QString::fromUtf8(e.filter));
        // An empty path means the dialog was cancelled.
        if (path.isEmpty()) return;
        // When saving as PDF, "bill" becomes "bill.pdf", "bill.PDF" stays as it is, and "bill.csv"
        // becomes "bill.csv.pdf".
        if (!path.endsWith(QString::fromLatin1(e.suffix), Qt::CaseInsensitive)) path += QString::fromLatin1(e.suffix);
        if (!exportTo(kind, path)) QMessageBox::warning(this, QStringLiteral("导出"), QStringLiteral("文件“%1”无法写入！").arg(path));
    }
}

} // namespace zembra::report
