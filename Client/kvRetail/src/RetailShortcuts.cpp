/*
 * Translates between Qt key presses, virtual-key codes, key values and key texts, and keeps the
 * table that binds them to the till's commands. VirtualKeyOf turns a Qt key into a code,
 * KeyToShortcutText turns the code and modifiers into a text, and the lookups find the record
 * bound to such a text. RegisterCommands fills commands_, and only captions present there can be
 * bound, so LoadShortcuts has to run after it for the file's keys to take effect. Each setter
 * derives the other form of the key, and WriteShortcuts saves what LoadShortcuts reads back.
 */
#include "RetailShortcuts.hpp"

#include "DefaultKeys.hpp"
#include "RetailCommands.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"

#include <pugixml.hpp>

#include <stdexcept>

namespace kv::retail {

namespace {

struct NamedKey {
    int key;
    const char* name;
};
// Both directions read this table: KeyToKeyName searches it by code and TextToShortcut by name.
// Codes and names must each stay unique, because the first match wins.
constexpr NamedKey kNamedKeys[] = {{.key = 8, .name = "BkSp"},  {.key = 9, .name = "Tab"},   {.key = 13, .name = "Enter"}, {.key = 27, .name = "Esc"},   {.key = 32, .name = "Space"}, {.key = 33, .name = "PgUp"},
                                   {.key = 34, .name = "PgDn"}, {.key = 35, .name = "End"},  {.key = 36, .name = "Home"},  {.key = 37, .name = "Left"},  {.key = 38, .name = "Up"},    {.key = 39, .name = "Right"},
                                   {.key = 40, .name = "Down"}, {.key = 45, .name = "Ins"},  {.key = 46, .name = "Del"},   {.key = 191, .name = "/"}};

// A caption that is no XML name (it holds "/", as "切换零售/退货模式" does) is kept in an element
// "Command" under the attribute "Name", so the file stays well-formed and reads back.
bool IsXmlName(const QString& text) {
    if (text.isEmpty() || text.front().isDigit()) return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c.unicode() > 0x7F)) return false;
    return true;
}

} // namespace

// Qt numbers digits, letters and function keys in unbroken runs, so the offset from the first key
// of a run gives the code: Key_F5 is 112 + 4 = 116. Digit 5 becomes 53 on the main row and 101 on
// the keypad; the modifier matters for digits only.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? 96 : 48) + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Slash: return 191;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    default: return 0;
    }
}

QString KeyToKeyName(int virtualKey) {
    for (const auto& k : kNamedKeys)
        if (k.key == virtualKey) return QString::fromLatin1(k.name);
    if ((virtualKey >= 48 && virtualKey <= 57) || (virtualKey >= 65 && virtualKey <= 90)) return QString(QChar(virtualKey));
    // The keypad's 101 gives "5", the same name as 53 on the main row. The text drops that
    // difference, and TextToShortcut reads "5" back as 53.
    if (virtualKey >= 96 && virtualKey <= 105) return QString(QChar('0' + virtualKey - 96));
    if (virtualKey >= 112 && virtualKey <= 135) return QStringLiteral("F%1").arg(virtualKey - 111);
    return QString(QChar(virtualKey));
}

QString KeyToShortcutText(int virtualKey, bool shift, bool ctrl, bool alt) {
    QString text;
    if (shift) text += QStringLiteral("Shift+");
    if (ctrl) text += QStringLiteral("Ctrl+");
    if (alt) text += QStringLiteral("Alt+");
    return text + KeyToKeyName(virtualKey);
}

