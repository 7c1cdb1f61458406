/*
 * Runs the main window: it builds the menus, tool bar, guide page and status bar, docks the
 * screens of open actions as tabs, and answers the framework's messages. Buttons and menu items
 * are tied to actions by caption, and the action controller opens and closes the screens. Tab 0 is
 * the guide page and the docked screens follow it, which the tab commands rely on. The constructor
 * only builds; the configuration and the chosen style are applied at the first show, so the
 * framework must be ready by then.
 */
#include "fMain.hpp"

#include "Pictures.hpp"
#include "duClient.hpp"
#include "fuAbout.hpp"
#include "fuShortcuts.hpp"

#include "kv/client/Framework.hpp"
#include "kv/shared/AppVersion.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::host {

using namespace kv::client;

namespace {

// One group of the guide page: `items` become the text buttons on the left, `pictures` the tiles
// on the page named `page`. Both hold action captions, which are run as they stand, so a changed
// spelling breaks the link to the action.
struct NavigatorGroup {
    const char* caption;
    const char* page;
    QColor color;
    QStringList items;
    QStringList pictures;
};

const QList<NavigatorGroup>& Groups() {
    static const QList<NavigatorGroup> groups{
        {"采购管理", "tsPurchase", QColor(0x2e, 0x7d, 0x32),
         {"采购订单统计", "采购统计(按商品)", "采购统计(按供应商)", "采购退货统计(按商品)", "采购退货统计(按供应商)"},
         {"采购入库单", "付款单", "采购退货单"}},
        {"销售管理", "tsSale", QColor(0x1f, 0x5f, 0xa8),
         {"销售订单统计", "销售统计(按商品)", "销售统计(按客户)", "销售统计(按仓库)", "销售统计(按单据)", "销售退货统计(按商品)",
          "销售退货统计(按客户)", "销售优惠统计(按客户)", "销售优惠统计(按职员)"},
         {"销售出库单", "收款单", "销售退货单", "销售退换货单"}},
        {"库存管理", "tsStock", QColor(0xc6, 0x6a, 0x00),
         {"库存数量查询", "库存分布查询", "报损单统计", "报溢单统计", "调拨单统计"},
         {"调拨单", "拆装单", "成本调整单", "批次调整单", "报损单", "报溢单", "盘点单", "获赠单", "赠送单", "其他入库单", "其他出库单",
          "领料单", "退料单", "成品入库单", "商品库存上下限报警设置"}},
        {"财务管理", "tsFinance", QColor(0x8e, 0x24, 0xaa),
         {"应收应付查询", "往来对账(按单据)", "往来单位回款统计", "职员回款统计", "单据结算查询", "每日经营状况表", "职员创利统计",
          "损益表", "资产平衡表", "现金银行余额表", "费用统计表"},
         {"收款单", "付款单", "内部转款单", "其它收入单", "一般费用单", "借款单", "还款单", "会计凭证", "资金增加", "资金减少", "应收款增加",
          "应收款减少", "应付款增加", "应付款减少"}},
        {"系统管理", "tsSystem", QColor(0x45, 0x5a, 0x64), {}, {"系统授权", "修改密码", "系统配置", "物价管理", "促销设置"}},
    };
    return groups;
}

// Tool-bar commands that run an action: the button's caption and the action's.
const QList<QPair<QString, QString>>& ToolBarActions() {
    // The first caption is also the button's key in commands_, the second the action to run: the
    // button 采购入库 runs 采购入库单.
    static const QList<QPair<QString, QString>> list{
        {"商品信息", "商品信息"}, {"采购入库", "采购入库单"}, {"销售出库", "销售出库单"}, {"收款单", "收款单"},
        {"付款单", "付款单"},     {"应收应付", "应收应付查询"}, {"库存查询", "库存数量查询"}, {"单据查询", "单据查询"}};
    return list;
}

QString ClientCaption() { return QStringLiteral("Zembra 商务管理系统"); }

// Guards the addresses taken from the configuration and the news before they are used. Only http
// and https with a host pass; a bare host name has no scheme and parses as a path, so it is
// refused.
bool IsWebAddress(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme().compare("http", Qt::CaseInsensitive) == 0 || url.scheme().compare("https", Qt::CaseInsensitive) == 0);
}

} // namespace

