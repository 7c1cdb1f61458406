/*
 * Builds the three account statements, each with two account trees over the ledger of one account,
 * and the dialog that picks their period. A form loads its left and right lists for the current
 * history id, lets AfterLoadAccounts correct them, then draws footers and trees from them; the
 * profit boxes are refreshed after that. Opening a leaf account stores its id, direction and
 * withheld state, which LoadLedger uses to fetch the lines and run the balance. A null figure from
 * the server stays empty through the arithmetic and reads "***" on screen and in print. Printing
 * takes its rows from the trees, not from the datasets.
 */
#include "SessionShop.hpp"
#include "AccountStatements.hpp"

#include "AccountHistory.hpp"
#include "DateStrip.hpp"
#include "QueryParams.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Host.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/report/defaults.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;
namespace zr = zembra::report;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The caption is the key FindStatement looks for, the kind decides which form class is created and
// which extra controls it gets, and the id goes to the printer. The code lists are sent to the
// service as they stand, with the quotes around each code.
const TkvStatementDecl kStatements[] = {
    {.caption = "资产平衡表", .actionClass = "TkvAssetBalanceAction", .formClass = "TfmAssetBalance", .id = 0x3C79C76E00F5A018, .actionType = 9, .leftCodes = "'01'", .rightCodes = "'02','05'", .kind = TkvStatementKind::AssetBalance},
    {.caption = "资产负债表", .actionClass = "TkvAssetDebtAction", .formClass = "TfmAssetDebt", .id = 0x75A5CFB800F5A06C, .actionType = 9, .leftCodes = "'01'", .rightCodes = "'02'", .kind = TkvStatementKind::AssetDebt},
    {.caption = "损益表", .actionClass = "TkvLostWinAction", .formClass = "TfmLostWin", .id = 0x45A9D0AB00F5A06C, .actionType = 9, .leftCodes = "'03'", .rightCodes = "'04'", .kind = TkvStatementKind::LostWin},
};

// The tree columns: field and caption.
const std::pair<const char*, const char*> kTreeColumns[] = {
    {"CODE_", "科目编码"}, {"NAME_", "科目名称"}, {"INIREMAIN", "上期余额"}, {"TOTALSUM", "本期发生额"}, {"TOTALREMAIN", "当前余额"}};

// The account's id, kept on column 0 of a tree item; ShowLedger reads it back to fetch the ledger.
constexpr int kIdRole = Qt::UserRole + 1;
// Also on column 0: the factor by which the ledger multiplies debit less credit. FillTree stores 1
// where the row gives none.
constexpr int kDirectionRole = Qt::UserRole + 2;
// An invalid variant under this role marks a withheld figure, so code can tell it without
// comparing the shown text.
constexpr int kFigureRole = Qt::UserRole + 3;  // a money column's figure itself

// Turns null into 0, which would hide that a figure is withheld; money goes through FigureOf
// instead.
double Number(const zd::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); }
// Rounds to four decimals, halves away from zero: 1.23456 gives 1.2346 and -1.23456 gives -1.2346.
double Round4(double v) { return std::round(v * 10000) / 10000; }
// A figure the server sent, none where it withheld it.
TkvFigure FigureOf(const zd::Value& v) { return v.isNull() ? TkvFigure() : TkvFigure(v.asDouble()); }
// The way back into a dataset: an empty figure is stored as null, so that the next FigureOf reads
// it as withheld again.
zd::Value ValueOf(TkvFigure v) { return v ? zd::Value(Round4(*v)) : zd::Value(); }
QString Withheld() { return QString::fromLatin1(kWithheldFigure); }
std::int64_t Shop() { return kv::baseforms::SessionShop(); }
rm::DateTime Remote(const QDate& d) { return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day())); }

// The row of `code` (any case) in a list; -1 without one.
int RowOf(const zd::Dataset& list, const QString& code) {
    const int f = list.fieldIndex("CODE_");
    // Without a CODE_ column the loop does not start. Of several rows with the same code the first
    // is taken.
    for (std::size_t r = 0; f >= 0 && r < list.recordCount(); ++r)
        if (QString::fromStdString(list.visibleRow(r).values[static_cast<std::size_t>(f)].asString()).trimmed().compare(code, Qt::CaseInsensitive) == 0)
            return static_cast<int>(r);
    return -1;
}

// Adds to (or with `replace` sets) the three figures of the row of `code`; a sum with a withheld
// figure is withheld.
void Adjust(zd::Dataset& list, const QString& code, const TkvProfitFigures& by, bool replace) {
    // A code the list does not hold changes nothing.
    const int r = RowOf(list, code);
    if (r < 0) return;
    list.moveTo(static_cast<std::size_t>(r));
    list.edit();
    // Works on the current record, hence the moveTo and edit before it. With a balance of 500 and
    // a profit of 400, replacing gives 400 and adding gives 900.
    const auto put = [&](const char* field, TkvFigure v) { list.setValue(field, ValueOf(replace ? v : Plus(FigureOf(list.value(field)), v))); };
    put("INIREMAIN", by.broughtForward);
    put("TOTALSUM", by.movement);
    put("TOTALREMAIN", by.balance);
    list.post();
}

// The one statement that changes its accounts after loading: the profit goes into the right list
// before the totals and trees are made from it, so footers, screen and print agree.
class TfmAssetBalance : public TfmAccountDetail {
public:
    using TfmAccountDetail::TfmAccountDetail;

protected:
    // The open period's profit is not on the books yet: 3142 carries it and the equity 05 grows by
    // it, so that the right side (liabilities and equity) stands against the assets.
    // A user from whom the costs (04) are withheld gets the profit, the equity and the right side's
    // total withheld as well.
    void AfterLoadAccounts() override {
        TfmAccountDetail::AfterLoadAccounts();
        // History id 0 is the open period; a closed period's figures are shown without this
        // addition.
        if (HistoryId() == 0) {
            const TkvProfitFigures profit = ProfitOfPeriod(HistoryId(), Shop());
            Adjust(RightAccounts(), QStringLiteral("3142"), profit, true);
            Adjust(RightAccounts(), QStringLiteral("05"), profit, false);
        }
        // Runs again because the movement and the balance have changed since the base class did
        // it. INIREMAIN ends as balance less movement, whatever Adjust put there.
        RecalcIniRemain(LeftAccounts());
        RecalcIniRemain(RightAccounts());
    }
};

// Adds nothing of its own; the profit boxes of this statement come from the kind tested in
// BuildControls.
class TfmLostWin : public TfmAccountDetail {
public:
    using TfmAccountDetail::TfmAccountDetail;
};

} // namespace