int TextToShortcut(const QString& text) {
    QString rest = text.trimmed();
    int value = 0;
    // Passes repeat until one strips nothing, which is what allows any order. "Ctrl+Shift+F3"
    // loses "Ctrl+" in the first pass and "Shift+" in the second, leaving "F3": 16384 + 8192 + 114
    // = 24690. A repeated word sets the same bit again and changes nothing.
    for (bool found = true; found;) {
        found = false;
        // A word comes off only when something follows it, so "Ctrl+" alone stays whole, matches
        // no key name and ends as 0.
        for (const auto& [word, bit] : {std::pair{"Shift+", int(kShiftKey)}, {"Ctrl+", int(kCtrlKey)}, {"Alt+", int(kAltKey)}})
            if (rest.size() > int(qstrlen(word)) && rest.startsWith(QLatin1String(word), Qt::CaseInsensitive)) {
                value |= bit;
                rest = rest.mid(int(qstrlen(word)));
                found = true;
            }
    }
    if (rest.isEmpty()) return 0;
    for (const auto& k : kNamedKeys)
        if (rest.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return value | k.key;
    // A capital's character code is its virtual-key code, so "ctrl+w" gives 16384 + 87 = 16471.
    if (rest.size() == 1 && rest.front().isLetterOrNumber() && rest.front().unicode() < 128) return value | rest.front().toUpper().unicode();
    // A lone "F" has already returned as a letter. "F12" gives 111 + 12 = 123, while "F25" falls
    // through to 0.
    if (rest.size() >= 2 && rest.front().toUpper() == u'F') {
        bool ok = false;
        const int n = rest.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24) return value | (111 + n);
    }
    return 0;
}

QString ShortcutToText(int value) {
    // The low byte is the key and the modifiers are tested as bits above it: 16471 & 0xFF is 87,
    // and the remaining 16384 adds "Ctrl+". Modifier bits without a key give an empty text.
    const int key = value & 0xFF;
    if (key == 0) return {};
    return KeyToShortcutText(key, value & kShiftKey, value & kCtrlKey, value & kAltKey);
}

TkvRetailShortcuts::TkvRetailShortcuts() {
    FillKeyTexts();
    LoadShortcuts();
}

std::filesystem::path TkvRetailShortcuts::ShortcutsFile() {
    return kv::client::TkvClientConfig::DataFolder() / "Config" / "RetailShortcuts.xml";
}

void TkvRetailShortcuts::FillKeyTexts() {
    keyTexts_.clear();
    for (int i = 1; i <= 12; ++i) keyTexts_ << QStringLiteral("F%1").arg(i);
    keyTexts_ << "PgUp" << "PgDn" << "Home" << "End" << "Up" << "Down" << "Ins" << "Del" << "/";
    keyTexts_ << "Ctrl+Ins" << "Shift+Ins" << "Ctrl+Del" << "Shift+Del";
    for (int i = 1; i <= 12; ++i) keyTexts_ << QStringLiteral("Shift+F%1").arg(i);
    for (int i = 1; i <= 12; ++i) keyTexts_ << QStringLiteral("Ctrl+Shift+F%1").arg(i);
    for (const char* prefix : {"Ctrl+", "Alt+", "Ctrl+Alt+", "Shift+Ctrl+"})
        for (char c = 'A'; c <= 'Z'; ++c) keyTexts_ << QString::fromLatin1(prefix) + QChar(c);
}

void TkvRetailShortcuts::RegisterCommands(bool sequenceEnabled) {
    // The records go together with their bindings, so keys have to be loaded or set again after
    // this.
    commands_.clear();
    for (const auto& row : RetailCommandRows()) {
        if (row.Gate == TkvCommandGate::SequenceOn && !sequenceEnabled) continue;
        RegisterCommand(row);
    }
}

void TkvRetailShortcuts::RegisterCommand(const TkvRetailCommandRow& command) {
    const QString caption = QString::fromUtf8(command.Caption);
    if (Find(caption)) {
        kv::client::ShowTip(QStringLiteral("%1已经注册过！").arg(caption));
        throw kv::client::TkvSilentAbort();
    }
    // The record keeps the row's address, not a copy, so the command rows must outlive this table.
    commands_.push_back({.Name = caption, .Command = &command, .ShortcutText = {}});
}

// The pointer leads into commands_ and is good only until the next registration, which may move or
// clear the records.
TkvRetailShortcutRecord* TkvRetailShortcuts::Find(const QString& caption) {
    for (auto& r : commands_)
        if (r.Name.compare(caption, Qt::CaseInsensitive) == 0) return &r;
    return nullptr;
}