TfmMain::TfmMain(TdmClient& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    setObjectName("fmMain");
    setWindowTitle(QStringLiteral("主窗口"));
    setMinimumSize(640, 480);
    setFont(QFont(QStringLiteral("宋体"), 9));

    // These four calls must come before the application-wide event filter below, because
    // eventFilter reads pcMain_ and status_ for the events it gets.
    BuildMenus();
    BuildToolBar();
    BuildGuidePage();
    BuildStatusBar();

    // Ctrl+M and Ctrl with the pad's minus open the shortcut search from any tab: the window sees
    // those keys before the screen that has the focus (IsSearchKey)
    qApp->installEventFilter(this);

    // The timer is only prepared here; CreateNewsList starts it, and from then on the news line
    // changes every ten seconds.
    tipTimer_.setInterval(10000);
    connect(&tipTimer_, &QTimer::timeout, this, [this] { ShowNextNews(); });

    // FormCreate
    systemMenu_->menuAction()->setVisible(false);
    RefreshCaption();
    askBeforeClosing_ = true;
}

TfmMain::~TfmMain() {
    // The framework must not keep pointers to a destroyed window. If another host has taken over
    // by now, its registration stays untouched.
    if (TkvFramework::Initialized() && Framework().GetAppHost() == this) Framework().SetMainWindow(nullptr, nullptr, nullptr, nullptr);
}

// ------------------------------------------------------------------------------------------------
// Building

void TfmMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setFont(QFont(QStringLiteral("微软雅黑"), 9));
    // The constructor hides this menu once everything is built; its exit command stays reachable
    // through commands_.
    systemMenu_ = bar->addMenu(QStringLiteral("系统管理(&S)"));
    QAction* exit = systemMenu_->addAction(QStringLiteral("退出(&X)"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    commands_["退出(&X)"] = exit;

    windowMenu_ = bar->addMenu(QStringLiteral("窗口(&W)"));
    QMenu* styles = windowMenu_->addMenu(QStringLiteral("界面风格"));
    styleGroup_ = new QActionGroup(this);
    // The numbers are the style kinds that ClientConfig().UIStyle stores and ApplyUIStyle draws,
    // so they must agree in all three places.
    const QList<QPair<QString, int>> kinds{{"Office XP风格", 2}, {"Office 2003风格", 3}, {"传统风格", 1}};
    for (const auto& [caption, kind] : kinds) {
        QAction* a = styles->addAction(caption);
        a->setCheckable(true);
        // The kind travels with the action, so that showEvent and ApplyUIStyle can tick the entry
        // that matches the current style.
        a->setData(kind);
        styleGroup_->addAction(a);
        commands_[caption] = a;
        connect(a, &QAction::triggered, this, [this, kind = kind] { ChooseStyle(kind); });
    }
    // Adds a command and files it in commands_ under its caption. A caption used twice keeps only
    // the later action, which is why the tab menu's entries are renamed below, and why 业务向导 ends
    // up naming the tool-bar button.
    auto add = [this](QMenu* menu, const QString& caption, auto slot) {
        QAction* a = menu->addAction(caption);
        connect(a, &QAction::triggered, this, slot);
        commands_[caption] = a;
        return a;
    };
    add(windowMenu_, QStringLiteral("业务向导"), [this] { ShowGuide(); });
    add(windowMenu_, QStringLiteral("上一窗口"), [this] {
        // Index 0 is the guide page, so stepping back stops there.
        if (pcMain_->currentIndex() > 0) pcMain_->setCurrentIndex(pcMain_->currentIndex() - 1);
    });
    add(windowMenu_, QStringLiteral("下一窗口"), [this] {
        if (pcMain_->currentIndex() < pcMain_->count() - 1) pcMain_->setCurrentIndex(pcMain_->currentIndex() + 1);
    });
    add(windowMenu_, QStringLiteral("关闭当前窗口"), [this] {
        // The guide page belongs to no action, so there is nothing to close on it.
        if (pcMain_->currentIndex() != 0) ActionController().CloseAction(ActionController().ActiveAction(), true);
    });
    add(windowMenu_, QStringLiteral("关闭全部窗口"), [] { ActionController().CloseAll(); });
    windowMenu_->addSeparator();
    windowList_ = windowMenu_->addMenu(QStringLiteral("窗口列表"));
    // The list stays disabled here; showEvent hands it to the action controller at the first show.
    windowList_->setEnabled(false);

    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    add(help, QStringLiteral("帮助文档"), [this] { ShowHelp(); });
    add(help, QStringLiteral("关于(&A)"), [this] { ShowAbout(); });

    tabMenu_ = new QMenu(this);
    add(tabMenu_, QStringLiteral("关闭当前窗口"), [this] { CloseCurrentForm(); });
    // The tab menu's command has just replaced the window menu's entry of the same caption. It
    // moves to the 窗体 key, and the window menu's action is put back by position: style menu 0,
    // guide 1, previous 2, next 3, close 4. A new entry above it in the window menu shifts that
    // number.
    commands_["关闭当前窗体"] = commands_.take("关闭当前窗口");
    // the window menu's own command keeps its name
    commands_["关闭当前窗口"] = windowMenu_->actions().at(4);
    add(tabMenu_, QStringLiteral("关闭其它所有窗口"), [this] { CloseOtherForms(); });
    // The 窗体 keys are the ones UpdateTabMenu looks up, so a rename here must be made there too.
    commands_["关闭其它所有窗体"] = commands_.take("关闭其它所有窗口");
    add(tabMenu_, QStringLiteral("关闭所有窗口"), [this] { CloseAllForms(); });
    commands_["关闭所有窗体"] = commands_.take("关闭所有窗口");
}

void TfmMain::BuildToolBar() {
    toolBar_ = addToolBar(QStringLiteral("工具栏"));
    toolBar_->setObjectName("tbMain");
    toolBar_->setMovable(false);
    toolBar_->setFont(QFont(QStringLiteral("微软雅黑"), 9));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* st = style();
    auto add = [this](const QString& caption, const QIcon& icon, bool visible = true) {
        QAction* a = toolBar_->addAction(icon, caption);
        a->setVisible(visible);
        commands_[caption] = a;
        return a;
    };
    connect(add(QStringLiteral("业务向导"), st->standardIcon(QStyle::SP_DirHomeIcon)), &QAction::triggered, this, [this] { ShowGuide(); });
    for (const auto& [caption, action] : ToolBarActions()) {
        // Of the buttons in this list only 单据查询 starts visible. They get no slot here:
        // RefreshCommands binds each to its action.
        const bool visible = caption == QStringLiteral("单据查询");
        QAction* a = add(caption, st->standardIcon(QStyle::SP_FileDialogDetailedView), visible);
        a->setToolTip(action);
    }
    connect(add(QStringLiteral("帮助"), st->standardIcon(QStyle::SP_DialogHelpButton)), &QAction::triggered, this, [this] { ShowHelp(); });
    connect(add(QStringLiteral("注销用户"), st->standardIcon(QStyle::SP_BrowserReload)), &QAction::triggered, this, [this] { Logout(); });
    // Starts hidden; RefreshCommands shows it when the configuration holds a usable home page.
    connect(add(QStringLiteral("访问主页"), st->standardIcon(QStyle::SP_DriveNetIcon), false), &QAction::triggered, this,
            [this] { OpenHomePage(); });
    connect(add(QStringLiteral("软件知识"), st->standardIcon(QStyle::SP_MessageBoxInformation)), &QAction::triggered, this,
            [] { ActionController().ExecuteAction(QStringLiteral("软件知识")); });
    connect(add(QStringLiteral("退出系统"), st->standardIcon(QStyle::SP_DialogCloseButton)), &QAction::triggered, this, &QWidget::close);
    // The expanding empty widget takes up the free width and so pushes the heading to the right
    // end of the bar.
    auto* spacer = new QWidget(toolBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);
    lbNavigatorHead_ = new QLabel(toolBar_);
    lbNavigatorHead_->setObjectName("lbNavigatorHead");
    lbNavigatorHead_->setStyleSheet("font-weight: bold; color: #1f4e8c; padding-right: 12px;");
    toolBar_->addWidget(lbNavigatorHead_);
}

void TfmMain::BuildGuidePage() {
    pcMain_ = new QTabWidget(this);
    pcMain_->setObjectName("pcMain");
    pcMain_->setFocusPolicy(Qt::NoFocus);
    // the tab bar's look is the bar's own: a style sheet on the tab widget would restyle every open
    // screen under it (a posted bill's read-only fields among them) whenever it is set
    pcMain_->tabBar()->setStyleSheet("QTabBar::tab { min-width: 120px; } QTabBar::tab:selected { font-weight: bold; }");
    setCentralWidget(pcMain_);
    auto* guide = new QWidget(pcMain_);
    guide->setObjectName("cxTabSheet1");
    auto* row = new QHBoxLayout(guide);
    row->setContentsMargins(0, 0, 0, 0);
    nbNavigator_ = new QToolBox(guide);
    nbNavigator_->setObjectName("nbNavigator");
    nbNavigator_->setFixedWidth(210);
    pgNavigator_ = new QStackedWidget(guide);
    pgNavigator_->setObjectName("pgNavigator");
    row->addWidget(nbNavigator_);
    row->addWidget(pgNavigator_, 1);

    // Each group adds one page to the tool box and one to the stack in the same pass, so both use
    // the same index; ShowNavigatorPage depends on that.
    for (const NavigatorGroup& g : Groups()) {
        auto* items = new QWidget(nbNavigator_);
        auto* itemsLayout = new QVBoxLayout(items);
        itemsLayout->setContentsMargins(4, 4, 4, 4);
        itemsLayout->setSpacing(2);
        for (const QString& caption : g.items) {
            auto* item = new QToolButton(items);
            item->setText(caption);
            item->setIcon(HostImage(3));
            item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            item->setAutoRaise(true);
            item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The caption is captured by value, so the slot owns its copy of the action's name.
            connect(item, &QToolButton::clicked, this, [caption] { ActionController().ExecuteAction(caption); });
            itemsLayout->addWidget(item);
            // RefreshCommands enables these buttons by their text, so the text must remain exactly
            // the action's caption.
            navigatorItems_ << item;
        }
        itemsLayout->addStretch();
        nbNavigator_->addItem(items, QString::fromUtf8(g.caption));

        auto* page = new QWidget(pgNavigator_);
        page->setObjectName(g.page);
        // Without this the page would not paint the window colour set in its palette.
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(0xf4, 0xf7, 0xfb));
        page->setPalette(pal);
        auto* pageLayout = new QVBoxLayout(page);
        auto* title = new QLabel(QString::fromUtf8(g.caption), page);
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(g.color.name()));
        pageLayout->addWidget(title);
        auto* panel = new QWidget(page);
        panel->setObjectName("pnlPictures");
        auto* grid = new QGridLayout(panel);
        grid->setHorizontalSpacing(28);
        grid->setVerticalSpacing(20);
        int n = 0;
        for (const QString& caption : g.pictures) {
            auto* picture = new QToolButton(panel);
            picture->setText(caption);
            picture->setIcon(QIcon(ShortcutPicture(caption, 64, g.color)));
            picture->setIconSize(QSize(64, 64));
            picture->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            picture->setAutoRaise(true);
            picture->setMinimumWidth(96);
            picture->setContextMenuPolicy(Qt::NoContextMenu);
            connect(picture, &QToolButton::clicked, this, [caption] { ActionController().ExecuteAction(caption); });
            // Four tiles to a row: the sixth (n = 5) lands in row 1, column 1, and the fourteenth
            // of the finance group in row 3, column 1.
            grid->addWidget(picture, n / 4, n % 4);
            pictures_ << picture;
            ++n;
        }
        pageLayout->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
        pageLayout->addStretch();
        pgNavigator_->addWidget(page);
    }
    // QToolBox wraps each item in a scroll area of its own, so these can be found only after the
    // items were added.
    for (auto* area : nbNavigator_->findChildren<QScrollArea*>()) area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Connected after the loop, so that filling the tool box does not call ShowNavigatorPage;
    // showEvent picks the first page.
    connect(nbNavigator_, &QToolBox::currentChanged, this, [this](int i) { ShowNavigatorPage(i); });
    pcMain_->addTab(guide, QStringLiteral("业务向导"));

    QTabBar* tabs = pcMain_->tabBar();
    tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    tabs->installEventFilter(this);
    // The menu states are refreshed just before the menu opens. Its commands work on the active
    // action, not on the tab under the pointer.
    connect(tabs, &QWidget::customContextMenuRequested, this, [this, tabs](const QPoint& at) {
        UpdateTabMenu();
        tabMenu_->popup(tabs->mapToGlobal(at));
    });
    connect(pcMain_, &QTabWidget::currentChanged, this, [this] {
        UpdateTabFonts();
        if (QLabel* q = StatusItem("QueryTime")) {
            // A tab can change while the framework is not up, and the controller may not be asked
            // then. The query time shows only while a query action is active.
            TkvActionHandler* active = TkvFramework::Initialized() ? ActionController().ActiveAction() : nullptr;
            q->setVisible(active && active->IsQueryAction());
        }
    });
}

void TfmMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("sbMain");
    // Makes one status field: the name is its key in status_ and, with "sb" in front, its object
    // name. The Refresh methods and HandleUserMessage find the labels by that key, so a name must
    // match in each place.
    auto item = [this, bar](const QString& name, int width) {
        auto* l = new QLabel(bar);
        l->setObjectName("sb" + name);
        l->setMinimumWidth(width);
        l->setFrameShape(QFrame::StyledPanel);
        bar->addWidget(l);
        status_[name] = l;
        return l;
    };
    item("Server", 200);
    item("AccountSet", 140);
    QLabel* net = item("NetState", 130);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release on it.
    net->installEventFilter(this);
    item("User", 150);
    item("Shop", 150);
    item("LoginTime", 200);
    dsbMessages_ = new QPushButton(bar);
    dsbMessages_->setObjectName("dsbMessages");
    dsbMessages_->setFlat(true);
    dsbMessages_->setStyleSheet("color: red; text-align: left;");
    dsbMessages_->setCursor(Qt::PointingHandCursor);
    // The stretch of 1 gives the news button the width the other fields leave free.
    bar->addWidget(dsbMessages_, 1);
    connect(dsbMessages_, &QPushButton::clicked, this, [this] { OpenNewsLink(); });
    auto* query = new QLabel(bar);
    query->setObjectName("sbQueryTime");
    // Hidden until the active tab belongs to a query action; the tab change handler in
    // BuildGuidePage switches it.
    query->setVisible(false);
    bar->addPermanentWidget(query);
    status_["QueryTime"] = query;
    net->setText(QStringLiteral("网络状态：已连接"));
    net->setStyleSheet(QString());
}

