/*
 * Cuts a script into statements in a single pass, collecting text in cur until the current
 * terminator appears. Comments and quoted texts are taken whole, so a terminator inside them ends
 * nothing. All text but the terminators goes through take, which keeps the line count right.
 */
#include "zembra/db/script.hpp"

#include <cctype>
#include <regex>
#include <stdexcept>

namespace zembra::db {

namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimRight(std::string s) {
    while (!s.empty() && space(s.back())) s.pop_back();
    return s;
}

} // namespace

std::vector<ScriptStatement> splitScript(std::string_view s) {
    // \S+ keeps the terminator free of blanks and never empty; an empty one would match everywhere
    // without moving i forward.
    static const std::regex setTerm(R"(^SET\s+TERM\s+(\S+)$)", std::regex::icase);
    std::vector<ScriptStatement> out;
    std::string term = ";";
    std::string cur;
    int line = 1;
    int startLine = 0;
    std::size_t i = 0;

    // Appends s[i, i+n) to the statement (or drops it when it is a leading comment) and moves on.
    auto take = [&](std::size_t n, bool significant) {
        for (std::size_t k = i; k < i + n && k < s.size(); ++k)
            if (s[k] == '\n') ++line;
        if (significant || !cur.empty()) cur.append(s.substr(i, n));
        i += n;
    };
    auto finish = [&] {
        std::string sql = trimRight(std::move(cur));
        cur.clear();
        if (sql.empty()) return;
        std::smatch m;
        // For "SET TERM ^ ;" the old ";" ends the statement, so sql is "SET TERM ^" and "^" takes
        // over from here.
        if (std::regex_match(sql, m, setTerm)) {
            term = m[1].str();
            return;
        }
        out.push_back({std::move(sql), startLine});
    };

    while (i < s.size()) {
        char c = s[i];
        if (s.compare(i, term.size(), term) == 0) {
            i += term.size();
            finish();
            continue;
        }
        std::size_t n = 0;
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            auto end = s.find('\n', i);
            n = (end == std::string_view::npos ? s.size() : end) - i;
            take(n, false);
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            auto end = s.find("*/", i + 2);
            if (end == std::string_view::npos)
                throw std::invalid_argument("comment opened on line " + std::to_string(line) + " is not closed");
            take(end + 2 - i, false);
            continue;
        }
        if (cur.empty()) {
            if (space(c)) {
                take(1, false);
                continue;
            }
            // Set after leading blanks and comments, so errors point at the statement's first real
            // line.
            startLine = line;
        }
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            for (;;) {
                if (j >= s.size())
                    throw std::invalid_argument(std::string(c == '\'' ? "string" : "quoted name") + " opened on line " +
                                                std::to_string(line) + " is not closed");
                if (s[j] == c) {
                    // A doubled quote stands for one quote inside the text: 'it''s' is a single
                    // literal.
                    if (j + 1 < s.size() && s[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            take(j + 1 - i, true);
            continue;
        }
        take(1, true);
    }
    // The last statement may lack a terminator.
    finish();
    return out;
}

} // namespace zembra::db
