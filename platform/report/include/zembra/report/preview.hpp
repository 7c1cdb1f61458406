// The print preview: the report's pages with page navigation and zoom, printing and the exports.
#pragma once

#include "zembra/report/report.hpp"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QSpinBox;

namespace zembra::report {

enum class ExportKind { Pdf, Xlsx, Html, Csv, Xml, Rtf };

// Writes the report in that form; false when the file cannot be written.
bool exportReport(const Report& report, ExportKind kind, const QString& path);

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // `printed` runs after every print that reached the printer (the print log of bills). The pages
    // are made here: a report that stops while making them (a field it does not find, its work past
    // the budget) throws its TemplateError.
    PreviewWindow(const Report& report, QWidget* parent = nullptr, std::function<void()> printed = {});
    ~PreviewWindow() override;

    int currentPage() const;   // 1-based
    int pageCount() const;
    void goToPage(int page);
    double zoom() const;
    void zoomIn();
    void zoomOut();
    void fitWidth();
    // Prints on this printer without asking (the print button asks with the system's dialog).
    void printTo(QPrinter& printer);
    // The export button's work once a file is chosen.
    bool exportTo(ExportKind kind, const QString& path);

    QAction* printAction() const { return print_; }

private:
    void askAndPrint();
    void askAndExport(ExportKind kind);
    void refreshPageLabel();

    const Report& report_;
    std::function<void()> printed_;
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* view_ = nullptr;
    QSpinBox* page_ = nullptr;
    QLabel* pages_ = nullptr;
    QAction* print_ = nullptr;
    std::string fault_;   // why making the pages stopped
};

} // namespace zembra::report
