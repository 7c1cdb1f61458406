/*
 * Puts the employee list on screen and defines the editor behind one employee's record. The two
 * screen functions describe columns, input fields and delete refusals as data, and
 * RegisterEmployeeScreen hands them to the framework together with a factory for the editor. In
 * the list, UpdateActions decides which of the extra commands may run, and those commands read the
 * current record or, for text messages, the selected rows. In the editor, a new record gets its
 * defaults, Validate asks the server about names and codes, and StoreRecord sends the employee and
 * the plan rows in one call. Copying keeps the plan rows in memory until a paste gives them new
 * ids and the new owner.
 */
#include "fuEmployee.hpp"
#include "fuSendSMS.hpp"

#include "fuChangePassword.hpp"
#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Host.hpp"
#include "kv/client/Params.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/Sms.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/stream.hpp"

#include <QHeaderView>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

// Passed both to the list screen and to the editor's constructor, so the two name the same action.
// Change it here and both follow.
constexpr std::int64_t kEmployeeActionId = 0x3689B8DD01049F8C;

// Built on the first call and then shared, so callers hold a reference to one object. The two
// delete refusals are functions of the employee id that run when asked: id 0 is refused from the
// id alone, while the login check is a server call and so reflects the moment it is made.
const TkvBaseInfoScreen& EmployeeScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "职员信息",
        .actionClass = "TkvEmployeeAction",
        .formClass = "TfmEmployee",
        .actionId = kEmployeeActionId,
        .config = {.LogicalName = QStringLiteral("Employees"), .ClassLogicalName = QStringLiteral("Department"), .BaseInfoType = 2, .ClassIdField = QStringLiteral("Department_Id"),
                   .QueryFields = QStringLiteral("CODE_;NAME_;PY_;SEX;PHONE1;PHONE2;ADDRESS;REMARK;ZIP;P6;P7;P8;P9")},
        .gridName = "gdEmployees",
        .columns =
            {
                {.name = "clId", .caption = "Id_", .field = "Id_", .hidden = true},
                {.name = "clName", .caption = "职员姓名", .field = "NAME_"},
                {.name = "clCode", .caption = "职员编码", .field = "CODE_"},
                {.name = "clPY", .caption = "拼音码", .field = "PY_"},
                {.name = "clSex", .caption = "性别", .field = "Sex"},
                {.name = "clCanLogin", .caption = "允许登录", .field = "CanLogin", .editor = TkvColumnEditor::Check},
                {.name = "clPhone2", .caption = "移动电话", .field = "Phone2"},
                {.name = "clPhone1", .caption = "固定电话", .field = "Phone1"},
                {.name = "clAddress", .caption = "联系地址", .field = "Address"},
                {.name = "clBirthday", .caption = "出生日期", .field = "Birthday"},
                {.name = "clPassport", .caption = "证件号码", .field = "PASSPORTID"},
                {.name = "clZIP", .caption = "邮政编码", .field = "ZIP"},
                {.name = "clRemark", .field = "Remark"},
                {.name = "clP6", .field = "P6"},
                {.name = "clP7", .field = "P7"},
                {.name = "clP8", .field = "P8"},
                {.name = "clP9", .field = "P9"},
            },
        .expPropertyKind = epEmployees,
        .exportable = true,
        .deleteRule = {.refusals = {{.holds = [](std::int64_t id) { return id == 0; }, .text = "警告！此职员为系统账户，不能删除！"},
                                    {.holds = [](std::int64_t id) { return ServiceProxy().GetLoginService().IsUserLogin(id); },
                                     .text = "此用户正在登录，不能删除"}},
                       .reload = true},
    };
    return screen;
}

