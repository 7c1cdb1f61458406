/*
 * Runs the retail sale screen: an action that holds one terminal at the server, a form for the
 * cashier, and a table model that shows the bill's lines. The action makes the controller,
 * registers the terminal, builds the form and then starts a new bill. The bill lives in the
 * controller's datasets; the form and the model read them afresh at each refresh, and header edits
 * are written straight back. Keys pass through an application event filter, where Enter scans
 * goods or settles the bill and other keys can run shortcut commands. Counters and flags on the
 * form keep its own repainting from being taken for user input.
 */
#include "fuRetailAction.hpp"

#include "RetailCommands.hpp"
#include "duRetail.hpp"
#include "fuRetailInput.hpp"
#include "hckvRetailController.hpp"

#include "FieldControls.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"

#include "zembra/data/stream.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace kv::retail {

using namespace kv::client;
using bill::Numeric;
namespace data = zembra::data;

namespace {

constexpr std::int64_t kRetailActionId = 0x538E372F00B4B4CC;

// The grid's columns: a field of the detail row, or a text of the bill's goods line.
enum class LineText { None, Code, Name, Special, Unit };
// The enum shares its name with the function below. A name before "::" is looked up among types
// and namespaces only, so Shown::Price still finds the enum. A bare Shown after the function means
// the function, so the struct that uses the enum as a type must stay above it.
enum class Shown { Text, Price, Qty, Rate, Money, Check };
// A column takes its text from one of two places: Field names a field of the detail row and
// FromLine is None, or Field is empty and FromLine picks a text of the goods line. data() tests
// FromLine first.
struct LineColumn {
    const char* Name;
    const char* Caption;
    const char* Field;  // "" when the text comes from the goods line
    LineText FromLine;
    Shown Kind;
    bool Hidden;
};
// The position in this table is the model's column number. MakeControls stretches column 4, the
// goods name, by that number, so a column put in before it must change the number there too.
constexpr LineColumn kLineColumns[] = {
    {.Name = "cvRetailId", .Caption = "id_", .Field = "ID_", .FromLine = LineText::None, .Kind = Shown::Text, .Hidden = true},
    {.Name = "cvRetailGoodsId", .Caption = "GOODS_ID", .Field = "GOODS_ID", .FromLine = LineText::None, .Kind = Shown::Text, .Hidden = true},
    {.Name = "cvRetailGoodsCode", .Caption = "编码", .Field = "", .FromLine = LineText::Code, .Kind = Shown::Text, .Hidden = false},
    {.Name = "cvRetailBarcode", .Caption = "条形码", .Field = "BARCODE", .FromLine = LineText::None, .Kind = Shown::Text, .Hidden = false},
    {.Name = "cvRetailGoodsName", .Caption = "品名", .Field = "", .FromLine = LineText::Name, .Kind = Shown::Text, .Hidden = false},
    {.Name = "cvRetailSpecial", .Caption = "规格", .Field = "", .FromLine = LineText::Special, .Kind = Shown::Text, .Hidden = false},
    {.Name = "cvRetailSeqCode", .Caption = "序列号", .Field = "NEWSEQUENCECODE", .FromLine = LineText::None, .Kind = Shown::Text, .Hidden = false},
    {.Name = "cvRetailUnit", .Caption = "单位", .Field = "", .FromLine = LineText::Unit, .Kind = Shown::Text, .Hidden = false},
    {.Name = "cvRetailPrice", .Caption = "价格", .Field = "PRICE", .FromLine = LineText::None, .Kind = Shown::Price, .Hidden = false},
    {.Name = "cvRetailQty", .Caption = "数量", .Field = "QTY", .FromLine = LineText::None, .Kind = Shown::Qty, .Hidden = false},
    {.Name = "cvRetailDiscrate", .Caption = "折扣率", .Field = "DISCRATE", .FromLine = LineText::None, .Kind = Shown::Rate, .Hidden = false},
    {.Name = "cvRetailDiscPrice", .Caption = "折后价", .Field = "DISCPRICE", .FromLine = LineText::None, .Kind = Shown::Price, .Hidden = false},
    {.Name = "cvRetailIsSpecialPrice", .Caption = "特价", .Field = "ISSPECIALPRICE", .FromLine = LineText::None, .Kind = Shown::Check, .Hidden = false},
    {.Name = "cvRetailTotalMoney", .Caption = "小计", .Field = "TOTALMONEY", .FromLine = LineText::None, .Kind = Shown::Money, .Hidden = false},
};
// Derived from the table, so a new entry reaches the model, the headers and the hiding loop
// without another edit.
constexpr int kLineColumnCount = sizeof(kLineColumns) / sizeof(kLineColumns[0]);

// A decimal at `decimals` places; quantities lose their trailing zeros.
QString Shown(const Numeric& v, int decimals, bool trim = false) {
    // Rescaling comes first, so the text has the same number of places whatever scale the value
    // was stored with.
    QString text = QString::fromStdString(v.rescaled(decimals).toString());
    // With trim, 2.5000 becomes 2.5, and 3.0000 loses its zeros and then the bare point to become
    // 3. The test for a point protects whole numbers: without it 100 would be cut to 1.
    if (trim && text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    return text;
}

// Makes a field that only shows a value. It takes no focus, so a click on it does not draw the
// keyboard away from the input line.
QLineEdit* DisplayEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

} // namespace

// --- the lines model --------------------------------------------------------------------------

TkvRetailLinesModel::TkvRetailLinesModel(bill::TkvRetailController& controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller) {}

// The table is flat: a valid parent is a cell, and cells have no children. The count is read live
// from the detail dataset, so the view must be told through Reset when lines come or go.
int TkvRetailLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(controller_.Tables().DetailDataSet->Data().recordCount());
}

int TkvRetailLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kLineColumnCount; }

QVariant TkvRetailLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A section outside the table gives an empty value rather than reading past the array.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kLineColumnCount) return {};
    return QString::fromUtf8(kLineColumns[section].Caption);
}

QVariant TkvRetailLinesModel::data(const QModelIndex& index, int role) const {
    auto& d = controller_.Tables().DetailDataSet->Data();
    // The row is checked against the live count, because the dataset can shrink before the view
    // hears of it through Reset.
    if (!index.isValid() || index.row() >= int(d.recordCount())) return {};
    const auto& c = kLineColumns[index.column()];
    const auto& row = d.visibleRow(std::size_t(index.row()));
    // A field the dataset does not have reads as null, which the code below shows as a blank cell
    // or an unticked box.
    const auto value = [&](const char* field) -> data::Value {
        const int i = d.fieldIndex(field);
        return i < 0 ? data::Value() : row.values[std::size_t(i)];
    };
    if (role == Qt::TextAlignmentRole)
        return c.Kind == Shown::Text || c.Kind == Shown::Check ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    // A check column answers no role but the check state, so no raw "1" is drawn beside the box.
    // Only the text "1" ticks it; null and all else leave it clear.
    if (c.Kind == Shown::Check) {
        if (role != Qt::CheckStateRole) return {};
        const auto v = value(c.Field);
        return !v.isNull() && v.asString() == "1" ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole) return {};
    // The goods texts are not in the detail row. The row's ID_ finds the goods line in the
    // controller, and a row with no id or no matching line shows a blank.
    if (c.FromLine != LineText::None) {
        const auto id = value("ID_");
        const auto* line = id.isNull() ? nullptr : controller_.FindLine(id.asInt64());
        if (!line) return {};
        switch (c.FromLine) {
        case LineText::Code: return line->GoodsCode;
        case LineText::Name: return line->GoodsName;
        case LineText::Special: return line->Special;
        case LineText::Unit: return line->UnitName;
        default: return {};
        }
    }
    const auto v = value(c.Field);
    if (v.isNull()) return {};
    // The places are asked for at each call, so a changed rounding shows at the next repaint.
    // Quantities and rates are trimmed, while prices and money keep their full places.
    const auto r = controller_.Rounding();
    switch (c.Kind) {
    case Shown::Price: return Shown(billmath::Num(v), r.Price);
    case Shown::Money: return Shown(billmath::Num(v), r.Money);
    case Shown::Qty: return Shown(billmath::Num(v), r.Qty, true);
    case Shown::Rate: return Shown(billmath::Num(v), 2, true);
    default: return QString::fromStdString(v.asString());
    }
}

// A full reset makes the view drop its selection and current row. Callers that want the current
// line marked must follow it with CurrentLineChanged.
void TkvRetailLinesModel::Reset() {
    beginResetModel();
    endResetModel();
}

// --- the action -------------------------------------------------------------------------------

TkvRetailAction::TkvRetailAction() = default;

// The terminal is given back only if RegisterPos succeeded and the framework still stands. The
// number kept at registration is used, not the one in the settings, which may have changed since.
TkvRetailAction::~TkvRetailAction() {
    // The form and its model hold references to the controller, so the form goes first and
    // controller_ last.
    CloseForm();  // the screen works on the controller
    if (registeredPos_ > 0 && TkvFramework::Initialized()) {
        RunCommand([&] {
            ServiceProxy().GetRetailService().UnregisterPos(registeredPos_);
        });
    }
    controller_.reset();
}

// Null when there is no form yet or it is of another class; callers test for it.
TfmRetailAction* TkvRetailAction::Screen() const { return qobject_cast<TfmRetailAction*>(Form()); }

bill::IkvRetailForm* TkvRetailAction::RetailForm() const { return Screen(); }

// Decides whether the screen may open, before anything is registered or built. A false return
// comes after a message to the user.
bool TkvRetailAction::BeforeExecute() {
    const auto* employees = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("EMPLOYEES"));
    const auto* code = employees ? employees->Lookup(LoginObject().GetLoginInfo().UserId, QStringLiteral("CODE_")) : nullptr;
    // Refuses only when the employee's code was found and is blank. A missing table or a missing
    // entry gives a null code and passes.
    if (code && QString::fromStdString(code->asString()).trimmed().isEmpty()) {
        ShowTip(QStringLiteral("当前用户没有编码，不能执行零售功能或打开零售单！"));
        return false;
    }
    TkvRetailConfig config;
    // An incomplete setup is offered for editing on the spot. Accepting it saves and goes on;
    // cancelling stops the opening.
    if (!config.CheckConfig(true)) {
        if (config.ShowSetup()) {
            config.SaveConfig();
        } else {
            ShowTip(QStringLiteral("零售功能没有正确配置，请先配置再使用！"));
            return false;
        }
    }
    return true;
}

