/*
 * Parses a condition typed as text and rebuilds it as SQL with bound values, so that none of the
 * input's literals reach the statement text. TextCondition makes a TextParser, whose constructor
 * checks the length and splits the text into tokens; Parse then descends through Or, And and
 * Factor to Comparison or Exists. Each level returns a piece of SQL with its parameters, and the
 * level above joins them. The methods share the read position and the counters for depth, terms
 * and leaves, so one parser serves one text. Any input outside the grammar ends in an exception,
 * not a partial result.
 */
#include "kv/query/TextCondition.hpp"

#include <deque>

#include "zembra/data/field.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/types.hpp"

#include <cctype>
#include <charconv>
#include <vector>

namespace kv::query {

namespace data = zembra::data;
using Op = data::WhereExpr::Op;

namespace {

[[noreturn]] void Unknown(std::string_view what) { throw data::DataError("找不到字段：" + std::string(what)); }

// Ignores case one byte at a time. The casts matter because toupper is undefined for negative char
// values.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// For a Text token, text holds the content without its outer quotes and with doubled quotes
// undone, so kind alone tells 'AND' from the word AND.
struct Token {
    enum Kind { Word, Number, Text, Symbol, End } kind = End;
    std::string text;
};

// Words (identifiers, with "." between parts), numbers, quoted texts and the comparison symbols.
// Anything else (";", comments, double quotes, parameters) ends the parse as unknown.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            // A dot belongs to the word only when another word character follows, so z.bill_id is
            // one token.
            std::size_t j = i;
            while (j < s.size() && (wordChar(s[j]) || (s[j] == '.' && j + 1 < s.size() && wordChar(s[j + 1])))) ++j;
            out.push_back({Token::Word, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // The first character is already known to be a digit or a minus before a digit. The
            // scan takes any number of dots; whether the number is valid is decided in Literal.
            std::size_t j = i + 1;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
            out.push_back({Token::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '\'') {
            std::string text;
            std::size_t j = i + 1;
            // Two quotes in a row stand for one: 'it''s' yields it's. Reaching the end without a
            // closing quote throws.
            for (;; ++j) {
                if (j >= s.size()) Unknown(s.substr(i));
                if (s[j] == '\'') {
                    if (j + 1 < s.size() && s[j + 1] == '\'') { text += '\''; ++j; continue; }
                    break;
                }
                text += s[j];
            }
            out.push_back({Token::Text, std::move(text)});
            i = j + 1;
        } else if (c == '(' || c == ')' || c == ',' || c == '=') {
            out.push_back({Token::Symbol, std::string(1, c)});
            ++i;
        } else if (c == '<' || c == '>' || c == '!') {
            std::size_t j = i + 1;
            // Takes the longer symbol first, so <= and <> do not split into two tokens.
            if (j < s.size() && (s[j] == '=' || (c == '<' && s[j] == '>'))) ++j;
            std::string op(s.substr(i, j - i));
            if (op == "!") Unknown(s.substr(i));
            out.push_back({Token::Symbol, op});
            i = j;
        } else {
            Unknown(s.substr(i));
        }
    }
    // The closing End token keeps the vector from being empty, which Peek relies on when it clamps
    // its index.
    out.push_back({Token::End, {}});
    return out;
}

// The sub-select of a "<NAME>$EXISTS" dataset: its statement is "... EXISTS (<head>{WHERE})", so that
// it prepares on its own like every schema dataset.
std::string SubSelectHead(const data::SchemaDataset& sub) {
    // Only this copy is changed to upper case. Its length stays the same, so a position found in
    // it also fits the original statement.
    std::string upper = sub.statement;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto open = upper.find("EXISTS (");
    const auto where = sub.statement.find("{WHERE}");
    if (open == std::string::npos || where == std::string::npos || where < open) throw data::DataError("数据集 " + sub.name + " 不是 EXISTS 子查询");
    // The 8 is the length of "EXISTS (". From "... EXISTS (SELECT 1 FROM T WHERE {WHERE})" this
    // returns "SELECT 1 FROM T WHERE ", with the trailing space that separates it from the
    // conditions.
    return sub.statement.substr(open + 8, where - open - 8);
}

// A recursive-descent parser of and/or/not, parentheses, comparisons, IN lists, CONTAINING, LIKE,
// BETWEEN, IS [NOT] NULL and the dataset's declared EXISTS sub-select. Each comparison becomes the
// SQL that whereToSql writes for it, so the column is the declared source and the value is bound.
// A chain of ORs (ANDs) is one group, so the engine's tree is as deep as the text's parentheses and
// NOTs, which the limits bound; so is this parser's recursion.
class TextParser {
public:
    TextParser(const data::Schema& schema, const data::SchemaDataset& ds, std::string_view text, std::string prefix,
               const TextConditionLimits& limits, const SubSelectView& subSelect)
        : schema_(schema), ds_(ds), text_(text), prefix_(std::move(prefix)), limits_(limits), subSelect_(subSelect) {
        // Earlier texts count towards the length: with 900 bytes used and a maximum of 1000, a
        // text of 101 bytes is refused. The check runs before the text is split into tokens.
        const std::size_t length = limits.LengthUsed + text.size();
        if (length > limits.MaxLength)
            throw data::DataError("查询条件太长：" + std::to_string(length) + " 字节，最多 " + std::to_string(limits.MaxLength) +
                                  " 字节");
        tokens_ = Tokenize(text);
    }

    data::SqlWhere Parse() {
        // A leading AND is skipped, so a fragment meant to be appended to another condition parses
        // as well.
        if (IsWord("AND")) ++pos_;
        data::SqlWhere w = Or(ds_);
        // Or stops at the first token it cannot use, so leftovers such as an extra ")" are caught
        // here.
        if (Peek().kind != Token::End) Unknown(text_);
        return w;
    }

private:
    const Token& Peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    bool IsWord(const char* w, std::size_t ahead = 0) const {
        return Peek(ahead).kind == Token::Word && SameWord(Peek(ahead).text, w);
    }
    bool IsSymbol(const char* s) const { return Peek().kind == Token::Symbol && Peek().text == s; }
    void Expect(bool ok) const {
        if (!ok) Unknown(text_);
    }

    // One level deeper (parentheses, NOT, EXISTS) for as long as it lives.
    class Deeper {
    public:
        // The depth is that of open levels, not a total: "NOT (a = 1)" needs two, while "(a = 1)
        // AND (b = 2)" needs one.
        explicit Deeper(TextParser& p) : p_(p) {
            if (++p_.depth_ > p_.limits_.MaxDepth)
                throw data::DataError("查询条件的括号和 NOT 嵌套太深，最多 " + std::to_string(p_.limits_.MaxDepth) + " 层");
        }
        ~Deeper() { --p_.depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

    private:
        TextParser& p_;
    };

    // A null test or a comparison counts 1, BETWEEN counts 2 and IN counts 1 for each value, so "a
    // IN (1, 2, 3) AND b IS NULL" makes 4.
    void CountTerms(std::size_t n) {
        terms_ += n;
        if (terms_ > limits_.MaxTerms)
            throw data::DataError("查询条件的比较项太多，最多 " + std::to_string(limits_.MaxTerms) + " 项");
    }

    // Operands joined by one operator as one group: "(a OR b OR c)"; a single operand as it is.
    template <typename Next>
    data::SqlWhere Chain(const char* word, Next next) {
        // The parentheses around a group keep an OR from reaching past it once the caller adds an
        // AND. The operator written out is the constant passed in, not the input's spelling.
        data::SqlWhere w = next();
        if (!IsWord(word)) return w;
        std::string text = "(" + std::move(w.text);
        while (IsWord(word)) {
            ++pos_;
            data::SqlWhere r = next();
            text += " ";
            text += word;
            text += " ";
            text += r.text;
            // Parameters are appended in the order of their operands; w keeps those of the first
            // operand and collects the rest.
            Append(w, r);
        }
        w.text = std::move(text) + ")";
        return w;
    }

    data::SqlWhere Or(const data::SchemaDataset& ds) {
        // Operands of OR are whole AND chains, which gives AND the higher precedence: "a = 1 OR b
        // = 2 AND c = 3" groups as a = 1 OR (b = 2 AND c = 3).
        return Chain("OR", [&] { return And(ds); });
    }

    data::SqlWhere And(const data::SchemaDataset& ds) {
        return Chain("AND", [&] { return Factor(ds); });
    }

    data::SqlWhere Factor(const data::SchemaDataset& ds) {
        if (IsWord("NOT")) {
            Deeper level(*this);
            ++pos_;
            // NOT applies to the next factor only, so in "NOT a = 1 AND b = 2" the second
            // comparison is not negated.
            data::SqlWhere w = Factor(ds);
            w.text = "(NOT " + w.text + ")";
            return w;
        }
        if (IsSymbol("(")) {
            Deeper level(*this);
            ++pos_;
            // The input's own parentheses are not copied, since groups and comparisons come back
            // already enclosed in theirs.
            data::SqlWhere w = Or(ds);
            Expect(IsSymbol(")"));
            ++pos_;
            return w;
        }
        if (IsWord("EXISTS")) {
            Deeper level(*this);
            return Exists(ds);
        }
        return Comparison(ds);
    }

    // "exists (select 1 from billdetail z where z.bill_id = a.id_ and <conditions>)": the head must
    // be the declared sub-select's own text, word for word; the conditions name its columns.
    data::SqlWhere Exists(const data::SchemaDataset& outer) {
        const data::SchemaDataset* sub = schema_.findDataset(outer.name + "$EXISTS");
        // The address test allows EXISTS only at the level of the main dataset, so a sub-select
        // cannot hold another one.
        if (!sub || &outer != &ds_) Unknown(text_);
        // The dataset returned by the callback is kept in seen_, because sub points at it while
        // the inner conditions are parsed.
        if (subSelect_) sub = &seen_.emplace_back(subSelect_(*sub));
        ++pos_;
        Expect(IsSymbol("("));
        ++pos_;
        const std::string head = SubSelectHead(*sub);
        // Comparing tokens makes spacing and case irrelevant: "select  1" matches "SELECT 1". The
        // input's tokens are only checked here; the declared head is what goes into the SQL.
        for (const Token& t : Tokenize(head)) {
            if (t.kind == Token::End) break;
            Expect(Peek().kind == t.kind && SameWord(Peek().text, t.text));
            ++pos_;
        }
        // At least one condition must follow the head. An OR among them comes back in parentheses,
        // so it cannot loosen the join written in the head.
        data::SqlWhere inner = Or(*sub);
        Expect(IsSymbol(")"));
        ++pos_;
        inner.text = "EXISTS (" + head + inner.text + ")";
        return inner;
    }

    data::Value Literal() {
        const Token t = Peek();
        ++pos_;
        // An empty quoted text is a valid value. A word is not, so a column cannot be compared
        // with another column.
        if (t.kind == Token::Text) return data::Value(t.text);
        if (t.kind == Token::Number) {
            const auto invalid = [&] { return data::DataError("查询条件中的数值无效：" + t.text); };
            if (t.text.find('.') != std::string::npos) {
                try {
                    return data::Value(zembra::fb::Numeric::parse(t.text));
                } catch (const zembra::fb::Error&) {
                    throw invalid();
                }
            }
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), n);
            // from_chars must succeed and use up every character. 9223372036854775808 is one above
            // the 64-bit maximum and is refused instead of wrapping.
            if (ec != std::errc() || end != t.text.data() + t.text.size()) throw invalid();
            return data::Value(n);
        }
        Unknown(t.text.empty() ? text_ : std::string_view(t.text));
    }

    data::SqlWhere Comparison(const data::SchemaDataset& ds) {
        Expect(Peek().kind == Token::Word);
        const std::string column = Peek().text;
        // The column is looked up in the dataset of the current level, so inside EXISTS only the
        // sub-select's columns are known.
        if (!ds.findConditionColumn(column)) Unknown(column);
        ++pos_;
        data::WhereExpr e;
        e.kind = data::WhereExpr::Kind::Condition;
        e.column = column;
        bool negate = false;
        // NOT after the column is accepted before IN, CONTAINING, LIKE and BETWEEN. Before IS or a
        // comparison symbol it ends in the last branch, which throws.
        if (IsWord("NOT")) {
            negate = true;
            ++pos_;
        }
        if (IsWord("IS") && !negate) {
            ++pos_;
            bool notNull = false;
            if (IsWord("NOT")) { notNull = true; ++pos_; }
            Expect(IsWord("NULL"));
            ++pos_;
            e.op = notNull ? Op::IsNotNull : Op::IsNull;
            CountTerms(1);
        } else if (IsWord("IN")) {
            ++pos_;
            Expect(IsSymbol("("));
            ++pos_;
            e.op = Op::In;
            for (;;) {
                // Counting before each value stops a long list at the limit instead of after it
                // has been collected.
                CountTerms(1);
                e.values.push_back(Literal());
                if (IsSymbol(",")) { ++pos_; continue; }
                break;
            }
            Expect(IsSymbol(")"));
            ++pos_;
        } else if (IsWord("CONTAINING") || IsWord("LIKE")) {
            e.op = IsWord("LIKE") ? Op::Like : Op::Contains;
            ++pos_;
            CountTerms(1);
            e.values.push_back(Literal());
        } else if (IsWord("BETWEEN")) {
            ++pos_;
            CountTerms(2);
            // Both copies are made while e has no values, so each ends up with exactly one bound.
            data::WhereExpr low = e, high = e;
            low.op = Op::GreaterOrEqual;
            low.values.push_back(Literal());
            // BETWEEN consumes its own AND here; otherwise the enclosing chain would take it as a
            // joining operator.
            Expect(IsWord("AND"));
            ++pos_;
            high.op = Op::LessOrEqual;
            high.values.push_back(Literal());
            // The pair is negated as a whole: "a NOT BETWEEN 1 AND 5" is the negation of a >= 1
            // and a <= 5 together.
            return Leaf(ds, data::WhereExpr::allOf({low, high}), negate);
        } else {
            Expect(!negate && Peek().kind == Token::Symbol);
            const std::string op = Peek().text;
            if (op == "=") e.op = Op::Equal;
            else if (op == "<>" || op == "!=") e.op = Op::NotEqual;
            else if (op == "<") e.op = Op::Less;
            else if (op == "<=") e.op = Op::LessOrEqual;
            else if (op == ">") e.op = Op::Greater;
            else if (op == ">=") e.op = Op::GreaterOrEqual;
            else Unknown(text_);
            ++pos_;
            CountTerms(1);
            e.values.push_back(Literal());
        }
        return Leaf(ds, std::move(e), negate);
    }

    data::SqlWhere Leaf(const data::SchemaDataset& ds, const data::WhereExpr& e, bool negate) {
        // The leaf number keeps parameter names apart within one text: with prefix QP2_ the leaves
        // use QP2_1_, QP2_2_ and so on.
        data::SqlWhere w = data::whereToSql(ds, negate ? data::WhereExpr::negate(e) : e,
                                            prefix_ + std::to_string(++leaves_) + "_");
        w.text = "(" + w.text + ")";
        return w;
    }

    static void Append(data::SqlWhere& to, data::SqlWhere& from) {
        for (auto& p : from.parameters) to.parameters.push_back(std::move(p));
    }

    const data::Schema& schema_;
    const data::SchemaDataset& ds_;
    // Views the caller's text without copying it, so that text must outlive the parser; the same
    // holds for the references held here.
    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::string prefix_;
    const TextConditionLimits& limits_;
    const SubSelectView& subSelect_;
    // A deque keeps the addresses of its elements when it grows at the end, so pointers to earlier
    // datasets stay valid.
    std::deque<data::SchemaDataset> seen_;  // the sub-selects as the caller sees them
    int leaves_ = 0;
    // Initialised from limits_, which must therefore stay declared above it. Starting at the terms
    // already used makes the limit span several conditions.
    std::size_t terms_ = limits_.TermsUsed;
    std::size_t depth_ = 0;
};

} // namespace

data::SqlWhere TextCondition(const data::Schema& schema, const data::SchemaDataset& dataset, std::string_view text,
                             const std::string& prefix, const TextConditionLimits& limits, const SubSelectView& subSelect) {
    return TextParser(schema, dataset, text, prefix, limits, subSelect).Parse();
}

} // namespace kv::query
