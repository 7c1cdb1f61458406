#include <zembra/data/fill.hpp>

#include <algorithm>

namespace zembra::data {

Field fieldFromColumn(const fb::ColumnInfo& c) {
    Field f;
    f.name = c.alias.empty() ? c.name : c.alias;
    f.required = !c.nullable;
    switch (c.valueKind()) {
    case ValueKind::Bool: f.type = FieldType::Boolean; break;
    case ValueKind::Int:
        f.type = c.type == fb::SqlType::SmallInt ? FieldType::SmallInt
                 : c.type == fb::SqlType::Integer ? FieldType::Integer
                                                  : FieldType::BigInt;
        break;
    case ValueKind::Numeric:
        f.type = FieldType::Numeric;
        f.scale = c.scale;
        break;
    case ValueKind::Double: f.type = FieldType::Double; break;
    case ValueKind::Date: f.type = FieldType::Date; break;
    case ValueKind::Time: f.type = FieldType::Time; break;
    case ValueKind::Timestamp: f.type = FieldType::Timestamp; break;
    case ValueKind::Bytes: f.type = FieldType::Blob; break;
    default:
        if (c.type == fb::SqlType::Blob) {
            f.type = FieldType::TextBlob;
        } else {
            f.type = FieldType::String;
            // The message holds characters times bytes per character (4 in UTF8).
            f.size = c.charSet == 4 ? c.length / 4 : c.length;
        }
        break;
    }
    return f;
}

namespace {

// Reads a column straight into the kind that the field keeps.
Value readAs(const fb::Statement& st, int column, const Field& f) {
    if (st.isNull(column)) return Value();
    switch (f.type) {
    case FieldType::String:
    case FieldType::TextBlob: return Value(st.getString(column));
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: return Value(st.getInt64(column));
    case FieldType::Numeric: return Value(st.getNumeric(column).rescaled(f.scale));
    case FieldType::Double: return Value(st.getDouble(column));
    case FieldType::Boolean: return Value(st.getBool(column));
    case FieldType::Date: return Value(st.getDate(column));
    case FieldType::Time: return Value(st.getTime(column));
    case FieldType::Timestamp: return Value(st.getTimestamp(column));
    case FieldType::Blob: return Value(st.getBytes(column));
    }
    return Value();
}

} // namespace

void fillDataset(Dataset& dataset, fb::Statement& statement) {
    if (dataset.fields().empty())
        for (const auto& c : statement.columns()) dataset.addField(fieldFromColumn(c));
    const auto& fields = dataset.fields();
    std::vector<int> columns;
    columns.reserve(fields.size());
    for (const auto& f : fields) {
        auto c = statement.findColumn(f.name);
        if (!c) throw DataError("数据集“" + dataset.name() + "”的字段“" + f.name + "”不在查询结果中");
        columns.push_back(*c);
    }
    while (statement.fetch()) {
        std::vector<Value> row;
        row.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) row.push_back(readAs(statement, columns[i], fields[i]));
        dataset.appendLoadedRow(std::move(row));
    }
    dataset.loaded();
}

namespace {

// Sets the declared parameters that the statement uses to NULL, then the given values, each
// converted to its parameter's declared type.
void bindParams(fb::Statement& st, const std::vector<SchemaParam>& declared, const ParamValues& given) {
    for (const auto& p : declared)
        if (st.hasParameter(p.name)) st.setNull(p.name);
    for (const auto& entry : given) {
        auto p = std::find_if(declared.begin(), declared.end(),
                              [&](const SchemaParam& d) { return equalsNoCase(d.name, entry.first); });
        if (p == declared.end()) throw DataError("找不到参数：" + entry.first);
        Field asField{.name = p->name, .type = p->type, .size = p->size, .scale = p->scale};
        st.set(p->name, coerce(asField, entry.second));
    }
}

} // namespace

fb::Statement executeCommand(fb::Attachment& attachment, fb::Transaction& tr, const SchemaCommand& command,
                             const ParamValues& params) {
    fb::Statement st(attachment, tr, command.sql());
    bindParams(st, command.params, params);
    st.execute(tr);
    return st;
}

Dataset openDataset(fb::Attachment& attachment, fb::Transaction& tr, const SchemaDataset& schema,
                    const ParamValues& params, const WhereExpr& where) {
    SqlWhere w = whereToSql(schema, where);
    fb::Statement st(attachment, tr, schema.selectSql(w.text));
    bindParams(st, schema.params, params);
    for (const auto& [name, value] : w.parameters) st.set(name, value);
    st.open(tr);
    Dataset ds(schema.name, schema.datasetFields());
    fillDataset(ds, st);
    return ds;
}

} // namespace zembra::data
