/*
 * Tells listening sessions which rows of their datasets a write changed, as each one's own service
 * reads them. The constructor, run before the write, finds the listeners of the written tables and
 * reads the rows named by the old keys. Written adds the keys the write produced; Post reads the
 * rows again and posts the differences. They must run in that order, and Written needs the deltas
 * in the constructor's order.
 */
#include "kv/app/ChangeNotice.hpp"

#include "kv/app/kvSuperService.hpp"
#include "kv/server/ServerObject.hpp"

#include <algorithm>
#include <set>
#include <span>

namespace kv::app {

namespace rm = zembra::remoting;
namespace data = zembra::data;

namespace {
// Keys read in one statement: well below the engine's 1,500 values of an IN list.
constexpr std::size_t kKeysPerRead = 500;
} // namespace

// Fields flagged as key win; dataset.keyFields counts only when none is flagged. The result can be
// empty, and the constructor then drops the watch.
std::vector<std::string> KeyFieldsOf(const data::SchemaDataset& dataset) {
    std::vector<std::string> keys;
    for (const auto& f : dataset.datasetFields())
        if (f.key) keys.push_back(f.name);
    return keys.empty() ? dataset.keyFields : keys;
}

// One key field gives an IN list, several an OR of ANDs: fields A, B with keys (1,2) and (3,4)
// become (A=1 and B=2) or (A=3 and B=4). Each key needs a value for every field, in field order.
data::WhereExpr RowsOfKeys(const std::vector<std::string>& fields, const std::vector<std::vector<data::Value>>& keys) {
    if (fields.size() == 1) {
        std::vector<data::Value> values;
        for (const auto& k : keys) values.push_back(k.front());
        return data::WhereExpr::isIn(fields.front(), std::move(values));
    }
    std::vector<data::WhereExpr> rows;
    for (const auto& k : keys) {
        std::vector<data::WhereExpr> parts;
        for (std::size_t i = 0; i < fields.size(); ++i) parts.push_back(data::WhereExpr::condition(fields[i], data::WhereExpr::Op::Equal, k[i]));
        rows.push_back(data::WhereExpr::allOf(std::move(parts)));
    }
    return data::WhereExpr::anyOf(std::move(rows));
}

// An empty result means the row cannot be named: a key field is missing from the delta, has no
// value in this change, or is null.
std::vector<data::Value> TChangeNotice::KeyOf(const data::Delta& delta, const data::DeltaChange& change,
                                              const std::vector<std::string>& keys, bool written) {
    const auto& values = written ? change.newValues : change.oldValues;
    std::vector<data::Value> key;
    for (const auto& k : keys) {
        const int i = delta.fieldIndex(k);
        if (i < 0 || static_cast<std::size_t>(i) >= values.size() || values[static_cast<std::size_t>(i)].isNull()) return {};
        key.push_back(values[static_cast<std::size_t>(i)]);
    }
    return key;
}

// The separator after each value keeps composite keys apart: ("1","23") and ("12","3") would
// otherwise both read 123.
std::string TChangeNotice::KeyText(const std::vector<data::Value>& key) {
    std::string text;
    for (const auto& v : key) text += v.asString() + '\x1f';
    return text;
}

TChangeNotice::TChangeNotice(TServerDataModule& module, const rm::Guid& writer, const std::vector<const data::SchemaDataset*>& targets,
                             const std::vector<data::Delta>& deltas)
    : module_(module) {
    for (std::size_t d = 0; d < deltas.size(); ++d)
        for (auto& listener : module_.DataChangeListeners(writer, targets[d]->table)) {
            Watch watch{.listener = std::move(listener), .delta = d};
            watch.refused = !module_.ServeAs(watch.listener.session, watch.listener.service, [&](TkvSuperService& reader) {
                // the keys of his dataset, as its service's schema describes it
                watch.keys = KeyFieldsOf(reader.Schema().dataset(watch.listener.dataset));
                std::set<std::string> seen;
                for (const auto& change : deltas[d].changes) {
                    // An inserted row has no old key to read; Written adds its new one.
                    if (change.kind == data::ChangeKind::Insert) continue;
                    auto key = KeyOf(deltas[d], change, watch.keys, false);
                    if (!key.empty() && seen.insert(KeyText(key)).second) watch.named.push_back(std::move(key));
                }
                Read(reader, watch, watch.before);
            });
            // A listener whose service refuses, or a dataset without key fields, gets no notice.
            if (!watch.refused && !watch.keys.empty()) watches_.push_back(std::move(watch));
        }
}

void TChangeNotice::Written(const std::vector<data::Delta>& deltas) {
    for (auto& watch : watches_) {
        std::set<std::string> named;
        // Starting from the old keys keeps an update that leaves its key alone from being listed
        // twice.
        for (const auto& k : watch.named) named.insert(KeyText(k));
        const data::Delta& delta = deltas[watch.delta];
        for (const auto& change : delta.changes) {
            if (change.kind == data::ChangeKind::Delete) continue;
            auto key = KeyOf(delta, change, watch.keys, true);
            // An update may carry no new value for its key; the row then still has the old one. If
            // the key goes from 5 to 7, both stay named.
            if (key.empty() && change.kind == data::ChangeKind::Update) key = KeyOf(delta, change, watch.keys, false);
            if (!key.empty() && named.insert(KeyText(key)).second) watch.named.push_back(std::move(key));
        }
    }
}

void TChangeNotice::Read(TkvSuperService& reader, Watch& watch, std::map<std::string, std::vector<data::Value>>& rows) {
    const auto& keys = watch.named;
    // 1,200 keys take three reads of 500, 500 and 200; with no keys nothing is read and fields
    // stays as it was.
    for (std::size_t from = 0; from < keys.size(); from += kKeysPerRead) {
        const std::vector<std::vector<data::Value>> part(keys.begin() + static_cast<std::ptrdiff_t>(from),
                                                         keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), from + kKeysPerRead)));
        data::Dataset read = reader.ReadAsAnswered(watch.listener.dataset, RowsOfKeys(watch.keys, part));
        watch.fields = read.fields();
        std::vector<std::size_t> at;
        for (const auto& k : watch.keys) at.push_back(read.requireField(k));
        for (read.first(); !read.eof(); read.next()) {
            std::vector<data::Value> key;
            for (const auto i : at) key.push_back(read.value(i));
            rows[KeyText(key)] = read.currentRow().values;
        }
    }
}

