#include "fuBillWithMoney.hpp"

#include "FieldControls.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/BillReCalc.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QLabel>
#include <QSplitter>

#include <set>

namespace kv::billactions {

using namespace kv::client;

namespace {
// A money column's footer format, the sum at the shop's decimals where it says "%1".
QString FooterFormatOf(const TkvBillColumn& column) {
    return QString::fromUtf8(column.FooterFormat).replace(QLatin1String("%1"), DisplayFormatOf(TkvNumberKind::Money));
}
} // namespace

std::vector<TkvLookupItem> LeafAccounts(const QStringList& parents) {
    std::vector<TkvLookupItem> items;
    auto* table = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("ACCOUNT"));
    if (!table) return items;
    const auto& d = table->Data();
    const int id = d.fieldIndex("Id_"), code = d.fieldIndex("Code_"), name = d.fieldIndex("Name_"), py = d.fieldIndex("PY_"),
              parent = d.fieldIndex("Parent_Id");
    if (id < 0 || code < 0) return items;
    const auto text = [](const zembra::data::Value& v) { return v.isNull() ? QString() : QString::fromStdString(v.asString()).trimmed(); };
    std::set<std::int64_t> withChildren;
    for (std::size_t r = 0; parent >= 0 && r < d.recordCount(); ++r)
        if (const auto& p = d.visibleRow(r).values[static_cast<std::size_t>(parent)]; !p.isNull()) withChildren.insert(p.asInt64());
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        const auto& row = d.visibleRow(r).values;
        const std::int64_t account = row[static_cast<std::size_t>(id)].asInt64();
        const QString c = text(row[static_cast<std::size_t>(code)]);
        if (withChildren.count(account)) continue;
        const bool under = parents.isEmpty() || std::any_of(parents.begin(), parents.end(), [&](const QString& p) { return c.startsWith(p); });
        if (!under) continue;
        items.push_back({account, c, name < 0 ? QString() : text(row[static_cast<std::size_t>(name)]),
                         py < 0 ? QString() : text(row[static_cast<std::size_t>(py)])});
    }
    return items;
}

TkvLookupDelegate::TkvLookupDelegate(TdgBaseInfoEdit::Source source, QObject* parent) : TkvBaseInfoEditDelegate(std::move(source), parent) {}

QWidget* TkvLookupDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto* edit = static_cast<TdgBaseInfoEdit*>(TkvBaseInfoEditDelegate::createEditor(parent, option, index));
    edit->setObjectName(QStringLiteral("edLookupCell"));
    // Tab and Shift+Tab reach the line edit inside: they are taken here
    edit->Editor()->installEventFilter(const_cast<TkvLookupDelegate*>(this));
    return edit;
}

bool TkvLookupDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab) {
            // Tab takes the account as Enter does: the cell is closed and the cursor stands on the
            // amount without an editor, so that the figures typed next are the amount whatever the
            // cell showed (an editor opened there by the grid would keep its 0.00 and take them after it)
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(watched, &enter);
            return true;
        }
        if (key != Qt::Key_Backtab) return false;
        // Shift+Tab goes to the cell's editor, where the grid ends the editing and moves back
        auto* edit = qobject_cast<TdgBaseInfoEdit*>(static_cast<QWidget*>(watched)->parentWidget());
        return edit && QCoreApplication::sendEvent(edit, event);
    }
    return TkvBaseInfoEditDelegate::eventFilter(watched, event);
}

void TkvLookupDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    TkvBaseInfoEditDelegate::setModelData(editor, model, index);
    if (!static_cast<TdgBaseInfoEdit*>(editor)->Value()) return;
    // once the grid has shown the line (a line typed into the empty row is made by the entry), the
    // cursor goes on to the next cell the clerk types into
    auto* view = qobject_cast<QTableView*>(parent());
    if (!view) return;
    const int row = index.row(), column = index.column();
    QMetaObject::invokeMethod(
        view,
        [view = QPointer<QTableView>(view), row, column] {
            if (!view) return;
            auto* m = view->model();
            for (int c = column + 1; c < m->columnCount(); ++c) {
                const QModelIndex next = m->index(row, c);
                if (view->isColumnHidden(c) || !(next.flags() & Qt::ItemIsEditable)) continue;
                if (view->indexWidget(next)) return;  // being typed already
                view->setCurrentIndex(next);
                view->setFocus();
                return;
            }
        },
        Qt::QueuedConnection);
}