// Order matters here: the terminal number comes from the controller's settings, the form needs the
// controller, and the first new bill runs when Screen() and RetailForm() can already return the
// form.
void TkvRetailAction::Execute() {
    controller_ = std::make_unique<bill::TkvRetailController>(*this);
    auto& retail = ServiceProxy().GetRetailService();
    // registeredPos_ is set only after the call has returned, so a refused registration leaves
    // nothing for the destructor to undo.
    const auto registerPos = [&] {
        retail.RegisterPos(controller_->Settings().PosId);
        registeredPos_ = controller_->Settings().PosId;
    };
    try {
        registerPos();
    } catch (const std::exception& e) {
        // the terminal is held by another client: the settings offer another one
        const QString message = GetErrorMessage(e);
        // The held terminal is recognised by the opening words of the error text, so this literal
        // must match the server's message exactly. Other errors are passed on unchanged.
        if (!message.startsWith(QStringLiteral("您当前配置的POS机已经被用户"))) throw;
        ShowTip(message);
        // Cancelling the settings ends the opening without a further message; ExecuteWithParams
        // catches this abort.
        if (!controller_->Settings().ShowSetup()) throw TkvSilentAbort();
        // The settings are read again so that the second try uses the newly chosen terminal. That
        // try is outside the catch, so a second refusal goes to the caller.
        controller_->Settings().LoadConfig();
        registerPos();
    }
    auto* form = new TfmRetailAction(*this, *controller_);
    form->Build();
    SetForm(form);
    controller_->ExecuteCommand(QStringLiteral("新单"));
}

// Opens the screen if it is not open, with the same checks, then shows the bill named by BillId.
// On a first opening the new bill is started before the asked one is loaded. A missing BillId, or
// one of 0 or less, leaves the bill as it is.
void TkvRetailAction::ExecuteWithParams(const TkvParams& params) {
    try {
        if (!Form()) {
            if (!BeforeExecute()) return;
            Execute();
        }
        if (params.HasParam(QStringLiteral("BillId")) && params.Value(QStringLiteral("BillId")).toLongLong() > 0)
            controller_->ExecuteCommand(QStringLiteral("打开单据"), &params);
    } catch (const TkvSilentAbort&) {
    }
}

// Asks only when something would be lost: a bill in edit with at least one line. An empty new bill
// or one opened for viewing closes without a question.
bool TkvRetailAction::CanClose() {
    if (controller_ && controller_->Editing() && controller_->GetLineCount() > 0) return Ask(QStringLiteral("当前单据没有结算，是否退出?"));
    return true;
}

void TkvRetailAction::RefreshControlsEditingStyle() {
    // The rounding is renewed first because RefreshTotals formats with it. An error while
    // repainting is dropped so that the base class still does its part.
    if (controller_) controller_->RefreshRounding();
    if (TfmRetailAction* screen = Screen()) {
        try {
            screen->RefreshTotals();
        } catch (const std::exception&) {
        }
    }
    TkvActionHandler::RefreshControlsEditingStyle();
}

// Switches between sale and return. Asking for the present mode does nothing, and so does a "no"
// to the question: bill and mode both stay. A switch ends with an empty new bill, since lines are
// not carried over.
void TkvRetailAction::SetMode(bool isReturn, bool ask) {
    if (isReturn == isReturn_) return;
    if (ask && controller_->Editing() && controller_->GetLineCount() > 0) {
        if (!Ask(QStringLiteral("单据尚未保存，是否放弃当前数据并切换模式?"))) return;
        controller_->ClearBill();
    }
    if (auto* screen = Screen()) screen->SetStorehouseCaption(isReturn);
    // Set before the clear and the new bill, so that they run with the new mode already in place.
    isReturn_ = isReturn;
    controller_->ClearBill();
    controller_->ExecuteCommand(QStringLiteral("新单"));
}

void TkvRetailAction::ClearHeldBills() {
    if (controller_) ServiceProxy().GetRetailService().ClearHangUpBill(controller_->Settings().PosId);
}

// Goes through the button's action, so it runs the same guarded steps as a click, and does nothing
// while that action is disabled.
void TkvRetailAction::RunSetupAction() {
    if (auto* screen = Screen()) screen->actSetup->trigger();
}

// --- the screen -------------------------------------------------------------------------------

