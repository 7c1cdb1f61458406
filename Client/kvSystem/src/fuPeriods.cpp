/*
 * Runs the operations that open, reset and close the books, each as an action with a dialog in
 * front of a call to kvSystemService. The common path is: refuse while other screens are open,
 * take the input, ask for confirmation, call the service under a wait cursor or progress display,
 * report the result, then reload the client configuration. A failed call ends in a message and
 * reloads nothing. The month dialog keeps the confirmation and the calls in its own methods, so
 * several operations can follow each other while it stays open. The registration at the end ties
 * every action to the books being open or not.
 */
#include "fuPeriods.hpp"

#include "DataModules.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Progress.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;

namespace {

::kvLibrary::IkvSystemService& SystemService() {
    return SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSystemService")).As<::kvLibrary::IkvSystemService>();
}

// Null before the framework is initialized; the dialogs below are then created without a parent.
QWidget* MainWidget() { return TkvFramework::Initialized() ? Framework().MainWidget() : nullptr; }

// Counts days from 30 December 1899, the zero day of this date format: 1 January 1900 becomes 2
// and 1 January 2024 becomes 45292. The result is a whole number, so the time part is midnight.
rm::DateTime ToDateTime(const QDate& day) { return rm::DateTime::fromDays(static_cast<double>(QDate(1899, 12, 30).daysTo(day))); }

// After a successful operation: the shop's configuration again and, where the books opened or
// closed, the menus.
void Reload(bool menus) {
    // The configuration must be loaded before the message goes out, since the conditions given at
    // registration read BooksOpened from it. With the order turned round, the menus could follow
    // the old state.
    ClientConfig().LoadDBConfig();
    if (menus && TkvFramework::Initialized()) Framework().PostMessage(1133);
}

// Every period operation needs every other screen closed.
bool OthersClosed(const char* message) {
    // Without an initialized framework there is no action controller to ask, and the operation
    // goes ahead. On refusal the tip has already been shown, so callers just return.
    if (TkvFramework::Initialized() && ActionController().GetActivedActionCount() > 0) {
        ShowTip(QString::fromUtf8(message));
        return false;
    }
    return true;
}

// Turns any exception of a service call into the text that the failure tips append to their own
// wording.
QString ServerText(const std::exception& e) { return GetErrorMessage(e); }

QLabel* RedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: red"));
    return label;
}

QLineEdit* ReadOnlyEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

// --- dialogs --------------------------------------------------------------------------------------------

TfmOpenBusinessDate::TfmOpenBusinessDate(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("开账"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("开账日期"), this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("请输入开账日期："), group));
    edDate = new QDateEdit(QDate::currentDate(), group);
    edDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edDate->setCalendarPopup(true);
    row->addWidget(edDate);
    layout->addWidget(group);
    btnOk = new QPushButton(QStringLiteral("确 定[&Y]"), this);
    btnCancel = new QPushButton(QStringLiteral("取 消[&C]"), this);
    layout->addLayout(ButtonRow(btnOk, btnCancel));
    btnOk->setDefault(true);
    btnOk->setFocus();
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Returning without accept() keeps the dialog open for another try. The action reads
        // edDate only after Accepted, so it gets a valid date.
        if (!edDate->date().isValid() || edDate->text().trimmed().isEmpty()) return ShowTip(QStringLiteral("请输入正确的开账日期！"));
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmPeriodOptions::TfmPeriodOptions(const QString& caption, const QString& hint, const QString& warning,
                                   const std::vector<std::pair<const char*, const char*>>& options, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(hint, this));
    if (!warning.isEmpty()) layout->addWidget(RedLabel(warning, this));
    auto* group = new QGroupBox(QStringLiteral("选项"), this);
    auto* boxes = new QVBoxLayout(group);
    // Each pair is read with the object name first and the visible text second. The name becomes
    // the key for Option(), the order of the pairs is the order on screen.
    for (const auto& [name, text] : options) {
        auto* box = new QCheckBox(QString::fromUtf8(text), group);
        box->setObjectName(QString::fromLatin1(name));
        boxes->addWidget(box);
    }
    layout->addWidget(group);
    btnOk = new QPushButton(QStringLiteral("确 定[&Y]"), this);
    btnCancel = new QPushButton(QStringLiteral("取 消[&C]"), this);
    layout->addLayout(ButtonRow(btnOk, btnCancel));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Finds a box by the object name set in the constructor. An unknown name gives null, and the
// actions use the result without a check, so the names there must match their option lists letter
// for letter.
QCheckBox* TfmPeriodOptions::Option(const char* name) const { return findChild<QCheckBox*>(QString::fromLatin1(name)); }

