/*
 * Makes an edit widget for each kind of declared field, shows dataset values in such widgets, and
 * reads lookup tables into item lists. MakeFieldControl connects the widget's change signal to the
 * caller's write function; ShowFieldValue sets the same widget, which fires the same signal, so a
 * caller has to ignore writes while it shows a record. Lookup edits draw on LookupItems, and
 * OfferedItems and UsableStorehouses narrow that same list. TkvFieldGrid then places captions and
 * controls by a running count of cells.
 */
#include "FieldControls.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/Framework.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

namespace kv::baseforms {

using namespace kv::client;
namespace zd = zembra::data;

namespace {
// The property that marks a combo box of a PickList field (its items are the values).
constexpr const char* kPickList = "kvPickList";
} // namespace

// Item r comes from visible row r, one for one, and LookupItems and UsableStorehouses rely on that
// when they pair items with rows by index. Without an Id_ field the list is empty; another missing
// field only leaves its text empty.
std::vector<TkvLookupItem> LookupItemsOf(const zd::Dataset& ds) {
    std::vector<TkvLookupItem> items;
    const int id = ds.fieldIndex("Id_"), code = ds.fieldIndex("Code_"), name = ds.fieldIndex("Name_"), py = ds.fieldIndex("PY_");
    if (id < 0) return items;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        const auto text = [&](int f) { return f < 0 ? QString() : ValueText(row[static_cast<std::size_t>(f)]); };
        items.push_back({row[static_cast<std::size_t>(id)].asInt64(), text(code), text(name), text(py)});
    }
    return items;
}