// ------------------------------------------------------------------------------------------------
// Refreshing

void TfmMain::RefreshCaption() {
    setWindowTitle(ClientCaption() + QStringLiteral("  ") + QString::fromStdString(kv::TkvSysUtils::GetApplicationVersion()));
}

// Rebuilds the menus and then the states of the buttons. Logout calls it whether or not the new
// login succeeded, and WM_REFRESHMENUS calls it on request.
void TfmMain::RefreshMenus() {
    MenuController().SetMenuBar(menuBar(), windowMenu_->menuAction());
    MenuController().BuildUI();
    RefreshCommands();
}

void TfmMain::RefreshCommands() {
    for (QToolButton* item : navigatorItems_) item->setEnabled(TkvMenuController::CanRun(item->text()));
    for (QToolButton* p : pictures_) p->setEnabled(TkvMenuController::CanRun(p->text()));
    // The tool-bar buttons are found by their own caption but bound to the action's, which may be
    // longer.
    for (const auto& [caption, action] : ToolBarActions()) TkvMenuController::Bind(commands_.value(caption), action);
    commands_.value("软件知识")->setEnabled(TkvMenuController::CanRun(QStringLiteral("软件知识")));
    const QString home = ClientConfig().HomePage;
    commands_.value("访问主页")->setVisible(IsWebAddress(home));
}

