/*
 * Compiles the expressions in a report's texts into read-only trees and computes them against a
 * context of rows, variables and page numbers. TextTemplate cuts a text at its brackets and hands
 * each expression to Expression, whose constructor runs Parser once, so a syntax error surfaces
 * when the template is built. Evaluation goes through eval, which recurses over the tree and
 * passes names to fieldValue and aggregates to aggregate and walk, which call eval again for the
 * rows. EvalContext carries the state; its EvalWork, when given, keeps aggregate values and counts
 * steps. formatValue turns results into printed text.
 */
#include "expression.hpp"

#include "zembra/report/limits.hpp"
#include "zembra/report/template.hpp"

#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace zembra::report {

// A bool is no number here, nor is text that looks like one: "+" and formatValue go by the stored
// type, not by whether the value could be converted.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

namespace {

// Text that does not parse counts as 0, as does a null, so arithmetic goes on over missing data; "
// 12.5 " gives 12.5.
double toDouble(const QVariant& v) {
    if (isNumber(v)) return v.toDouble();
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

} // namespace

// --- the tree -------------------------------------------------------------------------------------

struct Expression::Node {
    enum class Kind { Literal, Field, Call, Binary, Negate } kind;
    QVariant literal;
    QString dataset, name;               // field: dataset (may be empty) and field or variable name; call: function
    QString function;                    // call: the function's name in lower case
    QChar op;
    std::vector<std::shared_ptr<const Node>> args;
    bool paged = false;                  // it names the page or the page count, itself or below
};

namespace {

using Node = Expression::Node;
using NodePtr = std::shared_ptr<const Node>;

// Recursive descent with one cursor, i_: sum() reads + and -, product() * and /, factor() the
// rest, so 1 + 2 * 3 groups as 1 + (2 * 3). A fault throws TemplateError and the parser is given
// up.
class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    NodePtr parse() {
        // a template comes from other users: an expression deep enough to run the stack out is
        // refused before it is read (so is one so long that its chain of operators would)
        if (const std::string fault = expressionBoundsFault(s_.toStdString()); !fault.empty()) throw TemplateError(fault);
        NodePtr n = sum();
        skip();
        if (i_ < s_.size()) fail(QStringLiteral("多余的内容“%1”").arg(s_.mid(i_)));
        return n;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        throw TemplateError(QStringLiteral("报表表达式“%1”不正确：%2").arg(s_, what).toStdString());
    }
    void skip() {
        while (i_ < s_.size() && s_[i_].isSpace()) ++i_;
    }
    bool take(QChar c) {
        skip();
        if (i_ < s_.size() && s_[i_] == c) { ++i_; return true; }
        return false;
    }
    static bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.unicode() > 0x2E7F; }

