/*
 * Keeps the registry of client actions and the handlers currently open for them. Modules register
 * captions, ids and factories in the repository; the controller looks an action up by caption,
 * checks the permit, then reuses an open handler or builds one, and the handler docks its form in
 * the host. Handlers that end up with a form are owned by the controller's open_ list, which also
 * feeds the window menu. Handlers hold plain pointers to repository entries, so an entry has to
 * outlive the handlers made from it.
 */
#include "kv/client/Actions.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QAbstractItemView>
#include <QMenu>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kv::client {

// ------------------------------------------------------------------------------------------------
// Registry

QString PermitTypeCaption(int type) {
    // The position in this array is the permit type number, so entries must not be reordered: 3
    // gives "删除", while -1 or 11 gives an empty text.
    static const char* const captions[] = {"使用", "新建", "修改", "删除", "打印", "打印预览", "审核", "红冲", "打印样式", "快速导出", "查看凭证"};
    return type >= 0 && type < static_cast<int>(std::size(captions)) ? QString::fromUtf8(captions[type]) : QString();
}

const QStringList& PermitGroupCaptions() {
    static const QStringList captions = {"系统功能", "基本信息", "进货管理", "销售管理", "库存管理", "财务管理", "进货报表", "销售报表",
                                         "库存报表", "财务报表", "综合查询", "价格与促销", "零售管理", "零售报表", "扩展功能", "其它功能"};
    return captions;
}

TkvActionInfo& TkvActionRepository::RegisterAction(std::int64_t id, const QString& caption, const QString& actionClass,
                                                   const QString& formClass, int actionType, TkvActionFactory factory) {
    if (caption.trimmed().isEmpty()) throw std::logic_error("an action needs a caption");
    // The lookup also matches without regard to case, so "Stock" is refused once "stock" is
    // registered.
    if (FindAction(caption))
        throw std::logic_error("the action \"" + caption.toStdString() + "\" is registered twice");
    if (FindAction(id))
        throw std::logic_error("the action id " + std::to_string(id) + " of \"" + caption.toStdString() +
                               "\" is taken");
    auto info = std::make_unique<TkvActionInfo>();
    info->Id = id;
    info->Caption = caption;
    info->ActionClass = actionClass;
    info->FormClass = formClass;
    info->ActionType = actionType;
    // The tag by which RemoveModuleActions later finds the entry.
    info->Module = module_;
    info->Factory = std::move(factory);
    actions_.push_back(std::move(info));
    // Each entry has its own heap allocation, so this reference stays good while the vector grows,
    // until the entry is removed.
    return *actions_.back();
}

void TkvActionRepository::RemoveModuleActions(const QString& module) {
    // This destroys the entries. Handlers of the module must be closed first, because HasPermit
    // reads the entry through their info_ pointer.
    std::erase_if(actions_, [&](const auto& a) { return a->Module == module; });
}

const TkvActionInfo* TkvActionRepository::FindAction(const QString& caption) const {
    // An exact caption wins over one that differs only in case, wherever the two stand in the
    // list.
    for (const auto& a : actions_)
        if (a->Caption == caption) return a.get();
    for (const auto& a : actions_)
        if (a->Caption.compare(caption, Qt::CaseInsensitive) == 0) return a.get();
    return nullptr;
}

const TkvActionInfo* TkvActionRepository::FindAction(std::int64_t id) const {
    for (const auto& a : actions_)
        if (a->Id == id) return a.get();
    return nullptr;
}

std::vector<TkvActionInfo> TkvActionRepository::GetFullActionList() const {
    std::vector<TkvActionInfo> list;
    list.reserve(actions_.size());
    for (const auto& a : actions_) list.push_back(*a);
    return list;
}

// ------------------------------------------------------------------------------------------------
// Handlers

TkvActionHandler::~TkvActionHandler() { CloseForm(); }

