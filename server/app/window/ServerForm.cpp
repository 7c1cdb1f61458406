/*
 * Runs the server's desktop window: a grid of account sets with the actions on them, the connected
 * users, SQL and log pages and a tray icon. Server events arrive through a subscription, are
 * queued to the window's thread and end in Handle, which appends text or rebuilds a grid. An
 * action checks its preconditions on the window's thread, asks the user through the prompts
 * object, and hands slow work to RunLongTask, which runs one worker thread at a time and brings
 * the result back to the window's thread. busy_ ties this together: while it is set, account-set
 * actions are disabled and exit is refused. Widgets are touched on the window's thread alone, so
 * code given to the worker captures plain values and reports through the progress callback.
 */
#include "ServerForm.hpp"

#include "kv/app/Startup.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerDBUtils.hpp"
#include "kv/server/ServerMessageBroker.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/AppVersion.hpp"
#include "kv/shared/Guid.hpp"
#include "kv/shared/Text.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <unistd.h>

namespace kv::app {

namespace fs = std::filesystem;
namespace txt = server_form_text;
using kv::server::ServerObject;
using kv::server::SessionObjectList;
using Icon = TServerFormPrompts::Icon;

namespace {

// Both directions use UTF-8, the encoding of the server side's std::string texts, so Chinese
// account-set names survive the round trip between the grids and the profile list.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Qt has no icon called Error, so that one becomes Critical. Icon::None, which SendMessage uses,
// falls to the default and shows a box without an icon.
QMessageBox::Icon BoxIcon(Icon icon) {
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// Columns of the account-set grid and of the online-user grid.
enum ProfileColumn { pcName, pcFile, pcServer, pcVersion, pcState, pcCount };
// The order is also that of the header labels in BuildPages and of the cells array in
// RefreshConnectionInfo, and scCount sizes both the grid and that array. A new column has to go
// into all three at the same position; the same holds for ProfileColumn and RefreshProfiles.
enum SessionColumn { scUser, scAddress, scProfile, scLoginTime, scSessionId, scCount };

// Takes the state text worked out in RefreshProfiles, not the version: normal is black, needing an
// upgrade is blue, and whatever else the text says comes out red.
QColor StateColor(const std::string& state) {
    if (state == kv::server::kStateNormal) return Qt::black;
    if (state == kv::server::kStateNeedsUpgrade) return Qt::blue;
    return Qt::red;  // missing or unreadable file
}

// Whether the account set's database file is there (a database server's files are its to check).
bool DatabaseFileThere(const QString& name) {
    // An unknown name gives false. With a DatabaseServer configured the answer is true without a
    // look at the disk; otherwise the profile's full path is tested, and the error_code overload
    // makes an unreadable path count as absent instead of throwing.
    const auto& list = ServerObject().GetProfileList();
    const auto profile = list.Find(S(name));
    if (!profile) return false;
    std::error_code ec;
    return !ServerObject().Config().DatabaseServer.empty() || fs::exists(list.FullPath(*profile), ec);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Prompts: the Qt dialogs

std::optional<QString> TServerFormPrompts::AskNewProfileName(QWidget* parent) {
    bool ok = false;
    const QString name = QInputDialog::getText(parent, QString::fromUtf8("新建账套"), QString::fromUtf8("账套名称："),
                                               QLineEdit::Normal, {}, &ok);
    // The trimmed text serves the test alone: a name of blanks counts as a cancel, but a real name
    // goes back as typed, and New trims it before creating the set.
    if (!ok || name.trimmed().isEmpty()) return std::nullopt;
    return name;
}

// Returns both fields exactly as typed, or nothing on cancel. No checks are made here: EditProfile
// trims and validates the result, while Attach leaves that to AddProfile.
std::optional<TServerFormPrompts::ProfileFields> TServerFormPrompts::AskProfile(QWidget* parent, const QString& caption,
                                                                                const ProfileFields& current) {
    QDialog dialog(parent);
    dialog.setWindowTitle(caption);
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(current.name, &dialog);
    auto* file = new QLineEdit(current.databaseFile, &dialog);
    auto* browse = new QPushButton(QString::fromUtf8("..."), &dialog);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file);
    fileRow->addWidget(browse);
    form->addRow(QString::fromUtf8("账套名称："), name);
    form->addRow(QString::fromUtf8("数据库文件："), fileRow);
    // Capturing the local pointers by reference works because exec() below keeps this function's
    // frame alive for as long as the button can be clicked. Cancelling the file dialog gives an
    // empty string, which leaves the typed path untouched.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString picked = QFileDialog::getOpenFileName(&dialog, QString::fromUtf8("选择数据库文件"), file->text(),
                                                            QString::fromUtf8("账套数据库(*.QDB *.qdb);;所有文件(*)"));
        if (!picked.isEmpty()) file->setText(picked);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return ProfileFields{name->text(), file->text()};
}

std::optional<QString> TServerFormPrompts::AskBackupFile(QWidget* parent, const QString& backupFolder) {
    bool ok = false;
    const QString name = QInputDialog::getText(
        parent, QString::fromUtf8("备份账套"),
        QString::fromUtf8("备份文件名（保存在 %1 中；留空使用默认名称）：").arg(backupFolder), QLineEdit::Normal, {}, &ok);
    // Cancel and an empty name mean different things: cancel gives nullopt and stops the backup,
    // while an empty field gives an empty string, which goes on to BackupProfile as the request
    // for the default name.
    if (!ok) return std::nullopt;
    return name.trimmed();
}

std::optional<QString> TServerFormPrompts::AskRestoreFile(QWidget* parent, const QString& backupFolder) {
    // Creates the folder when it does not exist yet, so the file dialog can open in it even before
    // a first backup.
    QDir().mkpath(backupFolder);
    const QString picked = QFileDialog::getOpenFileName(parent, QString::fromUtf8("恢复账套"), backupFolder,
                                                        QString::fromUtf8("账套备份文件(*.QBK);;所有文件(*.*)"));
    if (picked.isEmpty()) return std::nullopt;
    // Backups are restored from the backup folder only.
    if (QFileInfo(picked).absoluteDir() != QDir(backupFolder)) {
        Tell(parent, QString::fromUtf8(txt::kPrompt), QString::fromUtf8("请从备份文件夹 %1 中选择备份文件。").arg(backupFolder));
        return std::nullopt;
    }
    // The bare file name goes back, since the test above has fixed the folder. With backup folder
    // /b, picking /b/x.QBK returns "x.QBK", whereas /b/old/x.QBK has the directory /b/old and is
    // refused.
    return QFileInfo(picked).fileName();
}

bool TServerFormPrompts::Ask(QWidget* parent, const QString& caption, const QString& text, Icon icon, bool okCancel) {
    QMessageBox box(BoxIcon(icon), caption, text,
                    okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : (QMessageBox::Yes | QMessageBox::No), parent);
    const int answer = box.exec();
    // Which button pair was shown does not matter to the caller: Ok and Yes mean agreed, and any
    // other result, such as closing the box, means refused.
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

void TServerFormPrompts::Tell(QWidget* parent, const QString& caption, const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool TServerFormPrompts::ShowSettings(QWidget* parent, const fs::path& configFile) {
    // auto without a reference makes a copy, so the fields below are written into the copy and the
    // file, never into the configuration the running server uses. That is why the dialog says the
    // changes take effect after a restart.
    auto config = ServerObject().Config();
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8("设置"));
    auto* form = new QFormLayout(&dialog);
    auto* port = new QSpinBox(&dialog);
    // The range must be set before the value, because a fresh spin box stops at 99 and setValue
    // clamps to the current range: 8000 set first would become 99.
    port->setRange(1, 65535);
    port->setValue(config.Port);
    auto* backup = new QLineEdit(Q(config.BackupFolder.string()), &dialog);
    // The text field holds the folder as configured, possibly empty, and the placeholder shows the
    // folder then in effect. Keeping the two apart means that pressing OK on an empty field saves
    // it empty instead of freezing the default into the file.
    backup->setPlaceholderText(Q(config.EffectiveBackupFolder().string()));
    auto* domain = new QLineEdit(Q(config.DomainAddress), &dialog);
    auto* sms = new QLineEdit(Q(config.SmsServer), &dialog);
    form->addRow(QString::fromUtf8("服务端口："), port);
    form->addRow(QString::fromUtf8("备份文件夹："), backup);
    form->addRow(QString::fromUtf8("地址目录："), domain);
    form->addRow(QString::fromUtf8("短信服务器："), sms);
    form->addRow(new QLabel(QString::fromUtf8("修改在服务器重新启动后生效。"), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    config.Port = port->value();
    config.BackupFolder = S(backup->text().trimmed());
    config.DomainAddress = S(domain->text().trimmed());
    config.SmsServer = S(sms->text().trimmed());
    // A failure to write leaves by exception, which Setup catches and shows; true is returned just
    // when the save came through.
    config.Save(configFile);
    return true;
}

// Runs the window modally and returns when it is closed. The window stays the caller's:
// SendMessage keeps it on its stack, so it must not be deleted or kept here.
void TServerFormPrompts::ShowMessages(QDialog& window) { window.exec(); }

// ------------------------------------------------------------------------------------------------
// The message window

TfMessagesForm::TfMessagesForm(kv::server::IServerMessageBroker& broker, QWidget* parent) : QDialog(parent), broker_(broker) {
    // The broker is borrowed, not owned, and has to outlive the form. SendMessage sees to that: it
    // is either the registered broker or the one kept in ownBroker_.
    setObjectName("fMessagesForm");
    setWindowTitle(QString::fromUtf8("服务器消息"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    layout->addWidget(memo_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QString::fromUtf8("关闭"), this);
    auto* send = new QPushButton(QString::fromUtf8("发送"), this);
    close->setObjectName("btnClose");
    send->setObjectName("btnSend");
    row->addWidget(close);
    row->addWidget(send);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(send, &QPushButton::clicked, this, [this] { Send(); });
    resize(420, 260);
}

// An empty text is ignored, and the window stays open after sending so that several messages can
// follow one another. The memo is cleared after the broadcast, so if that throws, the typed text
// is still there.
void TfMessagesForm::Send() {
    const QString text = memo_->toPlainText();
    if (text.isEmpty()) return;
    broker_.BroadcastMessageText(kv::SysGUID, S(text));
    memo_->clear();
}

// ------------------------------------------------------------------------------------------------
// The main window

TServerForm::TServerForm(TServerDataModule& module, TServerEvents& events, std::unique_ptr<TServerFormPrompts> prompts)
    : module_(module), events_(events), prompts_(std::move(prompts)), terminate_([] { ::_exit(0); }) {
    setObjectName("ServerForm");
    // Posted messages come to this window, on its own thread.
    QPointer<TServerForm> self(this);
    // Events may be posted from other threads, so the callback does nothing but queue a call to
    // the thread of qApp. The target is qApp and not the window because a queued call can outlast
    // the window; self is tested on delivery, and an event that comes too late is dropped.
    subscription_ = events_.Subscribe([self](const ServerEvent& e) {
        QMetaObject::invokeMethod(
            qApp, [self, e] { if (self) self->Handle(e); }, Qt::QueuedConnection);
    });

    const QString title = Q(AppVersion().GetProductName()) + "--" + Q(AppVersion().GetProductVersion()) + QString::fromUtf8("服务器");
    setWindowTitle(title + "(" + Q(TkvSysUtils::GetApplicationVersion()) + ")");
    QApplication::setApplicationDisplayName(title);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // The order matters: BuildPages and BuildTray look up the actions by name and use the pointers
    // at once, so the actions must exist first. UpdateActions in turn reads both grids, so it may
    // not run before BuildPages is through.
    BuildActions();
    BuildPages();
    BuildTray();
    if (tray_) tray_->setToolTip(title);

    module_.SetSqlMonitor(false);
    // Tabs are addressed by the order of the addTab calls in BuildPages: 0 account sets, 1
    // connections, 2 SQL, 3 log. The last two start hidden, but Handle still appends to them.
    // Inserting a page before them means changing these numbers.
    pages_->setTabVisible(2, false);
    pages_->setTabVisible(3, false);
    RefreshConnectionInfo();
    RefreshProfiles({}, false);  // the states as the list knows them; "刷新" reads the versions again
    pages_->setCurrentIndex(0);

    // Listening has to start before the port is shown, as Port() is read for the status bar right
    // after. The event subscription is already in place, so what the module posts from here on
    // reaches Handle once the event loop runs.
    module_.Activate();
    statusBar()->showMessage(QString::asprintf(kServerStartedOnPort, static_cast<int>(module_.Port())));
    module_.NotifyClientCount();
    module_.NotifyPoolCount();
    module_.RegisterDomain();
    resize(760, 480);
    UpdateActions();
}

TServerForm::~TServerForm() {
    // Unsubscribing comes first so that no new event is queued for a window being torn down. The
    // join is needed because destroying a joinable std::thread ends the process; it waits for a
    // running task to finish. A completion still queued afterwards finds self null and does
    // nothing.
    events_.Unsubscribe(subscription_);
    if (worker_.joinable()) worker_.join();
}

void TServerForm::BuildActions() {
    // One row per action. The name becomes the object name under which Action finds it, so menus,
    // toolbar, tray and UpdateActions depend on its exact spelling. An empty shortcut or a null
    // slot means there is none.
    struct Def {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        void (TServerForm::*slot)();
    };
    const Def defs[] = {
        {"actNew", "新建账套(&N)", QKeySequence("Ctrl+N"), &TServerForm::New},
        {"actEdit", "编辑账套", QKeySequence(Qt::Key_F3), &TServerForm::Edit},
        {"actDelete", "删除账套(&D)", QKeySequence("Ctrl+D"), &TServerForm::Delete},
        {"actAttach", "附加账套(&A)", QKeySequence("Ctrl+A"), &TServerForm::Attach},
        {"actUpgrade", "升级账套", {}, &TServerForm::Upgrade},
        {"actBackup", "备份账套", QKeySequence(Qt::Key_F5), &TServerForm::Backup},
        {"actRestore", "恢复账套", QKeySequence(Qt::Key_F6), &TServerForm::Restore},
        {"actSetup", "设置(&S)", QKeySequence("Ctrl+S"), &TServerForm::Setup},
        {"actExit", "退出(&X)", {}, &TServerForm::Exit},
        {"actRefresh", "刷新", {}, &TServerForm::Refresh},
        {"actSendMessage", "发送消息", {}, &TServerForm::SendMessage},
        {"actDeleteSession", "注销选中用户", {}, &TServerForm::DeleteSession},
        {"actAbout", "关于(&A)", {}, nullptr},
    };
    for (const auto& d : defs) {
        auto* action = new QAction(QString::fromUtf8(d.caption), this);
        action->setObjectName(d.name);
        if (!d.shortcut.isEmpty()) action->setShortcut(d.shortcut);
        // The slot is copied into the lambda because defs is a local array that is gone by the
        // time the action is triggered.
        if (d.slot) connect(action, &QAction::triggered, this, [this, slot = d.slot] { (this->*slot)(); });
        else action->setEnabled(false);  // no handler: stays disabled
    }
    // The toolbar shows text only and takes it from iconText, so these three get a caption without
    // the mnemonic letter that their menu text carries.
    Action("actNew")->setIconText(QString::fromUtf8("新建账套"));
    Action("actDelete")->setIconText(QString::fromUtf8("删除账套"));
    Action("actAttach")->setIconText(QString::fromUtf8("附加账套"));

    auto* file = menuBar()->addMenu(QString::fromUtf8("账套管理(&F)"));
    for (const char* name : {"actNew", "actEdit", "actDelete", "actAttach"}) file->addAction(Action(name));
    file->addSeparator();
    for (const char* name : {"actBackup", "actRestore", "actUpgrade"}) file->addAction(Action(name));
    file->addSeparator();
    file->addAction(Action("actSetup"));
    file->addAction(Action("actExit"));
    auto* help = menuBar()->addMenu(QString::fromUtf8("帮助(&H)"));
    help->addAction(Action("actAbout"));
    auto* test = help->addAction(QString::fromUtf8("测试"));
    test->setObjectName("actTest");
    // Throws and catches on the spot to show how an error looks: the exception ends in the same
    // Fail box as a real one and never leaves the lambda.
    connect(test, &QAction::triggered, this, [this] {
        try {
            throw std::runtime_error("测试服务器错误处理！");
        } catch (const std::exception& e) {
            Fail(QString::fromUtf8(e.what()));
        }
    });

    auto* bar = addToolBar(QString::fromUtf8("工具栏"));
    bar->setObjectName("toolBar");
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    // The entry "|" stands for a separator and is recognised by its first character, so an action
    // name must not begin with it. The grid's context menu below uses the same convention.
    for (const char* name : {"actNew", "actEdit", "actDelete", "|", "actAttach", "actUpgrade", "|", "actBackup",
                             "actRestore", "|", "actRefresh", "actSendMessage"}) {
        if (name[0] == '|') bar->addSeparator();
        else bar->addAction(Action(name));
    }
}

void TServerForm::BuildPages() {
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pcMain");
    setCentralWidget(pages_);

    // Account sets
    auto* profilesPage = new QWidget(pages_);
    auto* profilesLayout = new QVBoxLayout(profilesPage);
    profiles_ = new QTableWidget(0, pcCount, profilesPage);
    profiles_->setObjectName("gdProfiles");
    profiles_->setHorizontalHeaderLabels({QString::fromUtf8("账套名称"), QString::fromUtf8("数据库文件"),
                                          QString::fromUtf8("服务器"), QString::fromUtf8("账套版本"), QString::fromUtf8("账套状态")});
    // The server column is filled by RefreshProfiles but not shown; it stays in the enum so that
    // the column indexes and the cells array keep matching.
    profiles_->setColumnHidden(pcServer, true);
    profiles_->setSelectionBehavior(QAbstractItemView::SelectRows);
    profiles_->setSelectionMode(QAbstractItemView::SingleSelection);
    profiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    profiles_->horizontalHeader()->setSectionResizeMode(pcFile, QHeaderView::Stretch);
    // With this policy Qt builds the context menu from the actions added to the widget. They are
    // the same QAction objects as in the menu bar and toolbar, so UpdateActions enables or
    // disables them everywhere at once.
    profiles_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const char* name : {"actNew", "actEdit", "actDelete", "actAttach", "|", "actBackup", "actRestore", "actUpgrade"}) {
        if (name[0] == '|') {
            auto* separator = new QAction(profiles_);
            separator->setSeparator(true);
            profiles_->addAction(separator);
        } else {
            profiles_->addAction(Action(name));
        }
    }
    connect(profiles_, &QTableWidget::cellDoubleClicked, this, [this] { Edit(); });
    connect(profiles_->verticalHeader(), &QHeaderView::sectionDoubleClicked, this, [this] { Edit(); });
    // The handler reads sessions_ as well, which is created further down. The grid is still empty
    // here, so no selection can change before then; filling it inside BuildPages would reach a
    // null pointer.
    connect(profiles_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    profileCount_ = new QLabel(QString::fromUtf8("共有0个账套"), profilesPage);
    profileCount_->setObjectName("lblProfileCount");
    profilesLayout->addWidget(profiles_);
    profilesLayout->addWidget(profileCount_);
    pages_->addTab(profilesPage, QString::fromUtf8("账套列表"));

    // Connection information
    auto* infoPage = new QWidget(pages_);
    auto* infoLayout = new QVBoxLayout(infoPage);
    auto* labels = new QFormLayout;
    for (const auto& [name, caption] : {std::pair{"lblDBConnections", "数据库连接数："}, std::pair{"lblEngineVersion", "数据库引擎版本："},
                                        std::pair{"lblClientVersion", "数据库客户端版本："}, std::pair{"lblUsers", "当前连接用户数："},
                                        std::pair{"lblChannelConnections", "内部连接数："}}) {
        // The text "0" stands until a first value arrives. The engine, client and user labels are
        // set by RefreshConnectionInfo, the database and channel connection counts by Handle from
        // the event's text, each found by its object name.
        auto* value = new QLabel(QString::fromUtf8("0"), infoPage);
        value->setObjectName(name);
        labels->addRow(QString::fromUtf8(caption), value);
    }
    infoLayout->addLayout(labels);
    sessions_ = new QTableWidget(0, scCount, infoPage);
    sessions_->setObjectName("gdSessions");
    sessions_->setHorizontalHeaderLabels({QString::fromUtf8("用户名"), QString::fromUtf8("登录IP"), QString::fromUtf8("登录账套"),
                                          QString::fromUtf8("登录时间"), QString::fromUtf8("会话")});
    // The session id is kept in a hidden column because DeleteSession needs it to name the
    // session: user, address and account set may be the same in several rows.
    sessions_->setColumnHidden(scSessionId, true);
    sessions_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sessions_->setSelectionMode(QAbstractItemView::SingleSelection);
    sessions_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessions_->horizontalHeader()->setSectionResizeMode(scLoginTime, QHeaderView::Stretch);
    connect(sessions_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    infoLayout->addWidget(sessions_);
    auto* logoff = new QPushButton(QString::fromUtf8("注销选中用户"), infoPage);
    logoff->setObjectName("btnDeleteSession");
    // The button has no logic of its own. A click triggers the action, and enabledChanged copies
    // the action's state back, so UpdateActions needs to handle the action alone.
    connect(logoff, &QPushButton::clicked, Action("actDeleteSession"), &QAction::trigger);
    connect(Action("actDeleteSession"), &QAction::enabledChanged, logoff, &QPushButton::setEnabled);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(logoff);
    infoLayout->addLayout(buttonRow);
    pages_->addTab(infoPage, QString::fromUtf8("连接信息"));

    // SQL monitor and log
    sql_ = new QPlainTextEdit(pages_);
    sql_->setObjectName("mmSQL");
    sql_->setReadOnly(true);
    pages_->addTab(sql_, QString::fromUtf8("SQL"));
    log_ = new QPlainTextEdit(pages_);
    log_->setObjectName("mmLog");
    log_->setReadOnly(true);
    // Old text is dropped from the top beyond this many lines. Handle writes an event as two texts
    // and a blank line, so with one-line texts about 20000 / 3 = 6666 entries are kept.
    log_->setMaximumBlockCount(20000);
    pages_->addTab(log_, QString::fromUtf8("日志"));
}

void TServerForm::BuildTray() {
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    auto* menu = new QMenu(this);
    auto* show = menu->addAction(QString::fromUtf8("显示主窗体"));
    connect(show, &QAction::triggered, this, [this] { ShowFromTray(); });
    menu->addAction(Action("actSetup"));
    menu->addAction(Action("actExit"));
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
    });
    // Without a system tray the icon is never shown. closeEvent and changeEvent test its
    // visibility before they hide the window, since a hidden window without an icon could not be
    // brought back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

// Searches the window's children by object name and gives null for an unknown one. The callers use
// the result unchecked, so a name passed here must match one given in BuildActions; the same goes
// for Label and the names in BuildPages.
QAction* TServerForm::Action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }
QLabel* TServerForm::Label(const char* name) const { return findChild<QLabel*>(QString::fromLatin1(name)); }

// Must be called after each change of busy_ or of a selection. Actions on one account set need
// both a selected row and no running task; the others listed need only the latter. Exit is left
// enabled on purpose of closeEvent, which refuses it while a task runs, and logging off a user
// depends on the session grid alone.
void TServerForm::UpdateActions() {
    const bool selected = !SelectedProfileName().isEmpty();
    for (const char* name : {"actNew", "actAttach", "actSetup", "actRefresh"}) Action(name)->setEnabled(!busy_);
    for (const char* name : {"actEdit", "actDelete", "actUpgrade", "actBackup", "actRestore"})
        Action(name)->setEnabled(selected && !busy_);
    Action("actDeleteSession")->setEnabled(sessions_->rowCount() > 0 && sessions_->currentRow() >= 0);
}

void TServerForm::Handle(const ServerEvent& e) {
    switch (e.message) {
    case kv::server::WM_SERVER_LOG:
        log_->appendPlainText(Q(e.first) + "\n" + Q(e.second) + "\n");
        break;
    case kv::server::WM_SQL_MONITOR:
        sql_->appendPlainText(Q(e.first) + "\n" + Q(e.second) + "\n");
        break;
    case kv::server::WM_SESSIONS_CHANGED: RefreshConnectionInfo(); break;
    // Passing false redraws from what the list already holds. Reading the databases again here
    // would block the window each time the list reports a change.
    case kv::server::WM_PROFILES_CHANGED: RefreshProfiles({}, false); break;
    case kv::server::WM_DB_CONNECTIONS: Label("lblDBConnections")->setText(Q(e.first)); break;
    case kv::server::WM_CHANNEL_CONNECTIONS: Label("lblChannelConnections")->setText(Q(e.first)); break;
    default: break;
    }
}

void TServerForm::Tell(const QString& text, Icon icon) { prompts_->Tell(this, QString::fromUtf8(txt::kPrompt), text, icon); }
void TServerForm::Fail(const QString& text) { prompts_->Tell(this, QString::fromUtf8(txt::kError), text, Icon::Error); }

// Looks for a session by the account set's name and tells how things stand at this moment; a user
// may still log in while a dialog is open.
bool TServerForm::InUse(const QString& name) const { return SessionObjectList().FindSession(S(name)); }

QString TServerForm::SelectedProfileName() const {
    const int row = profiles_->currentRow();
    // An inserted row has no items until setItem is called, so the item is tested as well as the
    // row. The empty string means no selection, which the actions treat as nothing to do.
    if (row < 0 || !profiles_->item(row, pcName)) return {};
    return profiles_->item(row, pcName)->text();
}

void TServerForm::RunLongTask(const QString& text, std::function<void(const Progress&)> work,
                              std::function<void(const QString&)> done) {
    // A second task is dropped without a word: neither work nor done is called. busy_ is read and
    // written on the window's thread alone, which is why a plain flag is enough.
    if (busy_) return;
    busy_ = true;
    UpdateActions();
    // Minimum and maximum 0 turn the bar into a moving indicator, as the length of the work is
    // unknown. There is no cancel button because the work cannot be interrupted, and the window
    // modality keeps the user from the main window meanwhile.
    progress_ = new QProgressDialog(text, {}, 0, 0, this);
    progress_->setWindowTitle(QString::fromUtf8(txt::kPrompt));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    progress_->setCancelButton(nullptr);
    progress_->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // Assigning to a thread that is still joinable would end the process. The completion below
    // normally has joined the previous worker already, so this costs nothing.
    if (worker_.joinable()) worker_.join();
    QPointer<TServerForm> self(this);
    // Meant to be called from the worker: it only queues the new label text to the window's
    // thread. The update is skipped if the window has gone by then.
    Progress report = [self](const QString& t) {
        QMetaObject::invokeMethod(
            qApp, [self, t] { if (self && self->progress_) self->progress_->setLabelText(t); }, Qt::QueuedConnection);
    };
    // Runs work off the window's thread and catches whatever it throws, as an exception leaving a
    // thread function ends the process. The outcome travels as a string in which empty means
    // success, so an exception with an empty message is given the unknown-error text; otherwise it
    // would pass for a success.
    worker_ = std::thread([self, work = std::move(work), done = std::move(done), report]() mutable {
        QString error;
        try {
            work(report);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            if (error.isEmpty()) error = QString::fromUtf8("未知错误");
        } catch (...) {
            error = QString::fromUtf8("未知错误");
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, error, done = std::move(done)] {
                // done holds a bare pointer to the window, so it may run only when the window
                // still exists.
                if (!self) return;
                // The worker has nothing left to do after queuing this call, so the join returns
                // almost at once.
                if (self->worker_.joinable()) self->worker_.join();
                if (self->progress_) self->progress_->deleteLater();
                QApplication::restoreOverrideCursor();
                // Cleared before done is called, so done sees the actions enabled, shows its
                // messages under the normal cursor, and could itself start another task.
                self->busy_ = false;
                self->UpdateActions();
                done(error);
            },
            Qt::QueuedConnection);
    });
}

// --- refreshing ----------------------------------------------------------------------------------

void TServerForm::RefreshProfiles(const QString& name, bool reload) {
    // Fills the grid from the profile list. With reload the list is first refreshed for `name`, on
    // the window's thread; without it the list's current contents are shown. In both cases `name`
    // is also the row to select, and an empty one keeps the previous selection.
    auto& list = ServerObject().GetProfileList();
    if (reload) {
        // Reading versions needs the database service, so it must be up first. If it does not come
        // up, the grid stays as it was.
        if (!kv::server::TkvServerDBUtils::StartFBService(ServerObject().Config(), 600)) {
            Fail(QString::fromUtf8("启动数据库服务器超时！"));
            return;
        }
        list.Refresh(S(name));
    }
    if (!list.HasMaster()) {
        prompts_->Tell(this, QString::fromUtf8(txt::kError), QString::fromUtf8("Profile.xml文件失效，服务器将关闭！"), Icon::Error);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    // Has to be read before setRowCount(0), which removes the rows and the selection with them.
    const QString previous = SelectedProfileName();
    const auto items = list.Items();
    profiles_->setUpdatesEnabled(false);
    profiles_->setRowCount(0);
    int row = 0;
    for (const auto& p : items) {
        // The master profile is the server's own and is left out, recognised by its name or by its
        // file name without folder and extension (Data/Demo.QDB gives "Demo"), whatever the letter
        // case. The count shown below therefore leaves it out too.
        if (kv::SameText(fs::path(p.DatabaseFile).stem().string(), kv::server::kMasterProfileName) ||
            kv::SameText(p.Name, kv::server::kMasterProfileName))
            continue;
        // A state recorded in the list wins. Otherwise it is derived from the version: equal to
        // the program's is normal, the missing-file text, which can stand in the version field, is
        // passed on, and any other value counts as needing an upgrade. With program 3.0.10, a set
        // at 3.0.9 turns blue.
        std::string state = p.State;
        if (state.empty())
            state = kv::SameText(p.Version, list.ProgramVersion()) ? kv::server::kStateNormal
                    : p.Version == kv::server::kStateFileMissing  ? kv::server::kStateFileMissing
                                                                   : kv::server::kStateNeedsUpgrade;
        profiles_->insertRow(row);
        const QString cells[pcCount] = {Q(p.Name), Q(p.DatabaseFile), QString::fromUtf8("本机"), Q(p.Version), Q(state)};
        for (int c = 0; c < pcCount; ++c) profiles_->setItem(row, c, new QTableWidgetItem(cells[c]));
        profiles_->item(row, pcState)->setForeground(StateColor(state));
        ++row;
    }
    profiles_->setUpdatesEnabled(true);
    profileCount_->setText(QString::fromUtf8("共有%1个账套").arg(row));
    // Names are compared without regard to case. When the wanted set is not there, as after
    // Delete, no row matches and the first one is selected below, so a filled grid has a
    // selection.
    const QString wanted = name.isEmpty() ? previous : name;
    for (int r = 0; r < row; ++r)
        if (profiles_->item(r, pcName)->text().compare(wanted, Qt::CaseInsensitive) == 0) profiles_->setCurrentCell(r, pcName);
    if (profiles_->currentRow() < 0 && row > 0) profiles_->setCurrentCell(0, pcName);
    UpdateActions();
}

void TServerForm::RefreshConnectionInfo() {
    // The version is optional, and none or an empty one is shown as not installed. The user count
    // below is the number of sessions, so somebody logged in twice counts twice.
    const auto engine = kv::server::TkvServerDBUtils::FirebirdVersion(ServerObject().Config());
    Label("lblEngineVersion")->setText(engine && !engine->empty() ? Q(*engine) : QString::fromUtf8("<未安装>"));
    Label("lblClientVersion")->setText(Q(kv::server::TkvServerDBUtils::FBClientVersion()));
    const auto sessions = SessionObjectList().Items();
    Label("lblUsers")->setText(QString::number(sessions.size()));
    sessions_->setRowCount(0);
    int row = 0;
    for (const auto& s : sessions) {
        sessions_->insertRow(row);
        // Login times go through whole seconds since the epoch; QDateTime then shows them in the
        // server's local time.
        const auto login = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(s->LoginTime().time_since_epoch()).count());
        const QString cells[scCount] = {Q(s->UserName()), Q(s->ClientAddress()), Q(s->ConnectionName()),
                                        login.toString("yyyy-MM-dd hh:mm:ss"), Q(s->SessionId().toString())};
        for (int c = 0; c < scCount; ++c) sessions_->setItem(row, c, new QTableWidgetItem(cells[c]));
        ++row;
    }
    // The rows were rebuilt, so the earlier selection is lost and the first session becomes
    // current after each refresh. Logging off acts on the current row, so it follows this choice.
    if (row > 0) sessions_->setCurrentCell(0, scUser);
    UpdateActions();
}

void TServerForm::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
    // The window may have been hidden for a while, so the list is refreshed before it is drawn.
    // Unlike Refresh, this happens directly on the window's thread and without starting the
    // database service.
    ServerObject().GetProfileList().Refresh();
    RefreshProfiles({}, false);
}

// --- account-set actions ----------------------------------------------------------------------------

void TServerForm::New() {
    const auto name = prompts_->AskNewProfileName(this);
    if (!name) return;
    auto& manager = ServerObject().GetProfileManager();
    std::string file;
    try {
        // The manager turns the account-set name into a file name and refuses by exception. Asking
        // for it before the task starts lets both a refused name and an existing file be reported
        // without the progress box.
        file = manager.NewDatabaseFileFor(S(*name));
    } catch (const std::exception& e) {
        Tell(QString::fromUtf8(e.what()));
        return;
    }
    std::error_code ec;
    if (fs::exists(ServerObject().Config().DataFolder / file, ec)) {
        Tell(QString::fromUtf8(txt::kFileExists));
        return;
    }
    // Captured by value in both lambdas: the first runs on the worker after New has returned. The
    // grid is reloaded after a failure too, so it shows what the list really holds.
    const QString trimmed = name->trimmed();
    RunLongTask(QString::fromUtf8("正在创建账套数据文件，请稍等..."),
                [trimmed](const Progress&) { ServerObject().GetProfileManager().CreateProfile(S(trimmed)); },
                [this, trimmed](const QString& error) {
                    if (!error.isEmpty()) Fail(error);
                    RefreshProfiles(trimmed, true);
                });
}

void TServerForm::Edit() {
    const QString name = SelectedProfileName();
    if (name.isEmpty()) return;
    // The set may have been renamed in the dialog, so the reload uses editedName_, set by
    // EditProfile on success, and the renamed row stays selected.
    if (EditProfile(name)) RefreshProfiles(editedName_, true);
}

bool TServerForm::EditProfile(const QString& name) {
    if (InUse(name)) {
        Tell(QString::fromUtf8(txt::kInUseEdit));
        return false;
    }
    auto& list = ServerObject().GetProfileList();
    const auto profile = list.Find(S(name));
    if (!profile) {
        Fail(QString::fromUtf8("找不到账套定义：%1").arg(name));
        return false;
    }
    const auto fields = prompts_->AskProfile(this, QString::fromUtf8("编辑账套"), {Q(profile->Name), Q(profile->DatabaseFile)});
    if (!fields) return false;
    const std::string newName = kv::Trim(S(fields->name));
    const std::string newFile = kv::Trim(S(fields->databaseFile));
    if (newName.empty() || newFile.empty()) {
        Tell(QString::fromUtf8("账套名称和数据库文件都不能为空！"));
        return false;
    }
    // A change of letter case alone, such as "demo" to "Demo", is the same name and skips the
    // duplicate test; a really new name must not be taken.
    if (!kv::SameText(newName, profile->Name) && list.Exists(newName)) {
        Tell(QString::fromUtf8("账套<%1>已经存在！").arg(Q(newName)));
        return false;
    }
    // Works on a copy of the whole profile, so fields the dialog does not show keep their values.
    // Update is keyed by the old name, which is why profile itself must stay unchanged until the
    // connections are removed below.
    auto changed = *profile;
    changed.Name = newName;
    changed.DatabaseFile = newFile;
    try {
        list.Update(profile->Name, changed);
        list.Save();
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
        return false;
    }
    // Connections of the old name or file are not lent again; the next use opens the new file.
    if (!kv::SameText(newName, profile->Name) || !kv::SameText(newFile, profile->DatabaseFile))
        module_.RemoveConnections(profile->Name);
    editedName_ = Q(newName);
    return true;
}

void TServerForm::Delete() {
    const QString name = SelectedProfileName();
    if (name.isEmpty()) return;
    if (InUse(name)) {
        Tell(QString::fromUtf8(txt::kInUseDelete));
        return;
    }
    if (!prompts_->Ask(this, QString::fromUtf8(txt::kConfirm), QString::fromUtf8("您确认删除账套<%1>吗？").arg(name), Icon::Question))
        return;
    auto& list = ServerObject().GetProfileList();
    try {
        list.Delete(S(name));
        list.Save();
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    module_.RemoveConnections(S(name));
    // The deleted name matches no row any more, so the selection moves to the first account set.
    // After a failure the reload shows the set again if the list still has it.
    RefreshProfiles(name, true);
}

void TServerForm::Attach() {
    const auto fields = prompts_->AskProfile(this, QString::fromUtf8("附加账套"), {});
    if (!fields) return;
    // The fields are passed on unchecked; AddProfile refuses by exception. The reload follows
    // either way and selects the new set when it was added.
    try {
        ServerObject().GetProfileManager().AddProfile(S(fields->name), S(fields->databaseFile));
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    RefreshProfiles(fields->name.trimmed(), true);
}

void TServerForm::Backup() {
    const QString name = SelectedProfileName();
    if (name.isEmpty()) return;
    const auto& config = ServerObject().Config();
    // Unlike Restore and Upgrade there is no test for users here: a backup may run while they
    // work, but the database file must be there.
    if (!DatabaseFileThere(name)) {
        Tell(QString::fromUtf8(txt::kNoFileBackup));
        return;
    }
    const auto file = prompts_->AskBackupFile(this, Q(config.EffectiveBackupFolder().string()));
    if (!file) return;
    RunLongTask(QString::fromUtf8("正在备份账套数据，请稍等..."),
                [name, file = *file](const Progress&) { ServerObject().GetProfileManager().BackupProfile(S(name), S(file)); },
                [this, name](const QString& error) {
                    if (!error.isEmpty()) Fail(QString::fromUtf8("备份账套发生错误！%1").arg(error));
                    else Tell(QString::fromUtf8("账套<%1>备份成功完成！").arg(name));
                });
}

void TServerForm::Restore() {
    const QString name = SelectedProfileName();
    if (name.isEmpty()) return;
    const auto profile = ServerObject().GetProfileList().Find(S(name));
    if (!profile) {
        Fail(QString::fromUtf8("找不到账套定义：%1").arg(name));
        return;
    }
    if (!DatabaseFileThere(name)) {
        Tell(QString::fromUtf8(txt::kNoFileRestore));
        return;
    }
    if (InUse(name)) {
        Tell(QString::fromUtf8(txt::kInUseRestore));
        return;
    }
    const auto file = prompts_->AskRestoreFile(this, Q(ServerObject().Config().EffectiveBackupFolder().string()));
    if (!file) return;
    // The profile manager drops the account set's pooled connections and refuses while users work in it.
    RunLongTask(QString::fromUtf8("正在还原账套数据，请稍等..."),
                [name, file = *file](const Progress&) { ServerObject().GetProfileManager().RestoreProfile(S(name), S(file)); },
                [this, name](const QString& error) {
                    // The grid is brought up to date before the message, since the box is modal
                    // and would otherwise leave old versions and states behind it until it is
                    // closed.
                    RefreshProfiles(name, true);
                    if (!error.isEmpty()) Fail(QString::fromUtf8("还原账套数据发生错误！%1").arg(error));
                    else Tell(QString::fromUtf8("账套<%1>还原成功完成！").arg(name));
                });
}

void TServerForm::Upgrade() {
    const QString name = SelectedProfileName();
    if (name.isEmpty()) return;
    auto& manager = ServerObject().GetProfileManager();
    const auto profile = manager.ProfileList().Find(S(name));
    if (!profile) {
        Fail(QString::fromUtf8("找不到账套定义：%1").arg(name));
        return;
    }
    const std::string program = manager.ProgramVersion();
    if (kv::SameText(profile->Version, program)) {
        Tell(QString::fromUtf8(txt::kUpToDate));
        return;
    }
    // Must come before the comparison of versions: for a missing file the version field holds a
    // state text and not a number.
    if (profile->Version == kv::server::kStateFileMissing) {
        Tell(QString::fromUtf8("数据库文件不存在：%1").arg(Q(profile->DatabaseFile)));
        return;
    }
    // Versions are compared part by part as numbers ("3.0.10" is newer than "3.0.9").
    if (kv::CompareVersions(program, profile->Version) < 0) {
        // Reached when the set is ahead of the program: program 3.0.9 against a set at 3.0.10
        // compares below zero. Going on would mean a downgrade, so it ends here.
        Tell(QString::fromUtf8(txt::kNewerThanProgram));
        return;
    }
    if (InUse(name)) {
        Tell(QString::fromUtf8(txt::kInUseUpgrade));
        return;
    }
    if (!prompts_->Ask(this, QString::fromUtf8(txt::kConfirm),
                       QString::fromUtf8("强烈建议在升级账套前先做好账套的备份工作，一旦升级失败可以恢复数据！继续升级吗？"), Icon::Information))
        return;
    RunLongTask(
        QString::fromUtf8("正在备份账套，请稍等..."),
        [name](const Progress& progress) {
            auto& m = ServerObject().GetProfileManager();
            // Backup and upgrade share one task so that the order is fixed: if the backup throws,
            // the upgrade is never started and the error reaches the user through done.
            m.BackupProfile(S(name));
            progress(QString::fromUtf8("正在升级账套，请稍等..."));
            m.UpgradeProfile(S(name), false);
        },
        [this, name](const QString& error) {
            // Success brings no message of its own; the new version and state in the reloaded grid
            // show it.
            RefreshProfiles(name, true);
            if (!error.isEmpty()) Fail(QString::fromUtf8("升级账套失败！错误消息：%1").arg(error));
        });
}

// --- the other actions ---------------------------------------------------------------------------

void TServerForm::Refresh() {
    // each account set's version is read from its database: off the window's thread, under the box
    RunLongTask(QString::fromUtf8("正在刷新账套信息，请稍等..."),
                [](const Progress&) {
                    // Fail may not be called from the worker, so a service that does not start is
                    // reported by exception and shown by the completion below.
                    if (!kv::server::TkvServerDBUtils::StartFBService(ServerObject().Config(), 600))
                        throw std::runtime_error("启动数据库服务器超时！");
                    ServerObject().GetProfileList().Refresh();
                },
                [this](const QString& error) {
                    if (!error.isEmpty()) Fail(error);
                    // The worker has already refreshed the list, so false is enough here and
                    // spares a second reading on the window's thread.
                    RefreshProfiles({}, false);
                    module_.NotifyClientCount();
                });
}

void TServerForm::Setup() {
    try {
        // The answer is not needed, as the running server keeps its settings whether they were
        // saved or not.
        prompts_->ShowSettings(this, ServerObject().Config().DataFolder / kConfigFileName);
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
}

void TServerForm::Exit() {
    // close() calls closeEvent before it returns, so the flag covers exactly this one attempt. It
    // is reset for the case that the exit is refused; otherwise the next click on the close button
    // would end the server instead of hiding it.
    exitRequested_ = true;
    close();
    exitRequested_ = false;
}

void TServerForm::DeleteSession() {
    const int row = sessions_->currentRow();
    if (row < 0 || !sessions_->item(row, scSessionId)) return;
    const QString id = sessions_->item(row, scSessionId)->text();
    if (id.isEmpty()) return;
    // The text from the grid is parsed back into an id; an empty or unreadable one is ignored
    // instead of reaching the session manager.
    const auto guid = kv::Guid::parse(S(id));
    if (!guid) return;
    // A login is held in two places: the remoting session that carries the calls, and the entry in
    // the session list that the grid and InUse read. Both have to go, or the user would still
    // count as working in the account set.
    module_.SessionManager().destroy(zembra::remoting::Guid(guid->bytes), zembra::remoting::SessionEnd::Destroyed);
    SessionObjectList().Delete(*guid);
    RefreshConnectionInfo();
}

void TServerForm::SendMessage() {
    if (SessionObjectList().Count() == 0) {
        Tell(QString::fromUtf8(txt::kNoUsers), Icon::None);
        return;
    }
    kv::server::IServerMessageBroker* broker = nullptr;
    try {
        broker = &kv::server::ServerMessageBroker();
    } catch (const std::logic_error&) {
        // No broker registered by the data module: the window uses one of its own over the same events.
        if (!ownBroker_)
            ownBroker_ = std::make_shared<kv::server::TkvServerMessageBroker>(module_.EventRepository(), SessionObjectList());
        broker = ownBroker_.get();
    }
    TfMessagesForm window(*broker, this);
    prompts_->ShowMessages(window);
}

// --- closing and minimising ----------------------------------------------------------------------

void TServerForm::closeEvent(QCloseEvent* event) {
    if (!exitRequested_) {
        // The close button only minimises the server.
        event->ignore();
        // Hides when the tray icon can bring the window back and minimises otherwise, so it stays
        // reachable.
        if (tray_ && tray_->isVisible()) hide();
        else showMinimized();
        return;
    }
    // A running task cannot be stopped, and the destructor would wait for it with the window
    // frozen, so the exit is refused until it is done.
    if (busy_) {
        Tell(QString::fromUtf8("账套操作正在进行，请稍后再退出。"));
        event->ignore();
        return;
    }
    const auto users = SessionObjectList().Count();
    if (users > 0) {
        const QString question =
            QString::fromUtf8("服务器检测到有%1位用户正在使用，关闭将会造成这些用户无法继续使用本系统，是否强行关闭?").arg(users);
        if (!prompts_->Ask(this, QString::fromUtf8(txt::kPrompt), question, Icon::Question, true)) {
            event->ignore();
            return;
        }
        // The icon goes first because terminate_ by default calls _exit(0), which runs no
        // destructors that would remove it.
        if (tray_) tray_->hide();
        terminate_();
        // Reached only when terminate_ was set to something that returns; the window then stays
        // open.
        event->ignore();
        return;
    }
    if (tray_) tray_->hide();
    event->accept();
    // The window may be closed from the tray while hidden, which does not count as the last
    // window closing: end the application explicitly (exit, not quit, which would ask the
    // windows to close once more).
    QCoreApplication::exit(0);
}

void TServerForm::changeEvent(QEvent* event) {
    // The base class handles the change first. A minimised window is then hidden so that only the
    // tray icon remains, and the hide is queued so that it happens after the current state change
    // has been dealt with.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && tray_->isVisible())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

} // namespace kv::app
