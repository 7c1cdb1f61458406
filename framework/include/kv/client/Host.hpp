// What the host program gives the framework and the modules: where screens dock, the shared images,
// and the main window's news ticker.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QWidget;
class QMenuBar;
class QToolBar;

namespace kv::client {

class IkvClientHost {
public:
    virtual ~IkvClientHost() = default;
    virtual QWidget* MainWidget() = 0;
    // Adds a screen as a tab and shows it; RemoveForm takes it off (the caller deletes it).
    virtual void DockForm(QWidget* form, const QString& caption) = 0;
    virtual void ActivateForm(QWidget* form) = 0;
    virtual void RemoveForm(QWidget* form) = 0;
    // The screen of the active tab; nullptr on the guide page.
    virtual QWidget* ActiveForm() const = 0;
    // The shared image list (index as the screens use it).
    virtual QIcon Image(int index) const = 0;
    // Where the menu controller puts the server's menus and tool-bar commands.
    virtual QMenuBar* MenuBar() = 0;
    virtual QToolBar* ToolBar() = 0;
};

class IkvMainWindow {
public:
    virtual ~IkvMainWindow() = default;
    // Lines "title=link".
    virtual void SetNewsList(const QStringList& lines) = 0;
    virtual void SetNewsText(const QString& text) = 0;
    virtual void ShowNextNews() = 0;
};

// The user messages the framework posts to the main window (delivered on its thread).
enum TkvUserMessage : int {
    WM_NETSTATE = 1127,       // p1: 1 connected, else disconnected
    WM_REFRESHCAPTION = 1130,
    WM_QUERYTIME = 1131,      // p1 seconds, p2 hundredths
    WM_QUERYSTART = 1132,
    WM_REFRESHMENUS = 1133,
    WM_REFRESHSTATUS = 1136,
    WM_SERVERMESSAGE = 1138,  // text: the message
    WM_NEWS = 1140,           // text: the news lines
};

// The receiver of the posted messages (the main window).
class IkvMessageTarget {
public:
    virtual ~IkvMessageTarget() = default;
    virtual void HandleUserMessage(int message, qint64 p1, qint64 p2, const QString& text) = 0;
};

} // namespace kv::client
