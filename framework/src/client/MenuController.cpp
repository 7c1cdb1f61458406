/*
 * Builds the main menus from an XML text fetched from the server. ParseMenus turns the text into a
 * tree of entries, BuildMenu makes a QMenu of each branch, and Bind ties each command to its
 * action and enables it if CanRun allows. The text is parsed before the old menus are removed, so
 * one that cannot be read leaves them standing.
 */
#include "kv/client/MenuController.hpp"

#include "kv/client/Framework.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <pugixml.hpp>

#include <stdexcept>

namespace kv::client {

namespace {

TkvMenuEntry ParseEntry(const pugi::xml_node& node) {
    TkvMenuEntry e;
    const std::string tag = node.name();
    // Has to come before the caption check, as a separator needs no caption.
    if (tag == "Separator") {
        e.separator = true;
        return e;
    }
    e.caption = QString::fromUtf8(node.attribute("Caption").value());
    if (e.caption.isEmpty()) throw std::runtime_error("菜单项缺少 Caption");
    if (tag == "Menu") {
        // Text between the elements is passed over; it would otherwise be refused for its missing
        // caption.
        for (auto child : node.children())
            if (child.type() == pugi::node_element) e.children.push_back(ParseEntry(child));
    } else if (tag == "Item") {
        e.action = QString::fromUtf8(node.attribute("Action").value());
        // An Item without Action runs the action named like its caption.
        if (e.action.isEmpty()) e.action = e.caption;
        e.shortcut = QString::fromUtf8(node.attribute("Shortcut").value());
    } else {
        throw std::runtime_error("菜单文件中有未知的元素 " + tag);
    }
    return e;
}

} // namespace

QList<TkvMenuEntry> TkvMenuController::ParseMenus(const QString& xml) {
    QList<TkvMenuEntry> menus;
    // A blank text means no menus and is not an error.
    if (xml.trimmed().isEmpty()) return menus;
    pugi::xml_document doc;
    const QByteArray bytes = xml.toUtf8();
    const auto result = doc.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()), pugi::parse_default,
                                        pugi::encoding_utf8);
    if (!result) throw std::runtime_error(std::string("菜单文件无法读取：") + result.description());
    const auto root = doc.child("Menus");
    if (!root) throw std::runtime_error("菜单文件的根元素不是 Menus");
    // Other elements directly under the root are skipped silently, while an unknown one inside a
    // Menu throws.
    for (auto child : root.children("Menu")) menus.push_back(ParseEntry(child));
    return menus;
}

bool TkvMenuController::CanRun(const QString& caption) {
    const TkvActionInfo* info = ActionRepository().FindAction(caption);
    // An action without an Available function counts as available; the function is asked last,
    // after the rights.
    return info && info->Factory && UserPermit().HasPermit(info->Id, ptOpen) && (!info->Available || info->Available());
}

void TkvMenuController::Bind(QAction* command, const QString& actionCaption) {
    // Worked out once, so changed rights show only after another Bind or a rebuilt menu.
    command->setEnabled(CanRun(actionCaption));
    command->setData(actionCaption);
    // Binding a command a second time would otherwise run both actions on one click.
    QObject::disconnect(command, &QAction::triggered, nullptr, nullptr);
    QObject::connect(command, &QAction::triggered, command, [actionCaption] { ActionController().ExecuteAction(actionCaption); });
}

QMenu* TkvMenuController::BuildMenu(const TkvMenuEntry& entry, QWidget* parent) {
    auto* menu = new QMenu(entry.caption, parent);
    for (const auto& child : entry.children) {
        if (child.separator) {
            menu->addSeparator();
        } else if (!child.children.isEmpty() || child.action.isEmpty()) {
            // An empty Menu comes here too: ParseEntry gives each Item an action, so a missing
            // action marks a submenu.
            menu->addMenu(BuildMenu(child, menu));
        } else {
            QAction* a = menu->addAction(child.caption);
            if (!child.shortcut.isEmpty()) a->setShortcut(QKeySequence(child.shortcut));
            Bind(a, child.action);
        }
    }
    return menu;
}

void TkvMenuController::BuildFromText(const QString& xml) {
    const QList<TkvMenuEntry> entries = ParseMenus(xml);
    if (!bar_) return;
    for (QMenu* m : menus_) {
        // deleteLater acts only in the event loop, so the entry is taken off the bar at once.
        bar_->removeAction(m->menuAction());
        m->deleteLater();
    }
    menus_.clear();
    for (const auto& e : entries) {
        QMenu* m = BuildMenu(e, bar_);
        // Each menu goes in front of the same fixed entry, which keeps their order: A and B before
        // Help give A, B, Help.
        if (before_) bar_->insertMenu(before_, m);
        else bar_->addMenu(m);
        // Only menus made here are remembered, so a rebuild leaves the bar's other menus alone.
        menus_.push_back(m);
    }
}

void TkvMenuController::BuildUI() {
    try {
        const std::string text = ServiceProxy().GetKvService().GetMenuData("Zembra", "3.0");
        BuildFromText(QString::fromStdString(text));
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("读取菜单失败：%1").arg(GetErrorMessage(e)));
    }
}

} // namespace kv::client
