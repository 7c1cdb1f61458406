/*
 * Shows and edits the company's own record, with a read-only summary of counts and money below it.
 * Opening and refreshing both load the record through TkvCompanyAction, put it into the controls
 * with ShowRecord and then fill the summary. An edit goes through Write into the action's table at
 * once, while the server is left alone until SaveExecute; the action's IsEditing tells whether
 * something is unsaved. The flag showing_ keeps values set by the program from returning as edits.
 * Closing asks about unsaved changes and can be refused.
 */
#include "fuCompany.hpp"

#include "FieldControls.hpp"
#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Permit.hpp"

#include "kvLibrary.hpp"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

// Who may open it sees the summary's money (the group's caption names it); the stock and the profit
// are at cost besides.
constexpr std::int64_t kAssetBalanceActionId = 0x3C79C76E00F5A018;  // "资产平衡表"

// The required list drives CheckBeforeSave, and pinyinSource names the field whose change makes
// Write renew the pinyin code.
const TkvBaseInfoScreen& CompanyScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "公司信息",
        .actionClass = "TkvCompanyAction",
        .formClass = "TfmCompany",
        .actionId = 0x5B09D99D01049F8C,
        .config = {QStringLiteral("Company"), QString(), 0, QString(), QString()},
        .required = {{.field = "NAME_", .message = "请输入公司全称！"}, {.field = "PY_", .message = "请输入公司拼音码！"}},
        .pinyinSource = "NAME_",
    };
    return screen;
}

// The order here is the order on the form. Entries with the group "报警设置" go to the alarm box, the
// others to the basic box; the constructor compares that text, so both spellings must match.
const TkvEditScreen& CompanyEditScreen() {
    static const TkvEditScreen screen{
        .caption = "公司信息",
        .page = "基本信息",
        .fields =
            {
                {.caption = "公司全称*", .control = "edFullName", .field = "NAME_", .required = true},
                {.caption = "公司编码", .control = "edCode", .field = "code_"},
                {.caption = "拼 音 码*", .control = "edPYCOde", .field = "PY_", .required = true},
                {.caption = "公司地址", .control = "edAddress", .field = "address"},
                {.caption = "开户银行", .control = "edBank", .field = "bank"},
                {.caption = "银行帐号", .control = "edBankNo", .field = "bankcode"},
                {.caption = "税号", .control = "edTaxNo", .field = "taxcode"},
                {.caption = "法人代表", .control = "edMan", .field = "corporation"},
                {.caption = "联系电话1", .control = "edPhone1", .field = "telephone01"},
                {.caption = "联系电话2", .control = "edPhone2", .field = "telephone02"},
                {.caption = "移动电话", .control = "edMobile", .field = "mobilephone"},
                {.caption = "电子邮件", .control = "edEmail", .field = "email"},
                {.caption = "邮政编码", .control = "edZIP", .field = "zip"},
                {.caption = "备注", .control = "edMemo", .field = "remark", .kind = TkvFieldKind::Memo},
                {.group = "报警设置", .caption = "应收总额上限", .control = "edReceiveLimit", .field = "ReceiveLimit", .kind = TkvFieldKind::Number},
                {.group = "报警设置", .caption = "应付总额上限", .control = "edPayLimit", .field = "PayLimit", .kind = TkvFieldKind::Number},
                {.group = "报警设置", .caption = "核销后总额上限", .control = "edDeltaLimit", .field = "DeltaLimit", .kind = TkvFieldKind::Number},
            },
        .logicalName = "Company",
    };
    return screen;
}

// The summary's cells: a label and the value beside it, by row and column.
struct TkvCompanyCell {
    const char* label;
    // A pointer to member lets the table name which number of the report a cell shows. It is null
    // for the opening date and for the empty cell beside it.
    double kvLibrary::CompanyReport::*value;  // none: the opening date
    const char* unit;
    bool money;
    bool cost = false;     // at cost: shown only to who may also see cost ("查看成本")
    bool payable = false;  // suppliers' payables: shown only to who may also see them (SeesSuppliersPayable)
};
// The indexes are the layout: [r][0] fills columns 0 and 1, [r][1] fills columns 2 and 3.
// FillCompanyReport writes the opening date to row 5, column 1 by position, so moving that entry
// means changing the position there too.
constexpr TkvCompanyCell kCompanyCells[6][2] = {
    {{"员工总数", &kvLibrary::CompanyReport::EmployeeTotal, "个", false}, {"往来单位总数", &kvLibrary::CompanyReport::PartnerTotal, "个", false}},
    {{"仓库总数", &kvLibrary::CompanyReport::StoreHouseTotal, "个", false}, {"经营商品种总数", &kvLibrary::CompanyReport::GoodsTotal, "种", false}},
    {{"现金总额", &kvLibrary::CompanyReport::CashTotal, "元", true}, {"银行存款总额", &kvLibrary::CompanyReport::CashBankTotal, "元", true}},
    {{"应收总额", &kvLibrary::CompanyReport::ReceiveTotal, "元", true}, {"应付总额", &kvLibrary::CompanyReport::PayTotal, "元", true, false, true}},
    {{"库存总金额", &kvLibrary::CompanyReport::CostTotal, "元", true, true}, {"公司总收益", &kvLibrary::CompanyReport::ProfitTotal, "元", true, true}},
    {{"开账日期", nullptr, "", false}, {"", nullptr, "", false}},
};