void TkvActionHandler::CloseForm() {
    // A derived destructor may call this early, while its own members still exist; the base
    // destructor then calls it again and must find nothing to do.
    if (!form_) return;
    CommitOpenEditors(form_);
    // Hidden while still whole: the focus leaving an editor runs the editor's handlers against the
    // complete form, not against a base class half-way through its destruction.
    form_->hide();
    // The host is told while the widget still exists. A handler can also be destroyed when the
    // framework is not initialized, and then there is no host to ask.
    if (IkvClientHost* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr) host->RemoveForm(form_);
    delete form_.data();
}

void TkvActionHandler::RefreshControlsEditingStyle() {
    if (!form_) return;
    for (auto* view : form_->findChildren<QAbstractItemView*>()) view->viewport()->update();
    for (auto* w : form_->findChildren<QWidget*>()) w->update();
    form_->update();
}

// info_ is filled in by the controller after the factory returns, so inside a handler's
// constructor the answer is no for every type.
bool TkvActionHandler::HasPermit(int type) const { return info_ && UserPermit().HasPermit(info_->Id, type); }

void TkvActionHandler::SetForm(QWidget* form) {
    // From here on the handler is responsible for the form, and CloseForm deletes it. Without a
    // host the form is kept but not docked.
    form_ = form;
    if (IkvClientHost* host = Framework().GetAppHost()) host->DockForm(form, ActionName());
}

void TkvFormAction::ExecuteWithParams(const TkvParams& params) {
    // Stored first because the form factory receives this action and may read the parameters. A
    // repeated call replaces them and keeps the existing form.
    params_ = params;
    if (!Form()) SetForm(makeForm_(*this));
}

// ------------------------------------------------------------------------------------------------
// Controller

TkvActionController::TkvActionController(TkvActionRepository& repository) : repository_(repository) {}

// Closes the remaining forms while the controller's other members are still alive.
TkvActionController::~TkvActionController() { open_.clear(); }

bool TkvActionController::ExecuteWithParams(const QString& caption, const TkvParams& params) {
    const TkvActionInfo* info = repository_.FindAction(caption);
    if (!info || !info->Factory) {
        ShowTip(QStringLiteral("找不到功能“%1”，请确认提供它的模块已经安装。").arg(caption));
        return false;
    }
    if (!UserPermit().HasPermit(info->Id, ptOpen)) {
        ShowTip(QStringLiteral("您没有使用“%1”的权限！").arg(info->Caption));
        return false;
    }
    // Parameters are passed on to a reused handler only when there are some; a plain call just
    // brings the form to the front.
    if (TkvActionHandler* open = OpenFor(*info, params.Count() > 0)) {
        SwitchToAction(open);
        if (params.Count() > 0) open->ExecuteWithParams(params);
        return true;
    }
    std::unique_ptr<TkvActionHandler> handler;
    try {
        handler = info->Factory();
        // info_ and byCaller_ have to be set before OnInit, so that permit checks and
        // caller-dependent setup work there.
        handler->info_ = info;
        handler->byCaller_ = params.Count() > 0;
        handler->OnInit();
        handler->ExecuteWithParams(params);
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        // Leaving here destroys the handler, and its destructor closes a form that was already
        // docked before the exception.
        return false;
    }
    // A handler without a form has done its work by now and is destroyed on return; it never
    // appears among the open actions.
    if (handler->Form()) {
        open_.push_back(std::move(handler));
        RefreshWindowList();
        emit OpenActionsChanged();
    }
    return true;
}

bool TkvActionController::OpenBill(std::int64_t billId, int flag) {
    if (!billOpener_) {
        ShowTip(QStringLiteral("单据模块尚未安装，不能打开单据。"));
        return false;
    }
    return billOpener_(billId, flag);
}

TkvActionHandler* TkvActionController::OpenFor(const TkvActionInfo& info, bool withList) const {
    // A handler that locks to its caller is reused only for the same way of calling: opened with
    // two parameters, it has byCaller_ true, so a later call without parameters finds no match and
    // opens a second handler.
    for (const auto& h : open_)
        if (h->info_ == &info && (!h->LocksToCaller() || h->byCaller_ == withList)) return h.get();
    return nullptr;
}

