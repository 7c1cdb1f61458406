/*
 * Turns SQL with ":name" markers into the "?" form that the engine prepares and records the names
 * in marker order. A Scanner walks the text and measures literals, quoted names and comments, so
 * that colons and question marks inside them are copied untouched. The leading words decide how
 * parseParameters() goes on: it leaves the text alone, reads only the head of an EXECUTE BLOCK, or
 * scans it to the end.
 */
#include "sql_text.hpp"

#include <cctype>

namespace zembra::fb::detail {

namespace {

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// A dollar sign may continue a name but not start one, so RDB$DATABASE is one word.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Walks a statement text, telling apart code from literals, quoted names and comments.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    bool done() const { return i_ >= s_.size(); }
    std::size_t pos() const { return i_; }
    // Past the end this gives a zero byte, so callers can look ahead without a bounds check.
    char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    // Length of the literal, quoted name or comment that starts here; 0 for plain code.
    std::size_t skippable() const {
        char c = peek();
        if (c == '\'' || c == '"') return quoted(i_, c);
        if (c == '-' && peek(1) == '-') {
            // The line break is not part of the comment and is handled as code next.
            auto end = s_.find('\n', i_);
            return (end == std::string_view::npos ? s_.size() : end) - i_;
        }
        if (c == '/' && peek(1) == '*') {
            auto end = s_.find("*/", i_ + 2);
            return (end == std::string_view::npos ? s_.size() : end + 2) - i_;
        }
        // An alternative quoted literal ends at its closing delimiter followed by a quote:
        // q'[it's]' is 9 characters long, and the inner quote does not end it. A q that ends a
        // longer name does not count.
        if ((c == 'q' || c == 'Q') && peek(1) == '\'' && (i_ == 0 || !identChar(s_[i_ - 1])) && i_ + 2 < s_.size()) {
            char open = s_[i_ + 2];
            char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
            for (std::size_t j = i_ + 3; j + 1 < s_.size(); ++j)
                if (s_[j] == close && s_[j + 1] == '\'') return j + 2 - i_;
            return s_.size() - i_;
        }
        return 0;
    }

    // The identifier starting here ("" when none).
    std::string_view word() const {
        // Gives nothing in the middle of a name, so the AS in BIAS is not taken for a word.
        if (!identStart(peek()) || (i_ > 0 && identChar(s_[i_ - 1]))) return {};
        std::size_t j = i_;
        while (j < s_.size() && identChar(s_[j])) ++j;
        return s_.substr(i_, j - i_);
    }

    void advance(std::size_t n) { i_ += n; }

private:
    std::size_t quoted(std::size_t from, char q) const {
        std::size_t j = from + 1;
        while (j < s_.size()) {
            if (s_[j] == q) {
                // A doubled quote stands for one quote inside the literal: 'it''s' is measured as
                // 7 characters.
                if (j + 1 < s_.size() && s_[j + 1] == q) { j += 2; continue; }
                return j + 1 - from;
            }
            ++j;
        }
        return s_.size() - from;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Only w is folded, so the second argument must already be in capitals.
bool isWord(std::string_view w, std::string_view upper) {
    if (w.size() != upper.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(w[i])) != upper[i]) return false;
    return true;
}

} // namespace

// The first one or two words of the text, past blanks and comments.
std::pair<std::string_view, std::string_view> leadingWords(std::string_view sql) {
    Scanner sc(sql);
    std::string_view words[2];
    int n = 0;
    while (!sc.done() && n < 2) {
        if (std::isspace(static_cast<unsigned char>(sc.peek()))) { sc.advance(1); continue; }
        // A quote mark is not skipped; it yields no word below and ends the search.
        if (std::size_t k = sc.skippable(); k > 0 && sc.peek() != '\'' && sc.peek() != '"') { sc.advance(k); continue; }
        std::string_view w = sc.word();
        if (w.empty()) break;
        words[n++] = w;
        sc.advance(w.size());
    }
    return {words[0], words[1]};
}

ParsedSql parseParameters(std::string_view sql) {
    ParsedSql out;
    auto [first, second] = leadingWords(sql);
    // Bodies of procedures and triggers use ":name" for their own variables, so the text goes
    // through unchanged and no names are recorded.
    if (isWord(first, "CREATE") || isWord(first, "ALTER") || isWord(first, "RECREATE")) {
        out.native = std::string(sql);
        return out;
    }
    // In EXECUTE BLOCK only the parameter list before the top-level AS holds parameters.
    const bool block = isWord(first, "EXECUTE") && isWord(second, "BLOCK");

    out.native.reserve(sql.size());
    Scanner sc(sql);
    int depth = 0;
    while (!sc.done()) {
        if (std::size_t k = sc.skippable()) {
            out.native.append(sql.substr(sc.pos(), k));
            sc.advance(k);
            continue;
        }
        char c = sc.peek();
        if (block) {
            std::string_view w = sc.word();
            // From here on colons belong to the block's variables, so the rest is copied as it is.
            // The depth keeps an AS inside parentheses, as in a CAST, from ending the head early.
            if (depth == 0 && isWord(w, "AS")) {
                out.native.append(sql.substr(sc.pos()));
                break;
            }
            if (!w.empty()) {
                out.native.append(w);
                sc.advance(w.size());
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')') --depth;
        }
        // Copied as a pair, or the second colon would be read as the start of a marker.
        if (c == ':' && sc.peek(1) == ':') {
            out.native.append("::");
            sc.advance(2);
            continue;
        }
        if (c == ':' && identStart(sc.peek(1))) {
            sc.advance(1);
            std::string_view name = sc.word();
            // A repeated name is recorded again: ":a + :b + :a" gives "? + ? + ?" with a, b, a.
            out.names.emplace_back(name);
            out.native.push_back('?');
            sc.advance(name.size());
            continue;
        }
        // A plain marker gets a nameless entry, which keeps the names in step with the positions.
        if (c == '?') out.names.emplace_back();
        out.native.push_back(c);
        sc.advance(1);
    }
    return out;
}

} // namespace zembra::fb::detail