TfmRetailAction::TfmRetailAction(TkvRetailAction& action, bill::TkvRetailController& controller)
    : TkvActionForm(&action, QStringLiteral("TfmRetailAction")), action_(action), controller_(controller) {
    setObjectName(QStringLiteral("fmRetailAction"));
    actNewBill = NewAction(QStringLiteral("actNewBill"), QStringLiteral("新单"));
    actPrevBill = NewAction(QStringLiteral("actPrevBill"), QStringLiteral("上一单"));
    actNextBill = NewAction(QStringLiteral("actNextBill"), QStringLiteral("下一单"));
    actCredenceView = NewAction(QStringLiteral("actCredenceView"), QStringLiteral("查看凭证"));
    actSetup = NewAction(QStringLiteral("actSetup"), QStringLiteral("本地配置"));
    actRetailStyleSetup = NewAction(QStringLiteral("actRetailStyleSetup"), QStringLiteral("打印样式"));
    actPrintPreview = NewAction(QStringLiteral("actPrintPreview"), QStringLiteral("打印预览"));
    // Builds a click handler for a controller command. The caption is kept as a bare pointer, so
    // only string literals, which live as long as the program, may be passed.
    const auto command = [this](const char* caption) {
        return [this, caption] {
            Guarded([this, caption] {
                Framework().CheckConnection(true);
                controller_.ExecuteCommand(QString::fromUtf8(caption));
            });
        };
    };
    connect(actNewBill, &QAction::triggered, this, command("新单"));
    connect(actPrevBill, &QAction::triggered, this, command("上一单"));
    connect(actNextBill, &QAction::triggered, this, command("下一单"));
    connect(actCredenceView, &QAction::triggered, this, [this] {
        Guarded([this] {
            Framework().CheckConnection(true);
            Framework().GetBillSupportInterface().ShowBillCredence(controller_.GetBillId());
        });
    });
    connect(actSetup, &QAction::triggered, this, [this] {
        Guarded([this] {
            Framework().CheckConnection(true);
            controller_.Setup();
        });
    });
    connect(actRetailStyleSetup, &QAction::triggered, this, [this] { Guarded([this] { RunReceipt(TkvReceiptJob::Design, controller_); }); });
    connect(actPrintPreview, &QAction::triggered, this, [this] { Guarded([this] { RunReceipt(TkvReceiptJob::Preview, controller_); }); });
    // the exit deletes this terminal's held bills first
    disconnect(actExit, &QAction::triggered, this, nullptr);
    // Closing comes last and outside Guarded. Guarded updates the form's buttons after its step,
    // which would be a risk if the close had already taken the form away.
    connect(actExit, &QAction::triggered, this, [this] {
        Guarded([this] {
            Framework().CheckConnection(true);
            action_.ClearHeldBills();
        });
        ActionController().CloseAction(GetActionObject(), true);
    });
    // The controls must exist before the filter goes in, since eventFilter compares the focused
    // widget with edInput and RetailGrid.
    MakeControls();
    // Filtering the whole application lets the keys work wherever the focus is within this form;
    // eventFilter sorts out the events of other windows.
    qApp->installEventFilter(this);
}

// Taken out before the members and child widgets go, since eventFilter reads them.
TfmRetailAction::~TfmRetailAction() { qApp->removeEventFilter(this); }

void TfmRetailAction::InitToolBar() {
    AddActionButtons({actNewBill, actPrevBill, actNextBill});
    AddActionButtons({actCredenceView, actGridColumnCustomize}, true);
    AddActionButtons({actSetup, actRetailStyleSetup, actPrintPreview, actExit}, true);
}