    NodePtr binary(QChar op, NodePtr l, NodePtr r) {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Binary;
        n->op = op;
        n->args = {std::move(l), std::move(r)};
        return withArgs(std::move(n));
    }
    // Called once the arguments are in place: paged moves up from child to parent, so an
    // aggregate's own node tells whether its argument names the page.
    static NodePtr withArgs(std::shared_ptr<Node> n) {
        for (const auto& a : n->args) n->paged = n->paged || a->paged;
        return n;
    }
    NodePtr sum() {
        // The loop folds to the left: 10 - 4 - 3 becomes (10 - 4) - 3 = 3, where recursing on the
        // right side would give 9.
        NodePtr l = product();
        for (;;) {
            if (take(u'+')) l = binary(u'+', l, product());
            else if (take(u'-')) l = binary(u'-', l, product());
            else return l;
        }
    }
    NodePtr product() {
        NodePtr l = factor();
        for (;;) {
            if (take(u'*')) l = binary(u'*', l, factor());
            else if (take(u'/')) l = binary(u'/', l, factor());
            else return l;
        }
    }
    NodePtr factor() {
        skip();
        if (i_ >= s_.size()) fail(QStringLiteral("缺少内容"));
        auto n = std::make_shared<Node>();
        const QChar c = s_[i_];
        if (c == u'-') {
            ++i_;
            n->kind = Node::Kind::Negate;
            // Calling factor() here, not product(), binds the minus to the next operand alone: -2
            // * 3 is (-2) * 3.
            n->args = {factor()};
            return withArgs(std::move(n));
        }
        if (c == u'(') {
            ++i_;
            const Nested nested(*this);
            NodePtr inner = sum();
            if (!take(u')')) fail(QStringLiteral("缺少“)”"));
            return inner;
        }
        if (c == u'\'' || c == u'"') {
            // There are no escapes: the next quote of the same kind ends the text, so a quote of
            // the other kind may stand inside.
            const int end = s_.indexOf(c, i_ + 1);
            if (end < 0) fail(QStringLiteral("文字没有结束"));
            n->kind = Node::Kind::Literal;
            n->literal = s_.mid(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return n;
        }
        if (c.isDigit() || c == u'.') {
            int j = i_;
            while (j < s_.size() && (s_[j].isDigit() || s_[j] == u'.')) ++j;
            bool ok = false;
            const double d = s_.mid(i_, j - i_).toDouble(&ok);
            if (!ok) fail(QStringLiteral("数字“%1”不正确").arg(s_.mid(i_, j - i_)));
            n->kind = Node::Kind::Literal;
            n->literal = d;
            i_ = j;
            return n;
        }
        if (!identChar(c)) fail(QStringLiteral("无法识别“%1”").arg(c));
        QString name = ident();
        if (take(u'(')) {
            const Nested nested(*this);
            n->kind = Node::Kind::Call;
            n->name = name;
            n->function = name.toLower();
            if (!take(u')')) {
                do n->args.push_back(sum());
                while (take(u','));
                if (!take(u')')) fail(QStringLiteral("缺少“)”"));
            }
            return withArgs(std::move(n));
        }
        n->kind = Node::Kind::Field;
        if (take(u'.')) {
            n->dataset = name;
            skip();
            // a field by its alias in quotes: 单据查询."单据类别", frdsQuery."商品名称/类名称"
            if (i_ < s_.size() && s_[i_] == u'"') {
                const int end = s_.indexOf(u'"', i_ + 1);
                if (end < 0) fail(QStringLiteral("字段名没有结束"));
                name = s_.mid(i_ + 1, end - i_ - 1);
                i_ = end + 1;
            } else {
                name = ident();
            }
        }
        n->name = name;
        const QString lower = name.toLower();
        // Set from the name alone, before it is known whether the band's dataset has a field so
        // called; a needless mark merely splits the kept aggregate values by page.
        n->paged = n->dataset.isEmpty() && (lower == u"page" || lower == u"totalpages" || lower == u"pagecount");
        return n;
    }
    QString ident() {
        const int start = i_;
        while (i_ < s_.size() && identChar(s_[i_])) ++i_;
        if (i_ == start) fail(QStringLiteral("缺少名称"));
        return s_.mid(start, i_ - start);
    }

    // One level of parentheses, counted against the bound as the checker above counts them.
    struct Nested {
        explicit Nested(Parser& p) : parser(p) {
            if (++parser.depth_ > kMaxExpressionDepth)
                parser.fail(QStringLiteral("括号嵌套超过 %1 层").arg(kMaxExpressionDepth));
        }
        ~Nested() { --parser.depth_; }
        Parser& parser;
    };

    QString s_;
    int i_ = 0;
    int depth_ = 0;
};

// The dataset a subtree's first field names (for an aggregate's rows), or empty.
QString firstDataset(const Node& n) {
    // Depth first and left to right: in Sum(a.QTY * b.PRICE) the rows walked are those of a, and b
    // is read at its first row.
    if (n.kind == Node::Kind::Field && !n.dataset.isEmpty()) return n.dataset;
    for (const auto& a : n.args)
        if (QString d = firstDataset(*a); !d.isEmpty()) return d;
    return {};
}

QVariant eval(const Node& n, const EvalContext& c);
QVariant walk(const Node& n, const QString& fn, const EvalContext& c, const ReportData* ds, int first, int last);

QVariant fieldValue(const Node& n, const EvalContext& c) {
    // The order is a field of the dataset, its alias, the built-in names, then the variables. A
    // name with a dataset stops there and throws; a bare one goes on, so a column called date
    // hides the built-in date.
    const ReportData* ds = n.dataset.isEmpty() ? c.dataset : c.sources->dataset(n.dataset);
    if (!n.dataset.isEmpty() && !ds)
        throw TemplateError(QStringLiteral("报表数据集“%1”不存在").arg(n.dataset).toStdString());
    if (ds) {
        int f = ds->fieldIndex(n.name);
        if (f < 0) f = ds->fieldIndex(c.sources->fieldOfAlias(ds, n.name));
        if (f >= 0) {
            // The current row applies to the band's dataset alone; another dataset, or a band
            // without a row, is read at row 0, and an empty dataset yields null.
            const int row = ds == c.dataset && c.row >= 0 ? c.row : 0;
            return row < ds->rowCount() ? ds->value(row, f) : QVariant();
        }
        if (!n.dataset.isEmpty())
            throw TemplateError(QStringLiteral("报表数据集“%1”没有字段“%2”").arg(n.dataset, n.name).toStdString());
    }
    const QString v = n.name.toLower();
    if (v == u"page") return c.page;
    if (v == u"totalpages" || v == u"pagecount") return c.pageCount;
    if (v == u"date") return c.now.date();
    if (v == u"time") return c.now.time().toString(QStringLiteral("hh:mm:ss"));
    if (v == u"line") return c.row + 1;
    for (auto it = c.sources->variables.begin(); it != c.sources->variables.end(); ++it)
        if (it.key().compare(n.name, Qt::CaseInsensitive) == 0) return it.value();
    throw TemplateError(QStringLiteral("报表变量或字段“%1”不存在").arg(n.name).toStdString());
}

QVariant aggregate(const Node& n, const QString& fn, const EvalContext& c) {
    const QString named = n.args.empty() ? QString() : firstDataset(*n.args.front());
    const ReportData* ds = named.isEmpty() ? c.dataset : c.sources->dataset(named);
    if (!ds) {
        if (!named.isEmpty()) throw TemplateError(QStringLiteral("报表数据集“%1”不存在").arg(named).toStdString());
        return fn == u"count" ? QVariant(0) : QVariant(0.0);
    }
    int first = 0, last = ds->rowCount();
    if (ds == c.dataset && c.last >= 0) {
        first = c.first;
        last = std::min(c.last, last);
    }
    // Its value depends on these alone (its argument is read at the rows it walks, other datasets
    // at their first row), so it is computed once for them.
    const auto key = std::make_tuple(static_cast<const void*>(&n), ds, first, last, n.paged ? c.page : 0, n.paged ? c.pageCount : 0);
    if (c.work)
        if (const auto kept = c.work->aggregates.find(key); kept != c.work->aggregates.end()) return kept->second;
    const QVariant value = walk(n, fn, c, ds, first, last);
    if (c.work) c.work->aggregates.emplace(key, value);
    return value;
}

QVariant walk(const Node& n, const QString& fn, const EvalContext& c, const ReportData* ds, int first, int last) {
    EvalContext inner = c;
    inner.dataset = ds;
    // With the range reset, an aggregate inside the argument walks all rows of its dataset:
    // Sum(QTY / Sum(QTY)) divides by the full total, even in a group. Its key is then the same for
    // each r, so a kept value can serve them all.
    inner.first = 0;
    inner.last = -1;
    double total = 0, best = 0;
    int counted = 0;
    for (int r = first; r < last; ++r) {
        if (n.args.empty()) { ++counted; continue; }
        inner.row = r;
        const QVariant v = eval(*n.args.front(), inner);
        // Nulls are left out of the count as well as the total: 10, null and 20 average 30 / 2 =
        // 15.
        if (v.isNull()) continue;
        const double d = toDouble(v);
        // The first counted value starts best; otherwise the maximum of a column of negative
        // numbers would be the initial 0.
        if (counted == 0 || (fn == u"max" ? d > best : d < best)) best = d;
        total += d;
        ++counted;
    }
    if (fn == u"count") return counted;
    if (fn == u"sum") return total;
    if (fn == u"avg") return counted ? total / counted : 0.0;
    return counted ? QVariant(best) : QVariant();
}

QVariant eval(const Node& n, const EvalContext& c) {
    c.charge(1);
    switch (n.kind) {
    case Node::Kind::Literal:
        return n.literal;
    case Node::Kind::Field:
        return fieldValue(n, c);
    case Node::Kind::Negate:
        return -toDouble(eval(*n.args[0], c));
    case Node::Kind::Binary: {
        const QVariant l = eval(*n.args[0], c), r = eval(*n.args[1], c);
        if (n.op == u'+' && !isNumber(l) && !isNumber(r) && (l.typeId() == QMetaType::QString || r.typeId() == QMetaType::QString))
            return l.toString() + r.toString();
        const double a = toDouble(l), b = toDouble(r);
        switch (n.op.unicode()) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        // Dividing by zero gives a null, which prints as nothing and is skipped by an aggregate,
        // instead of an infinity.
        default: return b == 0 ? QVariant() : QVariant(a / b);
        }
    }
    case Node::Kind::Call: {
        const QString& fn = n.function;
        if (fn == u"sum" || fn == u"count" || fn == u"avg" || fn == u"max" || fn == u"min") return aggregate(n, fn, c);
        QVariantList args;
        for (const auto& a : n.args) args.push_back(eval(*a, c));
        if (c.sources->functions) {
            QVariant v = c.sources->functions(n.name, args);
            // An invalid result is taken to mean that no such function exists, so a function that
            // is known has to return a valid value.
            if (v.isValid()) return v;
        }
        throw TemplateError(QStringLiteral("报表函数“%1”不存在").arg(n.name).toStdString());
    }
    }
    return {};
}