// The caption must match exactly. The pointer leads into the static table, so it stays valid and
// must not be deleted; an unknown caption gives null.
const TkvStatementDecl* FindStatement(const QString& caption) {
    for (const auto& s : kStatements)
        if (caption == U(s.caption)) return &s;
    return nullptr;
}

void TkvAccountDetailAction::ExecuteWithParams(const TkvParams&) {
    // A second call while the form exists leaves that form as it is.
    if (Form()) return;
    TfmAccountDetail* form = decl_.kind == TkvStatementKind::AssetBalance ? new TfmAssetBalance(*this, decl_)
                             : decl_.kind == TkvStatementKind::LostWin    ? static_cast<TfmAccountDetail*>(new TfmLostWin(*this, decl_))
                                                                          : new TfmAccountDetail(*this, decl_);
    // Called on the finished object and not from a constructor, so a virtual method reached from
    // here runs in the derived form.
    form->Build();
    SetForm(form);
}

TfmAccountDetail::TfmAccountDetail(TkvAccountDetailAction& action, const TkvStatementDecl& decl)
    : TkvActionForm(&action, U(decl.formClass)),
      decl_(decl),
      left_(std::make_unique<zd::Dataset>()),
      right_(std::make_unique<zd::Dataset>()),
      ledger_(std::make_unique<zd::Dataset>()) {
    // The actions come before BuildControls, because the trees take two of them into their context
    // menus. The datasets are ready earlier still, in the initializer list, since the ledger's
    // model is bound to one of them.
    actListDetail = NewAction(QStringLiteral("actListDetail"), QStringLiteral("显示明细帐本"));
    actDisplayMode = NewAction(QStringLiteral("actDisplayMode"), QStringLiteral("显示模式"));
    actOnlyDetailListMode = NewAction(QStringLiteral("actOnlyDetailListMode"), QStringLiteral("只显示明细帐本"));
    actOnlyAccountMode = NewAction(QStringLiteral("actOnlyAccountMode"), QStringLiteral("只显示科目列表"));
    actStandMode = NewAction(QStringLiteral("actStandMode"), QStringLiteral("标准模式"));
    actRefresh = NewAction(QStringLiteral("actRefresh"), QStringLiteral("刷新"));
    actShowHistory = NewAction(QStringLiteral("actShowHistory"), QStringLiteral("历史记录"));
    actShowCompare = NewAction(QStringLiteral("actShowCompare"), QStringLiteral("每期比较"));
    actPrint = NewAction(QStringLiteral("actPrint"), QStringLiteral("打印"));
    actPrintPreview = NewAction(QStringLiteral("actPrintPreview"), QStringLiteral("打印预览"));
    actPrintStyles = NewAction(QStringLiteral("actPrintStyles"), QStringLiteral("打印样式"));
    BuildControls();
    // The right tree is used if it has the focus, otherwise the left one, also when the focus is
    // in neither.
    connect(actListDetail, &QAction::triggered, this, [this] { ShowLedger(tlRightAccount->hasFocus() ? tlRightAccount : tlLeftAccount); });
    // The numbers SetMode knows: 0 leaves the ledger alone on screen, 1 the accounts alone, 2
    // shows both.
    connect(actOnlyDetailListMode, &QAction::triggered, this, [this] { SetMode(0); });
    connect(actOnlyAccountMode, &QAction::triggered, this, [this] { SetMode(1); });
    connect(actStandMode, &QAction::triggered, this, [this] { SetMode(2); });
    connect(actDisplayMode, &QAction::triggered, this, [this] { SetMode(2); });
    // Reloads the accounts of the period now chosen. UpdateProfit comes second because it reads
    // the lists just loaded; the ledger keeps its lines.
    connect(actRefresh, &QAction::triggered, this, [this] {
        LoadAccountLists();
        UpdateProfit();
    });
    connect(actShowHistory, &QAction::triggered, this, [this] { ShowHistory(); });
    connect(actShowCompare, &QAction::triggered, this, [this] { ShowCompare(); });
    connect(actPrint, &QAction::triggered, this, [this] { RunPrint(false); });
    connect(actPrintPreview, &QAction::triggered, this, [this] { RunPrint(true); });
    connect(actPrintStyles, &QAction::triggered, this, [this] {
        RunCommand([&] {
            Printer().SelectStyle(this);
        });
    });
}

TfmAccountDetail::~TfmAccountDetail() = default;

// Permit 5 is for the preview and 4 for printing, the same numbers UpdateActions uses to enable
// the two actions.
bool TfmAccountDetail::RunPrint(bool preview) {
    if (!HasPermit(preview ? 5 : 4)) {
        ShowTip(QStringLiteral("您没有此功能的权限！"));
        return false;
    }
    bool done = true;
    // RunCommand is evaluated first, so done already holds the printer's answer when it is read. A
    // preview leaves it true.
    return RunCommand([&] {
        TkvPrinter& printer = Printer();
        // the statements print on a style made for them: the list the screen could make of its
        // trees is only where "打印样式" starts one
        if (printer.CurrentStyle().Id == 0) throw std::runtime_error("没有指定打印格式！");
        if (preview) printer.Preview(this);
        else done = printer.Print(this);
    }) && done;
}

void TfmAccountDetail::AdjustForSmallScreen() {
    TkvActionForm::AdjustForSmallScreen();
    // Takes effect through InitOnShow, which splits the height between accounts and ledger by this
    // value.
    accountHeight_ = 250;
    // the date strip left to right: each control a fixed distance after the one before it (a label
    // and the control after it together as wide as given)
    while (auto* item = dateStrip_->takeAt(0)) delete item;
    // The strip is empty now, but its controls live on: deleting a layout item does not delete the
    // widget it holds, so the same members can be added again below.
    dateStrip_->setSpacing(0);
    const auto labelled = [this](QLabel* label, int width, QWidget* control) {
        label->setFixedWidth(width);
        dateStrip_->addWidget(label);
        dateStrip_->addWidget(control);
    };
    dateStrip_->addWidget(edFastDate);
    dateStrip_->addSpacing(20);
    labelled(lbFrom, 20, edBeginDate);
    dateStrip_->addSpacing(20);
    labelled(lbTo, 20, edEndDate);
    dateStrip_->addSpacing(20);
    dateStrip_->addWidget(btnQuery);
    dateStrip_->addSpacing(16);
    labelled(lbPeromid, 56, edPeromidName);
    dateStrip_->addSpacing(16);
    labelled(lbPreRemain, 56, edPreRemain);
    // Takes up the remaining width, so that the controls stay together at the left.
    dateStrip_->addStretch();
}

