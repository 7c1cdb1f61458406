/*
 * Parses a textual condition such as "QTY > 5 and NAME like 'A%'" into a tree and tests rows
 * against it. The Lexer cuts the text into tokens, the Parser descends through OR, AND, NOT and
 * single conditions and replaces field names by their positions, and Filter keeps the root node. A
 * match then walks the tree recursively without looking at the text again. Since positions are
 * stored, a row must list its values in the order of the fields given to the parser. Errors in the
 * text surface as DataError while parsing.
 */
#include <zembra/data/filter.hpp>

#include <zembra/fb/error.hpp>

namespace zembra::data {

namespace {

// Keywords have no kind of their own. They arrive as Name and the Parser recognises them by their
// text where it expects them.
enum class Tok { End, Name, Text, Number, Op, LParen, RParen, Comma };

// text is filled for names, quoted text, numbers and operators, and stays empty for brackets,
// commas and the end. pos is the zero-based byte offset where the token starts.
struct Token {
    Tok kind = Tok::End;
    std::string text;
    std::size_t pos = 0;
};

// Works on a view, so the text must outlive the lexer. The tokens hold copies.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Each pass returns, throws or consumes at least one byte, so the loop ends. The last token is
    // an End, on which the Parser relies.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            skipSpace();
            Token t;
            t.pos = i_;
            if (i_ >= s_.size()) {
                out.push_back(t);
                return out;
            }
            const char c = s_[i_];
            if (c == '(') { t.kind = Tok::LParen; ++i_; }
            else if (c == ')') { t.kind = Tok::RParen; ++i_; }
            else if (c == ',') { t.kind = Tok::Comma; ++i_; }
            else if (c == '\'') { t.kind = Tok::Text; t.text = quoted(); }
            else if (isDigit(c) || (c == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) {
                // A number may start with its point, as in ".5", but a point without a digit after
                // it is refused. A sign is not part of the number: "-5" gives an operator and a
                // number.
                t.kind = Tok::Number;
                t.text = number();
            } else if (c == '=' || c == '<' || c == '>' || c == '!') {
                t.kind = Tok::Op;
                t.text = op();
            } else if (c == '-' || c == '+') {
                // A sign shares the Op kind with the comparisons, so the Parser has to tell them
                // apart by text.
                t.kind = Tok::Op;
                t.text = std::string(1, c);
                ++i_;
            } else if (isNameStart(c)) {
                t.kind = Tok::Name;
                // A name may contain "$" and ".", so a dotted name stays one token.
                const std::size_t b = i_;
                while (i_ < s_.size() && isNamePart(s_[i_])) ++i_;
                t.text = std::string(s_.substr(b, i_ - b));
            } else {
                fail("无法识别的字符“" + std::string(1, c) + "”");
            }
            out.push_back(std::move(t));
        }
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isNameStart(char c) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so names in other scripts are
        // accepted. The cast matters where char is signed and such bytes would be negative.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool isNamePart(char c) { return isNameStart(c) || isDigit(c) || c == '$' || c == '.'; }
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    // Starts on the opening quote and ends after the closing one. A doubled quote stands for one
    // quote: 'it''s' gives it's.
    std::string quoted() {
        std::string out;
        ++i_;
        for (;;) {
            if (i_ >= s_.size()) fail("文字缺少结束的单引号");
            if (s_[i_] == '\'') {
                // The next byte must be checked before the quote is taken as the end, or 'it''s'
                // would break into two texts.
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                    out += '\'';
                    i_ += 2;
                    continue;
                }
                ++i_;
                return out;
            }
            out += s_[i_++];
        }
    }
    // Stops at a second point: "1.2.3" becomes "1.2" and ".3", and the Parser then rejects the
    // second number. "12." is accepted.
    std::string number() {
        const std::size_t b = i_;
        while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        }
        return std::string(s_.substr(b, i_ - b));
    }
    std::string op() {
        // The two-character operators are tried first, otherwise "<=" would be read as "<"
        // followed by "=".
        static constexpr std::string_view two[] = {"<>", "!=", "<=", ">="};
        for (auto t : two)
            if (s_.substr(i_, 2) == t) {
                i_ += 2;
                return std::string(t);
            }
        if (s_[i_] == '!') fail("无法识别的运算符“!”");
        return std::string(1, s_[i_++]);
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw DataError("过滤条件有误（第 " + std::to_string(i_ + 1) + " 个字符）：" + what);
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace

// One node type serves both the inner nodes, which use children, and the leaves, which use left
// and right. kind tells which members count.
struct Filter::Node {
    enum class Kind { Or, And, Not, Compare, Like, IsNull, In } kind;
    // Or and And have at least two children, because group makes no node without its keyword; Not
    // has exactly one.
    std::vector<std::unique_ptr<Node>> children;  // Or, And, Not
    // Leaves: operands are either a field index (>= 0) or a literal.
    struct Operand {
        // -1 marks a literal. A literal that is left untouched is a default Value, which is how
        // NULL is represented.
        int field = -1;
        Value literal;
        // Returns a reference into the row or the node, without a bounds check: the row needs a
        // value for each field that the filter was parsed with.
        const Value& get(const std::vector<Value>& row) const { return field >= 0 ? row[field] : literal; }
    };
    Operand left;
    std::vector<Operand> right;  // Compare, Like: one; In: the list
    std::string op;              // Compare: = <> < > <= >=
    bool negate = false;         // NOT LIKE, IS NOT NULL, NOT IN

    // Walks the tree depth first and stops at the first child that settles an OR or an AND. noCase
    // is passed down unchanged to the comparisons.
    bool eval(const std::vector<Value>& row, bool noCase) const {
        switch (kind) {
        case Kind::Or:
            for (const auto& c : children)
                if (c->eval(row, noCase)) return true;
            return false;
        case Kind::And:
            for (const auto& c : children)
                if (!c->eval(row, noCase)) return false;
            return true;
        case Kind::Not: return !children.front()->eval(row, noCase);
        case Kind::Compare: {
            auto r = compareValues(left.get(row), right.front().get(row), noCase);
            // No result means that the two values have no order between them. The condition then
            // fails whatever the operator, "<>" included.
            if (!r) return false;
            if (op == "=") return *r == 0;
            if (op == "<>") return *r != 0;
            if (op == "<") return *r < 0;
            if (op == ">") return *r > 0;
            if (op == "<=") return *r <= 0;
            // The Parser produces six operators and five are handled above, so ">=" is what
            // remains.
            return *r >= 0;
        }
        case Kind::Like: {
            const Value& v = left.get(row);
            const Value& p = right.front().get(row);
            // Returns before negate is applied, so a NULL satisfies neither LIKE nor NOT LIKE. IN
            // below treats a NULL on its left the same way.
            if (v.isNull() || p.isNull()) return false;
            // Comparing with negate flips the outcome for NOT LIKE and leaves it for LIKE.
            return likeMatch(v.asString(), p.asString(), noCase) != negate;
        }
        case Kind::IsNull: return left.get(row).isNull() != negate;
        case Kind::In: {
            const Value& v = left.get(row);
            if (v.isNull()) return false;
            bool found = false;
            // An entry may itself be a field, so it is read from the row each time. One that does
            // not compare with the value is passed over.
            for (const auto& o : right) {
                auto r = compareValues(v, o.get(row), noCase);
                if (r && *r == 0) {
                    found = true;
                    break;
                }
            }
            return found != negate;
        }
        }
        return false;
    }
};

namespace {

using Node = Filter::Node;

// Recursive descent with one method per level of precedence: orExpr calls andExpr, which calls
// notExpr, which calls primary. It keeps a reference to the fields, which must outlive it.
class Parser {
public:
    Parser(std::vector<Token> tokens, const std::vector<Field>& fields) : t_(std::move(tokens)), fields_(fields) {}

    std::unique_ptr<Node> parse() {
        auto n = orExpr();
        // An expression can end before the text does, as in "A = 1 B", and the rest must not be
        // ignored.
        if (peek().kind != Tok::End) fail("多余的内容“" + peek().text + "”");
        return n;
    }

private:
    // Needs no bounds check: the list ends with End, and the position moves on just after some
    // other kind has been matched.
    const Token& peek() const { return t_[i_]; }
    bool keyword(std::string_view k) const { return peek().kind == Tok::Name && equalsNoCase(peek().text, k); }
    bool accept(std::string_view k) {
        if (!keyword(k)) return false;
        ++i_;
        return true;
    }
    void expect(Tok kind, const char* what) {
        if (peek().kind != kind) fail(std::string("此处应为") + what);
        ++i_;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw DataError("过滤条件有误（第 " + std::to_string(peek().pos + 1) + " 个字符）：" + what);
    }

    // Reads a chain of one operator. Without the keyword the first operand is returned as it is;
    // otherwise the whole chain goes into one flat node, so "a or b or c" gives an Or with three
    // children.
    std::unique_ptr<Node> group(Node::Kind kind, std::unique_ptr<Node> first, std::string_view word,
                                std::unique_ptr<Node> (Parser::*next)()) {
        if (!keyword(word)) return first;
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->children.push_back(std::move(first));
        while (accept(word)) n->children.push_back((this->*next)());
        return n;
    }
    std::unique_ptr<Node> orExpr() { return group(Node::Kind::Or, andExpr(), "or", &Parser::andExpr); }
    std::unique_ptr<Node> andExpr() { return group(Node::Kind::And, notExpr(), "and", &Parser::notExpr); }
    std::unique_ptr<Node> notExpr() {
        if (accept("not")) {
            auto n = std::make_unique<Node>();
            n->kind = Node::Kind::Not;
            // Recursion allows repeated NOTs. NOT binds tighter than AND, so in "not A = 1 and B =
            // 2" it covers just the first comparison.
            n->children.push_back(notExpr());
            return n;
        }
        return primary();
    }
    std::unique_ptr<Node> primary() {
        // Brackets enclose a whole condition, not a value, so "(A) = 1" is refused at the closing
        // bracket.
        if (peek().kind == Tok::LParen) {
            ++i_;
            auto n = orExpr();
            expect(Tok::RParen, "“)”");
            return n;
        }
        auto n = std::make_unique<Node>();
        n->left = operand();
        // Signs are also Op tokens but no comparisons; without this test "A - 1" would become a
        // comparison with the operator "-".
        if (peek().kind == Tok::Op && peek().text != "-" && peek().text != "+") {
            n->kind = Node::Kind::Compare;
            // Both spellings of unequal are stored as "<>", the one that eval knows.
            n->op = peek().text == "!=" ? "<>" : peek().text;
            ++i_;
            n->right.push_back(operand());
            return n;
        }
        if (accept("is")) {
            n->kind = Node::Kind::IsNull;
            n->negate = accept("not");
            if (!accept("null")) fail("IS 之后应为 NULL");
            return n;
        }
        // Here NOT stands after the operand, as in "A not like 'x%'". If neither LIKE nor IN
        // follows, the condition is refused below.
        n->negate = accept("not");
        if (accept("like")) {
            n->kind = Node::Kind::Like;
            n->right.push_back(operand());
            return n;
        }
        if (accept("in")) {
            n->kind = Node::Kind::In;
            expect(Tok::LParen, "“(”");
            // The first entry is read without a test, so an empty list is an error.
            n->right.push_back(operand());
            while (peek().kind == Tok::Comma) {
                ++i_;
                n->right.push_back(operand());
            }
            expect(Tok::RParen, "“)”");
            return n;
        }
        fail("此处应为比较运算符");
    }
    Node::Operand operand() {
        Node::Operand o;
        // t keeps referring to the sign while v below is read anew after the step.
        const Token& t = peek();
        bool minus = false;
        if (t.kind == Tok::Op && (t.text == "-" || t.text == "+")) {
            minus = t.text == "-";
            ++i_;
            if (peek().kind != Tok::Number) fail("符号之后应为数字");
        }
        const Token& v = peek();
        switch (v.kind) {
        case Tok::Text: o.literal = Value(v.text); break;
        case Tok::Number: o.literal = number((minus ? "-" : "") + v.text); break;
        case Tok::Name:
            // Leaves the literal as NULL. The bare words null, true and false are tested before
            // the fields, so they win over a field of that name; in quotes they are ordinary text.
            if (equalsNoCase(v.text, "null")) break;
            if (equalsNoCase(v.text, "true") || equalsNoCase(v.text, "false")) {
                o.literal = Value(equalsNoCase(v.text, "true"));
                break;
            }
            o.field = findField(fields_, v.text);
            if (o.field < 0) fail("找不到字段：" + v.text);
            break;
        default: fail("此处应为字段名或值");
        }
        // The position moves on last, so that a failure above reports the place of the offending
        // token.
        ++i_;
        return o;
    }
    Value number(const std::string& text) {
        try {
            Numeric n = Numeric::parse(text);
            // Text without decimals becomes an integer value and the rest stays Numeric. The catch
            // turns the database layer's error into a DataError with a position.
            if (n.scale() == 0) return Value(n.units());
            return Value(n);
        } catch (const fb::Error&) {
            fail("数字“" + text + "”超出范围");
        }
    }

    std::vector<Token> t_;
    std::size_t i_ = 0;
    const std::vector<Field>& fields_;
};

// Decodes one UTF-8 code point starting at i; returns its length (1 for a stray byte).
std::size_t charLen(std::string_view s, std::size_t i) {
    // The leading bits of the first byte give the length: 0xE4 shifted right by 4 is 14, hence 3
    // bytes. A continuation byte fits no case and counts as 1.
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // Cut to what is left, so a character broken off at the end does not reach past the text.
    return std::min(n, s.size() - i);
}

bool sameChar(std::string_view a, std::string_view b, bool noCase) {
    if (a.size() != b.size()) return false;
    return noCase ? equalsNoCase(a, b) : a == b;
}

} // namespace

// Defined where Node is complete, which the deletion of the tree requires.
Filter::~Filter() = default;

// The finished filter refers neither to the text nor to the fields, so both may go afterwards.
// Empty text is an error, not a filter that matches everything.
std::shared_ptr<const Filter> Filter::parse(std::string_view text, const std::vector<Field>& fields) {
    Parser p(Lexer(text).run(), fields);
    auto f = std::shared_ptr<Filter>(new Filter());
    f->root_ = p.parse();
    return f;
}

bool Filter::matches(const std::vector<Value>& row, bool noCase) const { return root_->eval(row, noCase); }

// "%" stands for a run of characters, possibly empty, and "_" for one. For "abcbd" and "a%bd" the
// first b fits but c does not fit d; the run then grows to "b" and to "bc", after which "bd" fits
// to the end.
bool likeMatch(std::string_view text, std::string_view pattern, bool noCase) {
    // Iterative matcher with one back-tracking point for the last %.
    std::size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            // Notes the pattern after the "%" and the place in the text where its run starts,
            // initially empty. Earlier runs need no second look, since the newest one can take up
            // whatever text they would.
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t tl = charLen(text, t), pl = charLen(pattern, p);
            if (pattern[p] == '_' || sameChar(text.substr(t, tl), pattern.substr(p, pl), noCase)) {
                t += tl;
                // "_" is one byte in the pattern but stands for a whole character of the text,
                // which may have several.
                p += pattern[p] == '_' ? 1 : pl;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        // The run grows by a whole character, so the next attempt does not start inside one.
        starT += charLen(text, starT);
        t = starT;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // The text is used up; what remains of the pattern may be just "%" signs, which were skipped
    // as empty runs.
    return p == pattern.size();
}

} // namespace zembra::data
