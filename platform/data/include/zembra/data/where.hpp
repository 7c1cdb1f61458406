#pragma once

#include <zembra/data/schema.hpp>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zembra::data {

// A condition that a client or a service adds to a schema dataset's statement: comparisons of a
// column with values, grouped by AND, OR and NOT. It travels as this structure (never as SQL
// text) and becomes SQL only against a schema dataset that knows every column it names; the
// values are bound as parameters.
struct WhereExpr {
    enum class Kind : std::uint8_t { Condition = 1, And = 2, Or = 3, Not = 4 };
    enum class Op : std::uint8_t {
        Equal = 1, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual,
        Like,       // SQL LIKE with the value as pattern
        In,         // one of `values`
        IsNull, IsNotNull,
        Contains,   // the column's text contains the value, without regard to case
    };

    Kind kind = Kind::And;
    std::string column;         // Condition: a field or condition column of the dataset
    Op op = Op::Equal;
    std::vector<Value> values;  // Condition: one value (In: any number; IsNull, IsNotNull: none)
    std::vector<WhereExpr> children;  // And, Or: any number (empty means true); Not: one

    static WhereExpr condition(std::string column, Op op, Value value);
    static WhereExpr isIn(std::string column, std::vector<Value> values);
    static WhereExpr isNull(std::string column, bool null = true);
    static WhereExpr allOf(std::vector<WhereExpr> children);
    static WhereExpr anyOf(std::vector<WhereExpr> children);
    static WhereExpr negate(WhereExpr child);

    bool empty() const noexcept { return kind != Kind::Condition && kind != Kind::Not && children.empty(); }
};

// SQL text for a condition, with ":name" markers, and the values bound to those names.
struct SqlWhere {
    std::string text;
    std::vector<std::pair<std::string, Value>> parameters;
};

// Builds the SQL of `where` against a schema dataset: each column must be a field or condition
// column of the dataset (by name or source expression; anything else throws DataError
// "找不到字段：NAME"), and each value is converted to the column's type and bound as the
// parameter `prefix` + number. An empty expression gives an empty text.
SqlWhere whereToSql(const SchemaDataset& dataset, const WhereExpr& where, std::string_view prefix = "ZW");

// The binary form of a where expression (docs/dataset-format.md); the reader refuses more than
// 32 levels or 10,000 nodes.
Bytes writeWhere(const WhereExpr& where);
WhereExpr readWhere(std::span<const std::uint8_t> stream);

} // namespace zembra::data
