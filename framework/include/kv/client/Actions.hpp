// Actions: every screen and command of the modules registers once under a 64-bit id and its caption
// (also its name, by which menus, the navigator and other screens run it). The action controller runs
// them by caption and keeps the open screens, which the host docks as tabs of its main window.
#pragma once

#include "kv/client/Params.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QMenu>

namespace kv::client {

// Permit types of an action (bits of PERMITFLAGS): 0 open, 1 new, 2 modify, 3 delete or void,
// 4 print, 5 print preview, 6 post, 7 red-word reversal, 8 print styles, 9 quick export (also a
// bill's export and import), 10 a bill's vouchers.
enum TkvPermitType : int {
    ptOpen = 0,
    ptNew = 1,
    ptModify = 2,
    ptDelete = 3,
    ptPrint = 4,
    ptPreview = 5,
    ptPost = 6,
    ptRedWord = 7,
    ptPrintStyle = 8,
    ptQuickExport = 9,
    ptCredence = 10,
};

// The permit types each kind of screen checks, which its registration declares: the rights editor
// offers exactly these, and a save of the editor keeps the others of the action as they are.
using TkvPermitTypes = std::vector<std::uint8_t>;
// A bill: new, modify, void, print, preview, post, red-word, export and import, vouchers.
inline const TkvPermitTypes kBillPermitTypes{ptOpen, ptNew, ptModify, ptDelete, ptPrint, ptPreview, ptPost, ptRedWord, ptQuickExport, ptCredence};
// A master-data list window: new, modify, delete, print, preview, quick export.
inline const TkvPermitTypes kListPermitTypes{ptOpen, ptNew, ptModify, ptDelete, ptPrint, ptPreview, ptQuickExport};
// A report: print, preview, quick export.
inline const TkvPermitTypes kReportPermitTypes{ptOpen, ptPrint, ptPreview, ptQuickExport};

class TkvActionHandler;
using TkvActionFactory = std::function<std::unique_ptr<TkvActionHandler>()>;

// What the registry keeps of an action.
//  - ShowInList: the action is something a clerk opens by itself (a screen or a command), not a helper
//    that only other screens run.
//  - Standalone: it needs no parameters from another screen to be useful (a drill-down report that
//    only makes sense with the caller's parameters clears it).
// The shortcut search lists every action with ShowInList; the default menus hold the ones with both.
struct TkvActionInfo {
    std::int64_t Id = 0;
    QString Caption;
    QString ActionClass;
    QString FormClass;
    int ActionType = 0;
    bool ShowInList = true;
    bool Standalone = true;
    QString BillTypeCode;  // bill actions: the bill type code
    bool GoodsBill = false; // bill actions: the bill has goods lines
    QString Module;         // the module that registered it
    // The permit types that apply to the action, in declaration order: the rights editor offers
    // these and no others. Every action can at least be opened; a screen declares the rest when it
    // registers (RegisterPermitTypes).
    TkvPermitTypes PermitTypes{ptOpen};
    void RegisterPermitTypes(std::initializer_list<int> types) { PermitTypes.assign(types.begin(), types.end()); }
    void RegisterPermitTypes(const TkvPermitTypes& types) { PermitTypes = types; }
    TkvActionFactory Factory;
    // When set, menus offer the action only while it answers true (the till and the period
    // operations follow whether the account set's business is opened).
    std::function<bool()> Available;
};

// The captions of permit types 0 to 10 (empty for any other type), and of the sixteen permit groups
// of the rights editor, indexed by action type.
QString PermitTypeCaption(int type);
const QStringList& PermitGroupCaptions();

class TkvActionRepository {
public:
    // Registers an action; a second action of the same caption or id is refused (std::logic_error
    // naming it). The returned record stays valid while the repository lives.
    TkvActionInfo& RegisterAction(std::int64_t id, const QString& caption, const QString& actionClass,
                                  const QString& formClass, int actionType, TkvActionFactory factory);
    // By caption (exactly, or without regard to case) or by id; nullptr when none.
    const TkvActionInfo* FindAction(const QString& caption) const;
    const TkvActionInfo* FindAction(std::int64_t id) const;
    // Every registered action in registration order (copies).
    std::vector<TkvActionInfo> GetFullActionList() const;
    int Count() const { return static_cast<int>(actions_.size()); }
    // The module whose actions are being registered now (the module manager sets it).
    void SetRegisteringModule(const QString& module) { module_ = module; }
    // Takes back every action a module registered (a module refused while registering).
    void RemoveModuleActions(const QString& module);
    void Clear() { actions_.clear(); }

private:
    std::vector<std::unique_ptr<TkvActionInfo>> actions_;
    QString module_;
};

// The base of every action. The controller creates one per run of an action that has no open
// screen; a screen action keeps its form docked until it is closed.
class TkvActionHandler {
public:
    virtual ~TkvActionHandler();
    const TkvActionInfo& Info() const { return *info_; }
    QString ActionName() const { return info_ ? info_->Caption : QString(); }
    // Once after creation.
    virtual void OnInit() {}
    // Runs the action; the list may be empty.
    virtual void ExecuteWithParams(const TkvParams& params) = 0;
    // Asked before the screen closes; false keeps it open.
    virtual bool CanClose() { return true; }
    // The docked screen; nullptr for an action without one (it ends when ExecuteWithParams returns).
    QWidget* Form() const { return form_; }
    // The user's permit of this action.
    bool HasPermit(int type) const;
    // A query screen (the main window shows the query time while one is active).
    virtual bool IsQueryAction() const { return false; }
    // Whether a run with a list locks the screen to its caller (a detail list drilled into shows the
    // caller's row, its conditions fixed). Such a screen opened by a caller keeps a tab of its own,
    // apart from the one the clerk opens by himself.
    virtual bool LocksToCaller() const { return false; }
    // After the system configuration was saved: the screen takes the new display formats and
    // settings. By default its grids and controls are drawn anew (they read the formats as they
    // draw); a screen that keeps figures of the configuration takes them anew first.
    virtual void RefreshControlsEditingStyle();

protected:
    // Docks the form as a tab of the main window under the action's caption; the handler owns it.
    void SetForm(QWidget* form);
    // Commits the form's open cell editors, undocks and destroys it. A handler whose form works on
    // the handler's own members calls it in its destructor, so the form goes before what it uses.
    void CloseForm();

private:
    friend class TkvActionController;
    const TkvActionInfo* info_ = nullptr;
    QPointer<QWidget> form_;
    bool byCaller_ = false;  // first run with a list
};

// An action whose screen is made by one function: the screen opens once, a second run switches to it.
class TkvFormAction : public TkvActionHandler {
public:
    using FormFactory = std::function<QWidget*(TkvFormAction& action)>;
    explicit TkvFormAction(FormFactory makeForm) : makeForm_(std::move(makeForm)) {}
    void ExecuteWithParams(const TkvParams& params) override;
    // The parameters of the last run.
    const TkvParams& Params() const { return params_; }

private:
    FormFactory makeForm_;
    TkvParams params_;
};

class TkvActionController : public QObject {
    Q_OBJECT
public:
    explicit TkvActionController(TkvActionRepository& repository);
    ~TkvActionController() override;