// Needs the form to have a QVBoxLayout already, since qobject_cast gives null for another kind of
// layout. Fills it with the date strip on top and the splitter of accounts and ledger below.
void TfmAccountDetail::BuildControls() {
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    // the date strip
    std::vector<QString> fastDates{QStringLiteral("会计期间")};
    // Entry 0 is the accounting period and the seven fixed ranges follow as 1 to 7, which is why
    // ChooseFastDate takes 1 off the index before asking for a range.
    for (int i = 0; i < 7; ++i) fastDates.push_back(U(kFastDates[i]));
    auto* dates = new kv::baseforms::TkvDateStrip({.objectName = QStringLiteral("plDate"),
                                                   .fastDates = std::move(fastDates),
                                                   .fromCaption = QStringLiteral("从"),
                                                   .toCaption = QStringLiteral("到"),
                                                   .dateMinWidth = 110,
                                                   .dateMaxWidth = 130,
                                                   .keepDateWidth = true},
                                                  this);
    auto* strip = dates->Row();
    // Kept so that AdjustForSmallScreen can empty this row and lay the controls out anew.
    dateStrip_ = strip;
    edFastDate = dates->FastDate();
    edBeginDate = dates->BeginDate();
    edEndDate = dates->EndDate();
    lbFrom = dates->FromCaption();
    lbTo = dates->ToCaption();
    btnQuery = new QPushButton(QStringLiteral("查 询"));
    btnQuery->setObjectName(QStringLiteral("btnQuery"));
    edPeromidName = new QLineEdit;
    edPeromidName->setObjectName(QStringLiteral("edPeromidName"));
    edPeromidName->setReadOnly(true);
    edPeromidName->setMaximumWidth(140);
    edPreRemain = new TkvStyledEdit(QStringLiteral("StyleMoney"));
    edPreRemain->setObjectName(QStringLiteral("edPreRemain"));
    edPreRemain->setMaximumWidth(130);
    const auto label = [](const char* name, const char* caption) {
        auto* l = new QLabel(U(caption));
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    lbPeromid = label("lbPeromid", "会计期间");
    lbPreRemain = label("lbPreRemain", "此前余额");
    strip->addWidget(btnQuery);
    strip->addSpacing(16);
    strip->addWidget(lbPeromid);
    strip->addWidget(edPeromidName);
    strip->addSpacing(16);
    strip->addWidget(lbPreRemain);
    strip->addWidget(edPreRemain);
    strip->addStretch();
    outer->addWidget(dates);

    // the two trees over the ledger
    upper_ = new QSplitter(Qt::Vertical, this);
    upper_->setObjectName(QStringLiteral("upperSplitter"));
    plAccount = new QWidget;
    plAccount->setObjectName(QStringLiteral("plAccount"));
    auto* accountLayout = new QVBoxLayout(plAccount);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    trees_ = new QSplitter(Qt::Horizontal);
    trees_->setObjectName(QStringLiteral("treeSplitter"));
    // Builds one side: tree, footer and their box. The footer comes back through a reference to
    // the member pointer, the tree as the result.
    const auto tree = [this](const char* name, QLabel*& footer) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* t = new QTreeWidget;
        t->setObjectName(QString::fromLatin1(name));
        QStringList headers;
        for (const auto& [field, caption] : kTreeColumns) headers << U(caption);
        t->setHeaderLabels(headers);
        t->setUniformRowHeights(true);
        // With this policy Qt makes the context menu from the widget's own actions, the two added
        // on the next line.
        t->setContextMenuPolicy(Qt::ActionsContextMenu);
        t->addActions({actShowHistory, actShowCompare});
        layout->addWidget(t, 1);
        footer = new QLabel;
        footer->setObjectName(QString::fromLatin1(name) + QStringLiteral("Footer"));
        footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Both sides get a footer in every statement and it is merely hidden outside the asset
        // balance, so LoadAccountLists can set the texts without asking for the kind.
        footer->setVisible(decl_.kind == TkvStatementKind::AssetBalance);
        layout->addWidget(footer);
        connect(t, &QTreeWidget::itemDoubleClicked, this, [this, t] { ShowLedger(t); });
        // Both nodes need a new image, since a node with children looks different while it is
        // current. Either pointer may be null, for instance when there was no current node before;
        // SetNodeImage accepts that.
        connect(t, &QTreeWidget::currentItemChanged, this, [this, t](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
            SetNodeImage(t, previous);
            SetNodeImage(t, current);
        });
        trees_->addWidget(box);
        return t;
    };
    tlLeftAccount = tree("tlLeftAccount", lbLeftFooter);
    tlRightAccount = tree("tlRightAccount", lbRightFooter);
    accountLayout->addWidget(trees_, 1);
    // Only this kind creates the profit boxes. UpdateProfit and Printer test edProfit for null to
    // tell whether they exist.
    if (decl_.kind == TkvStatementKind::LostWin) {
        auto* profit = new QWidget;
        profit->setObjectName(QStringLiteral("plProfit"));
        auto* row = new QHBoxLayout(profit);
        row->setContentsMargins(0, 0, 0, 0);
        const auto edit = [row](const char* name, const char* caption) {
            auto* label = new QLabel(U(caption));
            // the figures to the cent's hundredth, as the books keep them
            auto* e = new TkvStyledEdit(QStringLiteral("StyleMoneyEx"));
            e->setObjectName(QString::fromLatin1(name));
            e->setMaximumWidth(160);
            e->setStyleSheet(QStringLiteral("QLineEdit { color: red; font-weight: bold; }"));
            row->addWidget(label);
            row->addWidget(e);
            return e;
        };
        edProfit = edit("edProfit", "累计利润：");
        edProfitDelta = edit("edProfitDelta", "本期发生利润：");
        row->addStretch();
        accountLayout->addWidget(profit);
    }
    upper_->addWidget(plAccount);
    gbLedger = new QGroupBox(QStringLiteral("明细帐本： "));
    gbLedger->setObjectName(QStringLiteral("gbLedger"));
    auto* ledgerLayout = new QVBoxLayout(gbLedger);
    ledgerLayout->setSpacing(0);
    gdBillList = new QTableView;
    gdBillList->setObjectName(QStringLiteral("gdBillList"));
    gdBillList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdBillList->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdBillList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The lines have to stay in the order in which the balance was run; sorted by another column,
    // REMAIN would no longer follow from the line above.
    gdBillList->setSortingEnabled(false);
    gdBillList->verticalHeader()->setDefaultSectionSize(22);
    // Bound to the dataset object itself, so LoadLedger assigns new rows into that object and then
    // resets the model.
    ledgerModel_ = new TkvQueryModel(*ledger_,
                                     {QStringLiteral("BILLDATE"), QStringLiteral("BILLCODE"), QStringLiteral("BILLTYPENAME"), QStringLiteral("DEBIT"),
                                      QStringLiteral("CREDIT"), QStringLiteral("DELTASUM"), QStringLiteral("REMAIN")},
                                     {QStringLiteral("日　　期"), QStringLiteral("单据编号"), QStringLiteral("单据类型"), QStringLiteral("借方金额"),
                                      QStringLiteral("贷方金额"), QStringLiteral("发生额"), QStringLiteral("当前余额")},
                                     this);
    // an amount the server withheld, and a balance worked out from one, reads as withheld
    ledgerModel_->SetCellText([this](const zd::Row& row, const QString& field) -> std::optional<QString> {
        // Just the four amounts can be withheld; a null in a date, code or type column keeps its
        // ordinary text.
        if (field != QLatin1String("DEBIT") && field != QLatin1String("CREDIT") && field != QLatin1String("DELTASUM") && field != QLatin1String("REMAIN"))
            return std::nullopt;
        const int f = ledger_->fieldIndex(field.toStdString());
        // An amount that is there, or a column the reply lacks, gets no text from here.
        if (f < 0 || !row.values[static_cast<std::size_t>(f)].isNull()) return std::nullopt;
        return Withheld();
    });
    gdBillList->setModel(ledgerModel_);
    // debit, credit, movement and balance in the money style
    if (const auto* money = EditStyleOf(QStringLiteral("StyleMoney")))
        for (int c = 3; c < 7; ++c) gdBillList->setItemDelegateForColumn(c, money->CreateDelegate(gdBillList));
    ledgerLayout->addWidget(gdBillList, 1);
    ledgerFooter = new TkvFooterBar(gdBillList, gbLedger);
    ledgerLayout->addWidget(ledgerFooter);
    upper_->addWidget(gbLedger);
    upper_->setStretchFactor(0, 1);
    upper_->setStretchFactor(1, 1);
    outer->addWidget(upper_, 1);

    // activated comes from the user's choice and not from setCurrentIndex, so ChooseFastDate can
    // set the index without being called again by it.
    connect(edFastDate, &QComboBox::activated, this, [this](int index) { ChooseFastDate(index); });
    connect(btnQuery, &QPushButton::clicked, this, [this] { QueryLedger(); });
    connect(gdBillList, &QTableView::doubleClicked, this, [this] {
        if (QApplication::mouseButtons() & Qt::RightButton) return;
        const int row = gdBillList->currentIndex().row();
        // The current index may be missing, or lie beyond the rows of the ledger as it is now.
        if (row < 0 || static_cast<std::size_t>(row) >= ledger_->recordCount()) return;
        const auto& values = ledger_->visibleRow(static_cast<std::size_t>(row)).values;
        // A line with a SPECIAL_ID opens the bill of that id, other lines the bill of their
        // BILL_ID.
        const auto& special = values[static_cast<std::size_t>(ledger_->fieldIndex("SPECIAL_ID"))];
        ActionController().OpenBill(special.isNull() ? Number(values[static_cast<std::size_t>(ledger_->fieldIndex("BILL_ID"))]) : special.asInt64());
    });
}

