#pragma once

#include <zembra/data/schema.hpp>
#include <zembra/data/stream.hpp>

#include <zembra/fb/attachment.hpp>
#include <zembra/fb/transaction.hpp>

#include <functional>

namespace zembra::data {

struct ProcessorOptions {
    // Updates and deletes also require the changed columns to still hold their old values, so
    // that a row changed by someone else since it was read is not overwritten.
    bool optimisticCheck = false;
};

// Applies deltas of one schema dataset to its table, inside the caller's transaction.
//
// Inserts write the delta's non-NULL columns; updates write only the columns whose value changed
// and find the row by its key fields (old values); deletes find it the same way. A dataset whose
// schema declares no key takes inserts only. Table and column
// names come only from the schema: a delta for another dataset, or one carrying a field that the
// schema dataset does not have, is refused before anything is written. Columns that the schema
// marks read-only or not carried in deltas are never written. Every value is a bound parameter.
// A new row without a value for a key or a field the schema marks required, or a change that
// empties one, is refused before its statement with "字段<name>不能为空！"; so is a NULL that
// the engine refuses for a NOT NULL column the schema does not mark.
//
// The gate every delta of every service passes: an update that changes a key field's value (a
// key sent again with its old value is no change) is refused with "字段<name>是关键字段，不能修改！",
// before any hook sees it, and so is a change of a column rules are keyed on (RuleKey); a new or
// changed value outside its column's domain (FieldDomain, declared
// once in the schema set) is refused with the field, the value and the values allowed.
//
// The first change that fails (an engine error, or an update or delete that finds no row) is
// marked Failed with its message and raised as DataError; the caller rolls the transaction back,
// so that a delta is stored whole or not at all.
class BusinessProcessor {
public:
    using BeforeChange = std::function<void(Delta& delta, DeltaChange& change)>;

    explicit BusinessProcessor(const SchemaDataset& dataset, ProcessorOptions options = {});

    // Called before each change is written; it may set new values (e.g. stamp times).
    void setBeforeChange(BeforeChange hook) { before_ = std::move(hook); }

    // Applies every Pending change of the delta and marks it Applied.
    void apply(fb::Attachment& attachment, fb::Transaction& tr, Delta& delta) const;

    const SchemaDataset& dataset() const noexcept { return dataset_; }

private:
    const SchemaDataset& dataset_;
    ProcessorOptions options_;
    BeforeChange before_;
};

} // namespace zembra::data