    // Runs the action of that caption; unknown captions and missing rights get a message naming
    // them. With an open screen for the caption it switches there (and hands it the list, when the
    // list is not empty). A screen that locks to its caller (LocksToCaller) keeps the two apart: a
    // run with a list goes to the screen a caller opened, a run without one to the clerk's own, and
    // either opens its screen beside the other. Returns whether the action ran.
    bool ExecuteAction(const QString& caption) { return ExecuteWithParams(caption, TkvParams()); }
    bool ExecuteWithParams(const QString& caption, const TkvParams& params);
    // Opens a stored bill through the bill engine (kvBillActions); false without one.
    bool OpenBill(std::int64_t billId, int flag = 0);
    using BillOpener = std::function<bool(std::int64_t billId, int flag)>;
    void SetBillOpener(BillOpener opener) { billOpener_ = std::move(opener); }

    // Closes an open action's screen (by caption: the first opened of it); with `ask` its CanClose
    // decides first. False when refused or not open.
    bool CloseAction(const QString& name, bool ask = true);
    bool CloseAction(TkvActionHandler* action, bool ask = true);
    // Closes every open screen; with `ask` false (and the rest stay open) when one refuses.
    bool CloseAll(bool ask = true);
    bool SwitchToAction(const QString& name);
    bool SwitchToAction(TkvActionHandler* action);
    // The action whose screen is the active tab; empty on the guide page.
    QString ActiveActionName() const;
    TkvActionHandler* ActiveAction() const;
    // The first opened screen of the caption.
    TkvActionHandler* OpenAction(const QString& name) const;
    int GetActivedActionCount() const { return static_cast<int>(open_.size()); }
    // The open screens in the order they opened (a caption twice when a caller opened one of its own).
    std::vector<TkvActionHandler*> OpenActions() const;
    QStringList OpenActionNames() const;

    // The window list menu ("窗口列表") whose items the controller keeps.
    void SetWindowList(QMenu* menu);
    bool HasWindowList() const { return windowList_ != nullptr; }
    void SetUIStyle(int style) { uiStyle_ = style; }
    int UIStyle() const { return uiStyle_; }

signals:
    void OpenActionsChanged();

private:
    void RefreshWindowList();
    // The open screen a run of the action goes to, with a list or without.
    TkvActionHandler* OpenFor(const TkvActionInfo& info, bool withList) const;
    std::vector<std::unique_ptr<TkvActionHandler>>::iterator Find(const TkvActionHandler* action);
    TkvActionRepository& repository_;
    std::vector<std::unique_ptr<TkvActionHandler>> open_;
    QPointer<QMenu> windowList_;
    BillOpener billOpener_;
    int uiStyle_ = 3;
};

} // namespace kv::client
