/*
 * Builds condition trees for dataset queries, turns a tree into SQL text with named parameters,
 * and carries a tree through a binary stream. The factories fill WhereExpr nodes; whereToSql walks
 * them with SqlBuilder, which takes column text from the schema and passes comparison values as
 * parameters. writeWhere and readWhere mirror each other node by node, so a layout change in one
 * must be made in the other. The reader bounds depth and node count, while rules such as NOT
 * having one child are checked when SQL is built.
 */
#include <zembra/data/where.hpp>

#include "codec.hpp"

namespace zembra::data {

WhereExpr WhereExpr::condition(std::string column, Op op, Value value) {
    WhereExpr w;
    w.kind = Kind::Condition;
    w.column = std::move(column);
    w.op = op;
    w.values.push_back(std::move(value));
    return w;
}

WhereExpr WhereExpr::isIn(std::string column, std::vector<Value> values) {
    WhereExpr w;
    w.kind = Kind::Condition;
    w.column = std::move(column);
    w.op = Op::In;
    w.values = std::move(values);
    return w;
}

// Leaves values empty, which SqlBuilder::condition insists on for both null tests.
WhereExpr WhereExpr::isNull(std::string column, bool null) {
    WhereExpr w;
    w.kind = Kind::Condition;
    w.column = std::move(column);
    w.op = null ? Op::IsNull : Op::IsNotNull;
    return w;
}

WhereExpr WhereExpr::allOf(std::vector<WhereExpr> children) {
    WhereExpr w;
    w.kind = Kind::And;
    w.children = std::move(children);
    return w;
}

WhereExpr WhereExpr::anyOf(std::vector<WhereExpr> children) {
    // Reuses allOf to take the children, then replaces the And kind it set.
    WhereExpr w = allOf(std::move(children));
    w.kind = Kind::Or;
    return w;
}

WhereExpr WhereExpr::negate(WhereExpr child) {
    WhereExpr w;
    w.kind = Kind::Not;
    w.children.push_back(std::move(child));
    return w;
}

namespace {

class SqlBuilder {
public:
    SqlBuilder(const SchemaDataset& ds, std::string_view prefix) : ds_(ds), prefix_(prefix) {}

    // Recurses depth first, left to right, so parameter numbers follow the placeholders in the
    // text. With prefix p and sources equal to the names, QTY > 5 and ID_ in (1, 2) under And give
    // (QTY > :p1) AND (ID_ IN (:p2, :p3)).
    std::string build(const WhereExpr& w) {
        switch (w.kind) {
        case WhereExpr::Kind::And:
        case WhereExpr::Kind::Or: {
            // An empty And is true and an empty Or is false, so an empty group still yields valid
            // SQL.
            if (w.children.empty()) return w.kind == WhereExpr::Kind::And ? "1=1" : "1=0";
            std::string out;
            for (const auto& c : w.children) {
                if (!out.empty()) out += w.kind == WhereExpr::Kind::And ? " AND " : " OR ";
                // The parentheses keep the tree's grouping; an Or inside an And would otherwise be
                // split by SQL precedence.
                out += "(" + build(c) + ")";
            }
            return out;
        }
        case WhereExpr::Kind::Not:
            // negate gives exactly one child, but readNode accepts other counts, so the count is
            // tested here.
            if (w.children.size() != 1) throw DataError("查询条件有误：NOT 需要一个条件");
            return "NOT (" + build(w.children.front()) + ")";
        case WhereExpr::Kind::Condition: return condition(w);
        }
        throw DataError("查询条件有误：未知的条件类别");
    }

    std::vector<std::pair<std::string, Value>> parameters;

private:
    std::string bind(const SchemaField& column, const Value& v, bool asText) {
        // Numbered from the parameters already stored, so prefix p gives p1, then p2, without
        // gaps.
        std::string name = prefix_ + std::to_string(parameters.size() + 1);
        if (v.isNull()) throw DataError("查询条件有误：“" + column.field.name + "”的比较值不能为空，请用 IS NULL");
        Field target = column.field;
        // A LIKE or CONTAINING operand is text whatever the column's type; a pattern such as 12%
        // is not a number.
        if (asText) target.type = FieldType::String;
        parameters.emplace_back(name, coerce(target, v));
        return ":" + name;
    }

    std::string condition(const WhereExpr& w) {
        // Only the schema's source text enters the SQL; the caller's column name serves for the
        // lookup and error messages.
        const SchemaField* column = ds_.findConditionColumn(w.column);
        if (!column) throw DataError("找不到字段：" + w.column);
        const std::string& c = column->source;
        auto one = [&](const char* op, bool asText = false) {
            if (w.values.size() != 1) throw DataError("查询条件有误：“" + w.column + "”需要一个比较值");
            return c + op + bind(*column, w.values.front(), asText);
        };
        switch (w.op) {
        case WhereExpr::Op::Equal: return one(" = ");
        case WhereExpr::Op::NotEqual: return one(" <> ");
        case WhereExpr::Op::Less: return one(" < ");
        case WhereExpr::Op::LessOrEqual: return one(" <= ");
        case WhereExpr::Op::Greater: return one(" > ");
        case WhereExpr::Op::GreaterOrEqual: return one(" >= ");
        case WhereExpr::Op::Like: return one(" LIKE ", true);
        case WhereExpr::Op::Contains: return one(" CONTAINING ", true);
        case WhereExpr::Op::IsNull:
        case WhereExpr::Op::IsNotNull:
            if (!w.values.empty()) throw DataError("查询条件有误：IS NULL 不带比较值");
            return c + (w.op == WhereExpr::Op::IsNull ? " IS NULL" : " IS NOT NULL");
        case WhereExpr::Op::In: {
            // An empty list matches nothing, and IN () is not valid SQL, so a false condition
            // takes its place.
            if (w.values.empty()) return "1=0";
            std::string out = c + " IN (";
            for (std::size_t i = 0; i < w.values.size(); ++i) out += (i ? ", " : "") + bind(*column, w.values[i], false);
            return out + ")";
        }
        }
        throw DataError("查询条件有误：未知的比较方式");
    }