// Required fields appear twice, once as a flag on the field and once in the list with the message
// to show. NAME_, PY_ and DEPARTMENT_ID are in both, so a change to one place needs the same
// change in the other.
const TkvEditScreen& EmployeeEditScreen() {
    static const TkvEditScreen screen{
        .caption = "职员信息",
        .page = "职员信息",
        .fields =
            {
                {.group = "基础信息", .caption = "职员名称*", .control = "edFullName", .field = "NAME_", .required = true},
                {.group = "基础信息", .caption = "职员编码", .control = "edCode", .field = "CODE_"},
                {.group = "基础信息", .caption = "拼音码*", .control = "edPYCode", .field = "PY_", .required = true},
                {.group = "基础信息", .caption = "所属部门*", .control = "edDepartment", .field = "DEPARTMENT_ID", .kind = TkvFieldKind::Lookup,
                 .required = true, .lookup = "DEPARTMENT"},
                {.group = "基础信息", .caption = "出生日期", .control = "edBirthday", .field = "BIRTHDAY", .kind = TkvFieldKind::Date},
                {.group = "基础信息", .caption = "年龄", .control = "edAge", .field = "AGE", .kind = TkvFieldKind::Number, .decimals = 0},
                {.group = "基础信息", .caption = "性别", .control = "edSex", .field = "sex", .kind = TkvFieldKind::PickList,
                 .choices = {{.caption = "男"}, {.caption = "女"}}},
                {.group = "基础信息", .caption = "证件号码", .control = "edPassportno", .field = "PASSPORTID"},
                {.group = "基础信息", .caption = "邮政编码", .control = "edZIP", .field = "ZIP"},
                {.group = "基础信息", .caption = "移动电话", .control = "edPhone2", .field = "PHONE2"},
                {.group = "基础信息", .caption = "固定电话", .control = "edPhone1", .field = "PHONE1"},
                {.group = "基础信息", .caption = "联系地址", .control = "edAddress", .field = "ADDRESS"},
                {.group = "基础信息", .caption = "允许登录", .control = "edCanLogin", .field = "CANLOGIN", .kind = TkvFieldKind::Check},
                {.group = "基础信息", .caption = "备注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo},
            },
        .required =
            {
                {.field = "NAME_", .message = "请输入职员名称！"},
                {.field = "PY_", .message = "请输入拼音码！"},
                {.field = "DEPARTMENT_ID", .message = "请输入所属部门！"},
            },
        .expPropertyKind = epEmployees,
        .logicalName = "Employees",
        .width = 760,
        .fieldsPerRow = 3,
    };
    return screen;
}

// --- the list ------------------------------------------------------------------------------------

TfmEmployee::TfmEmployee(TkvBaseInfoAction& action) : TfmBaseInfoForm(action, EmployeeScreen()) {
    aiPassword = NewAction(QStringLiteral("aiPassword"), QStringLiteral("修改密码"));
    aiPermit = NewAction(QStringLiteral("aiPermit"), QStringLiteral("编辑权限"));
    actSendSMS = NewAction(QStringLiteral("actSendSMS"), QStringLiteral("发送短信"));
    connect(aiPassword, &QAction::triggered, this, [this] { ChangeEmployeePassword(); });
    connect(aiPermit, &QAction::triggered, this, [this] { EditPermit(); });
    connect(actSendSMS, &QAction::triggered, this, [this] { SendSMS(); });
    // Several rows can be selected for text messages. The password and permission commands still
    // work on one employee, the dataset's current record.
    Grid()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The context menu gets the same action object as the toolbar, so enabling or disabling it in
    // UpdateActions covers both places.
    if (auto* menu = Grid()->findChild<QMenu*>()) menu->addAction(actSendSMS);
}

void TfmEmployee::InitToolBar() {
    AddActionButtons({aiNew, aiModify, aiDelete, aiRefresh}, true);
    AddActionButtons({actPrintPreview, actPrint}, true);
    AddActionButtons({aiPassword}, true);
    AddActionButtons({aiPermit}, true);
    AddActionButtons({actSendSMS, actQuickExport, actGridColumnCustomize, actExit}, true);
}

// The inherited step goes first, so that collapsing the class tree and giving it the focus have
// the last word here.
void TfmEmployee::InitOnShow() {
    TfmBaseInfoForm::InitOnShow();
    ClassTree->collapseAll();
    ClassTree->setFocus();
}

// The inherited states are set first and the three extra actions after them. Employee id 0, which
// the delete rule calls a system account, can have its password changed but not its permissions.
void TfmEmployee::UpdateActions() {
    TfmBaseInfoForm::UpdateActions();
    const auto& ds = Action().MainTable().Data();
    const bool rows = Action().MainTable().Active() && !ds.empty();
    aiPassword->setEnabled(rows);
    aiPermit->setEnabled(rows && ds.value("Id_").asInt64() != 0);
    const bool mayText = CanSendSMS();
    // A view has no selection model until it has a model, so the pointer is tested before it is
    // asked for a selection.
    actSendSMS->setEnabled(mayText && rows && Grid()->selectionModel() && Grid()->selectionModel()->hasSelection());
}

// On tab index 1 a refresh repeats the free query; on another tab it takes the inherited path.
// Without the split, refreshing would replace the query result by the class listing.
void TfmEmployee::RefreshExecute() {
    if (pcIndexMode->currentIndex() == 1) QueryAnyExecute();
    else TfmBaseInfoForm::RefreshExecute();
}

// Works on the dataset's current record and not on the selection. An empty list gives false
// without opening anything.
bool TfmEmployee::ChangeEmployeePassword() {
    const auto& ds = Action().MainTable().Data();
    if (ds.empty()) return false;
    // the server checks the old password: none is ever read into the list
    return SetEmployeePassword(ds.value("Id_").asInt64(), this);
}

// Repeats the id 0 test of UpdateActions, so a direct call obeys the same rule as the button. The
// employee id travels as parameter p1, and a false answer from the controller becomes a tip and a
// false result.
bool TfmEmployee::EditPermit() {
    const auto& ds = Action().MainTable().Data();
    if (ds.empty() || ds.value("Id_").asInt64() == 0) return false;
    TkvParams params;
    // std::int64_t is long on some platforms and long long on others; naming qlonglong fixes the
    // type stored in the variant.
    params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(ds.value("Id_").asInt64()));
    if (ActionController().ExecuteWithParams(QStringLiteral("系统授权"), params)) return true;
    ShowTip(QStringLiteral("系统授权尚不可用！"));
    return false;
}