std::vector<std::unique_ptr<TkvActionHandler>>::iterator TkvActionController::Find(const TkvActionHandler* action) {
    // Compares addresses without following them, so callers can pass null or a handler that has
    // since been closed.
    return std::find_if(open_.begin(), open_.end(), [action](const auto& h) { return h.get() == action; });
}

TkvActionHandler* TkvActionController::OpenAction(const QString& name) const {
    for (const auto& h : open_)
        if (h->ActionName().compare(name, Qt::CaseInsensitive) == 0) return h.get();
    return nullptr;
}

std::vector<TkvActionHandler*> TkvActionController::OpenActions() const {
    std::vector<TkvActionHandler*> list;
    for (const auto& h : open_) list.push_back(h.get());
    return list;
}

bool TkvActionController::CloseAction(const QString& name, bool ask) {
    TkvActionHandler* h = OpenAction(name);
    return h && CloseAction(h, ask);
}

bool TkvActionController::CloseAction(TkvActionHandler* action, bool ask) {
    const auto it = Find(action);
    if (it == open_.end()) return false;
    // what the clerk typed into a cell counts before the close question
    if (QWidget* form = action->Form()) CommitOpenEditors(form);
    if (ask && !action->CanClose()) return false;
    // Taken out of the list before it is destroyed, so that code run by the closing form does not
    // meet a half-destroyed handler in open_.
    std::unique_ptr<TkvActionHandler> closing = std::move(*it);
    open_.erase(it);
    closing.reset();
    RefreshWindowList();
    emit OpenActionsChanged();
    return true;
}

bool TkvActionController::CloseAll(bool ask) {
    // Walks a copy, since each close changes open_. When asking, the first refusal stops the loop
    // and the actions closed before it stay closed; without asking, the loop goes on to the end.
    for (TkvActionHandler* h : OpenActions())
        if (!CloseAction(h, ask) && ask) return false;
    return true;
}

bool TkvActionController::SwitchToAction(const QString& name) { return SwitchToAction(OpenAction(name)); }

bool TkvActionController::SwitchToAction(TkvActionHandler* action) {
    // The membership test must come first: it rejects null, as OpenAction returns for an unknown
    // name, before Form() is called on it.
    if (Find(action) == open_.end() || !action->Form()) return false;
    if (IkvClientHost* host = Framework().GetAppHost()) host->ActivateForm(action->Form());
    return true;
}

TkvActionHandler* TkvActionController::ActiveAction() const {
    IkvClientHost* host = Framework().GetAppHost();
    QWidget* active = host ? host->ActiveForm() : nullptr;
    // Without this check, no active form would match a handler whose own form is gone, since both
    // pointers are null.
    if (!active) return nullptr;
    for (const auto& h : open_)
        if (h->Form() == active) return h.get();
    return nullptr;
}

QString TkvActionController::ActiveActionName() const {
    TkvActionHandler* h = ActiveAction();
    return h ? h->ActionName() : QString();
}

QStringList TkvActionController::OpenActionNames() const {
    QStringList names;
    for (const auto& h : open_) names << h->ActionName();
    return names;
}

void TkvActionController::SetWindowList(QMenu* menu) {
    windowList_ = menu;
    RefreshWindowList();
}

void TkvActionController::RefreshWindowList() {
    if (!windowList_) return;
    // The menu is rebuilt from scratch; clearing it also deletes the old entries that the menu
    // owns, and their connections with them.
    windowList_->clear();
    for (TkvActionHandler* h : OpenActions()) {
        QAction* a = windowList_->addAction(h->ActionName());
        // The entry keeps only the handler's address, and SwitchToAction checks it against open_
        // before using it.
        QObject::connect(a, &QAction::triggered, this, [this, h] { SwitchToAction(h); });
    }
    windowList_->setEnabled(!open_.empty());
}

} // namespace kv::client