QString formatNumberSection(double v, const QString& pattern) {
    if (!pattern.contains(u'0') && !pattern.contains(u'#')) return pattern;   // a section of text only ("-")
    const int dot = pattern.indexOf(u'.');
    int fixed = 0, optional = 0;
    if (dot >= 0)
        for (int i = dot + 1; i < pattern.size(); ++i) {
            if (pattern[i] == u'0') ++fixed;
            else if (pattern[i] == u'#') ++optional;
            else break;
        }
    // Rounded to all the decimals the pattern allows, then the optional ones lose their trailing
    // zeros: under 0.0##, 1.5 becomes 1.500 and is cut to 1.5; under 0.##, 3.00 loses its point
    // too and is 3.
    QString text = QString::number(std::abs(v), 'f', fixed + optional);
    if (optional > 0) {
        int keep = text.size();
        const int point = text.indexOf(u'.');
        while (keep > point + 1 + fixed && text[keep - 1] == u'0') --keep;
        if (keep == point + 1) --keep;
        text.truncate(keep);
    }
    if (pattern.contains(u',')) {
        const int point = text.indexOf(u'.');
        int intEnd = point < 0 ? text.size() : point;
        // Commas go in from the right, so one does not move the places still to come: 1234567 gets
        // one at 4, then at 1, giving 1,234,567.
        for (int i = intEnd - 3; i > 0; i -= 3) text.insert(i, u',');
    }
    // the pattern's own text around the digits ("¥0.00", "0.00元")
    int lead = 0;
    while (lead < pattern.size() && !QStringLiteral("0#,.").contains(pattern[lead])) ++lead;
    int trail = pattern.size();
    while (trail > lead && !QStringLiteral("0#,.").contains(pattern[trail - 1])) --trail;
    return pattern.left(lead) + text + pattern.mid(trail);
}

} // namespace

