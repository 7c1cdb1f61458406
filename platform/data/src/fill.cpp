/*
 * Moves the rows of a database statement either into an in-memory Dataset or straight into a
 * binary stream. Both paths start from a list of fields, look up the result column of each by name
 * once, and then fetch row by row: readAs builds a Value per cell, while writeColumn appends the
 * cell's bytes to the writer. The stream path can also skip rows and blank out columns as a
 * WithheldColumns tells it. Statements are prepared, then bound, then run, and the fill functions
 * expect one that has already been opened.
 */
#include <zembra/data/fill.hpp>

#include "codec.hpp"

#include <algorithm>
#include <optional>

namespace zembra::data {

// Derives a field from the database's own description of a result column. The alias wins over the
// column name, because that is the name the query gave its result and the one columnsOf later
// searches for.
Field fieldFromColumn(const fb::ColumnInfo& c) {
    Field f;
    f.name = c.alias.empty() ? c.name : c.alias;
    f.required = !c.nullable;
    switch (c.valueKind()) {
    case ValueKind::Bool: f.type = FieldType::Boolean; break;
    case ValueKind::Int:
        // An integer column that is neither SmallInt nor Integer becomes BigInt, the widest of the
        // three, so no value is cut.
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
        // Text columns end up here. A text blob gets no size, since its length is not bounded by
        // the column description.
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
    // NULL is settled before the switch, so the typed getters below run on columns that hold a
    // value.
    if (st.isNull(column)) return Value();
    switch (f.type) {
    case FieldType::String:
    case FieldType::TextBlob: return Value(st.getString(column));
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: return Value(st.getInt64(column));
    // The field may declare another scale than the column has, so the value is brought to the
    // field's scale here, as writeColumn does for the stream.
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

namespace {

// The result column of each field, found by name.
std::vector<int> columnsOf(std::string_view dataset, const std::vector<Field>& fields, const fb::Statement& statement) {
    // The result runs parallel to the fields: columns[i] is the statement's column for fields[i].
    // The query may return its columns in another order, or return more of them, but a field
    // without a column is an error.
    std::vector<int> columns;
    columns.reserve(fields.size());
    for (const auto& f : fields) {
        auto c = statement.findColumn(f.name);
        if (!c) throw DataError("数据集“" + std::string(dataset) + "”的字段“" + f.name + "”不在查询结果中");
        columns.push_back(*c);
    }
    return columns;
}

// Writes a column of the current row in the stream format of its field, read from the
// statement's buffer without an intermediate value where the kinds allow it.
void writeColumn(detail::Writer& w, const Field& f, const fb::Statement& st, int column, bool text) {
    using detail::Writer;
    // Expects a non-NULL column. streamRows marks a NULL in the row's bitmap and does not call
    // this, so there is no NULL case here.
    switch (f.type) {
    case FieldType::String:
    case FieldType::TextBlob:
        // A view into the fetch buffer works for Char and VarChar columns; any other source, such
        // as a text blob, has to be built as a string first.
        if (text) w.str(st.getStringView(column));
        else w.str(st.getString(column));
        return;
    // The getter returns 64 bits whatever the column's width, so the value goes through narrow
    // before it is written in the field's smaller size.
    case FieldType::SmallInt: w.le<std::int16_t>(Writer::narrow<std::int16_t>(f, st.getInt64(column))); return;
    case FieldType::Integer: w.le<std::int32_t>(Writer::narrow<std::int32_t>(f, st.getInt64(column))); return;
    case FieldType::BigInt: w.le<std::int64_t>(st.getInt64(column)); return;
    // Just the units are written, without a scale, so they must be counted at the field's scale:
    // 1.5 in a field of scale 2 goes out as 150.
    case FieldType::Numeric: w.le<std::int64_t>(st.getNumeric(column).rescaled(f.scale).units()); return;
    case FieldType::Double: w.le<double>(st.getDouble(column)); return;
    case FieldType::Boolean: w.le<std::uint8_t>(st.getBool(column) ? 1 : 0); return;
    case FieldType::Date: w.le<std::int32_t>(Writer::days(st.getDate(column))); return;
    case FieldType::Time: w.le<std::uint32_t>(Writer::ticks(st.getTime(column))); return;
    // A timestamp is its date followed by its time, each encoded as in the Date and Time cases,
    // eight bytes together.
    case FieldType::Timestamp: {
        const Timestamp t = st.getTimestamp(column);
        w.le<std::int32_t>(Writer::days(t.date()));
        w.le<std::uint32_t>(Writer::ticks(t.time()));
        return;
    }
    case FieldType::Blob: {
        // Blob bytes have no terminator, so a four-byte length goes first.
        const Bytes b = st.getBytes(column);
        w.le<std::uint32_t>(static_cast<std::uint32_t>(b.size()));
        w.raw(b.data(), b.size());
        return;
    }
    }
}

} // namespace

// Builds the field list for a dataset that declares none. Names must be present and unique,
// because later lookups go by name and could not tell two equal ones apart.
std::vector<Field> resultFields(const fb::Statement& statement) {
    std::vector<Field> fields;
    for (const auto& c : statement.columns()) {
        Field f = fieldFromColumn(c);
        if (f.name.empty()) throw DataError("字段名不能为空");
        if (findField(fields, f.name) >= 0) throw DataError("字段重复：" + f.name);
        fields.push_back(std::move(f));
    }
    return fields;
}

// Appends every remaining row of an open statement. A dataset that already has fields keeps them
// and takes just those columns; an empty one gets its fields from the result.
void fillDataset(Dataset& dataset, fb::Statement& statement) {
    if (dataset.fields().empty())
        for (auto& f : resultFields(statement)) dataset.addField(std::move(f));
    const auto& fields = dataset.fields();
    const std::vector<int> columns = columnsOf(dataset.name(), fields, statement);
    while (statement.fetch()) {
        std::vector<Value> row;
        row.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) row.push_back(readAs(statement, columns[i], fields[i]));
        dataset.appendLoadedRow(std::move(row));
    }
    // Called once, after the last row, so an exception during the fetch leaves the dataset without
    // this final step.
    dataset.loaded();
}

// Forwards with an empty function, which the other overload tests before each call, so no callback
// runs.
std::size_t streamRows(DatasetStreamWriter& out, std::string_view name, const std::vector<Field>& fields,
                       fb::Statement& statement, std::int64_t maxRows, const WithheldColumns* given) {
    return streamRows(out, name, fields, statement, maxRows, given, {});
}

// Appends one dataset to the stream: name, fields, a 32-bit row count, then for each row a NULL
// bitmap followed by its non-NULL values. Returns the number of rows written.
std::size_t streamRows(DatasetStreamWriter& out, std::string_view name, const std::vector<Field>& fields,
                       fb::Statement& statement, std::int64_t maxRows, const WithheldColumns* given,
                       const std::function<void(fb::Statement&)>& eachRow) {
    const std::vector<int> columns = columnsOf(name, fields, statement);
    // masked owns the rules that withheld points to, so it has to live until the last row is
    // written. A null withheld means that nothing is blanked or skipped.
    const std::optional<WithheldColumns> masked = answerWithheld(name, given);
    const WithheldColumns* withheld = masked ? &*masked : nullptr;
    // 1: NULL in every row; 2: NULL in a row of a withheld kind; 3: NULL in a row of a withheld account
    std::vector<char> hidden(fields.size(), 0);
    std::optional<int> kindColumn, accountColumn, shopColumn;
    if (withheld) {
        const auto named = [](const std::vector<std::string>& names, const std::string& field) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equalsNoCase(n, field); });
        };
        // The first list that names the field decides, which makes a field of the list named
        // always hidden in every row, even if another list names it too.
        for (std::size_t i = 0; i < fields.size(); ++i)
            hidden[i] = named(withheld->always, fields[i].name)       ? 1
                        : named(withheld->ofKinds, fields[i].name)    ? 2
                        : named(withheld->ofAccounts, fields[i].name) ? 3
                                                                      : 0;
        // These columns are searched in the statement, not in the fields, so a column can steer
        // the masking without being sent itself.
        if (!withheld->kinds.empty() && !withheld->kindColumn.empty()) kindColumn = statement.findColumn(withheld->kindColumn);
        if (!withheld->accountColumn.empty()) accountColumn = statement.findColumn(withheld->accountColumn);
        if (!withheld->shopColumn.empty()) shopColumn = statement.findColumn(withheld->shopColumn);
    }
    // Worked out once per column, so that the row loop does not look up the column's type for each
    // cell.
    std::vector<char> text(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto type = statement.columns()[static_cast<std::size_t>(columns[i])].type;
        text[i] = type == fb::SqlType::Char || type == fb::SqlType::VarChar;
    }
    detail::Writer& w = *out.writer_;
    w.str(name);
    w.fields(fields);
    // Kept as an offset and not as a pointer, because the buffer may move as rows are appended.
    const std::size_t countAt = w.out.size();
    w.le<std::uint32_t>(0);  // the row count, set below
    const std::size_t n = fields.size();
    // One bit per field, rounded up to whole bytes: 8 fields take 1 byte, 9 take 2.
    const std::size_t nullBytes = (n + 7) / 8;
    std::size_t rows = 0;
    // A negative maxRows means no limit. The limit is tested before the fetch, so with 0 no row is
    // fetched, and after the last permitted row none is read in vain.
    while ((maxRows < 0 || rows < static_cast<std::uint64_t>(maxRows)) && statement.fetch()) {
        // Tested before eachRow and before anything is appended: a skipped row leaves no bytes, is
        // not seen by the callback and does not count towards maxRows.
        if (shopColumn && !withheld->shopSent(statement.isNull(*shopColumn) ? std::nullopt : std::optional(statement.getInt64(*shopColumn))))
            continue;  // another shop's row
        if (eachRow) eachRow(statement);
        // The bitmap is appended zeroed and its bits are set by offset below, since writing the
        // values can move the buffer.
        const std::size_t at = w.out.size();
        w.out.resize(at + nullBytes, 0);
        const bool kindWithheld = kindColumn && !statement.isNull(*kindColumn) &&
                                  std::find(withheld->kinds.begin(), withheld->kinds.end(), statement.getInt64(*kindColumn)) !=
                                      withheld->kinds.end();
        const bool accountWithheld = accountColumn && withheld->accountWithheld(statement.getValue(*accountColumn));
        for (std::size_t i = 0; i < n; ++i) {
            // A withheld cell is sent exactly like a NULL: its bit is set and no value bytes
            // follow. For field 10 that is bit 2 of byte 1.
            if (statement.isNull(columns[i]) || hidden[i] == 1 || (hidden[i] == 2 && kindWithheld) || (hidden[i] == 3 && accountWithheld))
                w.out[at + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
            else writeColumn(w, fields[i], statement, columns[i], text[i]);
        }
        ++rows;
    }
    // The count has four bytes in the stream, so a larger number cannot be recorded.
    if (rows > UINT32_MAX) throw DataError("数据集“" + std::string(name) + "”的记录过多");
    const auto count = static_cast<std::uint32_t>(rows);
    std::memcpy(w.out.data() + countAt, &count, 4);
    ++out.count_;
    return rows;
}

namespace {

// Sets the declared parameters that the statement uses to NULL, then the given values, each
// converted to its parameter's declared type.
void bindParams(fb::Statement& st, const std::vector<SchemaParam>& declared, const ParamValues& given) {
    // A declared parameter need not occur in the statement, hence the test. Starting from NULL
    // gives a parameter that the caller left out a defined value.
    for (const auto& p : declared)
        if (st.hasParameter(p.name)) st.setNull(p.name);
    for (const auto& entry : given) {
        auto p = std::find_if(declared.begin(), declared.end(),
                              [&](const SchemaParam& d) { return equalsNoCase(d.name, entry.first); });
        if (p == declared.end()) throw DataError("找不到参数：" + entry.first);
        // coerce works on fields, so the parameter's declaration is dressed as one. The declared
        // spelling of the name is used, not the caller's.
        Field asField{.name = p->name, .type = p->type, .size = p->size, .scale = p->scale};
        st.set(p->name, coerce(asField, entry.second));
    }
}

} // namespace

// Prepares, binds and executes in the given transaction, then hands the statement to the caller.
// For a procedure, sql() writes the declared names as placeholders, the same names that bindParams
// sets.
fb::Statement executeCommand(fb::Attachment& attachment, fb::Transaction& tr, const SchemaCommand& command,
                             const ParamValues& params) {
    fb::Statement st(attachment, tr, command.sql());
    bindParams(st, command.params, params);
    st.execute(tr);
    return st;
}

namespace {

// The condition becomes SQL text plus parameters of its own. The text has to be in the statement
// before it is prepared, and both sets of parameters must be bound before it is opened.
fb::Statement openSelect(fb::Attachment& attachment, fb::Transaction& tr, const SchemaDataset& schema,
                         const ParamValues& params, const WhereExpr& where) {
    SqlWhere w = whereToSql(schema, where);
    fb::Statement st(attachment, tr, schema.selectSql(w.text));
    bindParams(st, schema.params, params);
    // These names come from whereToSql and are not declared in the schema, so bindParams would
    // refuse them.
    for (const auto& [name, value] : w.parameters) st.set(name, value);
    st.open(tr);
    return st;
}

} // namespace

// Loads the whole result into memory. If the schema declares no fields, fillDataset takes them
// from the result.
Dataset openDataset(fb::Attachment& attachment, fb::Transaction& tr, const SchemaDataset& schema,
                    const ParamValues& params, const WhereExpr& where) {
    fb::Statement st = openSelect(attachment, tr, schema, params, where);
    Dataset ds(schema.name, schema.datasetFields());
    fillDataset(ds, st);
    return ds;
}

// The counterpart of openDataset that holds no rows as Values: each goes from the fetch buffer to
// the writer.
void streamDataset(DatasetStreamWriter& out, fb::Attachment& attachment, fb::Transaction& tr,
                   const SchemaDataset& schema, const ParamValues& params, const WhereExpr& where,
                   std::int64_t maxRows, const WithheldColumns* withheld) {
    fb::Statement st = openSelect(attachment, tr, schema, params, where);
    streamRows(out, schema.name, schema.datasetFields(), st, maxRows, withheld);
}

} // namespace zembra::data
