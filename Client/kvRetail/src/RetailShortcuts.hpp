// The till's key table: the commands in their registration order, the key bound to each, the key
// texts that may be bound, and the file Config/RetailShortcuts.xml that keeps the bindings.
//
// A key value is the menu-shortcut encoding of the key tables: the virtual-key code in the low byte,
// plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt. A key text is the modifier words followed by
// the key's name ("Ctrl+W", "Shift+F3"); a text is read with its modifiers in any order and written in
// the order Shift, Ctrl, Alt.
#pragma once

#include <QString>
#include <QStringList>

#include <Qt>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kv::retail {

struct TkvRetailCommandRow;

enum : int { kShiftKey = 8192, kCtrlKey = 16384, kAltKey = 32768 };

// The virtual-key code of a Qt key (the numeric pad's digits 96 to 105); 0 for keys without one.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
// The name of a virtual key: "BkSp", "Tab", "Enter", "Esc", "Space", "PgUp", "PgDn", "End", "Home",
// "Left", "Up", "Right", "Down", "Ins", "Del", the digit or capital letter, "F1".."F24", "/"; any
// other key the character of its code.
QString KeyToKeyName(int virtualKey);
// The key text of a key press: "Shift+", "Ctrl+", "Alt+" as held, then the key's name.
QString KeyToShortcutText(int virtualKey, bool shift, bool ctrl, bool alt);
// Text → value (0 for a text that names no key) and value → text ("" for 0).
int TextToShortcut(const QString& text);
QString ShortcutToText(int value);

struct TkvRetailShortcutRecord {
    QString Name;                           // the command's caption
    const TkvRetailCommandRow* Command = nullptr;
    QString ShortcutText;                   // "" unbound
    int Shortcut = 0;                       // 0 unbound
};

class TkvRetailShortcuts {
public:
    // The key texts made and the file read (which binds nothing before RegisterCommands).
    TkvRetailShortcuts();

    // Config/RetailShortcuts.xml in the client's data folder.
    static std::filesystem::path ShortcutsFile();
    // Without that file the till reads the keys shipped inside the module (Client/kvRetail/data/
    // RetailShortcuts.xml): F1 "零售配置" (its page "快捷键" lists every binding), F2 "修改数量" and so on.

    // Registers the till's commands in their order; the serial-number command only when serial
    // numbers are on.
    void RegisterCommands(bool sequenceEnabled);
    // A caption registered twice: "%s已经注册过！" and the registration stops (TkvSilentAbort).
    void RegisterCommand(const TkvRetailCommandRow& command);

    const std::vector<TkvRetailShortcutRecord>& Commands() const { return commands_; }
    const QStringList& KeyTexts() const { return keyTexts_; }

    // The first command bound to the text's key value; nullptr for none (or a text of value 0).
    const TkvRetailShortcutRecord* FindByShortcut(const QString& text) const;
    // The first command whose key text equals the text, ignoring case.
    const TkvRetailShortcutRecord* FindByShortcutText(const QString& text) const;
    bool IsShortcutTextUsed(const QString& text) const { return FindByShortcutText(text) != nullptr; }
    // The command of that caption (any case), or nullptr.
    const TkvRetailCommandRow* FindByCaption(const QString& caption) const;
    // Binds by value or by text (the other form follows); an unknown caption changes nothing.
    void SetShortcut(const QString& caption, int value);
    void SetShortcutText(const QString& caption, const QString& text);

    // Reads the file's bindings (without a file, the shipped keys); an element whose "Shortcut" is
    // not a number stops the reading with an error.
    void LoadShortcuts();
    // Writes every bound command, in registration order, over the file.
    void WriteShortcuts() const;

private:
    TkvRetailShortcutRecord* Find(const QString& caption);
    void FillKeyTexts();
    std::vector<TkvRetailShortcutRecord> commands_;
    QStringList keyTexts_;
};

} // namespace kv::retail