void TfmMain::RefreshStatusBar() {
    const TkvLoginInfo& info = LoginObject().GetLoginInfo();
    status_["AccountSet"]->setText(QStringLiteral("账套：") + info.AccountSet);
    // the configuration's name: it follows a change of the user's own record
    status_["User"]->setText(QStringLiteral("登录人员：") + ClientConfig().UserName);
    // the shop the session works in, chosen at login: every report, list, bill and till reads it
    status_["Shop"]->setText(QStringLiteral("门店：") + info.ShopName);
    status_["LoginTime"]->setText(QStringLiteral("登录时间：") + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
    // A session reached through a directory shows the directory's name in place of the server's
    // host; with no name set, the host is shown.
    if (info.ViaDirectory && !info.DirectoryName.isEmpty())
        status_["Server"]->setText(QStringLiteral("服务器：IP助手%1:%2(%3)").arg(info.DirectoryName).arg(info.Port).arg("TCP"));
    else
        status_["Server"]->setText(QStringLiteral("服务器：%1:%2(%3)").arg(info.ServerHost).arg(info.Port).arg("TCP"));
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The rest runs once per window. A second pass would reload the configuration and connect
    // OpenActionsChanged again, so each change would be handled twice.
    if (shownOnce_) return;
    shownOnce_ = true;
    // Loaded before anything below, because the style is read from it.
    ClientConfig().LoadXMLConfig(true);
    if (!ActionController().HasWindowList()) ActionController().SetWindowList(windowList_);
    ActionController().SetUIStyle(ClientConfig().UIStyle);
    const int style = ClientConfig().UIStyle;
    for (QAction* a : styleGroup_->actions()) a->setChecked(a->data().toInt() == style);
    ApplyUIStyle(style);
    // Also fills the heading in the tool bar, which is empty until now.
    ShowNavigatorPage(0);
    const QScreen* screen = this->screen();
    // On screens up to 800 pixels wide the navigator shrinks from 210 to 150 and the picture
    // panels get margins on the right and below.
    if (screen && screen->geometry().width() <= 800) {
        nbNavigator_->setFixedWidth(150);
        for (int i = 0; i < pgNavigator_->count(); ++i)
            if (auto* panel = pgNavigator_->widget(i)->findChild<QWidget*>("pnlPictures")) panel->setContentsMargins(0, 0, 70, 50);
    }
    connect(&ActionController(), &TkvActionController::OpenActionsChanged, this, [this] { UpdateTabMenu(); });
}

// ------------------------------------------------------------------------------------------------
// Docking

void TfmMain::DockForm(QWidget* form, const QString& caption) {
    // The tab widget becomes the form's parent. The tab is then made current, which also updates
    // the query time field through currentChanged.
    const int at = pcMain_->addTab(form, caption);
    pcMain_->setCurrentIndex(at);
    UpdateTabFonts();
}

void TfmMain::ActivateForm(QWidget* form) {
    const int at = pcMain_->indexOf(form);
    if (at >= 0) pcMain_->setCurrentIndex(at);
}

void TfmMain::RemoveForm(QWidget* form) {
    const int at = pcMain_->indexOf(form);
    // removeTab takes the page out without deleting it, so the form's lifetime remains the
    // caller's concern. A form that is not docked gives -1 and is ignored.
    if (at >= 0) pcMain_->removeTab(at);
}

// Null while the guide page is in front, since that is no docked form.
QWidget* TfmMain::ActiveForm() const { return pcMain_->currentIndex() > 0 ? pcMain_->currentWidget() : nullptr; }

QIcon TfmMain::Image(int index) const { return HostImage(index); }

void TfmMain::UpdateTabFonts() {
    QTabBar* tabs = pcMain_->tabBar();
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabTextColor(i, i == tabs->currentIndex() ? QColor(Qt::black) : QColor(0x55, 0x55, 0x55));
}

void TfmMain::UpdateTabMenu() {
    // With one action open only the plain close is enabled; closing the others or all of them
    // takes at least two.
    const int open = ActionController().GetActivedActionCount();
    commands_.value("关闭当前窗体")->setEnabled(open >= 1);
    commands_.value("关闭其它所有窗体")->setEnabled(open > 1);
    commands_.value("关闭所有窗体")->setEnabled(open > 1);
}

void TfmMain::CloseCurrentForm() {
    if (TkvActionHandler* active = ActionController().ActiveAction()) ActionController().CloseAction(active, true);
}

void TfmMain::CloseOtherForms() {
    // Taken before the loop, because SwitchToAction changes the active action and a later reading
    // would no longer name the one to keep.
    TkvActionHandler* active = ActionController().ActiveAction();
    for (TkvActionHandler* h : ActionController().OpenActions()) {
        if (h == active) continue;
        ActionController().SwitchToAction(h);
        ActionController().CloseAction(h, true);
    }
}

void TfmMain::CloseAllForms() {
    for (TkvActionHandler* h : ActionController().OpenActions()) {
        ActionController().SwitchToAction(h);
        // The result is not looked at, so an action that stays open does not stop the loop.
        // closeEvent, by contrast, uses the controller's CloseAll and heeds its answer.
        ActionController().CloseAction(h, true);
    }
}

void TfmMain::ShowGuide() { pcMain_->setCurrentIndex(0); }

void TfmMain::ShowNavigatorPage(int index) {
    // Also covers the -1 that a tool box without a current item reports.
    if (index < 0 || index >= pgNavigator_->count()) return;
    pgNavigator_->setCurrentIndex(index);
    // Setting the tool box emits currentChanged, which calls this method again with the same
    // index. The comparison ends that: for a step from 0 to 2, the inner call finds 2 already set
    // and only writes the heading.
    if (nbNavigator_->currentIndex() != index) nbNavigator_->setCurrentIndex(index);
    lbNavigatorHead_->setText(nbNavigator_->itemText(index));
}

// Tells whether an event is the shortcut search key. It accepts both the shortcut override and the
// key press, since eventFilter has to catch the two in turn.
bool TfmMain::IsSearchKey(QObject* receiver, QEvent* event) const {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    // A dialog is a window of its own, so keys pressed in one are left alone.
    if (!widget || widget->window() != this) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    // The keypad modifier is not among those ruled out, because the pad's minus carries it; the
    // minus of the main keys does not and so is not a search key.
    const bool ctrlOnly = mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::ShiftModifier) &&
                          !mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::MetaModifier);
    const bool search = ctrlOnly && (key->key() == Qt::Key_M || (key->key() == Qt::Key_Minus && mods.testFlag(Qt::KeypadModifier)));
    if (!search) return false;
    // a screen's own command on the key keeps it there (the class trees' "新建下级")
    const QKeySequence pressed(key->keyCombination());
    // Climbs from the focused widget to just below the main window, so a command of any enclosing
    // screen counts. A disabled action does not hold the key back.
    for (auto* w = widget; w && w != this; w = w->parentWidget())
        for (auto* a : w->actions())
            if (a->isEnabled() && a->shortcut() == pressed) return false;
    return true;
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    if (IsSearchKey(watched, event)) {
        // the override takes the key from the shortcut map: it comes back as a key press
        event->accept();
        // Only the key press opens the search; opening it on the override too would show the
        // dialog twice for one stroke.
        if (event->type() == QEvent::KeyPress) ShowShortcuts();
        return true;
    }
    if (watched == pcMain_->tabBar() && event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The first click of the pair has already made the tab under it current, so the current
        // form is the one to close. The guide page at index 0 stays.
        if (me->button() == Qt::LeftButton && pcMain_->currentIndex() > 0) {
            CloseCurrentForm();
            return true;
        }
    }
    if (watched == status_.value("NetState") && event->type() == QEvent::MouseButtonRelease) {
        ShowPublicAddress();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------------------
// Styles

void TfmMain::ChooseStyle(int kind) {
    // The choice is saved before it is applied, so the next start finds it in the configuration.
    ClientConfig().UIStyle = kind;
    ClientConfig().SaveXMLConfig();
    ApplyUIStyle(kind);
}

void TfmMain::ApplyUIStyle(int kind) {
    for (QAction* a : styleGroup_->actions()) a->setChecked(a->data().toInt() == kind);
    // Kind 1 and unknown values leave the sheet empty, which removes the colours of the style
    // chosen before.
    QString sheet;
    if (kind == 3)  // Office 2003: blue bars
        sheet = "QToolBar#tbMain { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e3efff, stop:1 #c4dbf7); border-bottom: 1px solid #8db2e3; }"
                "QMenuBar { background: #dbe9fb; }";
    else if (kind == 2)  // ultra-flat
        sheet = "QToolBar#tbMain { background: #f3f3f3; border-bottom: 1px solid #c8c8c8; } QMenuBar { background: #f3f3f3; }";
    setStyleSheet(sheet);
    ActionController().SetUIStyle(kind);
}

// ------------------------------------------------------------------------------------------------
// Commands

void TfmMain::ShowShortcuts() {
    TfmShortcuts dialog(dm_, this);
    dialog.exec();
}

void TfmMain::ShowAbout() {
    TfmAbout about(ClientCaption(), this);
    about.exec();
}

void TfmMain::ShowHelp() {
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath("help/index.html");
    if (QFile::exists(file)) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    else ShowTip(QStringLiteral("没有安装帮助文档。"));
}

void TfmMain::OpenHomePage() {
    const QString home = ClientConfig().HomePage;
    // Checked again here, as the configuration may have changed since RefreshCommands last set the
    // button.
    if (IsWebAddress(home)) QDesktopServices::openUrl(QUrl(home.trimmed()));
}

void TfmMain::ShowPublicAddress() {
    // Off by default: the lookup asks a service outside the shop's network.
    const QString service = ClientConfig().PublicAddressService;
    // An empty or unusable service address ends the click without a message.
    if (!IsWebAddress(service)) return;
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(service.trimmed())};
    // After five seconds without progress the request is aborted. That also emits finished, so the
    // loop below ends even when the service does not answer.
    request.setTransferTimeout(5000);
    TkvWaitCursor wait;
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Waits here for the reply while the window goes on handling events. The connection is made
    // first, so the end of the request cannot be missed.
    loop.exec();
    // At most 64 characters are shown, whatever the service sends back.
    const QString answer = QString::fromUtf8(reply->readAll()).trimmed().left(64);
    const bool ok = reply->error() == QNetworkReply::NoError && !answer.isEmpty();
    // Deletion waits for the event loop, so errorString can still be read below to build the tip.
    reply->deleteLater();
    if (ok) ShowInformation(QStringLiteral("公网IP：") + answer, QStringLiteral("公网IP"));
    else ShowTip(QStringLiteral("查询公网IP失败：%1").arg(reply->errorString()));
}

