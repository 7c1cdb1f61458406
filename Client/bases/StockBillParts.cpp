/*
 * Supplies the controls of a stock move: radio buttons for its mode, a storehouse list as cell
 * editor, and a function that hides or shows the price columns by that mode. A click on a
 * storehouse cell posts the edit, the edit opens the list, and choosing an item commits and closes
 * it. The mode box reports only changes made by the clerk, so the form can set it from a bill
 * without a loop.
 */
#include "StockBillParts.hpp"

#include "FieldControls.hpp"
#include "fuBillWithGoods.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QRadioButton>

namespace kv::billactions {

using namespace kv::client;

TkvMoveModeBox::TkvMoveModeBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rdMoveMode"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    same_ = new QRadioButton(QStringLiteral("同价调拨"), this);
    changed_ = new QRadioButton(QStringLiteral("变价调拨"), this);
    row->addWidget(same_);
    row->addWidget(changed_);
    row->addStretch(1);
    // A change toggles both buttons, one off and one on; testing `on` leaves a single ModeChosen
    // for it.
    for (int mode : {0, 1})
        connect(Button(mode), &QRadioButton::toggled, this, [this, mode](bool on) {
            if (on) emit ModeChosen(mode);
        });
}

int TkvMoveModeBox::Mode() const { return changed_->isChecked() ? 1 : 0; }

void TkvMoveModeBox::SetMode(int mode) {
    // Both buttons are silenced, because checking one also unchecks the other.
    const QSignalBlocker a(same_), b(changed_);
    Button(mode == 1 ? 1 : 0)->setChecked(true);
}

QWidget* TkvStorehouseDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* box = new QComboBox(parent);
    // the storehouses the user may use: the server refuses a line of any other
    for (const auto& item : kv::baseforms::UsableStorehouses())
        box->addItem(item.Name, QVariant::fromValue<qlonglong>(item.Id));
    // a storehouse chosen in the list is the line's at once
    auto* self = const_cast<TkvStorehouseDelegate*>(this);
    connect(box, &QComboBox::activated, self, [self, box] {
        emit self->commitData(box);
        emit self->closeEditor(box);
    });
    return box;
}

bool TkvStorehouseDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) {
    // a click on the cell opens its list: no second click to start editing, no third to open it
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    if (view && event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        (index.flags() & Qt::ItemIsEditable) && !view->indexWidget(index)) {
        // The call runs later, when the row may have gone or moved; a persistent index follows it
        // or turns invalid.
        const QPersistentModelIndex cell(index);
        QMetaObject::invokeMethod(
            view,
            [view, cell] {
                if (!cell.isValid() || view->currentIndex() != cell) return;
                view->edit(cell);
                if (auto* box = qobject_cast<QComboBox*>(view->indexWidget(cell))) box->showPopup();
            },
            Qt::QueuedConnection);
        // The release is used up here, so the default handling does not act on it as well.
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void TkvStorehouseDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = static_cast<QComboBox*>(editor);
    // The item is found by the shown name. A storehouse the user may not use is not in the list,
    // so nothing is selected and setModelData then writes nothing.
    box->setCurrentIndex(box->findText(index.data().toString()));
}

void TkvStorehouseDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* box = static_cast<QComboBox*>(editor);
    // The name is compared but the id is written; choosing the same storehouse again leaves the
    // line untouched.
    if (box->currentIndex() >= 0 && box->currentText() != index.data().toString()) model->setData(index, box->currentData());
}

void ShowMoveModeColumns(TkvBillActionHandler& engine, QTableView* grid, const TkvBillLinesModel* lines) {
    if (!engine.Config().MoveLines) return;
    const auto& b = engine.Data().Bill;
    // No bill or an empty mode counts as the unchanged price.
    const bool newPrice = !b.empty() && !b.isNull("MOVEMODE") && b.value("MOVEMODE").asInt64() == 1;
    for (int c = 0; c < lines->columnCount(); ++c) {
        const auto& column = lines->Column(c);
        // A column hidden by its own declaration stays hidden in either mode.
        if (QLatin1String(column.Field) == QLatin1String("PRICE") || column.Kind == TkvBillColumnKind::LineAmount)
            grid->setColumnHidden(c, !newPrice || !column.Visible);
    }
}

} // namespace kv::billactions