// Builds three bands from top to bottom: the header, the lines beside the totals, and the input
// strip. Called once from the constructor; the values come later through RefreshTotals.
void TfmRetailAction::MakeControls() {
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(4, 0, 4, 4);
    // the header
    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("gbTitle"));
    title->setAutoFillBackground(true);
    QPalette white = title->palette();
    white.setColor(QPalette::Window, Qt::white);
    title->setPalette(white);
    auto* head = new QGridLayout(title);
    // Makes a header picker tied to one field of the bill. The field name is held as a pointer to
    // a literal, and the list is fetched through a callback instead of being filled here. While
    // showing_ is set, a change comes from ShowHeader and is not written back.
    const auto picker = [this, title](const char* name, const char* table, const char* field) {
        auto* e = new TdgBaseInfoEdit(title);
        e->setObjectName(QString::fromLatin1(name));
        const QString t = QString::fromLatin1(table);
        e->SetSource([t] { return kv::baseforms::LookupItems(t); });
        connect(e, &TdgBaseInfoEdit::ValueChanged, this, [this, e, field] {
            if (!showing_) HeaderEdited(field, e->Value());
        });
        return e;
    };
    edPartner = picker("edPartner", "PARTNER", "PARTNER_ID");
    edStorehouse = picker("edStorehouse", "STOREHOUSE", "DESTSTOREHOUSE_ID");
    edBillMaker = picker("edBillMaker", "EMPLOYEES", "BILLMAKER_ID");
    // The cashier is shown but cannot be changed. SetHeaderReadOnly leaves this picker out, so it
    // stays disabled when the others are enabled again.
    edBillMaker->setEnabled(false);
    edOperator = picker("edOperator", "EMPLOYEES", "OPERATOR_ID");
    edRemark = new QLineEdit(title);
    edRemark->setObjectName(QStringLiteral("edRemark"));
    // Written when the edit is finished, by Enter or on leaving the field, not at each keystroke.
    // Nothing is written for a bill that is only being viewed.
    connect(edRemark, &QLineEdit::editingFinished, this, [this] {
        if (showing_ || !controller_.Editing()) return;
        auto& bill = controller_.Tables().RetailDataSet->Data();
        if (bill.empty()) return;
        bill.edit();
        bill.setValue("REMARK", edRemark->text().toStdString());
        bill.post();
    });
    edBillCode = new QLineEdit(title);
    edBillCode->setObjectName(QStringLiteral("edBillCode"));
    edBillCode->setReadOnly(true);
    edBillCode->setToolTip(QStringLiteral("当前单据编号,由系统自动生成"));
    edBillDate = new QLineEdit(title);
    edBillDate->setObjectName(QStringLiteral("edBillDate"));
    edBillDate->setReadOnly(true);
    lbBillType = new QLabel(QStringLiteral("零售单"), title);
    lbBillType->setObjectName(QStringLiteral("lbBillType"));
    QFont typeFont = lbBillType->font();
    typeFont.setBold(true);
    typeFont.setUnderline(true);
    typeFont.setPointSize(typeFont.pointSize() + 6);
    lbBillType->setFont(typeFont);
    lbStorehouse = new QLabel(QStringLiteral("出库仓库："), title);
    lbStorehouse->setObjectName(QStringLiteral("lbStorehouse"));
    head->addWidget(lbBillType, 0, 0, 1, 2);
    head->addWidget(new QLabel(QStringLiteral("单据编号"), title), 0, 4);
    head->addWidget(edBillCode, 0, 5);
    head->addWidget(new QLabel(QStringLiteral("制单日期"), title), 0, 6);
    head->addWidget(edBillDate, 0, 7);
    head->addWidget(new QLabel(QStringLiteral("往来单位："), title), 1, 0);
    head->addWidget(edPartner, 1, 1);
    head->addWidget(lbStorehouse, 1, 2);
    head->addWidget(edStorehouse, 1, 3);
    head->addWidget(new QLabel(QStringLiteral("收银员："), title), 1, 4);
    head->addWidget(edBillMaker, 1, 5);
    head->addWidget(new QLabel(QStringLiteral("经手人："), title), 1, 6);
    head->addWidget(edOperator, 1, 7);
    head->addWidget(new QLabel(QStringLiteral("备注："), title), 2, 0);
    head->addWidget(edRemark, 2, 1, 1, 7);
    for (int c : {1, 3, 5, 7}) head->setColumnStretch(c, 1);
    outer->addWidget(title);

    // the lines and the totals
    auto* middle = new QHBoxLayout;
    RetailGrid = new QTableView(this);
    RetailGrid->setObjectName(QStringLiteral("cvRetail"));
    lines_ = new TkvRetailLinesModel(controller_, this);
    RetailGrid->setModel(lines_);
    RetailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RetailGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    RetailGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid never takes the keyboard, so a click on a line moves the current record while
    // typing still goes to the input.
    RetailGrid->setFocusPolicy(Qt::NoFocus);
    RetailGrid->verticalHeader()->hide();
    RetailGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    RetailGrid->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);  // 品名
    RetailGrid->horizontalHeader()->setMinimumSectionSize(48);
    for (int c = 0; c < kLineColumnCount; ++c) RetailGrid->setColumnHidden(c, kLineColumns[c].Hidden);
    // Connected after setModel, because setModel gives the view a new selection model and a
    // connection to the earlier one would be lost.
    connect(RetailGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // Only a choice by the user may move the dataset. Rows selected by CurrentLineChanged, or
        // changes during an update, arrive with updating_ above zero.
        if (updating_ || !current.isValid()) return;
        auto& d = controller_.Tables().DetailDataSet->Data();
        if (current.row() < int(d.recordCount())) d.moveTo(std::size_t(current.row()));
    });
    middle->addWidget(RetailGrid, 1);

    gbSum = new QGroupBox(this);
    gbSum->setObjectName(QStringLiteral("gbSum"));
    gbSum->setFixedWidth(240);
    auto* sum = new QVBoxLayout(gbSum);
    auto* totals = new QGridLayout;
    QFont big = font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    edTotalMoney = DisplayEdit(gbSum, "edTotalMoney");
    edTotalMoney->setFont(big);
    edQty = DisplayEdit(gbSum, "edQty");
    edQty->setFrame(false);
    edGiveupMoney = DisplayEdit(gbSum, "edGiveupMoney");
    totals->addWidget(new QLabel(QStringLiteral("金额"), gbSum), 0, 0);
    totals->addWidget(edTotalMoney, 0, 1);
    totals->addWidget(new QLabel(QStringLiteral("数量"), gbSum), 1, 0);
    totals->addWidget(edQty, 1, 1);
    totals->addWidget(new QLabel(QStringLiteral("折让"), gbSum), 2, 0);
    totals->addWidget(edGiveupMoney, 2, 1);
    sum->addLayout(totals);
    sum->addStretch(1);
    gbPayInfo = new QGroupBox(QStringLiteral("支付信息"), gbSum);
    gbPayInfo->setObjectName(QStringLiteral("gbPayInfo"));
    auto* pay = new QGridLayout(gbPayInfo);
    edCash = DisplayEdit(gbPayInfo, "edCash");
    edCard = DisplayEdit(gbPayInfo, "edCard");
    pay->addWidget(new QLabel(QStringLiteral("现金"), gbPayInfo), 0, 0);
    pay->addWidget(edCash, 0, 1);
    pay->addWidget(new QLabel(QStringLiteral("银行卡"), gbPayInfo), 1, 0);
    pay->addWidget(edCard, 1, 1);
    sum->addWidget(gbPayInfo);
    gbVIPInfo = new QGroupBox(QStringLiteral("会员卡信息"), gbSum);
    gbVIPInfo->setObjectName(QStringLiteral("gbVIPInfo"));
    auto* vip = new QGridLayout(gbVIPInfo);
    edVIPNo = DisplayEdit(gbVIPInfo, "edVIPNo");
    edVIPNo->setFrame(false);
    edVIPName = DisplayEdit(gbVIPInfo, "edVIPName");
    edVIPScore = DisplayEdit(gbVIPInfo, "edVIPScore");
    vip->addWidget(new QLabel(QStringLiteral("会员卡号"), gbVIPInfo), 0, 0);
    vip->addWidget(edVIPNo, 0, 1);
    vip->addWidget(new QLabel(QStringLiteral("持卡人"), gbVIPInfo), 1, 0);
    vip->addWidget(edVIPName, 1, 1);
    vip->addWidget(new QLabel(QStringLiteral("累计积分"), gbVIPInfo), 2, 0);
    vip->addWidget(edVIPScore, 2, 1);
    sum->addWidget(gbVIPInfo);
    middle->addWidget(gbSum);
    outer->addLayout(middle, 1);

    // the input strip
    auto* strip = new QGroupBox(QStringLiteral("（F1键查看快捷键操作说明）"), this);
    strip->setObjectName(QStringLiteral("Panel5"));
    auto* input = new QHBoxLayout(strip);
    lbPrompt = new QLabel(QStringLiteral("请输入："), strip);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    edInput = new QLineEdit(strip);
    edInput->setObjectName(QStringLiteral("edInput"));
    QFont inputFont = edInput->font();
    inputFont.setPointSize(inputFont.pointSize() + 6);
    edInput->setFont(inputFont);
    lbPrompt->setFont(inputFont);
    input->addWidget(lbPrompt);
    input->addWidget(edInput, 1);
    outer->addWidget(strip);

    // A widget has one layout. If the base form already has a vertical one, the screen is added
    // below what it holds; otherwise this becomes the form's layout.
    auto* root = qobject_cast<QVBoxLayout*>(layout());
    if (root) root->addLayout(outer, 1);
    else setLayout(outer);
}

