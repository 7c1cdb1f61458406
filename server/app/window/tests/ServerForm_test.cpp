// The main window driven offscreen against a real server: account sets, their backup and restore,
// online users, the window messages, closing. Screenshots of the four pages go to the build folder.
#include "AdminServer.hpp"
#include "ServerForm.hpp"

#include "kv/server/ProfileManager.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/AppVersion.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>
#include "zembra/testing/TestPaths.hpp"

namespace {

using namespace kvadmintest;
using kv::app::TServerForm;
using kv::app::TServerFormPrompts;
namespace txt = kv::app::server_form_text;
namespace fs = std::filesystem;

// One application object for the program, ended after the last test and before the program's
// static objects go.
class QtEnvironment final : public ::testing::Environment {
public:
    static QApplication& App() {
        static int argc = 1;
        static char name[] = "kvServerWindow_tests";
        static char* argv[] = {name, nullptr};
        if (!app_) app_ = new QApplication(argc, argv);
        return *app_;
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    static inline QApplication* app_ = nullptr;
};
[[maybe_unused]] auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() { return QtEnvironment::App(); }

// Answers the window's questions by script and records what it told.
class ScriptedPrompts final : public TServerFormPrompts {
public:
    std::optional<QString> newName, backupFile, restoreFile;
    bool answer = true;
    QStringList questions, told;
    std::function<void(QDialog&)> messages;

    std::optional<QString> AskNewProfileName(QWidget*) override { return newName; }
    std::optional<ProfileFields> edited;
    std::optional<ProfileFields> AskProfile(QWidget*, const QString&, const ProfileFields&) override { return edited; }
    std::optional<QString> AskBackupFile(QWidget*, const QString&) override { return backupFile; }
    std::optional<QString> AskRestoreFile(QWidget*, const QString&) override { return restoreFile; }
    bool Ask(QWidget*, const QString&, const QString& text, Icon, bool) override {
        questions << text;
        return answer;
    }
    void Tell(QWidget*, const QString&, const QString& text, Icon) override { told << text; }
    void ShowMessages(QDialog& window) override {
        if (messages) messages(window);
    }
    QString LastTold() const { return told.isEmpty() ? QString() : told.last(); }
};

bool WaitFor(const std::function<bool()>& done, int ms = 180000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int RowOf(QTableWidget* grid, const QString& name) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == name) return r;
    return -1;
}

void Select(TServerForm& form, const QString& name) {
    const int row = RowOf(form.ProfilesGrid(), name);
    ASSERT_GE(row, 0) << name.toStdString();
    form.ProfilesGrid()->setCurrentCell(row, 0);
}

QString Q(const char* text) { return QString::fromUtf8(text); }

class ServerFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        kv::AppVersion().InitializeVersion(0);
        prompts = new ScriptedPrompts;
        form = std::make_unique<TServerForm>(server.Module(), server.Events(), std::unique_ptr<TServerFormPrompts>(prompts));
        form->SetTerminate([this] { ++terminated; });
        form->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::processEvents();
    }
    void Shoot(const QString& file) {
        const QString dir = QString::fromUtf8(zembra::testing::TestPath("Screenshots"));
        QDir().mkpath(dir);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(dir + "/" + file)) << file.toStdString();
    }

    AdminServer server;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<TServerForm> form;
    int terminated = 0;
};

