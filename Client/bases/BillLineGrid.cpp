#include "BillLineGrid.hpp"

#include "kv/client/RunCommand.hpp"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace kv::billactions {

using namespace kv::client;

namespace {
// The bill's line a grid cell shows.
int LineOf(const QModelIndex& index) { return static_cast<const TkvBillLinesModel*>(index.model())->EngineRow(index.row()); }
} // namespace

int BillColumnWidth(const TkvBillColumn& column, const QTableView& grid, bool goodsLines) {
    using C = TkvBillColumnKind;
    int digits = column.Width;
    if (digits == 0 && goodsLines) switch (column.Kind) {
        case C::GoodsCode: digits = 10; break;
        case C::Unit: digits = 4; break;
        case C::Storehouse: digits = 7; break;
        case C::Number:
        case C::ReadOnlyNumber:
        case C::LineAmount: digits = 8; break;  // "-9999.99"
        case C::Date: digits = 12; break;       // a date and its drop-down button
        case C::GoodsField:
        case C::ReadOnlyText: digits = 8; break;
        case C::Text: digits = 10; break;
        case C::Account:
        case C::Partner: break;
        }
    if (digits == 0) return 0;
    const int pad = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1) + 2;
    const QHeaderView* header = grid.horizontalHeader();
    const int caption = header->fontMetrics().horizontalAdvance(column.Caption) +
                        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
    return std::max(digits * grid.fontMetrics().horizontalAdvance(QLatin1Char('0')) + pad, caption);
}

QWidget* TkvUnitDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* box = new QComboBox(parent);
    if (LineOf(index) >= engine_.LineCount()) return box;
    const auto& base = engine_.Line(LineOf(index), "BASEGOODSID");
    if (base.isNull()) return box;
    RunCommand([&] {
        for (const auto& u : engine_.Units(base.asInt64()))
            box->addItem(QString::fromStdString(u.unitname), QVariant::fromValue<qlonglong>(u.id));
    });
    return box;
}

void TkvUnitDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = static_cast<QComboBox*>(editor);
    if (LineOf(index) >= engine_.LineCount()) return;
    const auto& goods = engine_.Line(LineOf(index), "GOODS_ID");
    if (!goods.isNull()) box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(goods.asInt64())));
}

void TkvUnitDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* box = static_cast<QComboBox*>(editor);
    if (box->currentIndex() < 0 || LineOf(index) >= engine_.LineCount()) return;
    const auto id = box->currentData().toLongLong();
    if (id != engine_.Line(LineOf(index), "GOODS_ID").asInt64()) model->setData(index, QVariant::fromValue<qlonglong>(id));
}

QWidget* TkvBatchDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (engine_.ChoosesBatch(LineOf(index))) {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cbStockBatch"));
        RunCommand([&] {
            for (const auto& b : engine_.StockBatches(LineOf(index))) {
                const auto day = [](const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-"); };
                box->addItem(QStringLiteral("%1  生产日期 %2  到期日期 %3  库存 %4")
                                 .arg(b.Code.isEmpty() ? QStringLiteral("(无批号)") : b.Code, day(b.MadeDate), day(b.OverDate),
                                      QString::number(b.Qty, 'f', 2)),
                             QVariant::fromValue<qlonglong>(b.Id));
            }
        });
        // an empty cell asks for a batch, or says there is none to pick
        box->setPlaceholderText(box->count() > 0 ? QStringLiteral("请选择批次") : QStringLiteral("该仓库没有此商品的库存批次"));
        box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 24);  // the list reads whole in its narrow cell
        return box;
    }
    std::optional<QStringList> codes;
    RunCommand([&] { codes = engine_.BatchCodes(LineOf(index)); });  // the code is typed then
    if (!codes) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbBatchCode"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(*codes);
    return box;
}

void TkvBatchDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (editor->objectName() != QLatin1String("cbStockBatch")) return QStyledItemDelegate::setEditorData(editor, index);
    auto* box = static_cast<QComboBox*>(editor);
    const auto& batch = engine_.Line(LineOf(index), "BATCH_ID");
    box->setCurrentIndex(batch.isNull() ? -1 : box->findData(QVariant::fromValue<qlonglong>(batch.asInt64())));
}

void TkvBatchDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (editor->objectName() != QLatin1String("cbStockBatch")) return QStyledItemDelegate::setModelData(editor, model, index);
    auto* box = static_cast<QComboBox*>(editor);
    if (box->currentIndex() < 0) return;
    const auto id = box->currentData().toLongLong();
    const auto& batch = engine_.Line(LineOf(index), "BATCH_ID");
    if (batch.isNull() || batch.asInt64() != id) model->setData(index, QVariant::fromValue<qlonglong>(id));
}
QWidget* TkvGoodsCodeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    const int row = LineOf(index);
    auto* pick = edit->addAction(edit->style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    pick->setObjectName(QStringLiteral("actPickGoods"));
    pick->setToolTip(QStringLiteral("选择商品"));
    const auto ask = [this, edit, row] {
        if (!OnPickGoods) return;
        const QString text = edit->text();
        auto handler = OnPickGoods;
        QMetaObject::invokeMethod(const_cast<TkvGoodsCodeDelegate*>(this), [handler, row, text] { handler(row, text); },
                                  Qt::QueuedConnection);
    };
    connect(pick, &QAction::triggered, edit, ask);
    connect(edit, &QLineEdit::returnPressed, edit, [edit, ask] {
        if (edit->text().trimmed().isEmpty()) ask();
    });
    return edit;
}

void TkvGoodsCodeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* lines = static_cast<TkvBillLinesModel*>(model);
    const QString text = static_cast<QLineEdit*>(editor)->text().trimmed();
    // a line's code left as it shows asks nothing
    if (text.isEmpty() || (LineOf(index) < engine_.LineCount() && text == index.data(Qt::EditRole).toString())) return;
    std::vector<std::int64_t> ids;
    RunLineStep([&] { ids = TypedGoods(*lines, index, text); }, lines->OnError);
    if (!ids.empty()) model->setData(index, GoodsIdsValue(ids));
}

std::vector<std::int64_t> TkvGoodsCodeDelegate::TypedGoods(const TkvBillLinesModel& lines, const QModelIndex& index, const QString& text) const {
    const int line = LineOf(index);
    const auto matches = engine_.FindGoods(text);
    if (matches.empty())
        throw TkvBillError(QStringLiteral("没有找到商品“%1”！").arg(text), QString::fromLatin1(lines.Column(index.column()).Field), line);
    if (matches.size() == 1) return {matches.front().Id};
    // several goods answer the text: the clerk picks one or more of them in the selector
    return SelectGoods(lines.GoodsSelectorRequest(text, line));
}

void TkvBillGrid::mousePressEvent(QMouseEvent* event) {
    // counted once the press is taken: a cell the press left (a goods code typed) goes in first,
    // and what it queues comes before the press
    QTableView::mousePressEvent(event);
    ++presses_;
}

void TkvBillGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && OnDoubleClick && OnDoubleClick(index)) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TkvBillGrid::keyPressEvent(QKeyEvent* event) {
    // A click on the current cell opens its editor only once no double-click can follow, and a key
    // typed meanwhile would be lost: it opens the editor at once and goes in (a quantity typed right
    // after the click keeps its first digit).
    const QModelIndex cell = currentIndex();
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed && state() != QAbstractItemView::EditingState && cell.isValid() && (model()->flags(cell) & Qt::ItemIsEditable) &&
        !edit(cell, QAbstractItemView::AnyKeyPressed, event)) {
        // the pending editing of the click stands in the way: a double-click's edit stops it
        if (edit(cell, QAbstractItemView::DoubleClicked, nullptr))
            if (QWidget* editor = indexWidget(cell)) {
                if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
                QCoreApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, event);
                return;
            }
    }
    if (typed && state() == QAbstractItemView::EditingState) return;   // taken by the editor just opened
    QTableView::keyPressEvent(event);
}

void TkvBillGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // The lines are refreshed as a block after every change the engine makes; the view would write
    // the stored value back into an editor inside the block, over what the clerk has typed there
    // since (a quantity typed right after the previous line's Enter), and drop what is chosen in it
    // (the price a Tab from the quantity opened with its figure chosen, which the next key replaces).
    // The editor keeps its text and its choice.
    const QModelIndex cell = currentIndex();
    QWidget* editor = Editing() && cell.isValid() && topLeft != bottomRight ? indexWidget(cell) : nullptr;
    const bool inside = editor && cell.row() >= topLeft.row() && cell.row() <= bottomRight.row() && cell.column() >= topLeft.column() &&
                        cell.column() <= bottomRight.column();
    const QMetaProperty typedProperty = inside ? editor->metaObject()->userProperty() : QMetaProperty();
    const QVariant typed = typedProperty.isValid() ? typedProperty.read(editor) : QVariant();
    QWidget* focus = inside ? editor : nullptr;
    while (focus && focus->focusProxy()) focus = focus->focusProxy();
    auto* line = qobject_cast<QLineEdit*>(focus);
    const QString lineText = line ? line->text() : QString();
    const int chosenFrom = line ? line->selectionStart() : -1, chosen = line ? line->selectionLength() : 0, at = line ? line->cursorPosition() : 0;
    QTableView::dataChanged(topLeft, bottomRight, roles);
    if (typedProperty.isValid() && editor && typedProperty.read(editor) != typed) typedProperty.write(editor, typed);
    if (!line || !indexWidget(cell) || line->text() != lineText) return;
    if (chosen > 0) line->setSelection(chosenFrom, chosen);
    else line->setCursorPosition(at);
}

void TkvBillGrid::CancelEdit() {
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void TkvBillGrid::CommitEdit() {
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace kv::billactions