std::vector<TkvLookupItem> LookupItems(const QString& logicalName) {
    auto* table = Framework().GetLookupInterface().GetTableByLogicalName(logicalName);
    if (!table) return {};
    const auto& ds = table->Data();
    std::vector<TkvLookupItem> items = LookupItemsOf(ds);
    // the storehouses: every one named, those the user may use offered; the tills: every one named,
    // those of the session's shop offered (a lookup that marks nothing limits nothing: the server
    // still refuses)
    const auto is = [&](const char* name) { return logicalName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // Stays -1 for other lookups and for a table without the field, and then Offered keeps its
    // default.
    const int mayUse = is("STOREHOUSE") ? ds.fieldIndex("MAYUSE") : -1;
    const int tillShop = is("POS") ? ds.fieldIndex("POSSHOP_ID") : -1;
    // Before the framework is initialized the shop counts as 0, which offers only tills whose
    // POSSHOP_ID is 0.
    const std::int64_t sessionShop = TkvFramework::Initialized() ? ClientConfig().ShopId : 0;
    // The second bound matters when the table has no Id_: it has rows then, but there are no items
    // to index.
    for (std::size_t r = 0; r < ds.recordCount() && r < items.size(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        // A null mark counts as not usable; only an explicit 1 offers the storehouse.
        if (mayUse >= 0) items[r].Offered = !row[static_cast<std::size_t>(mayUse)].isNull() && row[static_cast<std::size_t>(mayUse)].asInt64() == 1;
        if (tillShop >= 0) items[r].Offered = !row[static_cast<std::size_t>(tillShop)].isNull() && row[static_cast<std::size_t>(tillShop)].asInt64() == sessionShop;
    }
    return items;
}

// Erasing breaks the match between item index and dataset row, so code that still needs the row
// has to start from LookupItems.
std::vector<TkvLookupItem> OfferedItems(const QString& logicalName) {
    std::vector<TkvLookupItem> items = LookupItems(logicalName);
    std::erase_if(items, [](const TkvLookupItem& item) { return !item.Offered; });
    return items;
}

std::vector<TkvLookupItem> UsableStorehouses(std::optional<std::int64_t> shop) {
    auto* table = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("STOREHOUSE"));
    if (!table) return {};
    const auto& ds = table->Data();
    const int ofShop = ds.fieldIndex("STORESHOP_ID");
    std::vector<TkvLookupItem> items = LookupItems(QStringLiteral("STOREHOUSE"));
    std::vector<TkvLookupItem> usable;
    for (std::size_t r = 0; r < ds.recordCount() && r < items.size(); ++r) {
        const auto& v = ofShop < 0 ? zd::Value() : ds.visibleRow(r).values[static_cast<std::size_t>(ofShop)];
        // A null STORESHOP_ID is read as shop 0: asking for shop 0 keeps storehouses with null or
        // 0, asking for shop 3 keeps only those with 3. Without that field the shop is not checked
        // at all.
        if (!items[r].Offered || (shop && ofShop >= 0 && (v.isNull() ? 0 : v.asInt64()) != *shop)) continue;
        usable.push_back(std::move(items[r]));
    }
    return usable;
}

// The widget is returned without a parent, so the caller has to place or own it. Each connection
// uses the widget itself as context and holds its own copy of the write function, so it ends with
// the widget and does not depend on the field declaration.
QWidget* MakeFieldControl(const TkvEditField& f, std::function<void(const zd::Value&)> write) {
    switch (f.kind) {
    case TkvFieldKind::Text:
    case TkvFieldKind::Password: {
        auto* edit = new QLineEdit;
        if (f.kind == TkvFieldKind::Password) edit->setEchoMode(QLineEdit::Password);
        // A cleared text is written as an empty string, not as null, unlike a cleared number.
        QObject::connect(edit, &QLineEdit::textChanged, edit, [write](const QString& text) { write(zd::Value(text.toStdString())); });
        return edit;
    }
    case TkvFieldKind::Number: {
        // typed as text and stored as the exact decimal typed, never through a float
        auto* edit = new QLineEdit;
        edit->setAlignment(Qt::AlignRight);
        // Each part is optional so that half-typed input passes. With 2 decimals "-12.50", ".5"
        // and "12." are accepted and "1.234" is refused; with 0 decimals no point can be typed.
        const QString pattern = f.decimals > 0 ? QStringLiteral("-?\\d{0,15}(\\.\\d{0,%1})?").arg(f.decimals) : QStringLiteral("-?\\d{0,15}");
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        QObject::connect(edit, &QLineEdit::textChanged, edit, [write](const QString& text) {
            const QString t = text.trimmed();
            // A lone minus sign is a number just begun, so it is written as null like an empty
            // edit.
            write(t.isEmpty() || t == QLatin1String("-") ? zd::Value() : zd::Value(t.toStdString()));
        });
        return edit;
    }
    case TkvFieldKind::Lookup: {
        auto* edit = new TdgBaseInfoEdit;
        const QString logical = QString::fromLatin1(f.lookup);
        // The edit gets a function rather than a list, so the items are read from the lookup table
        // whenever it asks for them.
        edit->SetSource([logical] { return LookupItems(logical); });
        QObject::connect(edit, &TdgBaseInfoEdit::ValueChanged, edit, [write, edit] { write(edit->Value() ? zd::Value(*edit->Value()) : zd::Value()); });
        return edit;
    }
    case TkvFieldKind::Memo: {
        auto* edit = new QPlainTextEdit;
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setMaximumHeight(60);
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [write, edit] { write(zd::Value(edit->toPlainText().toStdString())); });
        return edit;
    }
    case TkvFieldKind::Check: {
        auto* box = new QCheckBox;
        // The signal comes only on a change, so a null shown as unchecked is not turned into 0 by
        // itself.
        QObject::connect(box, &QCheckBox::toggled, box, [write](bool on) { write(zd::Value(std::int64_t{on ? 1 : 0})); });
        return box;
    }
    case TkvFieldKind::Date: {
        auto* date = new QDateEdit;
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setMinimumDate(kNoFieldDate);
        // A blank rather than an empty text, because Qt takes an empty special value text as none
        // and would show the minimum date itself.
        date->setSpecialValueText(QStringLiteral(" "));  // the minimum stands for no date
        QObject::connect(date, &QDateEdit::dateChanged, date, [write](const QDate& d) {
            write(d == kNoFieldDate ? zd::Value() : zd::Value(d.toString(Qt::ISODate).toStdString()));
        });
        return date;
    }
    case TkvFieldKind::Choice: {
        auto* combo = new QComboBox;
        for (const auto& c : f.choices) combo->addItem(QString::fromUtf8(c.caption), c.value);
        // Qt selects the first item added to an empty combo box; this clears it again, and does so
        // before the connection so that nothing is written.
        combo->setCurrentIndex(-1);
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [write, combo](int i) {
            write(i < 0 ? zd::Value() : zd::Value(static_cast<std::int64_t>(combo->itemData(i).toInt())));
        });
        return combo;
    }
    case TkvFieldKind::PickList: {
        auto* combo = new QComboBox;
        // Choice and PickList both use a plain combo box, and ShowFieldValue can tell them apart
        // only by this mark.
        combo->setProperty(kPickList, true);
        for (const auto& c : f.choices) combo->addItem(QString::fromUtf8(c.caption));
        combo->setCurrentIndex(-1);
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [write, combo](int i) {
            // The item's text itself is the stored value, where a Choice stores the number kept
            // with the item.
            write(i < 0 ? zd::Value() : zd::Value(combo->itemText(i).toStdString()));
        });
        return combo;
    }
    }
    return new QLineEdit;
}