TEST_F(ServerFormTest, AccountSetsAreCreatedBackedUpRestoredAndGuardedAgainstOnlineUsers) {
    // The demo account set, up to date; the master account set is not listed. The versions are
    // read off the window's thread under the box that says so.
    form->Action("actRefresh")->trigger();
    EXPECT_TRUE(form->Busy());
    const auto boxes = form->findChildren<QProgressDialog*>();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](QProgressDialog* d) {
        return d->isVisible() && d->isModal() && d->labelText() == Q("正在刷新账套信息，请稍等...");
    }));
    ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }));
    auto* grid = form->ProfilesGrid();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), Q(kDemo));
    EXPECT_EQ(grid->item(0, 4)->text(), Q("正常"));
    EXPECT_EQ(grid->item(0, 4)->foreground().color(), QColor(Qt::black));
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_EQ(form->ProfileCount()->text(), Q("共有1个账套"));
    EXPECT_EQ(form->Pages()->tabText(form->Pages()->currentIndex()), Q("账套列表"));
    EXPECT_FALSE(form->Pages()->isTabVisible(2));
    EXPECT_FALSE(form->Pages()->isTabVisible(3));
    EXPECT_FALSE(form->Action("actAbout")->isEnabled());

    // New: the file is named after the pinyin initials; the long work runs off the window's thread.
    prompts->newName = Q("分店一");
    form->Action("actNew")->trigger();
    EXPECT_TRUE(form->Busy());
    EXPECT_FALSE(form->Action("actNew")->isEnabled()) << "one account-set job at a time";
    ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }));
    EXPECT_TRUE(prompts->told.isEmpty()) << prompts->LastTold().toStdString();
    const int created = RowOf(grid, Q("分店一"));
    ASSERT_GE(created, 0);
    EXPECT_EQ(grid->item(created, 1)->text(), Q("Data/FDY.qdb"));
    EXPECT_EQ(grid->item(created, 4)->text(), Q("正常"));
    EXPECT_EQ(form->ProfileCount()->text(), Q("共有2个账套"));
    // The same name again: its file is there already.
    form->Action("actNew")->trigger();
    EXPECT_EQ(prompts->LastTold(), Q(txt::kFileExists));
    EXPECT_FALSE(form->Busy());

    // Back up, change, restore: the data of the backup is back.
    AdminServer::Execute("分店一", "insert into STOREHOUSE (ID_, NAME_, CODE_) values (900001, '旧仓库', 'OLD')");
    Select(*form, Q("分店一"));
    prompts->backupFile = Q("fdy-1");
    form->Action("actBackup")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }));
    EXPECT_EQ(prompts->LastTold(), Q("账套<分店一>备份成功完成！"));
    EXPECT_TRUE(fs::exists(server.Config().EffectiveBackupFolder() / "fdy-1.QBK"));
    AdminServer::Execute("分店一", "update STOREHOUSE set NAME_ = '新仓库' where ID_ = 900001");
    prompts->restoreFile = Q("fdy-1.QBK");
    form->Action("actRestore")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }));
    EXPECT_EQ(prompts->LastTold(), Q("账套<分店一>还原成功完成！"));
    EXPECT_EQ(AdminServer::Scalar("分店一", "select NAME_ from STOREHOUSE where ID_ = 900001"), "旧仓库");
    // Upgrading an up-to-date account set is refused before anything is asked.
    form->Action("actUpgrade")->trigger();
    EXPECT_EQ(prompts->LastTold(), Q(txt::kUpToDate));
    EXPECT_TRUE(prompts->questions.isEmpty());

    // A user online in the demo account set: delete and restore are refused with their messages.
    auto client = server.Connect();
    client->Login("10101", "123456");
    ASSERT_TRUE(WaitFor([&] { return form->Label("lblUsers")->text() == "1"; }, 10000));
    ASSERT_EQ(form->SessionsGrid()->rowCount(), 1);
    EXPECT_EQ(form->SessionsGrid()->item(0, 2)->text(), Q(kDemo));
    EXPECT_EQ(form->SessionsGrid()->item(0, 1)->text(), Q("127.0.0.1"));
    EXPECT_TRUE(form->Action("actDeleteSession")->isEnabled());
    Select(*form, Q(kDemo));
    form->Action("actDelete")->trigger();
    EXPECT_EQ(prompts->LastTold(), Q(txt::kInUseDelete));
    EXPECT_TRUE(prompts->questions.isEmpty());
    form->Action("actRestore")->trigger();
    EXPECT_EQ(prompts->LastTold(), Q(txt::kInUseRestore));
    EXPECT_GE(RowOf(grid, Q(kDemo)), 0);
    EXPECT_TRUE(kv::server::ServerObject().GetProfileList().Exists(kDemo));

    // An account set nobody uses is deleted after the question; its file stays.
    Select(*form, Q("分店一"));
    form->Action("actDelete")->trigger();
    EXPECT_EQ(prompts->questions.last(), Q("您确认删除账套<分店一>吗？"));
    EXPECT_EQ(RowOf(grid, Q("分店一")), -1);
    EXPECT_FALSE(kv::server::ServerObject().GetProfileList().Exists("分店一"));
    EXPECT_TRUE(fs::exists(server.Folder() / "Data/FDY.qdb"));

    // Screenshots of the four pages (the SQL and log pages are hidden in use; shown here for the shot).
    kv::server::ServerObject().LogIt("日志行");
    ASSERT_TRUE(WaitFor([&] { return form->LogMemo()->toPlainText().contains(Q("日志行")); }, 10000));
    const char* files[] = {"page-1-profiles.png", "page-2-connections.png", "page-3-sql.png", "page-4-log.png"};
    for (int i = 0; i < 4; ++i) {
        form->Pages()->setTabVisible(i, true);
        form->Pages()->setCurrentIndex(i);
        Shoot(Q(files[i]));
    }

    // Logging the user off from the window ends the session.
    form->Pages()->setCurrentIndex(1);
    form->Action("actDeleteSession")->trigger();
    EXPECT_EQ(form->SessionsGrid()->rowCount(), 0);
    EXPECT_EQ(kv::server::SessionObjectList().Count(), 0u);
    EXPECT_THROW((void)client->admin.GetMenuData("", ""), rm::RemoteException);
}