// Collects grid rows, sorts them, drops repeats and fills a map keyed by mobile number. If rows 7,
// 3 and 3 are gathered, they become 3 and 7; should both carry the same number, row 7 is written
// last and its name stays. The result is empty when a needed field or the selection model is
// absent.
std::map<QString, QString> TfmEmployee::SelectedRecipients() const {
    std::map<QString, QString> recipients;
    const auto& ds = const_cast<TfmEmployee*>(this)->Action().MainTable().Data();
    const int name = ds.fieldIndex("NAME_"), mobile = ds.fieldIndex("Phone2");
    if (name < 0 || mobile < 0 || !Grid()->selectionModel()) return recipients;
    // Qt's selectedRows reports a row when all its columns are selected. If single cells are
    // selected instead, the rows are taken from the cells, and two cells of one row then yield
    // that row twice.
    auto rows = Grid()->selectionModel()->selectedRows();
    if (rows.isEmpty())
        for (const auto& index : Grid()->selectionModel()->selectedIndexes()) rows << index.siblingAtColumn(0);
    std::vector<int> ordered;
    for (const auto& r : rows) ordered.push_back(r.row());
    // Qt gives no promise about the order of selected indexes. Sorting makes the later name mean
    // the one lower in the grid, and unique needs sorted input to find every repeat.
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    for (const int r : ordered) {
        // The grid row number is used directly as the index of the visible dataset row, so the
        // grid has to show the dataset's rows in their own order.
        const auto& row = ds.visibleRow(static_cast<std::size_t>(r)).values;
        const QString who = ValueText(row[static_cast<std::size_t>(name)]).trimmed();
        const QString phone = ValueText(row[static_cast<std::size_t>(mobile)]).trimmed();
        if (!who.isEmpty() && !phone.isEmpty()) recipients[phone] = who;
    }
    return recipients;
}

void TfmEmployee::SendSMS() {
    const auto recipients = SelectedRecipients();
    if (recipients.empty()) return;
    if (SmsSender) SmsSender(recipients, this);
    else SendSmsDialog(recipients, this);
}

// The map is ordered by its key, so the dialog lists recipients by mobile number and not by grid
// position. exec() holds the caller until the dialog is closed.
void SendSmsDialog(const std::map<QString, QString>& recipients, QWidget* parent) {
    QList<QPair<QString, QString>> list;  // mobile, name
    for (const auto& [phone, name] : recipients) list.append({phone, name});
    kv::baseforms::TfmSendSMS dialog(list, parent);
    dialog.exec();
}

// --- the editor ----------------------------------------------------------------------------------

TkvEmployeeEditor::TkvEmployeeEditor() : TkvBaseInfoEditor(2, QStringLiteral("Employees"), kEmployeeActionId) {}

// Can be null, and StoreRecord, DoCopyRecord and DoPasteRecord each test for that before using the
// plans.
zd::Dataset* TkvEmployeeEditor::Plans() { return DetailTable(QStringLiteral("EMPLOYEEPUSHMONEYPLAN")); }

// A new employee may log in unless the clerk clears the box. A negative ClassPreset means no
// department was chosen, and Department_Id is then left alone.
void TkvEmployeeEditor::DoNewRecord() {
    Table().setValue("CanLogin", zd::Value(std::int64_t{1}));
    // a new employee lands in the department chosen in the list
    if (ClassPreset >= 0) Table().setValue("Department_Id", zd::Value(ClassPreset));
}

