// The control of a declared field (TkvEditField) and a value shown in it, the same in the record
// dialog and in the edit panel of a tree screen.
#pragma once

#include "BaseInfoScreen.hpp"

#include "kv/client/BaseInfoEdit.hpp"

#include <QDate>
#include <QWidget>

#include <functional>
#include <vector>

namespace kv::baseforms {

// The date a date field shows for no date.
inline const QDate kNoFieldDate{1900, 1, 1};

// The control of the field's kind; `write` gets each value the clerk gives it (as the field takes it).
QWidget* MakeFieldControl(const TkvEditField& field, std::function<void(const zembra::data::Value&)> write);
// Shows the value in a control MakeFieldControl made (it writes nothing back while the caller ignores
// its writes).
void ShowFieldValue(QWidget* control, const zembra::data::Value& v);
// The records of kvSystem's lookup table (Id_, Code_, Name_, PY_) for a lookup edit.
std::vector<kv::client::TkvLookupItem> LookupItems(const QString& logicalName);

} // namespace kv::baseforms
