// kvClient's main window: the guide page (navigator and shortcut pictures) and the action screens
// as tabs, the menus (the server's and its own), the tool bar, the status bar with the news ticker,
// and the user messages of the framework.
#pragma once

#include "kv/client/Host.hpp"

#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <memory>

namespace kv::host {

class TdmClient;

class TfmMain : public QMainWindow,
                public kv::client::IkvClientHost,
                public kv::client::IkvMainWindow,
                public kv::client::IkvMessageTarget {
    Q_OBJECT
public:
    explicit TfmMain(TdmClient& dm, QWidget* parent = nullptr);
    ~TfmMain() override;

    // --- IkvMainWindow ---
    void SetNewsList(const QStringList& lines) override;
    void SetNewsText(const QString& text) override;
    void ShowNextNews() override;
    // --- IkvClientHost ---
    QWidget* MainWidget() override { return this; }
    void DockForm(QWidget* form, const QString& caption) override;
    void ActivateForm(QWidget* form) override;
    void RemoveForm(QWidget* form) override;
    QWidget* ActiveForm() const override;
    QIcon Image(int index) const override;
    QMenuBar* MenuBar() override { return menuBar(); }
    QToolBar* ToolBar() override { return toolBar_; }
    // --- the framework's messages ---
    void HandleUserMessage(int message, qint64 p1, qint64 p2, const QString& text) override;

    void CreateNewsList();
    void RefreshCaption();
    void RefreshMenus();
    void RefreshStatusBar();
    // Enables the navigator items, the pictures and the tool-bar commands after the actions and
    // rights are known.
    void RefreshCommands();

    void ShowShortcuts();
    void ShowAbout();
    void Logout();
    void ApplyUIStyle(int kind);
    void ChooseStyle(int kind);
    // "关闭当前窗体", "关闭其它所有窗体", "关闭所有窗体" of the tab pop-up menu.
    void CloseCurrentForm();
    void CloseOtherForms();
    void CloseAllForms();
    void ShowGuide();
    void ShowNavigatorPage(int index);

    void SetAskBeforeClosing(bool on) { askBeforeClosing_ = on; }
    bool AskBeforeClosing() const { return askBeforeClosing_; }

    // For the tests and the screenshots.
    QTabWidget* pcMain() const { return pcMain_; }
    QToolBox* nbNavigator() const { return nbNavigator_; }
    QStackedWidget* pgNavigator() const { return pgNavigator_; }
    QPushButton* dsbMessages() const { return dsbMessages_; }
    QLabel* StatusItem(const QString& name) const;
    QAction* Command(const QString& caption) const;
    QMenu* TabMenu() const { return tabMenu_; }
    QList<QToolButton*> Pictures() const { return pictures_; }
    int NewsIndex() const { return newsIndex_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The keys of the shortcut search, pressed anywhere in the window.
    bool IsSearchKey(QObject* receiver, QEvent* event) const;

private:
    void BuildMenus();
    void BuildToolBar();
    void BuildGuidePage();
    void BuildStatusBar();
    void OpenNewsLink();
    void ShowPublicAddress();
    void OpenHomePage();
    void ShowHelp();
    void UpdateTabFonts();
    void UpdateTabMenu();

    TdmClient& dm_;
    QTabWidget* pcMain_ = nullptr;
    QToolBox* nbNavigator_ = nullptr;
    QStackedWidget* pgNavigator_ = nullptr;
    QLabel* lbNavigatorHead_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* windowList_ = nullptr;
    QMenu* tabMenu_ = nullptr;
    QActionGroup* styleGroup_ = nullptr;
    QMap<QString, QLabel*> status_;
    QPushButton* dsbMessages_ = nullptr;
    QMap<QString, QAction*> commands_;
    QList<QToolButton*> navigatorItems_;
    QList<QToolButton*> pictures_;
    QTimer tipTimer_;

    std::unique_ptr<QStringList> newsList_;
    int newsIndex_ = 0;
    QString newsLink_;
    QMutex newsLock_;
    bool askBeforeClosing_ = true;
    bool shownOnce_ = false;
};

} // namespace kv::host
