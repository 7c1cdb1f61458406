#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A settings file of sections and "key=value" lines. Section and key names are matched without
// regard to case; the order of sections and keys and the comment lines (";" or "#") are kept when
// the file is written back. Values are UTF-8 text, taken as they stand after the "=" with the
// blanks around them removed.
class IniFile {
public:
    IniFile() = default;
    static IniFile parse(std::string_view text);
    // A missing file gives an empty IniFile; an unreadable one throws std::runtime_error.
    static IniFile load(const std::filesystem::path& path);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    // A value that is not a whole number in range gives the fallback.
    std::int64_t readInteger(std::string_view section, std::string_view key, std::int64_t fallback) const;
    // "1", "true", "yes", "on" are true; "0", "false", "no", "off" false (any case); else the fallback.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    std::string text() const;
    // Written atomically with the given permission bits.
    void save(const std::filesystem::path& path, unsigned mode = 0644) const;

private:
    struct Line {
        std::string key;   // empty for a comment or blank line
        std::string value; // for a comment line: the line as it stood
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };
    const Line* find(std::string_view section, std::string_view key) const;
    std::vector<Section> sections_; // the first may have an empty name: lines before any section
};

} // namespace kv