void TfmAccountDetail::InitToolBar() {
    AddActionButton(actListDetail);
    AddDropDownButton(actDisplayMode, {actOnlyDetailListMode, actOnlyAccountMode, actStandMode});
    AddActionButton(actRefresh);
    AddActionButtons({actShowHistory, actShowCompare}, true);
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles}, true);
    AddActionButton(actExit, true);
}

void TfmAccountDetail::InitOnShow() {
    TkvActionForm::InitOnShow();
    // Starts on the open period without an account, which keeps the query button disabled until a
    // leaf has been opened.
    accountId_ = 0;
    historyId_ = 0;
    LoadAccountLists();
    // the accounts over the ledger, the two trees side by side in halves
    const int height = std::max(upper_->height(), accountHeight_ + 100);
    // With an account height of 250 and a splitter of 600, the ledger gets 350 less the handle. If
    // the splitter has just 300, 350 is reckoned with, and the ledger still gets 100 less the
    // handle.
    upper_->setSizes({accountHeight_, height - accountHeight_ - upper_->handleWidth()});
    const int width = trees_->width();
    trees_->setSizes({width / 2 - trees_->handleWidth(), width - width / 2});
    // These two states are what SetMode(2) goes back to, so they are taken after the sizes above
    // are set.
    upperState_ = upper_->saveState();
    treesState_ = trees_->saveState();
    // Both dates are set before SetPeriodName, which selects the period's entry and copies them
    // into the date boxes.
    periodBegin_ = ClientConfig().PeriodBeginDate;
    periodEnd_ = QDate::currentDate();
    SetPeriodName(QStringLiteral("%1-%2").arg(QDate::currentDate().year()).arg(QStringLiteral("本期")));
    // Moves from the period's entry to entry 5, so the date boxes open on that range (number 4
    // counted from 0) and not on the whole period.
    ChooseFastDate(5);
    UpdateProfit();
}

void TfmAccountDetail::UpdateActions() {
    TkvActionForm::UpdateActions();
    // accountId_ is above 0 once ShowLedger has opened a leaf account.
    btnQuery->setEnabled(accountId_ > 0);
    // A current node in either tree will do, as ShowCompare falls back to the other tree.
    actShowCompare->setEnabled(tlLeftAccount->currentItem() || tlRightAccount->currentItem());
    actPrint->setEnabled(HasPermit(4));
    actPrintPreview->setEnabled(HasPermit(5));
}

// A missing row or column counts as 0.0 and a null as withheld. A right list without 05 therefore
// totals to the figure of 02 alone, while a withheld 05 withholds the total.
TkvFigure TfmAccountDetail::Figure(const zd::Dataset& list, const QString& code, const char* field) {
    const int r = RowOf(list, code);
    const int f = list.fieldIndex(field);
    return r < 0 || f < 0 ? TkvFigure(0.0) : FigureOf(list.visibleRow(static_cast<std::size_t>(r)).values[static_cast<std::size_t>(f)]);
}

