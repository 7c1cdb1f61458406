// Printing from a screen: its print styles (report templates kept on the server in PRINTSTYLES,
// one per name and owner screen, one of them the default), the printer that prints, previews,
// exports and designs them, and the style choice dialog "打印样式". The templates and their
// rendering are the report layer's (zembra/report, docs/printing.md).
#pragma once

#include "zembra/data/dataset.hpp"
#include "zembra/report/defaults.hpp"
#include "zembra/report/preview.hpp"
#include "zembra/report/report.hpp"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QListWidget;
class QPrinter;
class QTableView;

namespace kv::client {

// A snapshot of a dataset's visible rows for a report (dates as QDate, times as QDateTime,
// numbers as numbers, blobs as bytes).
std::shared_ptr<zembra::report::TableData> ReportDataOf(const zembra::data::Dataset& dataset);

// The columns a grid shows (logical indexes), in the order shown.
std::vector<int> ShownColumns(const QTableView& grid);

// What a list's printout needs of a grid column beyond the grid itself.
struct TkvPrintColumn {
    QString field;
    QString format;   // a number's display format ("0.00"); empty: as it is
    bool sum = false; // its total goes under the table
};

// The shown columns of a grid, in the order shown, as the columns of a list template: the header's
// caption and the width on screen; a column whose first row's text is aligned right prints right.
std::vector<zembra::report::ListColumn> GridListColumns(const QTableView& grid, const std::function<TkvPrintColumn(int column)>& info);

class TkvPrinter;

// A printer of what a grid shows: its shown columns (GridListColumns) and the texts of its rows as
// the grid shows them (looked-up names, formatted numbers, "√" for a ticked box) as the dataset
// `dataset`, the variable "Title" `title`, a list as the template when the screen stores none.
std::unique_ptr<TkvPrinter> GridPrinter(const QTableView& grid, std::int64_t owner, const QString& title, const QString& dataset,
                                        const std::function<TkvPrintColumn(int column)>& info);

struct TkvPrintStyle {
    std::int64_t Id = 0;   // 0: not stored yet
    QString Name;
    bool IsDefault = false;
    QString Template;      // the template's XML
};

// The print styles of one screen (owner: its action id) on the server (kvSystemService).
class TkvPrintStyles {
public:
    TkvPrintStyles(std::int64_t owner, QString ownerName) : owner_(owner), ownerName_(std::move(ownerName)) {}
    std::int64_t Owner() const { return owner_; }

    std::vector<TkvPrintStyle> Load() const;
    // The style marked default, else the first; none when the screen has no stored style.
    std::optional<TkvPrintStyle> Default() const;
    // Stores a new style (Id 0; it gets a new id) or changes a stored one; a style made default
    // takes the mark from the others. Returns the style's id.
    std::int64_t Save(const TkvPrintStyle& style) const;
    void Delete(std::int64_t id) const;
    void SetDefault(std::int64_t id) const;

private:
    std::int64_t owner_;
    QString ownerName_;
};

// What a screen prints with: the datasets by name, the template made from the screen when it has
// no stored style, and the style chosen.
class TkvPrinter {
public:
    TkvPrinter(std::int64_t owner, QString caption);
    ~TkvPrinter();

    zembra::report::ReportSources& Sources() { return sources_; }
    TkvPrintStyles& Styles() { return styles_; }
    void SetDefaultTemplate(std::function<zembra::report::ReportTemplate()> make) { makeDefault_ = std::move(make); }
    // The style prints use: the chosen one, else the stored default, else the made one
    // ("默认样式", Id 0).
    TkvPrintStyle CurrentStyle() const;
    void ChooseStyle(std::int64_t id) { chosen_ = id; }
    zembra::report::ReportTemplate MadeTemplate() const;

    // The report of the current style over the sources (a faulty template throws with its text).
    std::unique_ptr<zembra::report::Report> Prepare() const;
    // Asks for the printer with the system's dialog, then prints; true when printed.
    bool Print(QWidget* parent);
    void PrintTo(QPrinter& printer);
    void Preview(QWidget* parent);
    bool Export(zembra::report::ExportKind kind, const QString& path);
    // "打印样式": the styles of the screen; new, design, default, delete, choose.
    void SelectStyle(QWidget* parent);
    // Opens the designer on a style (the current one when id is -1) and stores what it saves.
    void Design(QWidget* parent, std::int64_t id = -1);

    // Runs after each print that reached a printer (bills log their prints).
    std::function<void()> Printed;
    // Reworks the template of each print, preview and export before the report is made (a screen
    // whose rows hide some figures hides what the template works out of them).
    std::function<void(zembra::report::ReportTemplate&)> BeforePrint;

private:
    TkvPrintStyles styles_;
    QString caption_;
    zembra::report::ReportSources sources_;
    std::function<zembra::report::ReportTemplate()> makeDefault_;
    std::optional<std::int64_t> chosen_;
};

// The dialog "打印样式": the screen's styles ("默认样式" first when none is stored).
class TfmPrintStyles : public QDialog {
public:
    TfmPrintStyles(TkvPrinter& printer, QWidget* parent = nullptr);
    QListWidget* List() const { return list_; }
    std::int64_t SelectedId() const;
    void Reload();
    void NewStyle();        // "新建": a copy of the current template under a new name
    void DesignStyle();     // "设计"
    void MakeDefault();     // "设为默认"
    void DeleteStyle();     // "删除"

private:
    TkvPrinter& printer_;
    QListWidget* list_;
};

} // namespace kv::client