TEST_F(ServerFormTest, WindowMessagesMessageWindowAndClosing) {
    // Messages from server threads arrive on the window's thread.
    server.Events().Post(kv::server::WM_SERVER_LOG, "2024-01-01 10:00:00", "第二行");
    server.Events().Post(kv::server::WM_SQL_MONITOR, "2024-01-01 10:00:01", "select 1 from rdb$database");
    server.Events().Post(kv::server::WM_DB_CONNECTIONS, "7");
    server.Events().Post(kv::server::WM_CHANNEL_CONNECTIONS, "3");
    ASSERT_TRUE(WaitFor([&] { return form->Label("lblChannelConnections")->text() == "3"; }, 10000));
    EXPECT_EQ(form->LogMemo()->toPlainText(), Q("2024-01-01 10:00:00\n第二行\n"));
    EXPECT_EQ(form->SqlMemo()->toPlainText(), Q("2024-01-01 10:00:01\nselect 1 from rdb$database\n"));
    EXPECT_EQ(form->Label("lblDBConnections")->text(), "7");
    EXPECT_TRUE(form->statusBar()->currentMessage().startsWith(Q("服务器已启动，使用端口：")));

    // Nobody online: no message window.
    bool shown = false;
    prompts->messages = [&](QDialog&) { shown = true; };
    form->Action("actSendMessage")->trigger();
    EXPECT_FALSE(shown);
    EXPECT_EQ(prompts->LastTold(), Q(txt::kNoUsers));

    // With users online the window sends the memo's text and empties it.
    auto first = server.Connect();
    first->Login("10101", "123456");
    auto second = server.Connect();
    second->Login("0", "admin");
    QString sentText;
    prompts->messages = [&](QDialog& window) {
        shown = true;
        auto& messages = static_cast<kv::app::TfMessagesForm&>(window);
        EXPECT_EQ(window.windowTitle(), Q("服务器消息"));
        messages.Memo()->setPlainText(Q("服务器十分钟后维护"));
        messages.Send();
        sentText = messages.Memo()->toPlainText();
    };
    auto pending = [&] {
        std::vector<std::size_t> counts;
        for (const auto& s : kv::server::SessionObjectList().Items())
            counts.push_back(server.Module().EventRepository().pending(rm::Guid(s->SessionId().bytes)));
        return counts;
    };
    const auto before = pending();
    form->Action("actSendMessage")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(sentText.isEmpty());
    // Each client has the broadcast waiting for its next poll.
    const auto after = pending();
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] + 1);

    // The close button minimises; "退出" with two users online asks, and OK ends the process.
    form->close();
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(prompts->questions.isEmpty());
    prompts->answer = false;
    form->Action("actExit")->trigger();
    EXPECT_EQ(prompts->questions.last(), Q("服务器检测到有2位用户正在使用，关闭将会造成这些用户无法继续使用本系统，是否强行关闭?"));
    EXPECT_EQ(terminated, 0);
    prompts->answer = true;
    form->Action("actExit")->trigger();
    EXPECT_EQ(terminated, 1);

    // Nobody online: "退出" closes the window without a question.
    first->login.Logout();
    second->login.Logout();
    ASSERT_TRUE(WaitFor([] { return kv::server::SessionObjectList().Count() == 0; }, 10000));
    const auto asked = prompts->questions.size();
    form->Action("actExit")->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(prompts->questions.size(), asked);
    EXPECT_EQ(terminated, 1);
}

