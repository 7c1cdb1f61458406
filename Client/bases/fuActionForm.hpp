// The base of every action screen of the modules: a tool bar at the top, the exit, column and
// quick-export commands, Enter to the next field, narrower edits on small screens, name lookups of
// the screen's parts, and grid layouts kept in Config/LayoutConfig/<form>.ini.
#pragma once

#include "kv/client/Actions.hpp"

#include <QAction>
#include <QPointer>
#include <QTableView>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QTimer;
class QToolButton;
class QMenu;

namespace kv::baseforms {

// Edits that keep their width on small screens carry this property set to true.
inline constexpr const char* kKeepWidth = "kvKeepWidth";
// The screen width below which edits narrow.
inline constexpr int kSmallScreenWidth = 1024;
// The permit of quick export.
inline constexpr int kPermitQuickExport = 9;

// How often, in milliseconds, an open screen refreshes its commands' states while nothing happens
// (200 unless set). A screen refreshes them at once whenever its state changes (a load, a query, a
// command, another current row); the idle refresh only follows what changes by itself, such as the
// focus or an open cell editor. The test programs take it from ZEMBRA_IDLE_UPDATE_MS, so that the
// suites can be run with it very long and very short: no case may lean on it.
int IdleUpdateInterval();
void SetIdleUpdateInterval(int milliseconds);

class TkvActionForm : public QWidget {
    Q_OBJECT
public:
    TkvActionForm(kv::client::TkvActionHandler* action, const QString& formName, QWidget* parent = nullptr);
    ~TkvActionForm() override;

    kv::client::TkvActionHandler* GetActionObject() const { return action_; }
    QString GetActionName() const { return action_ ? action_->ActionName() : QString(); }
    bool HasPermit(int type) const;

    // Builds the tool bar (InitToolBar) and the layouts; the screen's factory calls it once.
    void Build();
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* actExit;
    QAction* actGridColumnCustomize;
    QAction* actQuickExport;

    // The grid quick export and column customising work on; none in the base.
    virtual QTableView* GetExportGrid() { return nullptr; }
    // The text under a column of the export grid (its sum or count); none in the base.
    virtual QString GetExportFooter(int column) const {
        (void)column;
        return {};
    }
    virtual QWidget* GetFirstFocusControl() { return nullptr; }
    // Every text edit without the keep-width property gets three quarters of its width.
    virtual void AdjustForSmallScreen();
    // AdjustForSmallScreen when the screen is narrower than 1024 pixels.
    void ApplySmallScreenLayout(int screenWidth);

    // The tool bar's buttons: one per action; a group begins with a separator before its first.
    void AddActionButton(QAction* action, bool beginGroup = false);
    void AddActionButtons(std::initializer_list<QAction*> actions, bool beginGroup = false);
    void AddDropDownButton(QAction* action, std::initializer_list<QAction*> actions, bool beginGroup = false);
    // A button that stays down until clicked again; its state is kept in *mode (the screen reads
    // its mode there) and the action runs on each click as any button's does.
    void AddCheckButton(const QString& caption, QAction* action, bool beginGroup, bool* mode);
    // A sub-item of the bar: a button that opens the actions; in list mode the entries show their
    // captions alone, else each its caption and glyph.
    QToolButton* AddSubItem(const QString& caption, std::initializer_list<QAction*> actions, bool listMode);

    // Name lookups without regard to case; nullptr when nothing matches.
    QObject* GetComponentByName(const QString& name) const;
    QAction* GetNamedAction(const QString& name) const;
    QAction* FindListAction(const QString& name) const;
    bool FocusControlByName(const QString& name);
    bool FocusComponentByName(const QString& name);

    // The enabled and visible states of the commands (the idle update of the action list).
    virtual void UpdateActions();
    // Writes the export grid as shown to an .xlsx file: the captions, the rows, and the footer's
    // sums and counts as the last row when there is one. A figure is a number in the format the
    // grid shows it in ("1,234.50" is 1234.5 shown "#,##0.00"); anything else the text shown.
    // False when there is no grid or the file cannot be written.
    bool ExportToExcel(const QString& fileName);
    // 生成电子表格: asks where (the Export folder offered), writes there and says where it went.
    void QuickExport();
    // The column chooser of the export grid: the columns the clerk may show or hide.
    void GridCustomize();
    // Tests look at the chooser's menu in place of running it.
    static inline std::function<void(QMenu&)> ColumnChooserHook;
    // Grid layouts: widths, order and hidden columns of every named table view of the screen.
    QString LayoutFile() const;
    void SaveLayout() const;
    void LoadLayout();

protected:
    // Runs a command: open cell editors written first, the connection checked; a silent abort ends
    // it quietly, any other error shows its text; the commands' states follow the outcome. False on
    // failure.
    bool Run(const std::function<void()>& work);
    virtual void InitToolBar() {}
    virtual void InitOnShow();
    virtual void UpdateControlsStatus() {}
    // The Enter key: a grid keeps it; a lookup edit validates its text first; else the next field.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QAction* NewAction(const QString& name, const QString& caption, const QKeySequence& shortcut = {});

private:
    // A tool-bar button that opens the menu (QToolButton::ToolButtonPopupMode).
    QToolButton* AddMenuButton(QMenu* menu, int popupMode);
    kv::client::TkvActionHandler* action_;
    QToolBar* toolBar_;
    QTimer* idle_;
    bool shown_ = false;
    bool built_ = false;
};

// True when the widget sits inside a grid (a cell editor or the grid itself).
bool InsideGrid(const QWidget* widget);

} // namespace kv::baseforms
