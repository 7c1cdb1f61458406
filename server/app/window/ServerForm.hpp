// kvServer's main window TServerForm: the account sets (new, edit, delete, attach, back up, restore,
// upgrade), the database engine's versions, the connection counters and the online users, the SQL
// monitor and the log, and the message window TfMessagesForm that sends a text to every client.
// Server threads never touch the window: they post the window messages (1126 ... 1141) to the
// event queue, which hands them to the window's thread. Long account-set work runs on a worker
// thread behind a progress box, so the window keeps answering.
#pragma once

#include "kv/app/ServerDataModule.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/server/MessageBroker.hpp"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressDialog;
class QSystemTrayIcon;
class QTabWidget;
class QTableWidget;

namespace kv::app {

// The texts of the window.
namespace server_form_text {
inline constexpr const char* kPrompt = "提示";
inline constexpr const char* kConfirm = "确认";
inline constexpr const char* kError = "错误";
inline constexpr const char* kFileExists = "您输入的账套已有对应的文件存在，请重新选择一个账套名!";
inline constexpr const char* kInUseEdit = "有用户正连接到此账套，不能编辑！请通知相关用户退出程序，再进行编辑！";
inline constexpr const char* kInUseDelete = "有用户正连接到此账套，不能删除！请先通知用户退出程序，再删除账套！";
inline constexpr const char* kInUseRestore = "有用户连接到当前账套，不能恢复账套！请通知相关用户退出程序，再恢复账套！";
inline constexpr const char* kInUseUpgrade = "有用户连接到当前账套，不能升级！请先通知相关用户退出程序再进行升级！";
inline constexpr const char* kNoFileBackup = "该账套对应的数据库文件不存在，不能备份！";
inline constexpr const char* kNoFileRestore = "该账套对应的数据库文件不存在，不能恢复！";
inline constexpr const char* kUpToDate = "该账套是最新版本，无需升级!";
inline constexpr const char* kNewerThanProgram = "账套版本比服务器程序版本更新，不能升级！";
inline constexpr const char* kNoUsers = "无连接用户，不能发送";
} // namespace server_form_text

// What the window asks the operator. The default shows Qt dialogs; a test answers by script.
class TServerFormPrompts {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    struct ProfileFields {
        QString name;
        QString databaseFile;
    };
    virtual ~TServerFormPrompts() = default;

    virtual std::optional<QString> AskNewProfileName(QWidget* parent);
    virtual std::optional<ProfileFields> AskProfile(QWidget* parent, const QString& caption, const ProfileFields& current);
    // A bare file name in the backup folder; an empty name means the default name.
    virtual std::optional<QString> AskBackupFile(QWidget* parent, const QString& backupFolder);
    virtual std::optional<QString> AskRestoreFile(QWidget* parent, const QString& backupFolder);
    // Yes/no (okCancel: OK/cancel); true for yes or OK.
    virtual bool Ask(QWidget* parent, const QString& caption, const QString& text, Icon icon, bool okCancel = false);
    virtual void Tell(QWidget* parent, const QString& caption, const QString& text, Icon icon = Icon::Information);
    // Shows the settings dialog modally; true when saved.
    virtual bool ShowSettings(QWidget* parent, const std::filesystem::path& configFile);
    // Shows the message window modally.
    virtual void ShowMessages(QDialog& window);
};

// The message window: a memo and the buttons "关闭" and "发送". Sending hands the text to the
// message broker as a broadcast from the server (SysGUID) and empties the memo.
class TfMessagesForm : public QDialog {
public:
    TfMessagesForm(kv::server::IServerMessageBroker& broker, QWidget* parent);
    QPlainTextEdit* Memo() const { return memo_; }
    void Send();

private:
    kv::server::IServerMessageBroker& broker_;
    QPlainTextEdit* memo_ = nullptr;
};

class TServerForm : public QMainWindow {
public:
    TServerForm(TServerDataModule& module, TServerEvents& events,
                std::unique_ptr<TServerFormPrompts> prompts = std::make_unique<TServerFormPrompts>());
    ~TServerForm() override;

    // --- the window's operations ---
    // Refills the account-set grid; with reload, the engine is checked and the named account set's
    // version (all of them for an empty name) is read again first.
    void RefreshProfiles(const QString& name, bool reload);
    void RefreshConnectionInfo();
    bool EditProfile(const QString& name);
    QString SelectedProfileName() const;
    void ShowFromTray();

    // --- the actions ---
    void New();
    void Edit();
    void Delete();
    void Attach();
    void Backup();
    void Restore();
    void Upgrade();
    void Refresh();
    void Setup();
    void Exit();
    void DeleteSession();
    void SendMessage();

    // True while account-set work runs on the worker thread.
    bool Busy() const { return busy_; }
    // The forced end of the process when the operator closes with users online (default: _exit(0)).
    void SetTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

    QAction* Action(const char* name) const;
    QTabWidget* Pages() const { return pages_; }
    QTableWidget* ProfilesGrid() const { return profiles_; }
    QTableWidget* SessionsGrid() const { return sessions_; }
    QLabel* ProfileCount() const { return profileCount_; }
    QLabel* Label(const char* name) const;
    QPlainTextEdit* LogMemo() const { return log_; }
    QPlainTextEdit* SqlMemo() const { return sql_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildActions();
    void BuildPages();
    void BuildTray();
    void UpdateActions();
    void Handle(const ServerEvent& event);
    // Runs `work` on the worker thread behind a progress box; `done` gets the error text (empty on
    // success) on the window's thread. `work` may change the progress text.
    using Progress = std::function<void(const QString&)>;
    void RunLongTask(const QString& text, std::function<void(const Progress&)> work, std::function<void(const QString&)> done);
    void Tell(const QString& text, TServerFormPrompts::Icon icon = TServerFormPrompts::Icon::Information);
    void Fail(const QString& text);
    bool InUse(const QString& name) const;

    TServerDataModule& module_;
    TServerEvents& events_;
    std::unique_ptr<TServerFormPrompts> prompts_;
    std::shared_ptr<kv::server::IServerMessageBroker> ownBroker_;
    std::size_t subscription_ = 0;
    std::function<void()> terminate_;
    QString editedName_;  // the name the last edit saved
    bool exitRequested_ = false;
    bool busy_ = false;
    std::thread worker_;
    QPointer<QProgressDialog> progress_;

    QTabWidget* pages_ = nullptr;
    QTableWidget* profiles_ = nullptr;
    QLabel* profileCount_ = nullptr;
    QTableWidget* sessions_ = nullptr;
    QPlainTextEdit* sql_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace kv::app
