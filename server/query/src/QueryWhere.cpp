#include "kv/query/QueryWhere.hpp"

#include "kv/app/ValueConversion.hpp"

#include "zembra/data/field.hpp"

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace kv::query {

namespace data = zembra::data;
namespace fb = zembra::fb;
namespace rm = zembra::remoting;
using Op = data::WhereExpr::Op;

namespace {

[[noreturn]] void Unknown(std::string_view what) { throw data::DataError("找不到字段：" + std::string(what)); }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// --- text conditions ------------------------------------------------------------------------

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
            std::size_t j = i;
            while (j < s.size() && (wordChar(s[j]) || (s[j] == '.' && j + 1 < s.size() && wordChar(s[j + 1])))) ++j;
            out.push_back({Token::Word, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i + 1;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
            out.push_back({Token::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '\'') {
            std::string text;
            std::size_t j = i + 1;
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
            if (j < s.size() && (s[j] == '=' || (c == '<' && s[j] == '>'))) ++j;
            std::string op(s.substr(i, j - i));
            if (op == "!") Unknown(s.substr(i));
            out.push_back({Token::Symbol, op});
            i = j;
        } else {
            Unknown(s.substr(i));
        }
    }
    out.push_back({Token::End, {}});
    return out;
}

// The sub-select of a "<NAME>$EXISTS" dataset: its statement is "... EXISTS (<head>{WHERE})", so that
// it prepares on its own like every schema dataset.
std::string SubSelectHead(const data::SchemaDataset& sub) {
    std::string upper = sub.statement;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto open = upper.find("EXISTS (");
    const auto where = sub.statement.find("{WHERE}");
    if (open == std::string::npos || where == std::string::npos || where < open) throw data::DataError("数据集 " + sub.name + " 不是 EXISTS 子查询");
    return sub.statement.substr(open + 8, where - open - 8);
}

// A recursive-descent parser of and/or/not, parentheses, comparisons, IN lists, CONTAINING, LIKE,
// BETWEEN, IS [NOT] NULL and the dataset's declared EXISTS sub-select. Each comparison becomes the
// SQL that whereToSql writes for it, so the column is the declared source and the value is bound.
class TextParser {
public:
    TextParser(const data::Schema& schema, const data::SchemaDataset& ds, std::string_view text, std::string prefix)
        : schema_(schema), ds_(ds), text_(text), tokens_(Tokenize(text)), prefix_(std::move(prefix)) {}

    data::SqlWhere Parse() {
        if (IsWord("AND")) ++pos_;
        data::SqlWhere w = Or(ds_);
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

    data::SqlWhere Or(const data::SchemaDataset& ds) {
        data::SqlWhere w = And(ds);
        while (IsWord("OR")) {
            ++pos_;
            data::SqlWhere r = And(ds);
            w.text = "(" + w.text + " OR " + r.text + ")";
            Append(w, r);
        }
        return w;
    }

    data::SqlWhere And(const data::SchemaDataset& ds) {
        data::SqlWhere w = Factor(ds);
        while (IsWord("AND")) {
            ++pos_;
            data::SqlWhere r = Factor(ds);
            w.text = "(" + w.text + " AND " + r.text + ")";
            Append(w, r);
        }
        return w;
    }

    data::SqlWhere Factor(const data::SchemaDataset& ds) {
        if (IsWord("NOT")) {
            ++pos_;
            data::SqlWhere w = Factor(ds);
            w.text = "(NOT " + w.text + ")";
            return w;
        }
        if (IsSymbol("(")) {
            ++pos_;
            data::SqlWhere w = Or(ds);
            Expect(IsSymbol(")"));
            ++pos_;
            return w;
        }
        if (IsWord("EXISTS")) return Exists(ds);
        return Comparison(ds);
    }

    // "exists (select 1 from billdetail z where z.bill_id = a.id_ and <conditions>)": the head must
    // be the declared sub-select's own text, word for word; the conditions name its columns.
    data::SqlWhere Exists(const data::SchemaDataset& outer) {
        const data::SchemaDataset* sub = schema_.findDataset(outer.name + "$EXISTS");
        if (!sub || &outer != &ds_) Unknown(text_);
        ++pos_;
        Expect(IsSymbol("("));
        ++pos_;
        const std::string head = SubSelectHead(*sub);
        for (const Token& t : Tokenize(head)) {
            if (t.kind == Token::End) break;
            Expect(Peek().kind == t.kind && SameWord(Peek().text, t.text));
            ++pos_;
        }
        data::SqlWhere inner = Or(*sub);
        Expect(IsSymbol(")"));
        ++pos_;
        inner.text = "EXISTS (" + head + inner.text + ")";
        return inner;
    }

    data::Value Literal() {
        const Token t = Peek();
        ++pos_;
        if (t.kind == Token::Text) return data::Value(t.text);
        if (t.kind == Token::Number) {
            if (t.text.find('.') != std::string::npos) return data::Value(zembra::fb::Numeric::parse(t.text));
            return data::Value(static_cast<std::int64_t>(std::stoll(t.text)));
        }
        if (t.kind == Token::Word && SameWord(t.text, "NULL")) Unknown(text_);
        Unknown(t.text.empty() ? text_ : std::string_view(t.text));
    }

    data::SqlWhere Comparison(const data::SchemaDataset& ds) {
        Expect(Peek().kind == Token::Word);
        const std::string column = Peek().text;
        if (!ds.findConditionColumn(column)) Unknown(column);
        ++pos_;
        data::WhereExpr e;
        e.kind = data::WhereExpr::Kind::Condition;
        e.column = column;
        bool negate = false;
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
        } else if (IsWord("IN")) {
            ++pos_;
            Expect(IsSymbol("("));
            ++pos_;
            e.op = Op::In;
            for (;;) {
                e.values.push_back(Literal());
                if (IsSymbol(",")) { ++pos_; continue; }
                break;
            }
            Expect(IsSymbol(")"));
            ++pos_;
        } else if (IsWord("CONTAINING") || IsWord("LIKE")) {
            e.op = IsWord("LIKE") ? Op::Like : Op::Contains;
            ++pos_;
            e.values.push_back(Literal());
        } else if (IsWord("BETWEEN")) {
            ++pos_;
            data::WhereExpr low = e, high = e;
            low.op = Op::GreaterOrEqual;
            low.values.push_back(Literal());
            Expect(IsWord("AND"));
            ++pos_;
            high.op = Op::LessOrEqual;
            high.values.push_back(Literal());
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
            e.values.push_back(Literal());
        }
        return Leaf(ds, std::move(e), negate);
    }

    data::SqlWhere Leaf(const data::SchemaDataset& ds, const data::WhereExpr& e, bool negate) {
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
    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::string prefix_;
    int leaves_ = 0;
};

// --- parameter entries ------------------------------------------------------------------------

bool NoValue(const rm::Variant& v) { return v.isEmpty() || v.isNull(); }

// The first moment of the day after the value's day: "up to and with the end day".
data::Value DayAfter(const data::Value& v) {
    const fb::Timestamp t = v.asTimestamp();
    return data::Value(fb::Timestamp(fb::Date(t.date().sysDays() + std::chrono::days(1)), fb::Time{}));
}

data::WhereExpr Compare(const std::string& column, Op op, data::Value v) {
    return data::WhereExpr::condition(column, op, std::move(v));
}

// One non-text entry as a where expression; `any` false when it restricts nothing.
data::WhereExpr EntryExpr(const ::kvLibrary::kvQueryParam& p, bool& any) {
    any = true;
    const std::string& c = p.ParamName;
    const bool endDay = p.IsDateField;
    if (p.IsBetween) {
        std::vector<data::WhereExpr> parts;
        if (!NoValue(p.ParamValue)) parts.push_back(Compare(c, Op::GreaterOrEqual, kv::app::ToDbValue(p.ParamValue)));
        if (!NoValue(p.ParamValue_2)) {
            data::Value high = kv::app::ToDbValue(p.ParamValue_2);
            parts.push_back(endDay ? Compare(c, Op::Less, DayAfter(high)) : Compare(c, Op::LessOrEqual, high));
        }
        any = !parts.empty();
        return data::WhereExpr::allOf(std::move(parts));
    }
    switch (p.Condition) {
    case qcIsNull: return data::WhereExpr::isNull(c, true);
    case qcIsNotNull: return data::WhereExpr::isNull(c, false);
    default: break;
    }
    if (NoValue(p.ParamValue)) {
        any = false;
        return {};
    }
    data::Value v = kv::app::ToDbValue(p.ParamValue);
    switch (p.Condition) {
    case qcEqual:
        if (endDay) return data::WhereExpr::allOf({Compare(c, Op::GreaterOrEqual, v), Compare(c, Op::Less, DayAfter(v))});
        return Compare(c, Op::Equal, v);
    case qcNotEqual: return Compare(c, Op::NotEqual, v);
    case qcGreater: return endDay ? Compare(c, Op::GreaterOrEqual, DayAfter(v)) : Compare(c, Op::Greater, v);
    case qcLess:
    case qcLessOrEqual:
        if (endDay) return Compare(c, Op::Less, DayAfter(v));
        return Compare(c, p.Condition == qcLess ? Op::Less : Op::LessOrEqual, v);
    case qcGreaterOrEqual: return Compare(c, Op::GreaterOrEqual, v);
    case qcContaining: return Compare(c, Op::Contains, v);
    default: break;
    }
    throw data::DataError("查询条件有误：未知的条件类型 " + std::to_string(p.Condition) + "（" + c + "）");
}

// The text of a text condition: the value when it is a text, else the name.
std::string TextOf(const ::kvLibrary::kvQueryParam& p) {
    if (const auto* s = p.ParamValue.get<std::string>(); s && !s->empty()) return *s;
    return p.ParamName;
}

} // namespace

data::SqlWhere AndWhere(data::SqlWhere a, data::SqlWhere b) {
    if (b.text.empty()) return a;
    if (a.text.empty()) return b;
    a.text += " AND " + b.text;
    for (auto& p : b.parameters) a.parameters.push_back(std::move(p));
    return a;
}

data::SqlWhere TextCondition(const data::Schema& schema, const data::SchemaDataset& dataset, std::string_view text,
                             const std::string& prefix) {
    return TextParser(schema, dataset, text, prefix).Parse();
}

data::SqlWhere ParamListToDAWhere(const data::Schema& schema, const data::SchemaDataset& dataset,
                                  const std::optional<::kvLibrary::kvQueryParamList>& list) {
    data::SqlWhere out;
    if (!list) return out;
    int n = 0;
    for (const auto& p : *list) {
        const std::string prefix = "QP" + std::to_string(++n) + "_";
        if (p.IsTextCondition) {
            const std::string text = TextOf(p);
            if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            out = AndWhere(std::move(out), TextCondition(schema, dataset, text, prefix));
            continue;
        }
        if (!dataset.findConditionColumn(p.ParamName)) Unknown(p.ParamName);
        bool any = false;
        data::WhereExpr e = EntryExpr(p, any);
        if (!any) continue;
        data::SqlWhere w = data::whereToSql(dataset, e, prefix);
        w.text = "(" + w.text + ")";
        out = AndWhere(std::move(out), std::move(w));
    }
    return out;
}

fb::Statement OpenWhere(fb::Attachment& att, fb::Transaction& tr, const data::SchemaDataset& dataset,
                        const data::SqlWhere& where, const data::ParamValues& params) {
    fb::Statement st(att, tr, dataset.selectSql(where.text));
    for (const auto& p : dataset.params)
        if (st.hasParameter(p.name)) st.setNull(p.name);
    for (const auto& [name, value] : params) {
        const data::SchemaParam* declared = dataset.findParam(name);
        if (!declared) throw data::DataError("找不到参数：" + name);
        data::Field f{.name = declared->name, .type = declared->type, .size = declared->size, .scale = declared->scale};
        st.set(declared->name, data::coerce(f, value));
    }
    for (const auto& [name, value] : where.parameters) st.set(name, value);
    st.open(tr);
    return st;
}

} // namespace kv::query