QWidget* TfmRetailAction::GetFirstFocusControl() { return edInput; }

// The voucher can be viewed only for a bill that has an id and is not in edit. Guarded calls this
// after each step, so the button follows the bill.
void TfmRetailAction::UpdateControlsStatus() { actCredenceView->setEnabled(!controller_.Editing() && controller_.GetBillId() > 0); }

void TfmRetailAction::SetStorehouseCaption(bool isReturn) { lbStorehouse->setText(isReturn ? QStringLiteral("入库仓库：") : QStringLiteral("出库仓库：")); }

// Copies the bill into the header. showing_ is set around it because setting a picker can raise
// ValueChanged, which would otherwise write the same values back into the bill.
void TfmRetailAction::ShowHeader() {
    showing_ = true;
    auto& bill = controller_.Tables().RetailDataSet->Data();
    const auto id = [&](const char* field) -> std::optional<std::int64_t> {
        // The fallback -1 stands for no id and gives an empty picker. Zero is accepted as an id
        // only if it is really stored: the field exists, there is a row and the value is not null.
        const auto v = bill::IdField(bill, field, -1);
        return v > 0 || (v == 0 && bill.fieldIndex(field) >= 0 && !bill.empty() && !bill.value(field).isNull()) ? std::optional(v) : std::nullopt;
    };
    const auto text = [&](const char* field) {
        return bill.empty() || bill.fieldIndex(field) < 0 ? QString() : QString::fromStdString(bill.value(field).asString());
    };
    edPartner->SetValue(id("PARTNER_ID"));
    edStorehouse->SetValue(id("DESTSTOREHOUSE_ID"));
    edBillMaker->SetValue(id("BILLMAKER_ID"));
    edOperator->SetValue(id("OPERATOR_ID"));
    edRemark->setText(text("REMARK"));
    edBillCode->setText(text("CODE_"));
    // Only the first ten characters are shown, the length of a date such as 2024-03-05, so a time
    // after it is left off.
    edBillDate->setText(text("BILLDATE").left(10));
    showing_ = false;
}

// Writes one picker's value into the bill; a cleared picker writes null. Ignored when there is no
// bill or it is only being viewed.
void TfmRetailAction::HeaderEdited(const char* field, std::optional<std::int64_t> id) {
    auto& bill = controller_.Tables().RetailDataSet->Data();
    if (bill.empty() || !controller_.Editing()) return;
    bill.edit();
    bill.setValue(field, id ? data::Value(*id) : data::Value());
    bill.post();
    if (std::string_view(field) == "DESTSTOREHOUSE_ID") {
        // every line moves from the bill's storehouse
        auto& lines = controller_.Tables().DetailDataSet->Data();
        // The loop below moves the dataset's cursor to the end, so the current line is remembered
        // by its ID_ and found again afterwards. With no lines or no id above zero there is
        // nothing to return to.
        const auto at = lines.empty() ? -1 : bill::IdField(lines, "ID_", -1);
        for (lines.first(); !lines.eof(); lines.next()) {
            lines.edit();
            lines.setValue("DESTSTOREHOUSE_ID", id ? data::Value(*id) : data::Value());
            lines.post();
        }
        if (at > 0) lines.locate("ID_", data::Value(at));
    }
}