Expression::Expression(const QString& text) : root_(Parser(text).parse()) {}
Expression::~Expression() = default;
// A moved-from expression has no tree left and must not be evaluated. Declaring this move removes
// copying, so TextTemplate holds its expressions through shared_ptr.
Expression::Expression(Expression&&) noexcept = default;

QVariant Expression::evaluate(const EvalContext& context) const { return eval(*root_, context); }

QString formatValue(const QVariant& value, const QString& format) {
    if (value.isNull() || !value.isValid()) return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd") : format);
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        if (!format.isEmpty()) return t.toString(format);
        return t.toString(t.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    default:
        break;
    }
    if (!isNumber(value)) return value.toString();
    const double v = value.toDouble();
    if (format.isEmpty()) {
        // Integers take their own text: going through a double could lose digits beyond 2^53.
        if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float) return value.toString();
        QString t = QString::number(v, 'f', 6);
        while (t.endsWith(u'0')) t.chop(1);
        if (t.endsWith(u'.')) t.chop(1);
        return t == u"-0" ? QStringLiteral("0") : t;
    }
    // sections "positive;negative;zero", as the grids' display formats
    const QStringList sections = format.split(u';');
    if (v == 0 && sections.size() > 2) return formatNumberSection(0, sections[2]);
    // The negative section receives the bare amount and writes its own sign or brackets: -5 under
    // 0.00;(0.00) prints (5.00).
    if (v < 0 && sections.size() > 1) return formatNumberSection(v, sections[1]);
    const QString text = formatNumberSection(v, sections[0]);
    // A value rounded away to zero keeps no minus: -0.001 under 0.00 prints 0.00.
    const bool allZero = !text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return v < 0 && !allZero ? u'-' + text : text;
}