// Replaces the INIREMAIN the server sent: a balance of 900 and a movement of 300 give 600, and a
// null in either gives null. It reads the other two columns and not INIREMAIN, so running it twice
// gives the same result.
void TfmAccountDetail::RecalcIniRemain(zd::Dataset& list) {
    for (std::size_t r = 0; r < list.recordCount(); ++r) {
        list.moveTo(r);
        list.edit();
        list.setValue("INIREMAIN", ValueOf(Minus(FigureOf(list.value("TOTALREMAIN")), FigureOf(list.value("TOTALSUM")))));
        list.post();
    }
}

// The step a derived statement extends: both lists are loaded by now, and the totals and trees are
// still to be made from them.
void TfmAccountDetail::AfterLoadAccounts() {
    RecalcIniRemain(*left_);
    RecalcIniRemain(*right_);
}

void TfmAccountDetail::LoadAccountLists() {
    RunCommand([&] {
        auto& service = ServiceProxy().GetBaseInfoService();
        // Both sides are fetched for the same history id and shop, so that they can be set against
        // each other.
        for (auto [list, codes] : {std::pair{left_.get(), decl_.leftCodes}, std::pair{right_.get(), decl_.rightCodes}}) {
            auto sets = zd::readDatasets(service.GetChildAccountsByParentCodeList(codes, historyId_, Shop(), false));
            *list = sets.empty() ? zd::Dataset() : std::move(sets.front());
        }
        // Has to come before the totals below, which read the equity and other figures it may have
        // changed.
        AfterLoadAccounts();
    });
    // the asset balance's footers: the assets (01) against liabilities (02) and equity (05)
    leftTotal_ = Figure(*left_, QStringLiteral("01"), "TOTALREMAIN");
    // Liabilities of 300 and equity of 600 give 900 to stand against the assets; if one of them is
    // withheld, so is the total.
    rightTotal_ = Plus(Figure(*right_, QStringLiteral("02"), "TOTALREMAIN"), Figure(*right_, QStringLiteral("05"), "TOTALREMAIN"));
    // "合计:" before the money style's format of the total, a negative one with its sign after it
    const auto* money = EditStyleOf(QStringLiteral("StyleMoney"));
    // Falls back to "0.00" when the style does not exist or has no format.
    const QString m = money && !money->Format().isEmpty() ? money->Format() : QStringLiteral("0.00");
    // With "0.00" this reads "合计:0.00;合计:-0.00": the part after the semicolon serves negative
    // totals and so needs the caption and the minus sign itself.
    const QString format = QStringLiteral("合计:") + m + QStringLiteral(";合计:-") + m;
    const auto footer = [&](TkvFigure total) { return total ? FormatFloat(format, *total) : QStringLiteral("合计:") + Withheld(); };
    lbLeftFooter->setText(footer(leftTotal_));
    lbRightFooter->setText(footer(rightTotal_));
    // Drawn last, so that the trees show the lists as AfterLoadAccounts left them.
    FillTree(tlLeftAccount, *left_);
    FillTree(tlRightAccount, *right_);
}

// Works in two passes: the first makes an item for each row and notes its id, the second hangs the
// items under their parents. A child may therefore come before its parent in the list.
void TfmAccountDetail::FillTree(QTreeWidget* tree, const zd::Dataset& list) {
    // Deletes the old items, so after a reload the tree has no current node from before.
    tree->clear();
    const int id = list.fieldIndex("ID_"), parent = list.fieldIndex("PARENT_ID"), direction = list.fieldIndex("DIRECTION");
    if (id < 0 || parent < 0) return;
    std::map<std::int64_t, QTreeWidgetItem*> items;
    std::vector<std::pair<std::int64_t, QTreeWidgetItem*>> pending;
    for (std::size_t r = 0; r < list.recordCount(); ++r) {
        const auto& row = list.visibleRow(r).values;
        QStringList texts;
        std::vector<TkvFigure> figures;
        for (const auto& [field, caption] : kTreeColumns) {
            const int f = list.fieldIndex(field);
            const auto& v = row[static_cast<std::size_t>(f)];
            // The trailing underscore tells the text columns CODE_ and NAME_ from the three
            // figures. A column added to kTreeColumns has to keep to this, and the fixed column
            // numbers below have to change with it.
            if (std::string_view(field).ends_with("_")) {
                texts << QString::fromStdString(v.asString()).trimmed();
                continue;
            }
            // a figure the server withheld (a cost the user may not see) reads as withheld
            figures.push_back(v.isNull() ? TkvFigure() : TkvFigure(Round4(v.asDouble())));
            texts << (figures.back() ? StyledText(QStringLiteral("StyleMoney"), *figures.back()) : Withheld());
        }
        auto* item = new QTreeWidgetItem(texts);
        // The figures hold the money columns alone, so tree column c is figure c - 2: column 4,
        // the balance, is figure 2.
        for (int c = 2; c < 5; ++c) {
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            const TkvFigure& figure = figures[static_cast<std::size_t>(c - 2)];
            // Kept beside the text for ShowLedger, which checks whether the balance is withheld,
            // and for TreeRows, which prints the number and not its formatted text.
            item->setData(c, kFigureRole, figure ? QVariant(*figure) : QVariant());
        }
        item->setData(0, kIdRole, QVariant(qint64(row[static_cast<std::size_t>(id)].asInt64())));
        item->setData(0, kDirectionRole, direction >= 0 && !row[static_cast<std::size_t>(direction)].isNull() ? int(row[static_cast<std::size_t>(direction)].asInt64()) : 1);
        items[row[static_cast<std::size_t>(id)].asInt64()] = item;
        const auto& p = row[static_cast<std::size_t>(parent)];
        // A row without a parent gets -1 here, which normally matches no id and so leads to the
        // top level.
        pending.push_back({p.isNull() ? -1 : p.asInt64(), item});
    }
    // An item goes to the top level when its parent is not in the list or when it names itself as
    // parent; the latter would otherwise be added to itself.
    for (const auto& [parentId, item] : pending) {
        auto it = items.find(parentId);
        if (it != items.end() && it->second != item) it->second->addChild(item);
        else tree->addTopLevelItem(item);
    }
    tree->sortItems(0, Qt::AscendingOrder);
    tree->expandAll();
    // The images wait until the tree is complete, because NodeImage goes by the number of
    // children.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) SetNodeImage(tree, *it);
    for (int c = 0; c < tree->columnCount(); ++c) tree->resizeColumnToContents(c);
}