// Repaints the whole screen from the controller: totals, customer card, payment, header and lines.
// It changes no bill data.
void TfmRetailAction::RefreshTotals() {
    const auto r = controller_.Rounding();
    edQty->setText(Shown(controller_.GetTotalQty(), r.Qty, true));
    edVIPNo->setText(controller_.Vip().Code);
    edGiveupMoney->setText(Shown(controller_.Money().GiveupMoney, r.Money));
    // The total, cash and card are shown at two places, whatever the money rounding is; the
    // discount above follows the rounding.
    edTotalMoney->setText(Shown(controller_.GetTotal(), 2));
    edVIPName->setText(controller_.Vip().Name);
    edCash->setText(Shown(controller_.Money().CashMoney, 2));
    edCard->setText(Shown(controller_.Money().CardMoney, 2));
    const bool ret = controller_.IsReturnMode();
    lbBillType->setText(ret ? QStringLiteral("零售退货单") : QStringLiteral("零售单"));
    QPalette p = lbBillType->palette();
    p.setColor(QPalette::WindowText, ret ? Qt::red : Qt::black);
    lbBillType->setPalette(p);
    edVIPScore->setText(Shown(controller_.Vip().CurScore, 2, true));
    gbPayInfo->setVisible(controller_.Settings().ShowPayInfo);
    gbVIPInfo->setVisible(controller_.Settings().ShowVIPInfo);
    ShowHeader();
    // The reset drops the selection, so the current line is marked after it. The focus then goes
    // back to the input, ready for the next entry.
    lines_->Reset();
    CurrentLineChanged();
    edInput->setFocus();
}

// Updates may be nested, and the grid is reset only at the outermost ends. Two Begins and two Ends
// take updating_ through 1, 2, 1 and 0, with a reset at the first and the last. Meanwhile row
// changes in the grid do not move the dataset.
void TfmRetailAction::BeginUpdate() {
    if (updating_++ == 0) lines_->Reset();
}

void TfmRetailAction::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, so the counter cannot go below zero and
    // block later updates.
    if (updating_ > 0 && --updating_ == 0) {
        lines_->Reset();
        CurrentLineChanged();
    }
}

// Carries the dataset's current record to the grid, the opposite way to the row handler in
// MakeControls. Raising updating_ around selectRow stops that handler from moving the dataset in
// answer.
void TfmRetailAction::CurrentLineChanged() {
    auto& d = controller_.Tables().DetailDataSet->Data();
    ++updating_;
    if (!d.empty() && d.recNo() >= 0) RetailGrid->selectRow(d.recNo());
    --updating_;
}

void TfmRetailAction::ClearInput() { edInput->clear(); }

void TfmRetailAction::SetHeaderReadOnly(bool readOnly) {
    for (auto* e : {edPartner, edStorehouse, edOperator}) e->setEnabled(!readOnly);
    edRemark->setReadOnly(readOnly);
}

// The common way to run a user's step. The button state is renewed afterwards, since a command may
// have opened another bill or ended the editing.
void TfmRetailAction::Guarded(const std::function<void()>& step) {
    RunCommand(step);
    UpdateControlsStatus();
}

// Returning true takes the key away from the focused widget; false lets it through.
bool TfmRetailAction::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys for this visible form count. The application also filters events of objects that
    // are not widgets, which the cast turns to null, and an open modal dialog keeps its keys to
    // itself.
    if (!widget || !isVisible() || (widget != this && !isAncestorOf(widget)) || QApplication::activeModalWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKeyOf(key->key(), key->modifiers());
    if (event->type() == QEvent::KeyRelease) {
        // Releases matter only in the input line. The event still goes on to the widget, as the
        // result is false.
        if (widget == edInput) InputKeyUp(vk, key->modifiers());
        return false;
    }
    // Enter in a header editor is the editor's own (it takes the typed name)
    const bool enter = vk == 13;
    if (enter && widget != edInput && widget != this && widget != RetailGrid) return false;
    return FormKeyDown(vk, key->modifiers());
}

// Handles a key press anywhere in the form and tells whether it was used. Enter is used up in each
// case that reaches here, even if the scan or the settling is then refused.
bool TfmRetailAction::FormKeyDown(int vk, Qt::KeyboardModifiers modifiers) {
    if (vk == 0) return false;
    // With no bill in edit there is nothing to scan or settle, so Enter just empties the input.
    // Shortcuts still work in this state.
    if (!controller_.Editing() && vk == 13) {
        edInput->clear();
        return true;
    }
    // By the Windows virtual key codes these are Shift, Ctrl and Alt pressed alone; a shortcut is
    // looked up only when the key that goes with them comes.
    if (vk == 16 || vk == 17 || vk == 18) return true;
    const QString text = edInput->text().trimmed();
    if (vk == 13) {
        // Enter on an empty input settles the bill; with text it looks the goods up.
        Guarded([&] { text.isEmpty() ? Settle() : Scan(text); });
        return true;
    }
    const bool shift = modifiers.testFlag(Qt::ShiftModifier), ctrl = modifiers.testFlag(Qt::ControlModifier),
               alt = modifiers.testFlag(Qt::AltModifier);
    // Digits and letters without a modifier are ordinary typing and are never looked up as
    // shortcuts. Function keys, signs and combinations go on to the lookup.
    const bool plain = (vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90);
    if (plain && !shift && !ctrl && !alt) return false;
    const QString keyText = KeyToShortcutText(vk, shift, ctrl, alt);
    if (keyText.isEmpty()) return false;
    TkvParams params;
    QString value = text;
    // The typed text becomes the command's parameter, less one closing slash: "12/" gives Param1 =
    // 12. An empty input or a lone "/" passes no Param1 at all.
    if (value.endsWith(u'/')) value.chop(1);
    if (!value.isEmpty()) params.AddParam(QStringLiteral("Param1"), value);
    bool bound = false;
    Guarded([&] {
        if (!controller_.Shortcuts().FindByShortcut(keyText)) return;
        Framework().CheckConnection(true);
        // Set only once the shortcut is known and the connection check has passed. A key with no
        // command returns false and keeps its usual effect in the focused widget.
        bound = true;
        controller_.ExecuteCommandByShortcut(keyText, &params);
    });
    return bound;
}