// Comparing values makes the spelling irrelevant: "Ctrl+Shift+F3" and "shift+ctrl+f3" both become
// 24690 and find the same record.
const TkvRetailShortcutRecord* TkvRetailShortcuts::FindByShortcut(const QString& text) const {
    const int value = TextToShortcut(text);
    if (value == 0) return nullptr;
    for (const auto& r : commands_)
        if (r.Shortcut == value) return &r;
    return nullptr;
}

// This compares spelling, not key value, so the order of the modifier words counts here. Unbound
// records are passed over, and an empty text finds nothing.
const TkvRetailShortcutRecord* TkvRetailShortcuts::FindByShortcutText(const QString& text) const {
    for (const auto& r : commands_)
        if (!r.ShortcutText.isEmpty() && r.ShortcutText.compare(text, Qt::CaseInsensitive) == 0) return &r;
    return nullptr;
}

const TkvRetailCommandRow* TkvRetailShortcuts::FindByCaption(const QString& caption) const {
    for (const auto& r : commands_)
        if (r.Name.compare(caption, Qt::CaseInsensitive) == 0) return r.Command;
    return nullptr;
}

void TkvRetailShortcuts::SetShortcut(const QString& caption, int value) {
    if (auto* r = Find(caption)) {
        r->Shortcut = value;
        r->ShortcutText = ShortcutToText(value);
    }
}

void TkvRetailShortcuts::SetShortcutText(const QString& caption, const QString& text) {
    if (auto* r = Find(caption)) {
        r->ShortcutText = text;
        r->Shortcut = TextToShortcut(text);
    }
}

// Bindings are laid over the registered commands: a command the file doesn't mention keeps the key
// it had, and a caption that isn't registered is ignored. An error partway leaves the elements
// before it applied.
void TkvRetailShortcuts::LoadShortcuts() {
    const auto file = ShortcutsFile();
    std::error_code ec;
    pugi::xml_document doc;
    pugi::xml_parse_result read;
    if (std::filesystem::exists(file, ec)) {
        read = doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8);
    } else {
        // a till without keys of its own takes the keys shipped with the program
        read = doc.load_string(kDefaultShortcuts);
    }
    if (!read) throw std::runtime_error(std::string("快捷键文件无法读取：") + read.description());
    for (auto element : doc.document_element().children()) {
        if (element.type() != pugi::node_element) continue;
        // The attribute goes first because WriteShortcuts uses it for captions that can't be
        // element names; the element's own name is then just "Command".
        const QString caption = element.attribute("Name") ? QString::fromUtf8(element.attribute("Name").value())
                                                           : QString::fromUtf8(element.name());
        bool ok = false;
        const int value = QString::fromUtf8(element.attribute("Shortcut").value()).trimmed().toInt(&ok);
        if (!ok) throw std::runtime_error("\"" + std::string(element.attribute("Shortcut").value()) + "\" 不是有效的整数值");
        SetShortcut(caption, value);
        // Applied after the number, so the text decides both stored forms.
        SetShortcutText(caption, QString::fromUtf8(element.attribute("ShortcutText").value()));
    }
}

void TkvRetailShortcuts::WriteShortcuts() const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto root = doc.append_child("kvRetailShortcuts");
    for (const auto& r : commands_) {
        // A command is skipped only when both forms are empty. A text that names no key has value
        // 0 but is still written, so it survives a reload.
        if (r.ShortcutText.isEmpty() && r.Shortcut == 0) continue;
        auto element = IsXmlName(r.Name) ? root.append_child(r.Name.toUtf8().constData()) : root.append_child("Command");
        if (!IsXmlName(r.Name)) element.append_attribute("Name") = r.Name.toUtf8().constData();
        element.append_attribute("Shortcut") = r.Shortcut;
        element.append_attribute("ShortcutText") = r.ShortcutText.toUtf8().constData();
    }
    const auto file = ShortcutsFile();
    std::error_code ec;
    // The error code isn't examined here, since a folder that could not be made shows up as a
    // failed save just below.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!doc.save_file(file.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
        throw std::runtime_error("保存快捷键失败：" + file.string());
}

} // namespace kv::retail