TfmMonthBalance::TfmMonthBalance(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("月结存"));
    resize(760, 420);
    auto* layout = new QVBoxLayout(this);
    pcMonth = new QTabWidget(this);
    layout->addWidget(pcMonth);

    auto* close = new QWidget(pcMonth);
    auto* closeLayout = new QVBoxLayout(close);
    // The text marks its line breaks with a double carriage return; the replace turns each pair
    // into one newline for the label.
    closeLayout->addWidget(new QLabel(QStringLiteral("月结存对当前账本作一次标记，这样可以方便地统计和对比每个\r\r会计期间的账务数据，建议您每月定期做一次月结存。月结存只\r\r是对账务数据进行汇总，它不影响已发生的账务明细。")
                                          .replace(QStringLiteral("\r\r"), QStringLiteral("\n")),
                                      close));
    auto* form = new QFormLayout;
    lbBeginDate = new QLabel(close);
    edEndDate = new QDateEdit(QDate::currentDate(), close);
    edEndDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edEndDate->setCalendarPopup(true);
    // Suggests the current month as the name, such as "3月" in March. The user may change it, but
    // MonthBalance refuses a blank one.
    edName = new QLineEdit(QStringLiteral("%1月").arg(QDate::currentDate().month()), close);
    edRemark = new QLineEdit(close);
    form->addRow(QStringLiteral("本期开始日期："), lbBeginDate);
    form->addRow(QStringLiteral("本期结束日期："), edEndDate);
    form->addRow(QStringLiteral("月结存名称："), edName);
    form->addRow(QStringLiteral("备注："), edRemark);
    closeLayout->addLayout(form);
    closeLayout->addWidget(RedLabel(QStringLiteral("注意：月结存之前请确保所有电脑都已暂停业务操作并且在选定"), close));
    closeLayout->addWidget(RedLabel(QStringLiteral("的结束日期这天之内不能发生业务。"), close));
    closeLayout->addStretch();
    pcMonth->addTab(close, QStringLiteral("月结存"));

    auto* undo = new QWidget(pcMonth);
    auto* undoLayout = new QVBoxLayout(undo);
    undoLayout->addWidget(new QLabel(QStringLiteral("反月结存只能撤销最近一次月结存，最近一次月结存相关信息如下："), undo));
    auto* undoForm = new QFormLayout;
    edUnBeginDate = ReadOnlyEdit(undo);
    edUnEndDate = ReadOnlyEdit(undo);
    edUnName = ReadOnlyEdit(undo);
    edUnRemark = ReadOnlyEdit(undo);
    undoForm->addRow(QStringLiteral("开始日期："), edUnBeginDate);
    undoForm->addRow(QStringLiteral("结束日期："), edUnEndDate);
    undoForm->addRow(QStringLiteral("月结存名称："), edUnName);
    undoForm->addRow(QStringLiteral("备注："), edUnRemark);
    undoLayout->addLayout(undoForm);
    undoLayout->addStretch();
    pcMonth->addTab(undo, QStringLiteral("反月结存"));

    auto* history = new QWidget(pcMonth);
    auto* historyLayout = new QVBoxLayout(history);
    // Seven columns, in the same order as the cells list in LoadHistory. A column added in one
    // place needs its partner in the other.
    grdHistory = new QTableWidget(0, 7, history);
    grdHistory->setHorizontalHeaderLabels({QStringLiteral("年份"), QStringLiteral("月结存/反月结存"), QStringLiteral("名称"),
                                           QStringLiteral("开始日期"), QStringLiteral("结束日期"), QStringLiteral("操作时间"),
                                           QStringLiteral("备注")});
    grdHistory->verticalHeader()->setVisible(false);
    grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdHistory->horizontalHeader()->setStretchLastSection(true);
    grdHistory->setWordWrap(false);
    historyLayout->addWidget(grdHistory);
    pcMonth->addTab(history, QStringLiteral("月结存记录"));

    btnOk = new QPushButton(QStringLiteral("月结存[&Y]"), this);
    btnCancel = new QPushButton(QStringLiteral("取 消[&C]"), this);
    layout->addLayout(ButtonRow(btnOk, btnCancel));
    connect(btnOk, &QPushButton::clicked, this, &TfmMonthBalance::RunPage);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected only now because adding the first tab already emits currentChanged, and
    // PageChanged uses btnOk, which is created after the pages.
    connect(pcMonth, &QTabWidget::currentChanged, this, &TfmMonthBalance::PageChanged);
    ShowBeginDate();
    edEndDate->setFocus();
}