void TfmRetailAction::InputKeyUp(int vk, Qt::KeyboardModifiers modifiers) {
    const QString keyText = KeyToShortcutText(vk, modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
                                              modifiers.testFlag(Qt::AltModifier));
    // The press has already read the text as Param1, so the release of a shortcut key can empty
    // the input for the next entry.
    if (controller_.Shortcuts().IsShortcutTextUsed(keyText)) edInput->clear();
}

// Checks what a bill needs before it is settled and reports only the first thing missing: lines,
// partner, storehouse, then operator. The three pickers are read from the screen.
void TfmRetailAction::Settle() {
    const auto refuse = [this](const char* message) {
        ShowTip(QString::fromUtf8(message));
        edInput->setFocus();
    };
    if (controller_.GetLineCount() == 0) return refuse("还未录入商品，不能结算此单！");
    if (!edPartner->Value()) return refuse("往来单位不能为空，不能结算此单！");
    if (!edStorehouse->Value()) return refuse("出库仓库不能为空，不能结算此单！");
    if (!edOperator->Value()) return refuse("业务员不能为空，不能结算此单！");
    // The connection is tested after the local checks, so an incomplete bill is refused without
    // it.
    Framework().CheckConnection(true);
    controller_.ExecuteCommand(QStringLiteral("结算"));
}

// Turns the typed text into bill lines. Goods with serial numbers are handed to a command, goods
// costed by hand go through a choice of batches, and the rest are added at once.
void TfmRetailAction::Scan(const QString& text) {
    if (!edStorehouse->Value()) {
        ShowTip(QStringLiteral("请先选择出货仓库！"));
        return;
    }
    const auto goods = controller_.SelectGoods(text, this);
    // With no goods chosen the input keeps its text, so it can be corrected instead of typed
    // again.
    if (!goods) return;
    const auto& info = *goods;
    // Tested before the costing, so goods that have both go the way of the serial number.
    if (info.SequenceManage) {
        TkvParams params;
        // The goods record travels as a bare pointer, with no copy and no ownership. The receiver
        // must cast it back to the same type and not rely on it after the command has ended.
        params.AddParam(QStringLiteral("GoodsInfo"), QVariant::fromValue<void*>(const_cast<::kvLibrary::GoodsInfo*>(&info)));
        controller_.ExecuteCommand(QStringLiteral("输入序列号"), &params);
    } else if (info.CostEcc == 3) {
        // a goods costed by hand is sold from the batches the cashier picks
        auto rows = data::readDatasets(ServiceProxy().GetGoodsService().GetGoodsBatchForSelect(info.BaseGoodsId, controller_.GetStorehouseId()));
        // Two lists filled in step: what the dialog shows and what AddGoods takes. An index into
        // one must be valid for the other.
        std::vector<TkvBatchChoice> choices;
        std::vector<bill::TkvGoodsBatchItem> items;
        if (!rows.empty()) {
            auto& d = rows.front();
            for (d.first(); !d.eof(); d.next()) {
                bill::TkvGoodsBatchItem item;
                item.Id = d.value("ID_").asInt64();
                item.BatchCode = QString::fromStdString(d.value("BATCH_CODE").asString());
                item.Area = QString::fromStdString(d.value("AREA").asString());
                item.MadeDate = d.value("MADE_DATE");
                item.CostPrice = bill::NumField(d, "COSTPRICE");
                // the server sends no cost to a cashier who may not see it
                choices.push_back({.Id = item.Id, .BatchCode = item.BatchCode, .MadeDate = QString::fromStdString(item.MadeDate.asString()).left(10),
                                   .Qty = Shown(bill::NumField(d, "QTY"), 4, true),
                                   .CostPrice = d.isNull("COSTPRICE") ? QStringLiteral("***") : Shown(item.CostPrice, 2)});
                // Moved only after the choice has copied its texts from the item; moving it
                // earlier would leave the dialog with empty columns.
                items.push_back(std::move(item));
            }
        }
        // Without batches to offer nothing is sold and the typed text stays in the input.
        if (choices.empty()) return;
        // One bill line is asked for per picked batch, so one scan can add several. An empty pick
        // adds none, yet the input is still cleared below.
        for (int i : PickBatches(choices, this)) controller_.AddGoods(info, &items[std::size_t(i)], QString());
    } else {
        // No batch is given here: the null pointer marks goods that are sold without a choice.
        controller_.AddGoods(info, nullptr, QString());
    }
    // Reached only when the steps above have not thrown, so an entry that failed stays in the
    // input.
    edInput->clear();
}

// Makes the screen known by its caption and class names. The factory builds a bare action; its
// controller, terminal registration and form come only with Execute.
void RegisterRetailScreen() {
    AddRetailScreen({.caption = "零售单", .actionClass = "TkvRetailAction", .formClass = "TfmRetailAction", .actionId = 0x538E372F00B4B4CC, .actionType = 12},
                    [] { return std::make_unique<TkvRetailAction>(); });
}

} // namespace kv::retail
