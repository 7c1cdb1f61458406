// The conditions of a query screen's parameter list as SQL against one schema dataset: every column
// is a field or condition column that the dataset declares, every value a bound parameter. A text
// condition is taken only when it parses into comparisons of such columns with literals (docs/protocol.md).
#pragma once

#include "kvLibrary.hpp"
#include "kv/query/TextCondition.hpp"

#include "zembra/data/schema.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <string>
#include <string_view>

namespace kv::query {

// Condition kinds of a kvQueryParam.
enum QueryCondition : int {
    qcEqual = 0, qcNotEqual = 1, qcGreater = 2, qcLess = 3, qcGreaterOrEqual = 4, qcLessOrEqual = 5,
    qcContaining = 8, qcIsNull = 9, qcIsNotNull = 10,
};

// The list as one condition (entries joined by AND). Refuses, with "找不到字段：…", a column that the
// dataset does not declare, a text condition that does not parse, and a condition kind it does not
// know. `schema` gives the sub-selects ("<NAME>$EXISTS") that a text condition may use, seen through
// `subSelect`. The limits hold for the whole list: its entries and its text conditions together.
// Entries (not text conditions) that name `serverColumn` are left out: the server sets that column's
// condition itself.
zembra::data::SqlWhere ParamListToDAWhere(const zembra::data::Schema& schema, const zembra::data::SchemaDataset& dataset,
                                          const std::optional<::kvLibrary::kvQueryParamList>& list,
                                          const TextConditionLimits& limits = {},
                                          const zembra::data::SchemaField* serverColumn = nullptr,
                                          const SubSelectView& subSelect = {});

// Two conditions joined by AND (either may be empty).
zembra::data::SqlWhere AndWhere(zembra::data::SqlWhere a, zembra::data::SqlWhere b);

// Opens the dataset's statement with the condition in place of {WHERE}, its declared parameters NULL
// but for `params`.
zembra::fb::Statement OpenWhere(zembra::fb::Attachment& att, zembra::fb::Transaction& tr,
                                const zembra::data::SchemaDataset& dataset, const zembra::data::SqlWhere& where,
                                const zembra::data::ParamValues& params = {});

} // namespace kv::query
