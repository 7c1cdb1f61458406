#pragma once

#include <zembra/data/dataset.hpp>
#include <zembra/data/schema.hpp>
#include <zembra/data/stream.hpp>
#include <zembra/data/where.hpp>

#include <zembra/fb/attachment.hpp>
#include <zembra/fb/statement.hpp>
#include <zembra/fb/transaction.hpp>

#include <utility>
#include <vector>

namespace zembra::data {

// The dataset field that a result column gives: its alias, and the type the column's metadata
// tells (a scaled integer becomes a Numeric field with that scale, a text BLOB a TextBlob).
Field fieldFromColumn(const fb::ColumnInfo& column);

// The fields of an opened statement's result columns, in column order. Two columns of one name
// are refused ("字段重复：NAME").
std::vector<Field> resultFields(const fb::Statement& statement);

// Reads every row of an opened statement into the dataset. A dataset without fields first takes
// them from the result's metadata; one with fields reads each field from the column of the same
// name (a field that the result lacks is an error). The dataset ends on its first row.
void fillDataset(Dataset& dataset, fb::Statement& statement);

// Named values for a schema dataset's parameters (matched without regard to case).
using ParamValues = std::vector<std::pair<std::string, Value>>;

// Runs a schema dataset's statement with its parameters and a condition, and reads the result
// into a new dataset named and typed after the schema. A parameter that the dataset does not
// declare is refused ("找不到参数：NAME"); declared ones not given are NULL.
Dataset openDataset(fb::Attachment& attachment, fb::Transaction& tr, const SchemaDataset& dataset,
                    const ParamValues& params = {}, const WhereExpr& where = {});

// Writes the rows of an opened statement into the stream as one dataset named `name` with these
// fields, each read from the column of the same name, at most `maxRows` of them (negative: all),
// without building a Dataset. Returns the number of rows written.
std::size_t streamRows(DatasetStreamWriter& out, std::string_view name, const std::vector<Field>& fields,
                       fb::Statement& statement, std::int64_t maxRows = -1);

// openDataset's statement written straight into the stream (at most `maxRows` rows; negative: all).
void streamDataset(DatasetStreamWriter& out, fb::Attachment& attachment, fb::Transaction& tr,
                   const SchemaDataset& dataset, const ParamValues& params = {}, const WhereExpr& where = {},
                   std::int64_t maxRows = -1);

// Runs a schema command (its SQL, or its stored procedure) with values for its parameters, in the
// caller's transaction. Parameters are matched without regard to case; one the command does not
// declare is refused ("找不到参数：NAME"), declared ones not given are NULL. The returned
// statement holds a procedure's output values as its only row.
fb::Statement executeCommand(fb::Attachment& attachment, fb::Transaction& tr, const SchemaCommand& command,
                             const ParamValues& params = {});

} // namespace zembra::data
