// What the administration screens of kvSystem share: plain grids of read-only and check cells,
// typed reads of a dataset's current row, and sending deltas to a service in one call.
#pragma once

#include "kv/client/RemoteService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace kv::sysmodule {

// The role under which cells keep the id of their row's record.
inline constexpr int kRecordIdRole = Qt::UserRole + 1;

// A cell the clerk reads but does not type into.
QTableWidgetItem* ReadOnlyItem(const QString& text);
// A check cell.
QTableWidgetItem* CheckItem(bool on);
// A grid of whole rows, without row headers, that nobody types into.
QTableWidget* NewGrid(QWidget* parent, const QStringList& headers);

// The current row's value of a field (any case): 0, empty or none when the field is missing or NULL.
std::int64_t FieldId(const zembra::data::Dataset& d, const char* field);
QString FieldText(const zembra::data::Dataset& d, const char* field);
std::optional<double> FieldNumber(const zembra::data::Dataset& d, const char* field);

// Sends the deltas in one UpdateData call of the service, so that the server applies them in one
// transaction; a change the server refused raises its text. Returns the server's answer.
std::vector<zembra::data::Delta> ApplyDeltas(kv::client::TkvRemoteService& service, const std::vector<zembra::data::Delta>& deltas);
// The delta of a dataset's change log under the server's dataset name.
zembra::data::Delta NamedDelta(const zembra::data::Dataset& d, const std::string& name);

} // namespace kv::sysmodule
