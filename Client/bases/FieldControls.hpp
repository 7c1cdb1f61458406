// The control of a declared field (TkvEditField) and a value shown in it, the same in the record
// dialog and in the edit panel of a tree screen.
#pragma once

#include "BaseInfoScreen.hpp"

#include "kv/client/BaseInfoEdit.hpp"

#include <QDate>
#include <QGridLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kv::baseforms {

// The date a date field shows for no date.
inline const QDate kNoFieldDate{1900, 1, 1};

// The control of the field's kind; `write` gets each value the clerk gives it (as the field takes it).
QWidget* MakeFieldControl(const TkvEditField& field, std::function<void(const zembra::data::Value&)> write);
// Shows the value in a control MakeFieldControl made (it writes nothing back while the caller ignores
// its writes).
void ShowFieldValue(QWidget* control, const zembra::data::Value& v);
// The records of kvSystem's lookup table (Id_, Code_, Name_, PY_) for a lookup edit: every record,
// so a value shows its name; of the storehouses only those the user may use are Offered (the lookup
// marks them MAYUSE by the rule the server asks of a storehouse a bill or a call names), of the
// tills those of the session's shop (POSSHOP_ID), so every list to choose a storehouse or a till from
// that reads here offers none the server would refuse him.
std::vector<kv::client::TkvLookupItem> LookupItems(const QString& logicalName);
// Those of LookupItems that are Offered, for a list of its own to choose from (the tills of the
// session's shop, the storehouses the user may use).
std::vector<kv::client::TkvLookupItem> OfferedItems(const QString& logicalName);
// The same of the rows of any dataset with those fields.
std::vector<kv::client::TkvLookupItem> LookupItemsOf(const zembra::data::Dataset& ds);
// The storehouses the logged-in user may use (LookupItems' Offered ones), for a list of its own.
// With a shop, those of that shop alone (STORESHOP_ID: a storehouse of no shop is the main shop's),
// for a list whose answers read that shop's stock.
std::vector<kv::client::TkvLookupItem> UsableStorehouses(std::optional<std::int64_t> shop = std::nullopt);

// Lays caption-and-control pairs into a grid, `perRow` pairs a line; a wide control (a memo, a
// group) takes a line of its own. The control columns share the width.
class TkvFieldGrid {
public:
    TkvFieldGrid(QGridLayout* grid, int perRow);
    void Add(QWidget* caption, QWidget* control, bool wide = false);
    void AddLine(QWidget* widget);

private:
    QGridLayout* grid_;
    int perRow_;
    int at_ = 0;  // pairs placed, counting a wide one as a whole line
};

} // namespace kv::baseforms