    // Held by reference, so the dataset must outlive the builder.
    const SchemaDataset& ds_;
    std::string prefix_;
};

constexpr std::uint8_t whereMagic[4] = {'Z', 'D', 'W', 1};
constexpr int maxDepth = 32;
constexpr std::size_t maxNodes = 10000;

FieldType typeOf(const Value& v) {
    switch (v.kind()) {
    case ValueKind::Bool: return FieldType::Boolean;
    case ValueKind::Int: return FieldType::BigInt;
    case ValueKind::Numeric: return FieldType::Numeric;
    case ValueKind::Double: return FieldType::Double;
    case ValueKind::Date: return FieldType::Date;
    case ValueKind::Time: return FieldType::Time;
    case ValueKind::Timestamp: return FieldType::Timestamp;
    case ValueKind::Bytes: return FieldType::Blob;
    default: return FieldType::String;
    }
}

void writeNode(const WhereExpr& w, detail::Writer& out) {
    out.le<std::uint8_t>(static_cast<std::uint8_t>(w.kind));
    if (w.kind == WhereExpr::Kind::Condition) {
        out.le<std::uint8_t>(static_cast<std::uint8_t>(w.op));
        out.str(w.column);
        out.le<std::uint32_t>(static_cast<std::uint32_t>(w.values.size()));
        for (const auto& v : w.values) {
            if (v.isNull()) {
                // A zero type byte stands for null, and no value bytes follow it.
                out.le<std::uint8_t>(0);
                continue;
            }
            Field f{.name = w.column, .type = typeOf(v)};
            out.le<std::uint8_t>(static_cast<std::uint8_t>(f.type));
            if (f.type == FieldType::Numeric) {
                f.scale = v.get<Numeric>().scale();
                // The scale precedes the value because readNode must set it on the field before
                // decoding.
                out.le<std::uint8_t>(static_cast<std::uint8_t>(f.scale));
            }
            out.value(f, v);
        }
        return;
    }
    out.le<std::uint32_t>(static_cast<std::uint32_t>(w.children.size()));
    for (const auto& c : w.children) writeNode(c, out);
}

WhereExpr readNode(detail::Reader& in, int depth, std::size_t& nodes) {
    // The root has depth 0, so 32 levels beneath it pass and the next one fails.
    if (depth > maxDepth) in.fail("条件嵌套超过 32 层");
    // One counter serves the whole tree, so nodes in separate branches add up to the same limit.
    if (++nodes > maxNodes) in.fail("条件超过 10000 个");
    WhereExpr w;
    const auto kind = in.le<std::uint8_t>("条件类别");
    // The raw byte is checked before the cast, so no kind outside the enumeration enters the tree.
    if (kind < 1 || kind > 4) in.fail("未知的条件类别 " + std::to_string(kind));
    w.kind = static_cast<WhereExpr::Kind>(kind);
    if (w.kind == WhereExpr::Kind::Condition) {
        const auto op = in.le<std::uint8_t>("比较方式");
        if (op < 1 || op > 11) in.fail("未知的比较方式 " + std::to_string(op));
        w.op = static_cast<WhereExpr::Op>(op);
        w.column = in.str("字段名", in.limits().maxNameBytes);
        // Each value takes at least its type byte.
        const auto n = in.count("比较值个数", UINT32_MAX, 1);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto type = in.le<std::uint8_t>("值类型");
            if (type == 0) {
                w.values.emplace_back();
                continue;
            }
            if (!isValidFieldType(type)) in.fail("未知的值类型 " + std::to_string(type));
            Field f{.name = w.column, .type = static_cast<FieldType>(type)};
            if (f.type == FieldType::Numeric) {
                f.scale = in.le<std::uint8_t>("小数位数");
                if (f.scale > Numeric::maxScale) in.fail("小数位数超出范围");
            }
            w.values.push_back(in.value(f));
        }
        return w;
    }
    // Each child takes at least its kind byte.
    const auto n = in.count("条件个数", UINT32_MAX, 1);
    for (std::uint32_t i = 0; i < n; ++i) w.children.push_back(readNode(in, depth + 1, nodes));
    return w;
}

} // namespace

SqlWhere whereToSql(const SchemaDataset& dataset, const WhereExpr& where, std::string_view prefix) {
    SqlWhere out;
    // Returning before the acceptsWhere test lets a dataset that takes no conditions still be read
    // without one.
    if (where.empty()) return out;
    if (!dataset.acceptsWhere()) throw DataError("数据集 " + dataset.name + " 不接受查询条件");
    SqlBuilder b(dataset, prefix);
    out.text = b.build(where);
    // build fills the parameters as it goes, so they can be taken only afterwards.
    out.parameters = std::move(b.parameters);
    return out;
}

Bytes writeWhere(const WhereExpr& where) {
    detail::Writer out;
    out.raw(whereMagic, 4);
    writeNode(where, out);
    return std::move(out.out);
}

WhereExpr readWhere(std::span<const std::uint8_t> stream) {
    detail::Reader in(stream, ReadLimits{});
    in.magic(whereMagic, "查询条件流");
    std::size_t nodes = 0;
    WhereExpr w = readNode(in, 0, nodes);
    if (!in.atEnd()) in.fail("数据流末尾有多余的数据");
    return w;
}

} // namespace zembra::data
