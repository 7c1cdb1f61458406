// The master-data list window: class tree and free-text search on the left, the records in a grid
// over the action's table, the standard commands with their rights, class commands, moving rows to a
// class by dragging, and the neighbours the record editor asks for.
#pragma once

#include "BaseInfoScreen.hpp"
#include "fuActionForm.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace zembra::report {
class Report;
}
namespace kv::client {
class TkvPrinter;
}

namespace kv::baseforms {

// Whether the kind has classes to put records in; without any, offers to open the class screen
// (its caption) and answers false.
bool HasClassesOrOfferScreen(const char* classLogicalName, const char* classScreen);

class TfmBaseInfoForm : public TkvActionForm, public kv::client::TkvBaseInfoForm {
    Q_OBJECT
public:
    TfmBaseInfoForm(kv::client::TkvBaseInfoAction& action, const TkvBaseInfoScreen& screen, QWidget* parent = nullptr);

    kv::client::TkvBaseInfoAction& Action() { return action_; }
    const TkvBaseInfoScreen& Screen() const { return screen_; }
    kv::client::TkvGridModel& Model() { return *model_; }
    QTableView* Grid() const { return grid_; }
    QTableView* GetExportGrid() override { return screen_.exportable ? grid_ : nullptr; }

    QTabWidget* pcIndexMode;
    QTreeWidget* ClassTree;
    QLineEdit* edQueryAny;
    QPushButton* btnQueryAny;
    QAction *aiNew, *aiModify, *aiDelete, *aiRefresh, *aiSave, *aiCancel, *actQueryAny;
    QAction *actPrintPreview, *actPrint, *actStyles;
    QAction *actAddType, *actAddChildType, *actEditType, *actDeleteType;
    QMenu* pmTree;
    // The screen's reports of the current row, in their declared order.
    std::vector<QAction*> reportActions;

    std::int64_t GetNextRecordId() override;
    std::int64_t GetPrevRecordId() override;
    // Focuses the top class and loads its records.
    void LoadFirstClass();
    void LoadClass(std::int64_t classId);
    void UpdateActions() override;
    // The inherited narrowing, and a narrower search page.
    void AdjustForSmallScreen() override;
    // Relabels the extended-property columns with the names of the screen's kind.
    void RefreshExpProperties();
    // Moves the selected rows into the class; refused while edits are pending.
    virtual void MoveSelectionToClass(std::int64_t classId, const QString& className);
    // Focuses the cell of a field in the current row.
    void FocusField(const QString& field);

    // The commands (each reports its failure in a message).
    virtual void NewExecute();
    virtual void ModifyExecute();
    virtual void DeleteExecute();
    virtual void RefreshExecute();
    virtual bool SaveExecute();
    virtual void CancelExecute();
    void QueryAnyExecute();
    // The class commands: new top-level class, new sub-class of the current one, edit and delete it.
    void AddTypeExecute();
    void AddChildTypeExecute();
    void EditTypeExecute();
    void DeleteTypeExecute();
    // The id of the class the tree's focus is on; -1 without one.
    std::int64_t CurrentClassId() const;
    // The list as the grid shows it (its shown columns in their order, its rows' texts) for the
    // screen's printer: the screen's print styles, else a list made from the grid. The print
    // commands, which a screen shows, print, preview and choose the style.
    std::unique_ptr<kv::client::TkvPrinter> ListPrinter();
    std::unique_ptr<zembra::report::Report> ListReport();
    enum class TkvPrintCommand { Print, Preview, Styles };
    void PrintList(TkvPrintCommand command);
    // Opens the declared report for the current row; false when there is no row or no such report.
    bool OpenReport(const TkvListReport& report);
    // What the goods and partner lists share: columns the clerk widens, the print commands shown,
    // the search by QueryByText.
    void SetUpRecordList();
    // The free-text search of the page "查询" as typed (the server matches without regard to case):
    // the focus goes to the first row found, or back to the text when none.
    void QueryByText();

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    // The current row's required fields; false (after the message) when one is empty.
    virtual bool CheckBeforeSave();
    // What the list loads when it opens (whole table, or the first class of the tree).
    virtual void LoadRecords();
    virtual void InitLookups();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void RebuildTree();
    // Reads the classes again, focuses the class of `classId` (or the first one) and loads its records.
    void ReloadClasses(std::int64_t classId);

    kv::client::TkvBaseInfoAction& action_;
    const TkvBaseInfoScreen& screen_;
    kv::client::TkvGridModel* model_;
    QTableView* grid_;
    QLabel* lblCount_;
};

} // namespace kv::baseforms