void TfmMonthBalance::ShowBeginDate() {
    // The begin date comes from the loaded configuration, so this shows a new value only after
    // Reload has run. An invalid date leaves the label blank.
    const QDate begin = ClientConfig().PeriodBeginDate;
    lbBeginDate->setText(begin.isValid() ? QDateTime(begin, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString());
}

void TfmMonthBalance::PageChanged(int page) {
    // Page 2 is the history, which has no command of its own. Pages 0 and 1 share the button, and
    // its text changes with the page.
    btnOk->setVisible(page != 2);
    btnOk->setText(page == 0 ? QStringLiteral("月结存[&Y]") : QStringLiteral("反月结存[&Y]"));
    // The undo page and the history page draw on the same query, so entering either one reads it
    // afresh. The undo fields are therefore filled before their button can be used by hand.
    if (page > 0) LoadHistory();
}

void TfmMonthBalance::RunPage() {
    // Index 2 runs nothing, in step with the hidden button on the history page.
    if (pcMonth->currentIndex() == 0) MonthBalance();
    else if (pcMonth->currentIndex() == 1) UnMonthBalance();
}

void TfmMonthBalance::LoadHistory() {
    TkvWaitCursor wait;
    FillByCall(SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSystemService")), QStringLiteral("GetMonthBalanceHistoryData"),
               {{"AShopId", rm::Variant(ClientConfig().ShopId)}}, History);
    auto& d = History.Data();
    const auto text = [&](const char* field) { return d.isNull(field) ? QString() : QString::fromStdString(d.value(field).asString()); };
    const auto day = [&](const char* field) {
        // Keeps the first ten characters, which for a text like "2024-03-31 00:00:00" is the date
        // alone. Null gives a blank text.
        return d.isNull(field) ? QString() : QString::fromStdString(d.value(field).asString()).left(10);
    };
    // The last close still in force, searched from the end.
    lastCloseId_ = 0;
    // The test lowers the index after comparing, so the unsigned counter stops at 0 and an empty
    // table skips the loop. MOTION 0 marks a close in force: with MOTION 0, 1 and null in three
    // rows, the search passes the last two and takes the first. It relies on the server sending
    // older rows first.
    for (std::size_t i = d.recordCount(); i-- > 0;) {
        d.moveTo(i);
        if (!d.isNull("MOTION") && d.value("MOTION").asInt64() == 0) {
            lastCloseId_ = d.value("ID_").asInt64();
            edUnBeginDate->setText(day("BEGINDATE"));
            edUnEndDate->setText(day("ENDDATE"));
            edUnName->setText(text("NAME_"));
            edUnRemark->setText(text("REMARK"));
            break;
        }
    }
    // Id 0 means no close was found. Clearing the fields matters because UnMonthBalance takes a
    // blank name as the sign that nothing can be undone, and an earlier load may have left texts
    // there.
    if (lastCloseId_ == 0)
        for (auto* e : {edUnBeginDate, edUnEndDate, edUnName, edUnRemark}) e->clear();
    // Dropping the old rows first lets the method run again on every visit without doubling the
    // list.
    grdHistory->setRowCount(0);
    int row = 0;
    for (d.first(); !d.eof(); d.next(), ++row) {
        grdHistory->insertRow(row);
        const QStringList cells = {text("BALANCEYEAR"), text("BALANCETYPE"), text("NAME_"), day("BEGINDATE"), day("ENDDATE"),
                                   text("CD_").left(19), text("REMARK")};
        // A row with MOTION 1 is a close that was undone and turns blue. A row with a nonzero
        // UNBALANCEID is the undo itself and turns red; red wins if both hold.
        const bool undone = !d.isNull("MOTION") && d.value("MOTION").asInt64() == 1;
        const bool undoRow = !d.isNull("UNBALANCEID") && d.value("UNBALANCEID").asInt64() != 0;
        for (int c = 0; c < cells.size(); ++c) {
            auto* cell = new QTableWidgetItem(cells[c]);
            if (undoRow) cell->setForeground(Qt::red);
            else if (undone) cell->setForeground(Qt::blue);
            grdHistory->setItem(row, c, cell);
        }
    }
    // each column as wide as its header and its texts (the time of day and the remark whole)
    grdHistory->resizeColumnsToContents();
}

void TfmMonthBalance::MonthBalance() {
    const QDate begin = ClientConfig().PeriodBeginDate;
    // Equal dates pass: a period beginning on 1 March may end on 1 March, but not on 29 February.
    // With no valid begin date in the configuration the comparison is skipped.
    if (begin.isValid() && begin > edEndDate->date()) {
        edEndDate->setFocus();
        return ShowTip(QStringLiteral("本期结束日期不能小于开始日期！"));
    }
    if (edName->text().trimmed().isEmpty()) {
        edName->setFocus();
        return ShowTip(QStringLiteral("请输入本期月结存名称！"));
    }
    if (!Ask(QStringLiteral("您确认要作月结存吗？"), QStringLiteral("确认"))) return;
    try {
        // The progress object lives only inside the try block, so it is gone before either the
        // success or the failure tip appears. The same holds for the other operations here.
        TkvProgress progress(QStringLiteral("系统正在进行月结存, 请稍候..."));
        SystemService().MonthBalance(edName->text().trimmed().toStdString(), ToDateTime(edEndDate->date()),
                                     edRemark->text().trimmed().toStdString(), ClientConfig().ShopId);
    } catch (const std::exception& e) {
        return ShowTip(QStringLiteral("月结存失败：%1").arg(ServerText(e)));
    }
    ShowTip(QStringLiteral("月结存成功!"));
    // A month close leaves the books open, so the menus need no refresh. The reload must come
    // before ShowBeginDate, which reads the period's begin date from the configuration.
    Reload(false);
    ShowBeginDate();
}

void TfmMonthBalance::UnMonthBalance() {
    // The name stands for the whole undo record: LoadHistory sets it together with lastCloseId_,
    // and MonthBalance lets no close through without a name.
    if (edUnName->text().isEmpty())
        return ShowTip(QStringLiteral("没有最近的月结存记录，您可能还未作过月结存\r或所有月结存都已被反月结存了，请确认！"));
    if (!Ask(QStringLiteral("您确认要对“") + edUnName->text() + QStringLiteral("”作反月结存吗？"), QStringLiteral("确认"))) return;
    try {
        TkvProgress progress(QStringLiteral("系统正在进行反月结存, 请稍候..."));
        // Sends the id kept from the last LoadHistory, not one read again now. The name shown in
        // the question belongs to that same row.
        SystemService().UnMonthBalance(lastCloseId_, ClientConfig().ShopId);
    } catch (const std::exception& e) {
        return ShowTip(QStringLiteral("反月结存失败：%1").arg(ServerText(e)));
    }
    ShowTip(QStringLiteral("反月结成功！"));
    Reload(false);
    ShowBeginDate();
    // Reading the history again moves the undo page on to the close before, so closes can be
    // undone one after another from the latest backwards.
    LoadHistory();
}

// --- the actions ------------------------------------------------------------------------------------------

namespace {

class TkvOpenBusinessAction final : public TkvActionHandler {
public:
    // The check for open screens comes before the dialog, so a refusal costs the user no input.
    // Cancelling the dialog or answering no ends the action before the service is called.
    void ExecuteWithParams(const TkvParams&) override {
        if (!OthersClosed("开账前请关闭所有功能窗口！")) return;
        TfmOpenBusinessDate dialog(MainWidget());
        if (dialog.exec() != QDialog::Accepted) return;
        if (!Ask(QStringLiteral("是否要执行开账操作？"), QStringLiteral("提示"))) return;
        try {
            TkvWaitCursor wait;
            SystemService().OpenBusiness(ClientConfig().ShopId, ToDateTime(dialog.edDate->date()));
        } catch (const std::exception& e) {
            return ShowTip(QStringLiteral("开账失败：") + ServerText(e));
        }
        ShowTip(QStringLiteral("开账成功！"));
        // Success changes BooksOpened, so the menus have to follow: this entry goes away and the
        // three for opened books appear.
        Reload(true);
    }
};

class TkvProfileResetAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        if (!OthersClosed("系统重建前请关闭所有窗体！")) return;
        TfmPeriodOptions dialog(QStringLiteral("系统重建"), QStringLiteral("系统重建将使账套回到建账时的期初状态。"), QString(),
                                {{"ckRemainIni", "保留期初值"}, {"ckRemainDraft", "保留草稿"}, {"ckRemainOrderBill", "保留订单"},
                                 {"ckRemainPriceInfo", "保留价格跟踪信息"}},
                                MainWidget());
        if (dialog.exec() != QDialog::Accepted) return;
        if (!Ask(QStringLiteral("系统重建将回到建帐期初,所有已审核\r的单据将会被删除，是否继续！"), QStringLiteral("确认"))) return;
        try {
            TkvProgress progress(QStringLiteral("正在重建账套，请稍候..."));
            // The four flags are passed by position and share one type, so the compiler would not
            // notice two of them swapped. An unticked box sends false, which means that kind of
            // data is not kept.
            SystemService().ProfileReset(ClientConfig().ShopId, dialog.Option("ckRemainIni")->isChecked(),
                                         dialog.Option("ckRemainDraft")->isChecked(), dialog.Option("ckRemainOrderBill")->isChecked(),
                                         dialog.Option("ckRemainPriceInfo")->isChecked());
        } catch (const std::exception& e) {
            return ShowTip(QStringLiteral("系统重建失败！\r") + ServerText(e));
        }
        ShowTip(QStringLiteral("系统重建成功！"));
        // The reset takes the account set back to its opening state, so both the configuration and
        // the menus are renewed.
        Reload(true);
    }
};

class TkvMonthBalanceAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        if (!OthersClosed("月结存前请关闭所有窗体！")) return;
        TfmMonthBalance dialog(MainWidget());
        // The result of exec() is not used. RunPage leaves the dialog open after an operation, and
        // each operation reloads the configuration itself.
        dialog.exec();
    }
};

class TkvYearBalanceAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        if (!OthersClosed("年结存前请关闭所有窗体！")) return;
        TfmPeriodOptions dialog(
            QStringLiteral("年结存"),
            QStringLiteral("年结存对当前账本作一次结转，\r\r所有账务数据的当前额将转入\r\r相应期初，同时删除账务明细!").replace(QStringLiteral("\r\r"), QStringLiteral("\n")),
            QStringLiteral("注意：年结存之前请确保所有电脑\r\r都已暂停业务操作！因此过程不可\r\r逆，系统将会强制作一次数据备份！").replace(QStringLiteral("\r\r"), QStringLiteral("\n")),
            {{"ckRemainDraft", "保留单据草稿"}, {"ckRemainOrderBill", "保留未完成的订单"}, {"ckRemainPromotion", "保留正在生效的促销规则"},
             {"ckRemainPriceBill", "保留报价单"}},
            MainWidget());
        // Two consents are needed, the options dialog and the question after it, because the
        // dialog's own warning calls the year close irreversible.
        if (dialog.exec() != QDialog::Accepted) return;
        if (!Ask(QStringLiteral("年结存是重要操作，是否继续！"), QStringLiteral("确认"))) return;
        try {
            TkvProgress progress(QStringLiteral("正在进行年结存，请稍候..."));
            // Again passed by position; the order follows the option list above: drafts, orders,
            // promotions, price bills.
            SystemService().YearBalance(dialog.Option("ckRemainDraft")->isChecked(), dialog.Option("ckRemainOrderBill")->isChecked(),
                                        dialog.Option("ckRemainPromotion")->isChecked(), dialog.Option("ckRemainPriceBill")->isChecked());
        } catch (const std::exception& e) {
            return ShowTip(QStringLiteral("年结存失败！\r") + ServerText(e));
        }
        ShowTip(QStringLiteral("年结存成功,　请重新开账！"));
        // The success text asks the user to open the books again, and the refreshed menus are
        // where that entry comes back.
        Reload(true);
    }
};