TkvCompanyAction::TkvCompanyAction(FormFactory makeForm) : TkvBaseInfoAction(CompanyScreen().config, std::move(makeForm)) {}

// Guarantees a record to edit: an empty table gets a new row with an id and one shared stamp for
// CD_ and MD_. An existing row is left as it was read.
void TkvCompanyAction::OpenCompany() {
    OpenDataSet();
    auto& ds = MainTable().Data();
    if (!ds.empty()) return;
    ds.append();
    const zd::Value stamp = NowStamp();
    ds.setValue("ID_", zd::Value(Framework().GetId()));
    ds.setValue("CD_", stamp);
    ds.setValue("MD_", stamp);
    ds.post();
    // Raised after the post, so listeners such as the form's UpdateActions see the finished row.
    emit MainTable().Changed();
}

// Builds the widgets without reading data; the record and the summary arrive in InitOnShow.
TfmCompany::TfmCompany(TkvCompanyAction& action, QWidget* parent)
    : TkvActionForm(&action, QStringLiteral("TfmCompany"), parent), action_(action) {
    aiRefresh = NewAction(QStringLiteral("aiRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::CTRL | Qt::Key_R));
    aiSave = NewAction(QStringLiteral("aiSave"), QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S));
    aiCancel = NewAction(QStringLiteral("aiCancel"), QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(aiRefresh, &QAction::triggered, this, [this] { RefreshExecute(); });
    connect(aiSave, &QAction::triggered, this, [this] { SaveExecute(); });
    connect(aiCancel, &QAction::triggered, this, [this] { CancelExecute(); });
    // Gives the action the form's say in closing, with false keeping it open.
    action.CloseQuery = [this] { return CanCloseForm(); };

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    auto* basic = new QGroupBox(QString::fromUtf8(CompanyEditScreen().page), page);
    basic->setObjectName(QStringLiteral("gbBasic"));
    TkvFieldGrid grid(new QGridLayout(basic), 3);
    auto* alarms = new QGroupBox(QStringLiteral("报警设置"), basic);
    alarms->setObjectName(QStringLiteral("gbAlarm"));
    TkvFieldGrid alarmGrid(new QGridLayout(alarms), 3);
    for (const auto& f : CompanyEditScreen().fields) {
        const QString field = QString::fromLatin1(f.field);
        // The field name is captured by value because the callback runs long after this pass of
        // the loop.
        QWidget* control = MakeFieldControl(f, [this, field](const zd::Value& v) {
            if (!showing_) Write(field, v);
        });
        control->setObjectName(QString::fromLatin1(f.control));
        control->setMinimumWidth(60);
        // the field grid shares the form's width among its edits, on a small screen as well
        control->setProperty(kKeepWidth, true);
        auto* label = new QLabel(QString::fromUtf8(f.caption));
        if (f.required) label->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon;"));
        label->setBuddy(control);
        // The declared names mix cases ("code_", "ReceiveLimit"); upper-case keys let Write find
        // the pinyin control as "PY_".
        controls_[field.toUpper()] = control;
        if (QLatin1String(f.group) == QLatin1String("报警设置")) alarmGrid.Add(label, control);
        else grid.Add(label, control, f.kind == TkvFieldKind::Memo);
    }
    // Added after the loop, so the alarm box comes below the basic fields.
    grid.AddLine(alarms);
    pageLayout->addWidget(basic);

    auto* summary = new QGroupBox(QStringLiteral("公司经营状况一览 （部份财务数据须具备【资产平衡表】权限才能查看）"), page);
    summary->setObjectName(QStringLiteral("gbReport"));
    auto* summaryLayout = new QVBoxLayout(summary);
    cvCompanyReport = new QTableWidget(6, 4, summary);
    cvCompanyReport->setObjectName(QStringLiteral("cvCompanyReport"));
    cvCompanyReport->horizontalHeader()->hide();
    cvCompanyReport->verticalHeader()->hide();
    cvCompanyReport->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    cvCompanyReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Six rows plus a small margin: a row height of 30 gives 6 * 30 + 4 = 184 pixels. The scroll
    // bars are off, so a new row in kCompanyCells needs this height changed as well.
    cvCompanyReport->setFixedHeight(6 * cvCompanyReport->verticalHeader()->defaultSectionSize() + 4);
    cvCompanyReport->setMinimumWidth(0);
    cvCompanyReport->horizontalHeader()->setMinimumSectionSize(40);
    cvCompanyReport->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    // The ignored width, with the minimum of 0 above, lets the table shrink with the form instead
    // of forcing it wider.
    cvCompanyReport->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cvCompanyReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cvCompanyReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Labels go to columns 0 and 2, values to 1 and 3. The empty value items are needed because
    // FillCompanyReport sets their text without testing for a missing item.
    for (int r = 0; r < 6; ++r)
        for (int half = 0; half < 2; ++half) {
            auto* label = new QTableWidgetItem(QString::fromUtf8(kCompanyCells[r][half].label));
            label->setBackground(palette().window());
            cvCompanyReport->setItem(r, half * 2, label);
            cvCompanyReport->setItem(r, half * 2 + 1, new QTableWidgetItem);
        }
    summaryLayout->addWidget(cvCompanyReport);
    pageLayout->addWidget(summary);
    pageLayout->addStretch(1);

    // The cast relies on the base form having set up a vertical box layout.
    static_cast<QVBoxLayout*>(layout())->addWidget(page, 1);
    connect(&action.MainTable(), &TkvDataTable::Changed, this, [this] { UpdateActions(); });
}

QWidget* TfmCompany::Control(const QString& name) const { return findChild<QWidget*>(name); }

void TfmCompany::InitToolBar() { AddActionButtons({aiRefresh, aiSave, aiCancel, actExit}); }

void TfmCompany::InitOnShow() {
    TkvActionForm::InitOnShow();
    // OpenCompany has to come first, as ShowRecord reads its table. A failure there also skips the
    // summary.
    Run([this] {
        action_.OpenCompany();
        ShowRecord();
        FillCompanyReport();
    });
}

void TfmCompany::ShowRecord() {
    const auto& ds = action_.MainTable().Data();
    // Covers the whole loop; otherwise displaying the record could write it back field by field
    // through the callbacks.
    showing_ = true;
    for (auto& [field, control] : controls_) {
        const int f = ds.fieldIndex(field.toStdString());
        // A field the table lacks, or an empty table, shows as a null value. With an empty table
        // the controls are disabled too, which fits Write ignoring edits then.
        ShowFieldValue(control, f < 0 || ds.empty() ? zd::Value() : ds.value(static_cast<std::size_t>(f)));
        control->setEnabled(!ds.empty());
    }
    showing_ = false;
    UpdateActions();
}

void TfmCompany::Write(const QString& field, const zd::Value& v) {
    auto& ds = action_.MainTable().Data();
    if (ds.empty()) return;
    try {
        // Each change opens, sets and posts the row, so it is back in browse mode between edits
        // and the pending state is left to the action.
        if (ds.mode() == zd::EditMode::Browse) ds.edit();
        ds.setValue(field.toStdString(), v);
        if (field == QLatin1String(CompanyScreen().pinyinSource)) {
            // the pinyin code follows a name that is not blank
            const QString name = ValueText(v).trimmed();
            // A blank name keeps the old pinyin code. Any other name replaces it, including a code
            // typed by hand.
            if (!name.isEmpty()) {
                const zd::Value code(GetPYCode(name).toStdString());
                ds.setValue("PY_", code);
                showing_ = true;
                ShowFieldValue(controls_[QStringLiteral("PY_")], code);
                showing_ = false;
            }
        }
        ds.post();
    } catch (const std::exception& e) {
        // An exception may leave the row open or already closed. Cancelling an open one brings it
        // back to browse mode, so the next change starts with a fresh edit().
        if (ds.mode() != zd::EditMode::Browse) ds.cancel();
        ShowError(GetErrorMessage(e));
    }
    UpdateActions();
}

void TfmCompany::FillCompanyReport() {
    const auto report = ServiceProxy().GetBaseInfoService().GetCompanyReport();
    // Without a report the cells keep what they showed before.
    if (!report) return;
    const bool money = UserPermit().HasPermit(kAssetBalanceActionId, ptOpen);
    // The asset balance permit is the base for the other two. A user who has it but may not view
    // cost sees the cash total, while the stock total shows "***"; cost rights without it reveal
    // no money.
    const bool cost = money && UserPermit().CanViewCost();
    const bool payable = money && UserPermit().SeesSuppliersPayable();
    for (int r = 0; r < 6; ++r)
        for (int half = 0; half < 2; ++half) {
            const auto& cell = kCompanyCells[r][half];
            QString text;
            // Precision 15 in 'g' form drops trailing zeros: 12 gives "12个" and 1234.5 gives
            // "1234.5元". From 10^15 upwards it would switch to exponent notation. Cells without a
            // value pointer get an empty text.
            if (cell.value) {
                // the counts in the shortest form ("12"), money with its places
                if ((cell.money && !money) || (cell.cost && !cost) || (cell.payable && !payable)) text = QStringLiteral("***");
                else text = QString::number((*report).*cell.value, 'g', 15) + QString::fromUtf8(cell.unit);
            }
            cvCompanyReport->item(r, half * 2 + 1)->setText(text);
        }
    const QDate opened = ClientConfig().PeriodBeginDate;
    // Must follow the loop, which has just blanked this cell. A date of 1 May 2020 shows as
    // "2020-05-01 00:00:00"; an invalid date leaves the cell empty.
    cvCompanyReport->item(5, 1)->setText(opened.isValid() ? opened.startOfDay().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString());
}

// Also counts an editor still open, whose text may not have reached the table yet.
bool TfmCompany::Pending() const { return action_.IsEditing() || HasOpenEditor(this); }

void TfmCompany::UpdateActions() {
    TkvActionForm::UpdateActions();
    const bool pending = action_.IsEditing();
    // Save and undo share one condition: unsaved changes and a row to apply them to.
    aiSave->setEnabled(pending && !action_.MainTable().Data().empty());
    aiCancel->setEnabled(aiSave->isEnabled());
}

bool TfmCompany::CheckBeforeSave() {
    const auto& ds = action_.MainTable().Data();
    // Stops at the first field that fails. The test for an empty table comes first, so no value is
    // read from a missing row; the trim makes a name of spaces count as blank.
    for (const auto& required : CompanyScreen().required)
        if (ds.empty() || IsEmptyField(ds, required) || ValueText(ds.value(required.field)).trimmed().isEmpty()) {
            ShowTip(QString::fromUtf8(required.message));
            // The required list and the edit screen are separate declarations, so the control is
            // found by comparing field names without regard to case.
            for (const auto& f : CompanyEditScreen().fields)
                if (QString::fromLatin1(f.field).compare(QLatin1String(required.field), Qt::CaseInsensitive) == 0)
                    if (auto* c = Control(QString::fromLatin1(f.control))) c->setFocus();
            return false;
        }
    return true;
}

bool TfmCompany::SaveExecute() {
    return Run([this] {
        // CheckBeforeSave has already shown its message. Throwing leaves the lambda before Save
        // and makes Run return false, which CanCloseForm needs to keep the form open.
        if (!CheckBeforeSave()) throw TkvSilentAbort();
        action_.Save();
        // Shows the record again from the table, so the controls match it after the save.
        ShowRecord();
    });
}

void TfmCompany::CancelExecute() {
    Run([this] {
        action_.CancelEditing();
        ShowRecord();
    });
}

void TfmCompany::RefreshExecute() {
    Run([this] {
        // Unsaved edits are dropped without a question before the record is read again; the rest
        // repeats the steps of InitOnShow.
        action_.CancelEditing();
        action_.OpenCompany();
        ShowRecord();
        FillCompanyReport();
    });
}

bool TfmCompany::CanCloseForm() {
    // Has to precede the IsEditing test: text still in an open editor would otherwise not count as
    // a change and be lost without the question.
    CommitOpenEditors(this);
    if (!action_.IsEditing()) return true;
    switch (AskYesNoCancel(QStringLiteral("公司信息已经修改，是否保存？"))) {
    // Closing depends on the save, so a blank required field keeps the form open.
    case TkvAnswer::Yes: return SaveExecute();
    case TkvAnswer::No: action_.CancelEditing(); return true;
    default: return false;
    }
}

void RegisterCompanyScreen() {
    Declare(CompanyScreen());
    Declare(CompanyEditScreen());
    AddScreen(CompanyScreen().Action(), [] {
        return std::make_unique<TkvCompanyAction>([](TkvBaseInfoAction& action) -> QWidget* {
            // The cast holds because this factory is given to the TkvCompanyAction made in the
            // same expression, and that action is the one passed back in.
            auto* form = new TfmCompany(static_cast<TkvCompanyAction&>(action));
            form->Build();
            return form;
        });
    });
}

} // namespace kv::baseinfo