// --- texts with [expression] parts -----------------------------------------------------------------

TextTemplate::TextTemplate(const QString& text) {
    QString literal;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != u'[') {
            literal += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'[') {
            literal += u'[';
            ++i;
            continue;
        }
        // The first closing bracket ends the expression, even inside quotes. textFault in
        // limits.cpp cuts a text the same way, so the two must change together.
        const int end = text.indexOf(u']', i + 1);
        if (end < 0) throw TemplateError(QStringLiteral("报表文字“%1”中的“[”没有对应的“]”").arg(text).toStdString());
        // Flushed only when something was collected, so no part is an empty literal and an empty
        // text has no parts at all.
        if (!literal.isEmpty()) parts_.push_back({std::exchange(literal, {}), nullptr});
        parts_.push_back({{}, std::make_shared<Expression>(text.mid(i + 1, end - i - 1))});
        i = end;
    }
    if (!literal.isEmpty()) parts_.push_back({literal, nullptr});
}

// Reads the first part alone, so it fits a text for which isSingleExpression() holds.
QVariant TextTemplate::value(const EvalContext& context) const {
    return parts_.empty() ? QVariant() : parts_.front().expression ? parts_.front().expression->evaluate(context)
                                                                  : QVariant(parts_.front().literal);
}

QString TextTemplate::text(const EvalContext& context, const QString& format) const {
    if (parts_.size() == 1 && !parts_.front().expression) return parts_.front().literal;
    QString out;
    for (const auto& p : parts_) {
        if (!p.expression) {
            out += p.literal;
            continue;
        }
        const QVariant value = p.expression->evaluate(context);
        if (format.isEmpty()) {
            out += formatValue(value, format);
            continue;
        }
        // The format is charged before it is applied, so a pass at the end of its budget stops
        // ahead of the work; the result's length is known only afterwards.
        context.charge(format.size());
        const QString formatted = formatValue(value, format);
        context.charge(formatted.size());
        out += formatted;
    }
    return out;
}

} // namespace zembra::report
