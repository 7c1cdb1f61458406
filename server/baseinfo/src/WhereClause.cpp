/*
 * Turns a filter text into a list of field, operator and literal terms joined by AND, and throws
 * kBadWhereClause for a text of another form. ParseWhereClause moves one Reader forward through
 * the text, calling Name, Op and Literal in turn; they share the position p_ and skip blanks
 * before they read. A text of blanks gives an empty list, while one malformed term rejects the
 * whole text.
 */
#include "kv/baseinfo/WhereClause.hpp"

#include <cctype>
#include <stdexcept>

namespace kv::baseinfo {

namespace {

[[noreturn]] void Bad() { throw std::runtime_error(kBadWhereClause); }

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    void Blanks() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    bool AtEnd() {
        Blanks();
        return p_ == s_.size();
    }
    static bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool NamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

    std::string Name() {
        Blanks();
        std::string out;
        // Two parts at most: B.RATE is one name, while A.B.C stops before its second dot, where Op
        // then fails.
        for (int part = 0; part < 2; ++part) {
            if (p_ >= s_.size() || !NameStart(s_[p_])) Bad();
            while (p_ < s_.size() && NamePart(s_[p_])) out += s_[p_++];
            if (part == 0 && p_ < s_.size() && s_[p_] == '.') out += s_[p_++];
            else break;
        }
        return out;
    }
    std::string Op() {
        Blanks();
        // The two-character operators come first; otherwise <= would be taken as < and leave a
        // stray = for Literal.
        for (const char* op : {"<>", "!=", "<=", ">=", "=", "<", ">"}) {
            const std::string_view o(op);
            if (s_.substr(p_, o.size()) == o) {
                p_ += o.size();
                return o == "!=" ? "<>" : std::string(o);
            }
        }
        if (Keyword("LIKE")) return "LIKE";
        Bad();
    }
    // The word must be given in upper case. A failed match moves p_ past blanks only, so the
    // caller may try something else.
    bool Keyword(std::string_view word) {
        Blanks();
        if (s_.size() - p_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(s_[p_ + i])) != word[i]) return false;
        // A longer name that merely begins with the word, such as ANDY for AND, is no match.
        if (p_ + word.size() < s_.size() && NamePart(s_[p_ + word.size()])) return false;
        p_ += word.size();
        return true;
    }
    zembra::fb::Value Literal() {
        Blanks();
        if (p_ < s_.size() && s_[p_] == '\'') {
            std::string out;
            ++p_;
            while (true) {
                if (p_ >= s_.size()) Bad();
                if (s_[p_] == '\'') {
                    // A doubled quote stands for one quote: 'a''b' yields a'b.
                    if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
                        out += '\'';
                        p_ += 2;
                        continue;
                    }
                    ++p_;
                    return out;
                }
                out += s_[p_++];
            }
        }
        const std::size_t start = p_;
        if (p_ < s_.size() && (s_[p_] == '-' || s_[p_] == '+')) ++p_;
        std::size_t digits = 0, dots = 0;
        while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.')) {
            if (s_[p_] == '.') ++dots;
            else ++digits;
            ++p_;
        }
        // Refuses a missing number, 1.2.3 and 5x.
        if (digits == 0 || dots > 1 || (p_ < s_.size() && NamePart(s_[p_]))) Bad();
        const std::string number(s_.substr(start, p_ - start));
        try {
            if (dots == 0) return static_cast<std::int64_t>(std::stoll(number));
            return std::stod(number);
        } catch (const std::exception&) {
            // A number out of range makes stoll or stod throw, and ends in the same refusal.
            Bad();
        }
    }

private:
    std::string_view s_;
    std::size_t p_ = 0;
};

} // namespace

std::vector<WhereTerm> ParseWhereClause(std::string_view text) {
    std::vector<WhereTerm> terms;
    Reader r(text);
    if (r.AtEnd()) return terms;
    while (true) {
        WhereTerm t;
        t.Field = r.Name();
        t.Op = r.Op();
        t.Value = r.Literal();
        terms.push_back(std::move(t));
        if (r.AtEnd()) break;
        if (!r.Keyword("AND")) Bad();
    }
    return terms;
}

} // namespace kv::baseinfo
