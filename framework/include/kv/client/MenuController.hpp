// The menus of the server (kvService.GetMenuData; the format is in docs/menus.md) put into the host's
// menu bar before its own menus, and the tool-bar commands bound to their actions. An entry whose
// action is not registered or not allowed to the user is disabled.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kv::client {

class TkvActionRepository;
class TkvUserPermit;

struct TkvMenuEntry {
    QString caption;
    QString action;    // the action caption it runs; empty for a submenu or separator
    QString shortcut;
    bool separator = false;
    QList<TkvMenuEntry> children;
};

class TkvMenuController {
public:
    // Parses the menu document; throws std::runtime_error with the parser's message.
    static QList<TkvMenuEntry> ParseMenus(const QString& xml);

    // Reads the menus from the server and rebuilds the menu bar; before `before` (the host's own
    // menus) when given. A failed read leaves the host's menus alone and shows the error.
    void BuildUI();
    // Rebuilds from a document already read.
    void BuildFromText(const QString& xml);
    void SetMenuBar(QMenuBar* bar, QAction* before) {
        bar_ = bar;
        before_ = before;
    }
    // Whether the current user may run the action of that caption (registered, allowed and available).
    static bool CanRun(const QString& caption);
    // Enables or disables a command bound to an action caption.
    static void Bind(QAction* command, const QString& actionCaption);
    const QList<QMenu*>& Menus() const { return menus_; }

private:
    QMenu* BuildMenu(const TkvMenuEntry& entry, QWidget* parent);
    QPointer<QMenuBar> bar_;
    QPointer<QAction> before_;
    QList<QMenu*> menus_;
};

} // namespace kv::client