// The widget's class decides how the value is shown, and a control of another class is left as it
// is. A null clears the control: no lookup record, an unchecked box, a blank date or no selected
// item.
void ShowFieldValue(QWidget* control, const zd::Value& v) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(ValueText(v));
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->setPlainText(ValueText(v));
    else if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(control))
        lookup->SetValue(v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.asInt64()));
    else if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(!v.isNull() && v.asInt64() == 1);
    else if (auto* date = qobject_cast<QDateEdit*>(control)) {
        if (v.isNull()) date->setDate(kNoFieldDate);
        else {
            // A timestamp loses its time of day here, as the control holds only a date.
            const auto d = v.kind() == zembra::fb::ValueKind::Timestamp ? v.asTimestamp().date() : v.asDate();
            date->setDate(QDate(d.year(), static_cast<int>(d.month()), static_cast<int>(d.day())));
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A number without a matching item makes findData return -1, so it shows as no selection.
        if (!combo->property(kPickList).toBool()) combo->setCurrentIndex(v.isNull() ? -1 : combo->findData(static_cast<int>(v.asInt64())));
        else {
            // a text the list does not hold (typed elsewhere) is shown as it is, not lost
            const QString text = ValueText(v).trimmed();
            // The added text stays in this combo box for the records shown later. The search is
            // exact and minds case, so "kg" and "Kg" become two items.
            if (!text.isEmpty() && combo->findText(text) < 0) combo->addItem(text);
            combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text));
        }
    }
}

// At least one pair a line, since the placing divides by this count. Captions take the even
// columns and controls the odd ones, and only the odd ones stretch: 1 and 3 for two pairs.
TkvFieldGrid::TkvFieldGrid(QGridLayout* grid, int perRow) : grid_(grid), perRow_(std::max(1, perRow)) {
    for (int c = 0; c < perRow_; ++c) grid_->setColumnStretch(c * 2 + 1, 1);
}

// With two pairs a line and 3 placed, a wide control first moves the count to 4, lands on row 2,
// spans columns 1 to 3 and leaves the count at 6. The skipped cell stays empty.
void TkvFieldGrid::Add(QWidget* caption, QWidget* control, bool wide) {
    if (wide && at_ % perRow_ != 0) at_ += perRow_ - at_ % perRow_;  // a wide one starts a line
    const int row = at_ / perRow_, column = (at_ % perRow_) * 2;
    // A wide control may be tall, and without this its caption would be centred halfway down
    // beside it.
    grid_->addWidget(caption, row, column, wide ? Qt::AlignTop | Qt::AlignLeft : Qt::Alignment());
    grid_->addWidget(control, row, column + 1, 1, wide ? perRow_ * 2 - 1 : 1);
    at_ += wide ? perRow_ : 1;
}

// Fills up a begun line as Add does: with three pairs a line and 4 placed, the widget goes to row
// 2 across all six columns, and the count becomes 9.
void TkvFieldGrid::AddLine(QWidget* widget) {
    if (at_ % perRow_ != 0) at_ += perRow_ - at_ % perRow_;
    grid_->addWidget(widget, at_ / perRow_, 0, 1, perRow_ * 2);
    at_ += perRow_;
}

} // namespace kv::baseforms