// The books opened or not decides which of them the menus offer.
template <class Action>
void Register(const kv::client::TkvActionDecl& action, bool whileOpened) {
    // The condition reads BooksOpened each time it is called, not once at registration. That lets
    // one registration serve both states as the configuration is reloaded.
    RegisterSystemScreen(action, [] { return std::make_unique<Action>(); }, [whileOpened] { return ClientConfig().BooksOpened == whileOpened; });
}

} // namespace

// Opening the books is offered only while they are closed, the other three only while they are
// open. The two groups therefore never show together.
void RegisterPeriodScreens() {
    Register<TkvOpenBusinessAction>({.caption = "开账", .actionClass = "TkvOpenBusinessAction", .formClass = "TkvActionForm", .actionId = 0x7E424E3300F5A0AC},
                                    false);
    Register<TkvProfileResetAction>({.caption = "系统重建", .actionClass = "TkvProfileResetAction", .formClass = "TfmProfileReset", .actionId = 0x2B7E45D800EF9FC0},
                                    true);
    Register<TkvMonthBalanceAction>({.caption = "月结存", .actionClass = "TkvMonthBalanceAction", .formClass = "TfmMonthBalance", .actionId = 0x5F49A3D601244804},
                                    true);
    Register<TkvYearBalanceAction>({.caption = "年结存", .actionClass = "TkvYearBalanceAction", .formClass = "TfmYearBalance", .actionId = 0x084EC10100D3D028},
                                   true);
}

} // namespace kv::sysmodule
