// What a generic write tells the sessions registered for the datasets it writes
// (RegisterForDataChangeNotification). Each listener hears only what his own read of the dataset
// answers (the read declaration and its limits, the row bindings, the cost and account masks, the
// shops): his read of the written rows before the write and after it, by their keys, compared. A row
// his read answers after the write and not before is an insert, one it answered before and no longer
// a delete, one it answers both times with any value changed an update; a row he reads neither time,
// or reads unchanged (a withheld figure was all that changed), is not named at all. The event
// OnDataTableChanged(dataset, delta) carries that delta of his view (docs/protocol.md, Change events).
#pragma once

#include "kv/app/ServerDataModule.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kv::app {

class TkvSuperService;

class TChangeNotice {
public:
    // Before the write: the listeners of each written dataset and what each one's read answers of the
    // rows the deltas update or delete (the stored rows they name by their keys).
    TChangeNotice(TServerDataModule& module, const zembra::remoting::Guid& writer,
                  const std::vector<const zembra::data::SchemaDataset*>& targets, const std::vector<zembra::data::Delta>& deltas);

    // The deltas as written: the keys of the rows they insert and update, as stored.
    void Written(const std::vector<zembra::data::Delta>& deltas);
    // After the commit: reads the written rows again as each listener and posts him the difference,
    // when there is one.
    void Post();

    bool empty() const { return watches_.empty(); }

    // The key values of a change's row in `delta`, old (as stored before) or new (as written), of
    // the fields `keys`; empty when the delta does not carry them all.
    static std::vector<zembra::data::Value> KeyOf(const zembra::data::Delta& delta, const zembra::data::DeltaChange& change,
                                                  const std::vector<std::string>& keys, bool written);

private:
    // One listener of one written dataset.
    struct Watch {
        TServerDataModule::DataChangeListener listener;
        std::size_t delta = 0;
        std::vector<std::string> keys;  // the key fields of his dataset
        std::vector<std::vector<zembra::data::Value>> named;  // every key the write names, in its order
        std::vector<zembra::data::Field> fields;  // of his read
        std::map<std::string, std::vector<zembra::data::Value>> before, after;  // his read's rows by KeyText
        bool refused = false;  // his read of the dataset refused him, or could not run
    };
    // The rows of the named keys that the listener's read answers (`reader` is bound to him), into `rows`.
    static void Read(TkvSuperService& reader, Watch& watch, std::map<std::string, std::vector<zembra::data::Value>>& rows);
    static std::string KeyText(const std::vector<zembra::data::Value>& key);

    TServerDataModule& module_;
    std::vector<Watch> watches_;
};

// The key fields of a schema dataset (its fields marked key, else those it names with key="...").
std::vector<std::string> KeyFieldsOf(const zembra::data::SchemaDataset& dataset);

// The condition that selects the rows of `keys` (values of the fields `fields`, in order).
zembra::data::WhereExpr RowsOfKeys(const std::vector<std::string>& fields, const std::vector<std::vector<zembra::data::Value>>& keys);

} // namespace kv::app