TEST_F(ServerFormTest, UpgradeBacksUpFirstComparesVersionsAsNumbersAndEditRenames) {
    const auto& steps = zembra::db::builtInSteps();
    const int last = steps.back().number;
    // An account set one step behind, and one whose version is newer by number but smaller as text.
    zembra::db::createDatabase((server.Folder() / "Data/OLD.qdb").string(), std::span(steps.data(), steps.size() - 1));
    int newer = 1;
    while (newer <= last) newer *= 10;
    const std::string program = kv::server::ServerObject().GetProfileManager().ProgramVersion();
    const std::string newerVersion = kv::server::TkvProfileManager::VersionText(newer);
    ASSERT_LT(newerVersion, program) << "the newer version must sort below the program's as text";
    zembra::db::createDatabase((server.Folder() / "Data/NEW.qdb").string());
    {
        auto att = fb::Attachment::attach((server.Folder() / "Data/NEW.qdb").string());
        att.executeImmediate("insert into DB_STEP (STEP_NO, STEP_NAME) values (" + std::to_string(newer) + ", 'future')");
    }
    auto& manager = kv::server::ServerObject().GetProfileManager();
    manager.AddProfile("旧账套", "Data/OLD.qdb");
    manager.AddProfile("新账套", "Data/NEW.qdb");
    form->Action("actRefresh")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }));
    auto* grid = form->ProfilesGrid();
    const int oldRow = RowOf(grid, Q("旧账套"));
    ASSERT_GE(oldRow, 0);
    EXPECT_EQ(grid->item(oldRow, 4)->text(), Q("需要升级"));
    EXPECT_EQ(grid->item(oldRow, 4)->foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(grid->item(RowOf(grid, Q("新账套")), 3)->text(), QString::fromStdString(newerVersion));

    Select(*form, Q("新账套"));
    form->Action("actUpgrade")->trigger();
    EXPECT_EQ(prompts->LastTold(), Q(txt::kNewerThanProgram));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_FALSE(form->Busy());

    // The operator says no: nothing happens.
    Select(*form, Q("旧账套"));
    prompts->answer = false;
    form->Action("actUpgrade")->trigger();
    ASSERT_EQ(prompts->questions.size(), 1);
    EXPECT_FALSE(form->Busy());
    EXPECT_EQ(manager.GetDatabaseVersion(server.Folder() / "Data/OLD.qdb"), kv::server::TkvProfileManager::VersionText(steps[steps.size() - 2].number));
    prompts->answer = true;
    form->Action("actUpgrade")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }));
    EXPECT_TRUE(prompts->told.size() == 1) << prompts->LastTold().toStdString();
    EXPECT_EQ(grid->item(RowOf(grid, Q("旧账套")), 4)->text(), Q("正常"));
    bool backedUp = false;
    for (const auto& entry : fs::directory_iterator(server.Config().EffectiveBackupFolder()))
        backedUp |= entry.path().filename().string().rfind("OLD_", 0) == 0 && entry.path().extension() == ".QBK";
    EXPECT_TRUE(backedUp) << "the upgrade backs the account set up first";

    // Edit: a new name for the same file; refused while a user works in the account set.
    prompts->edited = TServerFormPrompts::ProfileFields{Q(" 老账套 "), Q("Data/OLD.qdb")};
    form->Action("actEdit")->trigger();
    EXPECT_EQ(grid->item(grid->currentRow(), 0)->text(), Q("老账套"));
    EXPECT_TRUE(kv::server::ServerObject().GetProfileList().Exists("老账套"));
    EXPECT_FALSE(kv::server::ServerObject().GetProfileList().Exists("旧账套"));
    auto client = server.Connect();
    client->Login("10101", "123456");
    Select(*form, Q(kDemo));
    form->Action("actEdit")->trigger();
    EXPECT_EQ(prompts->LastTold(), Q(txt::kInUseEdit));
}

} // namespace
