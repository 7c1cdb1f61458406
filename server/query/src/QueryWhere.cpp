/*
 * Builds one SQL where text with bound values from a list of query parameters and opens a
 * dataset's select with it. ParamListToDAWhere hands text conditions to TextCondition and turns
 * the other entries into where expressions with EntryExpr and then into SQL with whereToSql,
 * joining the results with AndWhere. Each entry gets its own parameter prefix, because OpenWhere
 * later sets all the joined values by name on a single statement.
 */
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


// --- parameter entries ------------------------------------------------------------------------

bool NoValue(const rm::Variant& v) { return v.isEmpty() || v.isNull(); }

// The first moment of the day after the value's day: "up to and with the end day".
data::Value DayAfter(const data::Value& v) {
    // The time of day is dropped before the day is added, so 2024-02-28 14:30 gives 2024-02-29
    // 00:00.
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
    // Condition plays no part in a range. Either end may be missing, which leaves that side open;
    // with both missing, any turns false and the caller skips the entry.
    if (p.IsBetween) {
        std::vector<data::WhereExpr> parts;
        if (!NoValue(p.ParamValue)) parts.push_back(Compare(c, Op::GreaterOrEqual, kv::app::ToDbValue(p.ParamValue)));
        if (!NoValue(p.ParamValue_2)) {
            data::Value high = kv::app::ToDbValue(p.ParamValue_2);
            // An end of 2024-03-05 on a date field becomes < 2024-03-06 00:00, so rows from late
            // that day still match.
            parts.push_back(endDay ? Compare(c, Op::Less, DayAfter(high)) : Compare(c, Op::LessOrEqual, high));
        }
        any = !parts.empty();
        return data::WhereExpr::allOf(std::move(parts));
    }
    // The null tests come before the check for a missing value because they need none.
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
        // A stored time of day would defeat a plain equality, so 2024-03-05 becomes >= 2024-03-05
        // and < 2024-03-06.
        if (endDay) return data::WhereExpr::allOf({Compare(c, Op::GreaterOrEqual, v), Compare(c, Op::Less, DayAfter(v))});
        return Compare(c, Op::Equal, v);
    case qcNotEqual: return Compare(c, Op::NotEqual, v);
    case qcGreater: return endDay ? Compare(c, Op::GreaterOrEqual, DayAfter(v)) : Compare(c, Op::Greater, v);
    case qcLess:
    case qcLessOrEqual:
        // On a date field qcLess takes in the value's own day, just as qcLessOrEqual does.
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

// Adds no parentheses, so each side must already be a closed group: AND binds tighter than OR. An
// empty side leaves the other unchanged.
data::SqlWhere AndWhere(data::SqlWhere a, data::SqlWhere b) {
    if (b.text.empty()) return a;
    if (a.text.empty()) return b;
    a.text += " AND " + b.text;
    for (auto& p : b.parameters) a.parameters.push_back(std::move(p));
    return a;
}

data::SqlWhere ParamListToDAWhere(const data::Schema& schema, const data::SchemaDataset& dataset,
                                  const std::optional<::kvLibrary::kvQueryParamList>& list,
                                  const TextConditionLimits& limits, const data::SchemaField* serverColumn,
                                  const SubSelectView& subSelect) {
    data::SqlWhere out;
    if (!list) return out;
    if (list->size() > limits.MaxTerms)
        throw data::DataError("查询条件的比较项太多，最多 " + std::to_string(limits.MaxTerms) + " 项");
    // What the entries before have used of the limits is not left for the next text condition.
    TextConditionLimits left = limits;
    int n = 0;
    for (const auto& p : *list) {
        // Skipped entries use up a number too, so a prefix always shows the entry's place in the
        // list.
        const std::string prefix = "QP" + std::to_string(++n) + "_";
        // Both bound values and earlier entries count: at the third entry, with 3 values bound so
        // far, 3 + 2 = 5 terms are added to those the caller had already used.
        left.TermsUsed = limits.TermsUsed + out.parameters.size() + std::size_t(n - 1);
        if (p.IsTextCondition) {
            const std::string text = TextOf(p);
            // A blank text restricts nothing; the parser would reject it for having no column.
            if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            out = AndWhere(std::move(out), TextCondition(schema, dataset, text, prefix, left, subSelect));
            left.LengthUsed += text.size();
            continue;
        }
        const data::SchemaField* column = dataset.findConditionColumn(p.ParamName);
        if (!column) Unknown(p.ParamName);
        // This compares addresses, so serverColumn must point into this same dataset object.
        if (serverColumn && column == serverColumn) continue;  // the server's to fill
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
    // Nulls go in first, so declared parameters that params leaves out are still set and the given
    // values overwrite the rest.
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