void TfmMain::Logout() {
    // The user may change only with no action open, so that no screen of the old session is left
    // under the new one.
    if (ActionController().GetActivedActionCount() >= 1) {
        ShowTip(QStringLiteral("注销用户前，请先关闭所有已经打开的功能！"));
        return;
    }
    TkvLoginObject& login = LoginObject();
    login.SetReLogin(true);
    // The context is saved before logging out, so that a failed or cancelled login can bring it
    // back. The relogin mark spans the whole exchange and is taken off on both outcomes.
    login.SaveContext();
    login.Logout();
    const bool ok = login.Login();
    if (!ok) login.RestoreContext();
    login.SetReLogin(false);
    RefreshMenus();
    RefreshStatusBar();
    RefreshCaption();
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // The question comes first; a refusal leaves all screens open. With askBeforeClosing_ off it
    // is skipped.
    if (askBeforeClosing_ && !Ask(QStringLiteral("确认退出本系统吗？"), QStringLiteral("确认"))) {
        event->ignore();
        return;
    }
    // When CloseAll returns false the window stays too. A framework that is not up has nothing to
    // close.
    if (TkvFramework::Initialized() && !ActionController().CloseAll()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ------------------------------------------------------------------------------------------------
// News

void TfmMain::CreateNewsList() {
    QMutexLocker lock(&newsLock_);
    newsList_ = std::make_unique<QStringList>();
    newsIndex_ = 0;
    // Starting the timer again restarts its ten seconds.
    tipTimer_.start();
}

void TfmMain::SetNewsList(const QStringList& lines) {
    QMutexLocker lock(&newsLock_);
    // Until CreateNewsList has made the list, lines are dropped. newsIndex_ is not reset;
    // ShowNextNews wraps it when the new list is shorter.
    if (newsList_) *newsList_ = lines;
}

void TfmMain::SetNewsText(const QString& text) {
    // Each non-empty line is one news item. SetNewsList releases the lock before ShowNextNews
    // takes it again.
    SetNewsList(text.split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts));
    ShowNextNews();
}

void TfmMain::ShowNextNews() {
    QMutexLocker lock(&newsLock_);
    if (!newsList_ || newsList_->isEmpty()) return;
    // Wraps after the last line: with three lines the index goes 0, 1, 2, then 3, which becomes 0
    // here.
    if (newsIndex_ >= newsList_->size()) newsIndex_ = 0;
    const QString line = newsList_->at(newsIndex_);
    // A line is a caption, optionally followed by "=" and a link. Only the first "=" splits, so
    // "A=b=c" shows A and keeps b=c as its link.
    const int eq = line.indexOf('=');
    const QString name = eq < 0 ? line : line.left(eq);
    dsbMessages_->setText(name);
    dsbMessages_->setToolTip(name);
    newsLink_ = eq < 0 ? QString() : line.mid(eq + 1);
    ++newsIndex_;
}

void TfmMain::OpenNewsLink() {
    QString link;
    {
        QMutexLocker lock(&newsLock_);
        if (!newsList_ || newsList_->isEmpty() || newsIndex_ < 0) return;
        // The link of the line now shown is copied under the lock, which is released before the
        // browser is started.
        link = newsLink_;
    }
    if (IsWebAddress(link)) QDesktopServices::openUrl(QUrl(link.trimmed()));
}

// ------------------------------------------------------------------------------------------------
// Messages

void TfmMain::HandleUserMessage(int message, qint64 p1, qint64 p2, const QString& text) {
    switch (message) {
    case WM_NETSTATE:
        // p1 is 1 for connected; any other value counts as disconnected.
        if (p1 == 1) {
            status_["NetState"]->setText(QStringLiteral("网络状态：已连接"));
            status_["NetState"]->setStyleSheet("color: green;");
        } else {
            status_["NetState"]->setText(QStringLiteral("网络状态：已断开"));
            status_["NetState"]->setStyleSheet("color: red;");
        }
        break;
    case WM_REFRESHCAPTION: RefreshCaption(); break;
    case WM_QUERYTIME:
        // p1 holds the whole part and p2 the two decimals: 3 and 7 read 3.07. The casts are needed
        // because %d expects an int.
        status_["QueryTime"]->setText(QString::asprintf("查询用时: %d.%.2d 秒", static_cast<int>(p1), static_cast<int>(p2)));
        break;
    case WM_QUERYSTART: status_["QueryTime"]->setText(QStringLiteral("正在查询......")); break;
    case WM_REFRESHMENUS: RefreshMenus(); break;
    case WM_REFRESHSTATUS: RefreshStatusBar(); break;
    case WM_SERVERMESSAGE: ShowInformation(text, QStringLiteral("来自服务器的消息")); break;
    case WM_NEWS:
        SetNewsText(text);
        ShowNextNews();
        break;
    default: break;
    }
}

// An unknown name gives null here, as an unknown caption does in Command, so callers have to
// check.
QLabel* TfmMain::StatusItem(const QString& name) const { return status_.value(name); }
QAction* TfmMain::Command(const QString& caption) const { return commands_.value(caption); }

} // namespace kv::host
