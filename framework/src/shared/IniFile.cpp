/*
 * Parses INI text into sections of lines, answers typed lookups and writes the text back with
 * comments and order kept. A line without a key, such as a comment or blank, is stored with an
 * empty key and its raw text as the value. Lookups skip such lines, and text() prints them as they
 * were. Key lines are normalised, so "a = 1" is saved as "a=1", and line ends become a plain
 * newline.
 */
#include "kv/shared/IniFile.hpp"

#include "kv/shared/Files.hpp"
#include "kv/shared/Text.hpp"

#include <charconv>
#include <fstream>

namespace kv {

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    std::size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3; // a byte-order mark written by Windows editors
    // pos may equal the size, which gives one last empty line after a final newline. For "a=1\n"
    // that is pos 4 of size 4.
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        pos = end + 1;
        const std::string line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            ini.sections_.push_back({Trim(std::string_view(line).substr(1, line.size() - 2)), {}});
            continue;
        }
        // Lines ahead of the first header go to a nameless section, which text() prints without a
        // header.
        if (ini.sections_.empty()) ini.sections_.push_back({});
        const auto eq = line.find('=');
        if (line.empty() || line.front() == ';' || line.front() == '#' || eq == std::string::npos) {
            // The empty piece after a final newline is not stored; otherwise each load and save
            // would add a blank line.
            if (pos <= text.size() || !line.empty()) ini.sections_.back().lines.push_back({{}, std::string(raw)});
            continue;
        }
        std::string key = Trim(std::string_view(line).substr(0, eq));
        if (key.empty()) {
            ini.sections_.back().lines.push_back({{}, std::string(raw)});
            continue;
        }
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
        ini.sections_.back().lines.push_back({std::move(key), Trim(std::string_view(line).substr(eq + 1))});
    }
    return ini;
}

IniFile IniFile::load(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing file counts as an empty configuration, while an existing one that cannot be read
    // throws.
    if (!std::filesystem::exists(path, ec)) return {};
    return parse(ReadWholeFile(path));
}

// The first match wins, and the search goes on through later sections of the same name. The
// pointer is good only until the file's lines change.
const IniFile::Line* IniFile::find(std::string_view section, std::string_view key) const {
    for (const auto& s : sections_) {
        if (!SameText(s.name, section)) continue;
        for (const auto& l : s.lines)
            if (!l.key.empty() && SameText(l.key, key)) return &l;
    }
    return nullptr;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    if (const Line* l = find(section, key)) return l->value;
    return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    // A key that is present but empty returns the empty string, not the fallback.
    if (const Line* l = find(section, key)) return l->value;
    return std::string(fallback);
}

std::int64_t IniFile::readInteger(std::string_view section, std::string_view key, std::int64_t fallback) const {
    const Line* l = find(section, key);
    if (!l || l->value.empty()) return fallback;
    std::int64_t v = 0;
    const char* first = l->value.data();
    const char* last = first + l->value.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // The whole value must be a number in range; "12x" gives the fallback.
    return (ec == std::errc() && ptr == last) ? v : fallback;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
    const Line* l = find(section, key);
    if (!l) return fallback;
    for (const char* t : {"1", "true", "yes", "on"})
        if (SameText(l->value, t)) return true;
    for (const char* f : {"0", "false", "no", "off"})
        if (SameText(l->value, f)) return false;
    return fallback;
}

// Changes the first existing key in any section of that name. Failing that, the key is added to
// the first such section, or to a new one at the end.
void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    Section* target = nullptr;
    for (auto& s : sections_) {
        if (!SameText(s.name, section)) continue;
        for (auto& l : s.lines)
            if (!l.key.empty() && SameText(l.key, key)) {
                l.value = std::string(value);
                return;
            }
        if (!target) target = &s;
    }
    if (!target) {
        sections_.push_back({std::string(section), {}});
        target = &sections_.back();
    }
    // Keep the new key before the blank lines that close the section.
    auto at = target->lines.end();
    while (at != target->lines.begin() && std::prev(at)->key.empty() && Trim(std::prev(at)->value).empty()) --at;
    // With the lines "a=1" and a blank one, a new "b" lands between them.
    target->lines.insert(at, {std::string(key), std::string(value)});
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!s.name.empty()) out += "[" + s.name + "]\n";
        for (const auto& l : s.lines) {
            if (l.key.empty()) out += l.value + "\n";
            else out += l.key + "=" + l.value + "\n";
        }
    }
    return out;
}

void IniFile::save(const std::filesystem::path& path, unsigned mode) const {
    // The file is replaced as a whole, so a failed save leaves the previous one intact.
    WriteFileAtomically(path, text(), static_cast<mode_t>(mode));
}

} // namespace kv