QStyledItemDelegate* MakeLookupDelegate(const TkvBillColumn& column, QObject* parent) {
    if (column.Kind == TkvBillColumnKind::Account) {
        const QStringList parents = column.Parents;
        return new TkvLookupDelegate([parents] { return LeafAccounts(parents); }, parent);
    }
    if (column.Kind == TkvBillColumnKind::Partner) return new TkvLookupDelegate([] { return kv::baseforms::LookupItems(QStringLiteral("PARTNER")); }, parent);
    return nullptr;
}

bool DefaultPaymentConfigured() {
    auto* table = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("PAYMENTTYPE"));
    if (!table) return false;
    const auto& d = table->Data();
    const int flag = d.fieldIndex("IsDefault"), stopped = d.fieldIndex("Stoped");
    if (flag < 0) return false;
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        const auto& row = d.visibleRow(r).values;
        const auto& on = row[static_cast<std::size_t>(flag)];
        const bool stop = stopped >= 0 && !row[static_cast<std::size_t>(stopped)].isNull() && row[static_cast<std::size_t>(stopped)].asInt64() != 0;
        if (!on.isNull() && on.asInt64() != 0 && !stop) return true;
    }
    return false;
}

TkvMoneyLines::TkvMoneyLines(TfmBillWithGoodsActionForm& form) : form_(form) {
    // accounts, partners and remarks read whole
    auto* grid = form_.GetDetailGrid();
    for (int c = 0; c < form_.Lines()->columnCount(); ++c) {
        const auto kind = form_.Lines()->Column(c).Kind;
        if (kind == TkvBillColumnKind::Account || kind == TkvBillColumnKind::Partner) grid->setColumnWidth(c, 180);
        if (kind == TkvBillColumnKind::Text) grid->setColumnWidth(c, 260);
    }
    // the lines' count and sums under their columns, in the declared formats, in place of the
    // form's footer line; a sum's column is wide enough for its footer
    auto* label = form_.Footer();
    auto* lines = label && label->parentWidget() ? qobject_cast<QBoxLayout*>(label->parentWidget()->layout()) : nullptr;
    const auto& columns = form_.Engine().Declaration().Columns;
    if (lines && std::any_of(columns.begin(), columns.end(), [](const TkvBillColumn& c) { return c.FooterFormat != nullptr; })) {
        lineFooter_ = new kv::queries::TkvFooterBar(grid, label->parentWidget());
        lineFooter_->setObjectName(QStringLiteral("BillDetailFooter"));
        lines->insertWidget(lines->indexOf(label), lineFooter_);
        label->hide();
        const int pad = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 8;
        for (int c = 0; c < form_.Lines()->columnCount(); ++c)
            if (const auto& column = form_.Lines()->Column(c); column.FooterFormat && column.Footer == TkvBillFooter::Sum)
                grid->setColumnWidth(c, std::max(grid->columnWidth(c), grid->fontMetrics().horizontalAdvance(FormatFloat(FooterFormatOf(column), -9999999.99)) + pad));
    }
    // a voucher tells above its header how its lines are filled
    auto* splitter = form_.findChild<QSplitter*>(QStringLiteral("splitterHeader"));
    auto* column = splitter && splitter->parentWidget() ? qobject_cast<QBoxLayout*>(splitter->parentWidget()->layout()) : nullptr;
    if (!form_.Engine().Config().VoucherLines || !column) return;
    auto* hint = new QLabel(QStringLiteral("提示：借方金额或贷方金额不允许同时有值，当选\n      择应收或应付科目时请选择往来单位"),
                            splitter->parentWidget());
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setStyleSheet(QStringLiteral("color: blue;"));
    column->insertWidget(column->indexOf(splitter), hint);
}

void TkvMoneyLines::BillShown() {
    if (!lineFooter_) return;
    auto& engine = form_.Engine();
    std::map<int, QString> texts;
    for (int c = 0; c < form_.Lines()->columnCount(); ++c) {
        const auto& column = form_.Lines()->Column(c);
        if (!column.FooterFormat || column.Footer == TkvBillFooter::None) continue;
        const double figure = column.Footer == TkvBillFooter::Count ? engine.LineCount()
                                                                     : TkvBillReCalc::Sum(engine.Data().Detail, column.Field).toDouble();
        texts[c] = FormatFloat(FooterFormatOf(column), figure);
    }
    lineFooter_->SetTexts(std::move(texts));
}

void TkvMoneyLines::AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) {
    // what goods lines have and money lines have not
    for (auto& c : commands)
        for (const char* goodsOnly : {"actShowMiniStockInfo", "actShowBatchDetail", "actExportBill", "actImportBill", "actEditBatch"})
            if (QLatin1String(c.Name) == QLatin1String(goodsOnly)) c.Hidden = true;
}

} // namespace kv::billactions