// A leaf gets 33 even while it is current; a node with children gets 13 while current and 11
// otherwise.
int TfmAccountDetail::NodeImage(const QTreeWidget* tree, const QTreeWidgetItem* item) {
    if (item->childCount() == 0) return 33;
    return item == tree->currentItem() ? 13 : 11;
}

void TfmAccountDetail::SetNodeImage(QTreeWidget* tree, QTreeWidgetItem* item) {
    if (!item) return;
    const int image = NodeImage(tree, item);
    // Without an initialized framework or a host the icons come from Qt's style, and there a
    // current node looks like the other nodes with children.
    auto* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr;
    item->setIcon(0, host ? host->Image(image) : style()->standardIcon(image == 33 ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
}

// Income (03, left) less costs (04, right), once for the balance and once for the movement: 1000
// less 600 shows 400. Reads the loaded lists, so it belongs after LoadAccountLists.
void TfmAccountDetail::UpdateProfit() {
    if (!edProfit) return;
    const TkvFigure profit = Minus(Figure(*left_, QStringLiteral("03"), "TOTALREMAIN"), Figure(*right_, QStringLiteral("04"), "TOTALREMAIN"));
    const TkvFigure delta = Minus(Figure(*left_, QStringLiteral("03"), "TOTALSUM"), Figure(*right_, QStringLiteral("04"), "TOTALSUM"));
    for (auto [edit, figure] : {std::pair{edProfit, profit}, std::pair{edProfitDelta, delta}}) {
        // The box is set either way, so a figure from the period shown before does not stay
        // behind.
        if (figure) edit->SetValue(Round4(*figure));
        else edit->SetWithheld();
    }
}

// Also switches the date boxes to the period, because it ends by choosing entry 0. periodBegin_
// and periodEnd_ must therefore be set before the call.
void TfmAccountDetail::SetPeriodName(const QString& name) {
    periodName_ = name;
    edPeromidName->setText(name);
    edFastDate->setItemText(0, name);
    ChooseFastDate(0);
}

void TfmAccountDetail::ChooseFastDate(int index) {
    if (index < 0 || index >= edFastDate->count()) return;
    if (edFastDate->currentIndex() != index) edFastDate->setCurrentIndex(index);
    if (index == 0) {
        // A period without a usable start runs from the first day of 1900, and one without an end
        // runs to today.
        edBeginDate->setDate(periodBegin_.isValid() && periodBegin_ >= QDate(1900, 1, 1) ? periodBegin_ : QDate(1900, 1, 1));
        edEndDate->setDate(periodEnd_.isValid() ? periodEnd_ : QDate::currentDate());
        return;
    }
    // Entry 0 was dealt with above, so entry 1 is range 0 and entry 5 is range 4.
    const auto range = FastDateRange(index - 1, QDate::currentDate(), ClientConfig().PeriodBeginDate);
    edBeginDate->setDate(range.begin);
    edEndDate->setDate(range.end);
}

// The order matters: the dates are in place before SetPeriodName copies them into the boxes, the
// history id before the lists are loaded with it, and the profit is worked out from the new lists.
void TfmAccountDetail::ChoosePeriod(std::int64_t historyId, const QString& name, const QDate& begin, const QDate& end) {
    periodBegin_ = begin;
    periodEnd_ = end;
    historyId_ = historyId;
    SetPeriodName(name);
    LoadAccountLists();
    UpdateProfit();
}

bool TfmAccountDetail::ShowLedger(QTreeWidget* tree) {
    if (!edEndDate->date().isValid()) {
        ShowTip(QStringLiteral("结束日期不正确，请重新输入！"));
        edEndDate->setFocus();
        return false;
    }
    auto* item = tree->currentItem();
    if (!item || item->childCount() > 0) return false;  // only leaf accounts have a ledger
    // The id, direction and withheld state are set together before the load, and stay set so that
    // QueryLedger can load the same account again for other dates.
    accountId_ = item->data(0, kIdRole).toLongLong();
    direction_ = item->data(0, kDirectionRole).toInt();
    // Column 4 is the balance now; without a figure there the account counts as withheld, and
    // CalcLedgerBalances does not ask for its earlier balance.
    accountWithheld_ = !item->data(4, kFigureRole).isValid();
    gbLedger->setTitle(QStringLiteral("明细帐本： ") + item->text(1));
    return LoadLedger();
}

// Loads the last opened account again with the dates now in the boxes. Id 0 means that no leaf has
// been opened yet.
bool TfmAccountDetail::QueryLedger() {
    if (accountId_ <= 0) return false;
    if (edBeginDate->date() > edEndDate->date()) {
        ShowTip(QStringLiteral("结束日期不能大于起始日期！"));
        edBeginDate->setFocus();
        return false;
    }
    return LoadLedger();
}

bool TfmAccountDetail::LoadLedger() {
    // Holds the message until the progress window is gone and the grid is enabled again; only then
    // is the error shown.
    QString failure;
    {
        // the window and the disabled ledger go whatever happens
        TkvProgress progress(QStringLiteral("正在获取明细账本，请稍候..."));
        gdBillList->setEnabled(false);
        try {
            auto sets =
                zd::readDatasets(ServiceProxy().GetFinanceService().GetCredenceData(accountId_, Remote(edBeginDate->date()), Remote(edEndDate->date())));
            *ledger_ = sets.empty() ? zd::Dataset() : std::move(sets.front());
            // Inside the same try, because it calls the server too; its failure is reported like
            // that of the fetch.
            CalcLedgerBalances(direction_, accountId_);
        } catch (const std::exception& e) {
            failure = GetErrorMessage(e);
        }
        // Reached after a failure as well, since the exception was caught above.
        gdBillList->setEnabled(true);
    }
    const bool ok = failure.isEmpty();
    if (!ok) ShowError(failure);
    // Needed after a failure too: the rows may already have been replaced when the balances
    // failed.
    ledgerModel_->Reset();
    gdBillList->resizeColumnsToContents();
    // the count of bills and the sums of debit, credit and movement under their columns
    std::map<int, QString> texts;
    texts[1] = QStringLiteral("共有 %1 张单据").arg(ledger_->recordCount());
    // Columns 3, 4 and 5 of the grid. REMAIN in column 6 gets no sum, as it is a running balance
    // and its last line already says where the account stands.
    for (auto [column, field] : {std::pair{3, "DEBIT"}, std::pair{4, "CREDIT"}, std::pair{5, "DELTASUM"}}) {
        TkvFigure sum = 0.0;  // a sum over a withheld line is withheld
        const int f = ledger_->fieldIndex(field);
        for (std::size_t r = 0; f >= 0 && r < ledger_->recordCount(); ++r) sum = Plus(sum, FigureOf(ledger_->visibleRow(r).values[static_cast<std::size_t>(f)]));
        texts[column] = sum ? StyledText(QStringLiteral("StyleMoney"), Round4(*sum)) : Withheld();
    }
    // a column at least as wide as its caption and its footer
    auto* header = gdBillList->horizontalHeader();
    for (const auto& [column, text] : texts)
        header->resizeSection(column, std::max(header->sectionSize(column), ledgerFooter->fontMetrics().horizontalAdvance(text) + 16));
    for (int c = 0; c < ledgerModel_->columnCount(); ++c)
        header->resizeSection(c, std::max(header->sectionSize(c), 90));
    // The texts are moved away here, so the widths had to be measured from them before.
    ledgerFooter->SetTexts(std::move(texts));
    // Brings the query button up to date, as the account may have been opened just now.
    UpdateActions();
    return ok;
}

// Adds each line's movement to the balance before the first date. With 100 before, direction -1,
// no debit and a credit of 50, the movement is (0 - 50) * -1 = 50 and the balance 150.
void TfmAccountDetail::CalcLedgerBalances(int direction, std::int64_t accountId) {
    // an account whose figures are withheld has its balance before the period withheld (the server
    // refuses it), and so is every running balance worked out from it or from a withheld line
    TkvFigure balance;
    if (accountWithheld_) {
        edPreRemain->SetWithheld();
    } else {
        const auto before = ServiceProxy().GetFinanceService().GetPreRemain(accountId, Remote(edBeginDate->date()), direction);
        edPreRemain->SetValue(Round4(before.toDouble()));
        // Read back from the box, so the running balance starts from the figure the user sees. In
        // the withheld case it stays empty.
        balance = edPreRemain->Value();
    }
    for (std::size_t r = 0; r < ledger_->recordCount(); ++r) {
        ledger_->moveTo(r);
        ledger_->edit();
        TkvFigure delta = Minus(FigureOf(ledger_->value("DEBIT")), FigureOf(ledger_->value("CREDIT")));
        // Rounded before it is added, so the balance moves by the same amount DELTASUM shows.
        if (delta) delta = Round4(*delta * direction);
        // Once the balance is empty it stays empty: after a withheld line the later ones show no
        // balance either.
        balance = Plus(balance, delta);
        ledger_->setValue("DELTASUM", ValueOf(delta));
        ledger_->setValue("REMAIN", ValueOf(balance));
        ledger_->post();
    }
    // The loop leaves the last line as the current record; this goes back to the first.
    if (!ledger_->empty()) ledger_->first();
}

bool TfmAccountDetail::ShowCompare() {
    // The left tree, unless the right one has the focus.
    QTreeWidget* tree = tlLeftAccount->hasFocus() || !tlRightAccount->hasFocus() ? tlLeftAccount : tlRightAccount;
    auto* item = tree->currentItem();
    if (!item) item = (tree == tlLeftAccount ? tlRightAccount : tlLeftAccount)->currentItem();
    if (!item) return false;
    // Takes the code and name from the node's first two columns. The dialog loads its rows in its
    // constructor, so they are fetched before exec shows it.
    TfmAccountHistory history(item->text(0), item->text(1), this);
    history.exec();
    return true;
}

// Lets the user pick a period and shows the statement for it. A cancelled dialog leaves the period
// and the lists untouched.
bool TfmAccountDetail::ShowHistory() {
    TfmPeromidSelect dialog(this);
    if (dialog.exec() != QDialog::Accepted) return false;
    ChoosePeriod(dialog.HistoryId, dialog.PeriodName, dialog.BeginDate, dialog.EndDate);
    return true;
}

void TfmAccountDetail::SetMode(int mode) {
    plAccount->setVisible(mode != 0);
    gbLedger->setVisible(mode != 1);
    // Goes back to the splitter positions saved when the form was first shown; positions the user
    // dragged since then are given up.
    if (mode == 2) {
        upper_->restoreState(upperState_);
        trees_->restoreState(treesState_);
    }
}

std::shared_ptr<zr::TableData> TfmAccountDetail::TreeRows(QTreeWidget* tree) const {
    // Six fields, in the order in which the values are added below: the five tree columns and then
    // the depth.
    auto rows = std::make_shared<zr::TableData>(QStringList{QStringLiteral("CODE_"), QStringLiteral("NAME_"), QStringLiteral("INIREMAIN"),
                                                            QStringLiteral("TOTALSUM"), QStringLiteral("TOTALREMAIN"), QStringLiteral("LevelIdx")});
    // in the order the tree shows them, each with its depth
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        int level = 0;
        // Counts the ancestors: 0 at the top level, 2 for a child's child.
        for (auto* p = (*it)->parent(); p; p = p->parent()) ++level;
        QVariantList values;
        // a withheld figure prints as the screen shows it
        for (int c = 0; c < 5; ++c) {
            const QVariant figure = (*it)->data(c, kFigureRole);
            // The first two columns give their text, the others the number itself, so that a
            // report can format it.
            values << (c < 2 ? QVariant((*it)->text(c)) : figure.isValid() ? figure : QVariant(Withheld()));
        }
        values << level;
        rows->addRow(values);
    }
    return rows;
}

TkvPrinter& TfmAccountDetail::Printer() {
    // The printer is made once and kept, while the sources below are rebuilt on each call, so a
    // print shows the trees as they are now.
    if (!printer_) printer_ = std::make_unique<TkvPrinter>(decl_.id, GetActionName());
    zr::ReportSources sources;
    auto left = TreeRows(tlLeftAccount), right = TreeRows(tlRightAccount);
    sources.add(QStringLiteral("资产"), left);
    sources.add(QStringLiteral("负债"), right);
    // each tree's fields under its columns' captions, the depth as "层次"
    QStringList aliases;
    for (const auto& [field, caption] : kTreeColumns) aliases << QStringLiteral("%1=%2").arg(QString::fromLatin1(field), U(caption));
    aliases << QStringLiteral("LevelIdx=层次");
    for (const QString& name : {QStringLiteral("资产"), QStringLiteral("负债")}) sources.setAliases(name, aliases);
    // One table with the left rows followed by the right ones, on which the default list is built.
    auto both = std::make_shared<zr::TableData>(left->fields());
    for (const auto* part : {left.get(), right.get()})
        for (int r = 0; r < part->rowCount(); ++r) {
            QVariantList values;
            for (int f = 0; f < part->fields().size(); ++f) values << part->value(r, f);
            both->addRow(values);
        }
    sources.add(QStringLiteral("科目表"), both);
    sources.variables.insert(QStringLiteral("Title"), GetActionName());
    // The profit variables exist only for the statement that has the boxes; a withheld one prints
    // as the same mark the screen shows.
    if (edProfit)
        for (auto [name, edit] : {std::pair{QStringLiteral("Profit"), edProfit}, std::pair{QStringLiteral("ProfitDelta"), edProfitDelta}})
            sources.variables.insert(name, edit->Value() ? QVariant(*edit->Value()) : QVariant(Withheld()));
    printer_->Sources() = std::move(sources);
    // The callback takes its own share of the joined table, which keeps the rows alive after this
    // method has returned.
    printer_->SetDefaultTemplate([title = GetActionName(), both] {
        return zr::listTemplate(title, QStringLiteral("科目表"),
                                {{.field = QStringLiteral("CODE_"), .caption = QStringLiteral("科目编码"), .width = 90},
                                 {.field = QStringLiteral("NAME_"), .caption = QStringLiteral("科目名称"), .width = 160},
                                 {.field = QStringLiteral("INIREMAIN"), .caption = QStringLiteral("上期余额"), .width = 100, .align = zr::HAlign::Right, .format = QStringLiteral("0.00")},
                                 {.field = QStringLiteral("TOTALSUM"), .caption = QStringLiteral("本期发生额"), .width = 100, .align = zr::HAlign::Right, .format = QStringLiteral("0.00")},
                                 {.field = QStringLiteral("TOTALREMAIN"), .caption = QStringLiteral("当前余额"), .width = 100, .align = zr::HAlign::Right, .format = QStringLiteral("0.00")}},
                                {}, both.get());
    });
    return *printer_;
}

// --- the period dialog ----------------------------------------------------------------------------

TfmPeromidSelect::TfmPeromidSelect(QWidget* parent) : TkvPickDialog(parent), rows_(std::make_unique<zd::Dataset>()) {
    setObjectName(QStringLiteral("TfmPeromidSelect"));
    setWindowTitle(QStringLiteral("选择会计期"));
    resize(560, 360);
    grid_ = new QTableView;
    grid_->setObjectName(QStringLiteral("gdPeromid"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    SetRows(grid_, [this] { return Choose(); });
    RunCommand([&] {
        auto sets = zd::readDatasets(ServiceProxy().GetSystemService().GetMonthBalanceHistoryData(Shop()));
        if (!sets.empty()) *rows_ = std::move(sets.front());
        // the open period after the closes
        if (rows_->fieldIndex("NAME_") >= 0) {
            const QDate begin = ClientConfig().PeriodBeginDate;
            rows_->append();
            // Id 0 stands for the open period here as in the rest of the code; it becomes the
            // HistoryId when this row is chosen.
            rows_->setValue("ID_", zd::Value(std::int64_t(0)));
            rows_->setValue("BALANCEYEAR", zd::Value(QString::number(QDate::currentDate().year()).toStdString()));
            rows_->setValue("NAME_", zd::Value(std::string("本期")));
            if (begin.isValid() && begin >= QDate(1900, 1, 1))
                rows_->setValue("BEGINDATE", zd::Value(zembra::fb::Timestamp::fromFields(begin.year(), unsigned(begin.month()), unsigned(begin.day()))));
            const QDate today = QDate::currentDate();
            rows_->setValue("ENDDATE", zd::Value(zembra::fb::Timestamp::fromFields(today.year(), unsigned(today.month()), unsigned(today.day()))));
            // The filter set below keeps rows with MOTION 0, so the added row needs that value to
            // be seen.
            rows_->setValue("MOTION", zd::Value(std::int64_t(0)));
            rows_->post();
            rows_->setFilter("MOTION = 0");
            rows_->setFiltered(true);
        }
    });
    // Made after the load and the filter, so that its rows are those Choose will index.
    auto* model = new TkvDatasetModel(*rows_,
                                      {QStringLiteral("BALANCEYEAR"), QStringLiteral("NAME_"), QStringLiteral("BEGINDATE"), QStringLiteral("ENDDATE"),
                                       QStringLiteral("REMARK")},
                                      {QStringLiteral("月结存年份"), QStringLiteral("月结名称"), QStringLiteral("开始日期"), QStringLiteral("结束日期"),
                                       QStringLiteral("备注")},
                                      this);
    grid_->setModel(model);
    grid_->resizeColumnsToContents();
    // The open period was appended last, so it is the one selected at first.
    if (model->rowCount() > 0) grid_->setCurrentIndex(model->index(model->rowCount() - 1, 0));
}

// Defined where Dataset is complete, as the unique_ptr to the rows requires.
TfmPeromidSelect::~TfmPeromidSelect() = default;

bool TfmPeromidSelect::Choose() {
    // Without a current row the first is taken; the check that follows refuses an empty list.
    const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
    if (rows_->recordCount() == 0 || static_cast<std::size_t>(row) >= rows_->recordCount()) {
        ShowTip(QStringLiteral("没有任何月结存的历史记录！"));
        return false;
    }
    const auto& values = rows_->visibleRow(static_cast<std::size_t>(row)).values;
    const auto text = [&](const char* field) {
        const int f = rows_->fieldIndex(field);
        return f < 0 ? QString() : QString::fromStdString(values[static_cast<std::size_t>(f)].asString()).trimmed();
    };
    const auto date = [&](const char* field) {
        const int f = rows_->fieldIndex(field);
        if (f < 0 || values[static_cast<std::size_t>(f)].isNull()) return QDate();
        // The first ten characters of the value's text are its date; what follows them is dropped.
        return QDate::fromString(QString::fromStdString(values[static_cast<std::size_t>(f)].asString()).left(10), QStringLiteral("yyyy-MM-dd"));
    };
    const int id = rows_->fieldIndex("ID_");
    // A missing or null id counts as 0 and thus as the open period.
    HistoryId = id < 0 || values[static_cast<std::size_t>(id)].isNull() ? 0 : values[static_cast<std::size_t>(id)].asInt64();
    PeriodName = QStringLiteral("%1-%2").arg(text("BALANCEYEAR"), text("NAME_"));
    // A null date comes out as an invalid QDate, for which ChooseFastDate puts in the start of
    // 1900 or today.
    BeginDate = date("BEGINDATE");
    EndDate = date("ENDDATE");
    return true;
}

} // namespace kv::queries