void TChangeNotice::Post() {
    for (auto& watch : watches_) {
        // his read of the dataset refused him now: nothing of the write is his
        if (!module_.ServeAs(watch.listener.session, watch.listener.service, [&](TkvSuperService& reader) { Read(reader, watch, watch.after); }))
            continue;
        data::Delta view{.name = watch.listener.dataset, .fields = watch.fields, .changes = {}};
        for (auto& f : view.fields) f.inDelta = true;
        for (const auto& key : watch.named) {
            const std::string text = KeyText(key);
            const auto b = watch.before.find(text), a = watch.after.find(text);
            const bool was = b != watch.before.end(), is = a != watch.after.end();
            // In neither reading, such as a row inserted outside what the listener sees.
            if (!was && !is) continue;
            if (was && is && b->second == a->second) continue;
            data::DeltaChange change;
            // The kind follows the listener's view, not the write: an update that brings a row
            // into view arrives as an Insert, and one that changes key 5 to 7 as a Delete and an
            // Insert.
            change.kind = !was ? data::ChangeKind::Insert : !is ? data::ChangeKind::Delete : data::ChangeKind::Update;
            change.rowId = static_cast<std::uint32_t>(view.changes.size() + 1);
            change.status = data::ChangeStatus::Applied;
            if (was) change.oldValues = b->second;
            if (is) change.newValues = a->second;
            view.changes.push_back(std::move(change));
        }
        if (view.changes.empty()) continue;
        module_.PostDataChange(watch.listener.session, watch.listener.dataset, data::writeDeltas(std::span<const data::Delta>(&view, 1)));
    }
    watches_.clear();
}

} // namespace kv::app