// No result is read from the server call, so a clash can stop the save only by an exception. Null
// names and codes are sent as empty text.
void TkvEmployeeEditor::Validate() {
    auto& ds = Table();
    const auto text = [&](const char* f) { return ds.isNull(f) ? std::string() : ds.value(f).asString(); };
    // Duplicates are allowed on the exact text "1"; another stored value counts as a refusal.
    const auto allowed = [](const char* key) { return ClientConfig().DBValue(QString::fromLatin1(key), QStringLiteral("1")) == "1"; };
    ServiceProxy().GetBaseInfoService().CheckBaseInfo(allowed("CanSameName"), allowed("CanSameCode"), text("NAME_"), text("CODE_"),
                                                      ds.value("ID_").asInt64(), "Employees");
}

// Open edits are posted first, then a delta is made for each table that has changes, and the
// server is called if there is at least one. The change logs are merged after that call, because
// merging earlier would lose what a failed save still has to send.
void TkvEmployeeEditor::StoreRecord() {
    auto& employee = Table();
    if (employee.mode() != zd::EditMode::Browse) employee.post();
    auto* plans = Plans();
    if (plans && plans->mode() != zd::EditMode::Browse) plans->post();
    std::vector<zd::Delta> deltas;
    if (employee.hasChanges()) {
        deltas.push_back(zd::makeDelta(employee));
        deltas.back().name = "Employees";
    }
    if (plans && plans->hasChanges()) {
        deltas.push_back(zd::makeDelta(*plans));
        deltas.back().name = "EmployeePushMoneyPlan";
    }
    // the employee, the plans and a new employee's grants in one transaction of the server; a
    // refusal keeps both change logs for another try
    const std::int64_t id = employee.value("ID_").asInt64();
    if (!deltas.empty()) ServiceProxy().GetBaseInfoService().SaveEmployee(id, zd::writeDeltas(deltas));
    employee.mergeChangeLog();
    if (plans) plans->mergeChangeLog();
    if (id == ClientConfig().UserId) {
        // the main window's status bar shows the new name (the login code stays the id one logs in with)
        const QString name = ValueText(employee.value("NAME_"));
        ClientConfig().UserName = name;
        Framework().PostMessage(WM_REFRESHSTATUS);
    }
}

// Clearing first means that copying an employee without plans also forgets the plans of an earlier
// copy. CD_ and MD_ are left out since pasting sets them afresh.
void TkvEmployeeEditor::DoCopyRecord() {
    copiedPlans_.clear();
    auto* plans = Plans();
    if (!plans) return;
    for (std::size_t r = 0; r < plans->recordCount(); ++r) {
        std::vector<std::pair<std::string, zd::Value>> row;
        for (std::size_t f = 0; f < plans->fields().size(); ++f) {
            const auto& name = plans->field(f).name;
            if (zd::equalsNoCase(name, "CD_") || zd::equalsNoCase(name, "MD_")) continue;
            row.emplace_back(name, plans->visibleRow(r).values[f]);
        }
        copiedPlans_.push_back(std::move(row));
    }
}

// Appends the copied plans to those already in the table, all with the same time stamp. The copied
// values go in first, so the new ID_, the stamps and the EMPLOYEEID of the current record
// overwrite those of the source row.
void TkvEmployeeEditor::DoPasteRecord() {
    auto* plans = Plans();
    if (!plans) return;
    const zd::Value employee = Table().value("ID_"), stamp = NowStamp();
    for (const auto& row : copiedPlans_) {
        plans->append();
        for (const auto& [name, value] : row) plans->setValue(name, value);
        plans->setValue("ID_", zd::Value(Framework().GetId()));
        plans->setValue("CD_", stamp);
        plans->setValue("MD_", stamp);
        plans->setValue("EMPLOYEEID", employee);
        plans->post();
    }
}

std::unique_ptr<IkvBaseInfoEditForm> TkvEmployeeEditor::CreateForm() { return std::make_unique<TfmBaseInfoEdit>(EmployeeEditScreen()); }

void RegisterEmployeeScreen() {
    AddListScreen<TfmEmployee>(EmployeeScreen());
    Declare(EmployeeEditScreen());
    // The key 2 is the same number as BaseInfoType in EmployeeScreen and the first constructor
    // argument of the editor; the three have to agree. Each call of the factory makes a new
    // editor.
    BaseInfoEditors()[2] = [] { return std::make_unique<TkvEmployeeEditor>(); };
}

} // namespace kv::baseinfo
