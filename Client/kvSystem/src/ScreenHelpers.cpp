/*
 * Builds the cells and grids the screens show, reads the current row of a dataset into plain
 * values, and turns a dataset's changes into deltas to send. The three Field readers go through
 * ValueOf, which folds a missing field and a NULL into one null pointer. For saving, NamedDelta
 * makes a delta and ApplyDeltas sends a list of them together.
 */
#include "ScreenHelpers.hpp"

#include "kv/client/ServiceProxy.hpp"
#include "kv/client/Deltas.hpp"

#include <QHeaderView>
#include <QTableWidget>

#include <stdexcept>

namespace kv::sysmodule {

namespace zd = zembra::data;

QTableWidgetItem* ReadOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem* CheckItem(bool on) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidget* NewGrid(QWidget* parent, const QStringList& headers) {
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // This stops typing only: a CheckItem cell still toggles on a click, since Qt handles check
    // boxes apart from the edit triggers.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

namespace {
const zd::Value* ValueOf(const zd::Dataset& d, const char* field) {
    const int i = d.fieldIndex(field);
    // A missing field gives a negative index, which must be caught before the cast to an unsigned
    // type below.
    if (i < 0) return nullptr;
    const auto& v = d.value(static_cast<std::size_t>(i));
    return v.isNull() ? nullptr : &v;
}
} // namespace

// 0 can also be a stored value; where that matters, FieldNumber's empty optional tells none from
// zero.
std::int64_t FieldId(const zd::Dataset& d, const char* field) {
    const auto* v = ValueOf(d, field);
    return v ? v->asInt64() : 0;
}

QString FieldText(const zd::Dataset& d, const char* field) {
    const auto* v = ValueOf(d, field);
    return v ? QString::fromStdString(v->asString()) : QString();
}

std::optional<double> FieldNumber(const zd::Dataset& d, const char* field) {
    const auto* v = ValueOf(d, field);
    return v ? std::optional<double>(v->asDouble()) : std::nullopt;
}

std::vector<zd::Delta> ApplyDeltas(kv::client::TkvRemoteService& service, const std::vector<zd::Delta>& deltas) {
    return kv::client::ApplyDeltas(service.As<::kvLibrary::IDataAbstractService>(), deltas);
}

zd::Delta NamedDelta(const zd::Dataset& d, const std::string& name) {
    zd::Delta delta = zd::makeDelta(d);
    delta.name = name;
    return delta;
}

} // namespace kv::sysmodule
