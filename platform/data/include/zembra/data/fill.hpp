#pragma once

#include <zembra/data/dataset.hpp>
#include <zembra/data/schema.hpp>
#include <zembra/data/stream.hpp>
#include <zembra/data/where.hpp>

#include <zembra/fb/attachment.hpp>
#include <zembra/fb/statement.hpp>
#include <zembra/fb/transaction.hpp>

#include <functional>
#include <utility>
#include <vector>

namespace zembra::data {

// The dataset field that a result column gives: its alias, and the type the column's metadata
// tells (a scaled integer becomes a Numeric field with that scale, a text BLOB a TextBlob).
Field fieldFromColumn(const fb::ColumnInfo& column);

// The fields of an opened statement's result columns, in column order. Two columns of one name
// are refused ("字段重复：NAME").
std::vector<Field> resultFields(const fb::Statement& statement);

// A dataset completed from the database's description: its table's columns (less the hidden ones
// and those that hold passwords, "PASSW" in the name, unless the file names them; plus the declared
// fields whose source is an expression) or its statement's result columns, in
// their order, named and typed as the database tells, with what the file declares laid over them
// (type, key, required, read-only, in-delta, source). A statement's column gets as its source the
// expression that gives it in the select list ("A.ID_", "CASE ... END"), or, for "SELECT *", its
// table's alias in the statement, so that conditions name it without doubt. A declared field or key that the database does not return is an error that
// names the dataset, so a misspelt column fails when the schema is described.
SchemaDataset describeDataset(fb::Attachment& attachment, fb::Transaction& tr, const SchemaDataset& dataset);

// The schema with every dataset described (describeDataset) and its relationships checked against
// the described fields. Commands are left as declared: their statements are prepared when run.
Schema describeSchema(fb::Attachment& attachment, fb::Transaction& tr, const Schema& schema);

// The aliases of the tables a statement reads (upper case): "FROM BILL A JOIN GOODS G" gives
// BILL -> A, GOODS -> G; a table without an alias is its own; a table read twice is left out.
std::vector<std::pair<std::string, std::string>> tableAliases(std::string_view sql);

// The expressions of a statement's outer select list without their aliases ("G.CODE_ AS GOODSCODE"
// gives "G.CODE_"); empty when the list cannot be read item by item ("*", "A.*").
std::vector<std::string> selectExpressions(std::string_view sql);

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
// without building a Dataset; the `withheld` columns NULL, and those the answer's mask withholds
// (AnswerMask). Returns the number of rows written.
std::size_t streamRows(DatasetStreamWriter& out, std::string_view name, const std::vector<Field>& fields,
                       fb::Statement& statement, std::int64_t maxRows = -1, const WithheldColumns* withheld = nullptr);
// ... and `eachRow` shown every row written, on the statement (all the columns it selects, withheld or
// not), as it is written: what a caller checks of the rows it sends, read in the same pass.
std::size_t streamRows(DatasetStreamWriter& out, std::string_view name, const std::vector<Field>& fields,
                       fb::Statement& statement, std::int64_t maxRows, const WithheldColumns* withheld,
                       const std::function<void(fb::Statement&)>& eachRow);

// openDataset's statement written straight into the stream (at most `maxRows` rows; negative: all).
void streamDataset(DatasetStreamWriter& out, fb::Attachment& attachment, fb::Transaction& tr,
                   const SchemaDataset& dataset, const ParamValues& params = {}, const WhereExpr& where = {},
                   std::int64_t maxRows = -1, const WithheldColumns* withheld = nullptr);

// Runs a schema command (its SQL, or its stored procedure) with values for its parameters, in the
// caller's transaction. Parameters are matched without regard to case; one the command does not
// declare is refused ("找不到参数：NAME"), declared ones not given are NULL. The returned
// statement holds a procedure's output values as its only row.
fb::Statement executeCommand(fb::Attachment& attachment, fb::Transaction& tr, const SchemaCommand& command,
                             const ParamValues& params = {});

} // namespace zembra::data
