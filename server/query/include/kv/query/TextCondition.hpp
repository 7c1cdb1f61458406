// The text conditions of the query screens ("and A.PARTNER_ID > 0 or not A.REMARK is null"): parsed
// against one schema dataset into SQL of its declared columns with every literal bound. The text is
// bounded before anything is built from it, so that no request makes the server or the engine build
// a tree larger than these limits allow.
#pragma once

#include "zembra/data/schema.hpp"
#include "zembra/data/where.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kv::query {

struct TextConditionLimits {
    std::size_t MaxLength = 16 * 1024;  ///< bytes of the text
    std::size_t MaxTerms = 500;         ///< comparisons, each value of an IN list counted
    std::size_t MaxDepth = 32;          ///< parentheses, NOT and EXISTS nested in one another
    // What earlier parts of the same request have used of the length and the comparisons.
    std::size_t LengthUsed = 0;
    std::size_t TermsUsed = 0;
};

// How the conditions of a sub-select see its columns: the declared "<NAME>$EXISTS" dataset as the
// caller sees it (a cost column withheld from him standing for what he is sent). None: as declared.
using SubSelectView = std::function<zembra::data::SchemaDataset(const zembra::data::SchemaDataset& declared)>;

// A text condition parsed against the dataset; values bound under `prefix`. AND and OR chains become
// one flat group each; a NOT stands only where the text writes one. Refuses a column the dataset
// does not declare and anything that is not a comparison of such columns with literals
// ("找不到字段：…"), and a text beyond the limits (their own messages).
zembra::data::SqlWhere TextCondition(const zembra::data::Schema& schema, const zembra::data::SchemaDataset& dataset,
                                     std::string_view text, const std::string& prefix,
                                     const TextConditionLimits& limits = {}, const SubSelectView& subSelect = {});

} // namespace kv::query
