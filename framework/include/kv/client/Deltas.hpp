// Sending a dataset's changes to a data service: one UpdateData call, so that the server applies
// them in one transaction, and the text of the first change it refused raised as an error.
#pragma once

#include "kvLibrary.hpp"
#include "zembra/data/stream.hpp"

#include <QString>

#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kv::client {

// Sends `deltas` and returns the server's answer (each change's new values and status); a change the
// server refused raises its text as `Error` (std::runtime_error unless the caller has an error of its
// own, made from a QString or a std::string).
template <class Error = std::runtime_error>
std::vector<zembra::data::Delta> ApplyDeltas(::kvLibrary::IDataAbstractService& service, std::span<const zembra::data::Delta> deltas) {
    if (deltas.empty()) return {};
    auto results = zembra::data::readDeltas(service.UpdateData(zembra::data::writeDeltas(deltas)));
    for (const auto& r : results)
        for (const auto& c : r.changes)
            if (c.status == zembra::data::ChangeStatus::Failed) {
                if constexpr (std::is_constructible_v<Error, QString>) throw Error(QString::fromStdString(c.message));
                else throw Error(c.message);
            }
    return results;
}

// One dataset's changes (none sends nothing).
template <class Error = std::runtime_error>
std::vector<zembra::data::Delta> ApplyDelta(::kvLibrary::IDataAbstractService& service, const zembra::data::Delta& delta) {
    if (delta.changes.empty()) return {};
    return ApplyDeltas<Error>(service, std::span<const zembra::data::Delta>(&delta, 1));
}

} // namespace kv::client
