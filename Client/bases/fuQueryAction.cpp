/*
 * Builds and runs a query screen from its declaration: controls, parameters, columns, footers and
 * drills come from a TkvQueryScreen, and the form turns them into widgets. RunQuery reads the
 * conditions into params_, FetchRows asks the server, cdsQuery_ keeps the answer, and the row
 * filters, grid, footers and column widths follow from it. Printing, charts, record cards and
 * drills read the same dataset, so a filter or sort changes what they work with. Parameters from
 * another screen enter through ApplyIncoming, which may lock the conditions and start the query.
 * Grid and model columns are addressed by logical index, in step with columns_ and columnFormats_.
 */
#include "FieldControls.hpp"
#include "SessionShop.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ModuleManager.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Sms.hpp"

#include "DateStrip.hpp"
#include "fuSendSMS.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/report/chart.hpp"
#include "zembra/report/defaults.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// The declarations keep their texts as UTF-8 pointers. A null pointer gives a null QString, so a
// text the declaration leaves out can be passed here as it is.
QString U(const char* text) { return QString::fromUtf8(text); }

// A value of the result as a variant: ids as 64-bit integers, numbers as doubles.
QVariant ToVariant(const zd::Value& v) {
    // A null becomes an invalid variant, which callers test with isValid before they take an id
    // from it. Exact numerics become doubles here, while integers keep their 64 bits, so ids lose
    // nothing. Kinds without a case of their own, such as texts, go through their string form.
    switch (v.kind()) {
    case zembra::fb::ValueKind::Null: return {};
    case zembra::fb::ValueKind::Bool: return v.asBool();
    case zembra::fb::ValueKind::Int: return QVariant(qint64(v.asInt64()));
    case zembra::fb::ValueKind::Numeric:
    case zembra::fb::ValueKind::Double: return v.asDouble();
    default: return QString::fromStdString(v.asString());
    }
}

// The lookup table a kind of condition control picks from.
QString LookupTableOf(TkvControlKind kind) {
    // A storehouse control and one that also takes storehouse classes share a table; LookupItems
    // adds the classes itself. A kind without a case gives an empty name.
    switch (kind) {
    case TkvControlKind::Partner: return QStringLiteral("PARTNER");
    case TkvControlKind::Goods: return QStringLiteral("GOODS");
    case TkvControlKind::Employee: return QStringLiteral("EMPLOYEES");
    case TkvControlKind::Storehouse:
    case TkvControlKind::StorehouseOrClass: return QStringLiteral("STOREHOUSE");
    case TkvControlKind::BillType: return QStringLiteral("BILLTYPE");
    default: return {};
    }
}

std::vector<TkvLookupItem> LookupItems(const QString& logicalName, bool withStorehouseClasses) {
    // Gathers the items of one lookup table, or of storehouses and then their classes. A table
    // that can't be found adds nothing, so the caller gets an empty or shorter list and no error.
    std::vector<TkvLookupItem> items;
    const auto add = [&items](const QString& logical) {
        auto& lookups = Framework().GetLookupInterface();
        auto* table = lookups.GetTableByLogicalName(logical);
        if (!table) return;
        // the goods are not among the lookups loaded at login: read once when first asked
        if (!table->Active()) {
            // The table is fetched by name again after the reload, and checked again, instead of
            // going on with the pointer from before it.
            lookups.ReloadLookupByLogicalName(logical);
            table = lookups.GetTableByLogicalName(logical);
            if (!table) return;
        }
        for (auto& item : kv::baseforms::LookupItems(logical)) items.push_back(std::move(item));
    };
    add(logicalName);
    if (withStorehouseClasses) {
        // the stock reports read the session's shop: a storehouse of another shop, even one the
        // user may use, would answer nothing there
        std::set<std::int64_t> ofShop;
        // Storehouses outside the session's shop stay in the list with Offered switched off; they
        // are not removed. An item that was already not offered stays so, because the two
        // conditions are joined.
        for (const auto& item : kv::baseforms::UsableStorehouses(kv::baseforms::SessionShop())) ofShop.insert(item.Id);
        for (auto& item : items) item.Offered = item.Offered && ofShop.contains(item.Id);
        // Added after the loop above on purpose: a class id is not a storehouse id, so running the
        // loop over the classes would withdraw them from the offer.
        add(QStringLiteral("STOREHOUSECLASS"));
    }
    return items;
}

// The leaf accounts below the accounts of `roots` ("1001,1002") in the shop the client works in.
std::vector<TkvLookupItem> LeafAccounts(const QString& roots) {
    // Asks the server at each call and keeps nothing, so the list follows the session's shop. A
    // leaf is an account that no returned row names as its parent. With rows 1 (no parent), 2
    // (parent 1) and 3 (parent 1), the first pass collects {1} and the second returns 2 and 3. Two
    // passes are needed because a child may come after its parent in the answer.
    const std::int64_t shop = kv::baseforms::SessionShop();
    auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetChildAccountsByParentCodeList(roots.toStdString(), 0, shop, false));
    std::vector<TkvLookupItem> items;
    if (sets.empty()) return items;
    const auto& ds = sets.front();
    const int id = ds.fieldIndex("ID_"), parent = ds.fieldIndex("PARENT_ID"), code = ds.fieldIndex("CODE_"), name = ds.fieldIndex("NAME_");
    // The id and the parent are needed to tell leaves apart, so without either the list is empty.
    // A missing code or name field merely leaves that text empty.
    if (id < 0 || parent < 0) return items;
    std::set<std::int64_t> parents;
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        if (const auto& p = ds.visibleRow(r).values[static_cast<std::size_t>(parent)]; !p.isNull()) parents.insert(p.asInt64());
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        const std::int64_t account = row[static_cast<std::size_t>(id)].asInt64();
        if (parents.count(account)) continue;
        const auto text = [&](int f) { return f < 0 ? QString() : ValueText(row[static_cast<std::size_t>(f)]); };
        items.push_back({account, text(code), text(name), QString()});
    }
    return items;
}

// The kind of number a style without a format of its own stands for.
TkvNumberKind KindOfStyle(const QString& style, TkvNumberKind fallback) {
    // The name of the style decides first: the exact quantity style, then a name ending in
    // "Price", then the two amount styles. An empty or other name gives the caller's fallback,
    // which is usually the kind guessed from the field's name.
    if (style == QLatin1String("StyleQty")) return TkvNumberKind::Qty;
    if (style.endsWith(QLatin1String("Price"))) return TkvNumberKind::Price;
    if (style == QLatin1String("StyleMoney") || style == QLatin1String("StyleCostSum")) return TkvNumberKind::Money;
    return fallback;
}

// The width a column's caption takes, its longest line.
int CaptionWidth(QTableView* grid, int column) {
    // A caption may hold line breaks, so its lines are measured one by one and the widest counts;
    // measuring the whole text at once would make the column too wide. Twelve pixels are added for
    // the margins, which is also the width of an empty caption.
    auto* header = grid->horizontalHeader();
    int wide = 0;
    for (const auto& line : grid->model()->headerData(column, Qt::Horizontal).toString().split(QLatin1Char('\n')))
        wide = std::max(wide, header->fontMetrics().horizontalAdvance(line) + 12);
    return wide;
}

// Tells whether an empty cell of this column may be a cost figure held back from the user. Amounts
// and prices count, by style first and by field name otherwise, and so does a field with PROFIT in
// its name whatever its kind. Quantities do not count.
bool FigureColumn(const TkvQueryColumn& c) {
    const TkvNumberKind kind = KindOfStyle(c.style ? U(c.style) : QString(), NumberKindOf(c.field));
    return kind == TkvNumberKind::Money || kind == TkvNumberKind::Price || QString::fromLatin1(c.field).contains(QLatin1String("PROFIT"), Qt::CaseInsensitive);
}

// A number column shown in the client's format of its kind (quantities, prices, amounts).
class TkvKindDelegate : public QStyledItemDelegate {
public:
    // The kind is fixed for the delegate's life, so SetGridColumns makes a delegate for each
    // column that needs one.
    TkvKindDelegate(TkvNumberKind kind, QObject* parent) : QStyledItemDelegate(parent), kind_(kind) {}
    // Real numbers are formatted directly. A number that comes as text is parsed first, so "12.5"
    // gets the same decimals as 12.5 would; a text that doesn't parse, or an empty cell, is shown
    // as the base delegate shows it.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        bool number = false;
        const double v = value.toDouble(&number);
        if (!number || value.isNull() || value.typeId() == QMetaType::QString) {
            const QString text = QStyledItemDelegate::displayText(value, locale);
            bool parsed = false;
            const double p = text.toDouble(&parsed);
            return parsed ? DisplayText(zd::Value(p), kind_) : text;
        }
        return DisplayText(zd::Value(v), kind_);
    }

private:
    TkvNumberKind kind_;
};

// A date column without its time.
class TkvDateOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Besides real date values this takes dates that come as text: when the text is longer than
    // ten characters and has a dash at index 4, its first ten characters are kept, which drops the
    // time. Other texts pass through unchanged.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        if (value.typeId() == QMetaType::QDate) return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        const QString text = QStyledItemDelegate::displayText(value, locale);
        return text.size() > 10 && text.at(4) == QLatin1Char('-') ? text.left(10) : text;
    }
};

} // namespace

// --- the action -----------------------------------------------------------------------------------

TfmQueryAction* TkvQueryAction::QueryForm() const { return qobject_cast<TfmQueryAction*>(Form()); }

// The form is made at the first call and reused by later ones. It is built before SetForm makes it
// the action's form, so QueryForm can't hand out a half-built one.
void TkvQueryAction::ExecuteWithParams(const TkvParams& params) {
    TfmQueryAction* form = QueryForm();
    if (!form) {
        form = MakeQueryForm(*this, screen_);
        form->Build();
        SetForm(form);
    }
    if (params.Count() == 0) {
        // opened by the clerk (a menu, the shortcut search): its conditions are his to choose
        form->LockConditions(false);
        return;
    }
    // On a form not yet shown the parameters are applied now and also kept, and InitOnShow applies
    // them once more after its own set-up. On a form that has been shown the second call does
    // nothing.
    form->ApplyIncoming(params);
    form->KeepIncomingUntilShown(params);
}

// An action without a form may close. With a form, closing is refused while a query runs, because
// RunQuery goes on using the form's members after the server has answered.
bool TkvQueryAction::CanClose() {
    auto* form = QueryForm();
    return !form || !form->IsQuerying();
}

// Without the framework there is no permit to ask, and the answer is no: costs then count as not
// viewable.
bool MayViewCost() {
    if (!TkvFramework::Initialized()) return false;
    return UserPermit().CanViewCost();
}

// Answers no without the framework, by the same rule as MayViewCost.
bool SeesSuppliersPayable() {
    if (!TkvFramework::Initialized()) return false;
    return UserPermit().SeesSuppliersPayable();
}

// Gives nullptr when the framework isn't up or the repository throws, so callers must test the
// pointer and have a format of their own to fall back on.
const TkvEditStyle* EditStyleOf(const QString& name) {
    if (!TkvFramework::Initialized()) return nullptr;
    try {
        return Framework().GetSystemInterface().GetBillRepositoryItem(name);
    } catch (const std::exception&) {
        return nullptr;  // without the system module
    }
}

// A style with a display format formats the value itself. Otherwise the value is rounded to four
// decimals and shown as an amount: 1.234567 becomes 12345.67, then 12346, then 1.2346, before the
// amount format sets the decimals shown.
QString StyledText(const QString& style, double value) {
    const auto* s = EditStyleOf(style);
    if (s && !s->DisplayFormat.isEmpty()) return s->DisplayText(value);
    return DisplayText(zd::Value(std::round(value * 10000) / 10000), TkvNumberKind::Money);
}

// A read-only figure. The number is kept in value_ beside the shown text, so it need not be parsed
// back out of a formatted string.
TkvStyledEdit::TkvStyledEdit(QString style, QWidget* parent) : QLineEdit(parent), style_(std::move(style)) {
    setReadOnly(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// An empty optional clears both the number and the text, which keeps "no value" apart from a shown
// zero.
void TkvStyledEdit::SetValue(std::optional<double> value) {
    value_ = value;
    setText(value ? StyledText(style_, *value) : QString());
}

// The number is dropped as well as masked, so value_ holds nothing that the mark hides.
void TkvStyledEdit::SetWithheld() {
    value_.reset();
    setText(QStringLiteral("***"));
}

// The edit is given a function and not a list: the table is read when the edit calls it. Name and
// flag are captured by value because the function outlives this call.
void SetLookupSource(TdgBaseInfoEdit& edit, TkvControlKind kind) {
    const QString table = LookupTableOf(kind);
    const bool classes = kind == TkvControlKind::StorehouseOrClass;
    edit.SetSource([table, classes] { return LookupItems(table, classes); });
}

// A form maker declared by the screen goes first, then the tree form, then the plain one. Tree
// kinds start at 0, which is why the test is for 0 and above; a negative kind means no tree. The
// caller gets a new form and has to place it.
TfmQueryAction* MakeQueryForm(TkvQueryAction& action, const TkvQueryScreen& screen) {
    if (screen.makeForm) return screen.makeForm(action, screen);
    if (screen.treeKind >= 0) return new TfmTreeQuery(action, screen);
    return new TfmQueryAction(action, screen);
}

// --- the grid's looks -----------------------------------------------------------------------------

QVariant TkvQueryModel::data(const QModelIndex& index, int role) const {
    // A cell text of the screen's own goes before the rest, the check boxes included. When the
    // function answers nothing for a cell, the usual display follows. The row number counts the
    // visible rows, so it is checked against the filtered count first.
    if (role == Qt::DisplayRole && cellText_ && index.isValid()) {
        auto& ds = const_cast<TkvQueryModel*>(this)->Dataset();
        if (static_cast<std::size_t>(index.row()) < ds.recordCount())
            if (auto text = cellText_(ds.visibleRow(static_cast<std::size_t>(index.row())), ColumnField(index.column()))) return *text;
    }
    // Display and edit text are blanked so that the number doesn't stand beside its box. The state
    // is read from the base model, past the blanking above: 1 is ticked, and 0, null or another
    // number is not.
    if (checks_.count(index.column())) {
        // a check box in place of the number
        if (role == Qt::DisplayRole || role == Qt::EditRole) return {};
        if (role == Qt::CheckStateRole) {
            const QVariant v = TkvDatasetModel::data(index, Qt::EditRole);
            return int(v.toInt() == 1 ? Qt::Checked : Qt::Unchecked);
        }
    }
    // From here on only colour and font are answered; other roles have gone to the base model.
    if (role != Qt::ForegroundRole && role != Qt::FontRole) return TkvDatasetModel::data(index, role);
    auto& ds = const_cast<TkvQueryModel*>(this)->Dataset();
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= ds.recordCount()) return {};
    const auto& row = ds.visibleRow(static_cast<std::size_t>(index.row())).values;
    // A row counts as settled when its figure rounds to zero at four decimals: 0.00004 is settled,
    // 0.0001 is not, and a null is not either. This test comes before the others, so a settled row
    // is dark green and bold whatever its bill status says.
    if (!settledField_.isEmpty())
        if (const int f = ds.fieldIndex(settledField_.toStdString()); f >= 0) {
            const auto& v = row[static_cast<std::size_t>(f)];
            if (!v.isNull() && std::fabs(v.asDouble()) < 0.00005) {
                if (role == Qt::ForegroundRole) return QColor(Qt::darkGreen);
                QFont bold;
                bold.setBold(true);
                return bold;
            }
        }
    // a reconciled row orange and bold
    bool reconciled = false;
    // Worked out before the roles part, because both the font and the colour below depend on it.
    if (!checkedField_.isEmpty())
        if (const int f = ds.fieldIndex(checkedField_.toStdString()); f >= 0)
            reconciled = !row[static_cast<std::size_t>(f)].isNull() && row[static_cast<std::size_t>(f)].asInt64() == 1;
    if (role == Qt::FontRole) {
        if (reconciled) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        // Class rows of a tree result, marked "类" in ISTYPE, are bold so that they stand out from
        // the objects. A result without that field has no such rows.
        const int type = ds.fieldIndex("ISTYPE");
        if (type >= 0 && row[static_cast<std::size_t>(type)].asString() == "类") {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    // a reversed bill blue, a red-word copy red (red wins)
    const int special = ds.fieldIndex("SPECIAL_ID") >= 0 ? ds.fieldIndex("SPECIAL_ID") : ds.fieldIndex("ASPECIAL_ID");
    // Results that carry the bill's fields with an "A" prefix are served by the second name; the
    // plain name wins when both are there.
    const int status = ds.fieldIndex("BILLSTATUS") >= 0 ? ds.fieldIndex("BILLSTATUS") : ds.fieldIndex("ABILLSTATUS");
    if (special >= 0 && !row[static_cast<std::size_t>(special)].isNull()) return QColor(Qt::red);
    if (status >= 0 && !row[static_cast<std::size_t>(status)].isNull() && row[static_cast<std::size_t>(status)].asInt64() == 2)
        return QColor(Qt::blue);
    // Last of the colours, so a reconciled row that is also a red-word copy or reversed keeps red
    // or blue. It is bold all the same, as the font was answered separately above.
    if (reconciled) return QColor(255, 128, 0);
    return {};
}

// A caption set later through setHeaderData replaces the declared one in display only; other roles
// and the row headers come from the base model.
QVariant TkvQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        if (auto it = captions_.find(section); it != captions_.end()) return it->second;
    return TkvDatasetModel::headerData(section, orientation, role);
}

// The role is not looked at: a horizontal header value is taken as the caption. Captions live in
// this model, so they are gone when SetGridColumns makes a new one.
bool TkvQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int) {
    if (orientation != Qt::Horizontal) return false;
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// No signal is sent from here. SetGridColumns calls it before the view gets the model, so the
// view's first look already finds the check columns.
void TkvQueryModel::SetCheckColumns(std::set<int> shown, std::set<int> editable) {
    checks_ = std::move(shown);
    editableChecks_ = std::move(editable);
}

// A column shown as boxes but not listed as editable gets no tick flag, so its boxes only display.
Qt::ItemFlags TkvQueryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = TkvDatasetModel::flags(index);
    if (editableChecks_.count(index.column())) f |= Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return f;
}

// The model doesn't store the tick itself: it asks the Tick function, which SetGridColumns ties to
// TickRow. When that refuses, or none is set, the cell stays as it was and the view hears of no
// change.
bool TkvQueryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !editableChecks_.count(index.column()) || !Tick) return false;
    const bool on = value.toInt() == Qt::Checked;
    if (!Tick(index.row(), index.column(), on)) return false;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

// The bar has no columns of its own and paints at the header's positions, so it must repaint
// whenever a section is resized or moved or the grid scrolls sideways. Without these connections
// the sums would stand under the wrong columns.
TkvFooterBar::TkvFooterBar(QTableView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("footer"));
    auto* header = view->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

// UpdateFooters hands in a complete map, so a column missing from it loses its text. An equal map
// costs no repaint.
void TkvFooterBar::SetTexts(std::map<int, QString> texts) {
    if (texts == texts_) return;
    texts_ = std::move(texts);
    update();
}

QString TkvFooterBar::Text(int column) const {
    auto it = texts_.find(column);
    return it == texts_.end() ? QString() : it->second;
}

QSize TkvFooterBar::sizeHint() const { return {100, fontMetrics().height() + 8}; }

// Text is drawn for the columns that have one and are not hidden, right-aligned to sit under the
// figures.
void TkvFooterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().mid().color());
    p.drawLine(0, 0, width(), 0);
    p.setPen(palette().text().color());
    auto* header = view_->horizontalHeader();
    const int offset = view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0;
    for (const auto& [column, text] : texts_) {
        if (view_->isColumnHidden(column)) continue;
        // The header's position already accounts for scrolling but starts after the row header and
        // the frame. With a section at 100, a row header of 30 and a frame of 1, x is 131; a
        // section 80 wide then gives a text cell from 134, 74 wide.
        const int x = header->sectionViewportPosition(column) + offset + view_->frameWidth();
        const QRect cell(x + 3, 2, header->sectionSize(column) - 6, height() - 4);
        p.drawText(cell, Qt::AlignVCenter | Qt::AlignRight, text);
    }
}

// Section moves aren't watched here: BuildGrid forbids moving columns when there are bands, since
// a band covers neighbouring columns by count.
TkvBandBar::TkvBandBar(QTableView* view, std::vector<TkvBand> bands, QWidget* parent)
    : QWidget(parent), view_(view), bands_(std::move(bands)) {
    setObjectName(QStringLiteral("bandBar"));
    auto* header = view->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::sectionCountChanged, this, qOverload<>(&QWidget::update));
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

// Bands carry a number of columns and no start, so the start is added up on the way. With bands of
// 3 and 2 columns, column 3 is outside the first (0 to 2) and inside the second (3 to 4). A column
// past the last band has no caption.
QString TkvBandBar::BandOf(int column) const {
    int first = 0;
    for (const auto& b : bands_) {
        if (column >= first && column < first + b.columns) return U(b.caption);
        first += b.columns;
    }
    return {};
}

QSize TkvBandBar::sizeHint() const { return {100, fontMetrics().height() + 8}; }

void TkvBandBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    auto* header = view_->horizontalHeader();
    const int offset = (view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0) + view_->frameWidth();
    int first = 0;
    for (const auto& b : bands_) {
        // from the left edge of its first shown column to the right edge of its last
        int left = INT_MAX, right = INT_MIN;
        for (int c = first; c < first + b.columns && c < header->count(); ++c) {
            if (view_->isColumnHidden(c)) continue;
            const int x = header->sectionViewportPosition(c);
            left = std::min(left, x);
            right = std::max(right, x + header->sectionSize(c));
        }
        // Moved on before the test that may skip the band; otherwise a hidden or uncaptioned band
        // would shift the ones after it to the wrong columns.
        first += b.columns;
        // A band with an empty caption takes up its columns but draws no box, which leaves a gap
        // above columns that belong to no group.
        if (left >= right || !*b.caption) continue;
        const QRect cell(left + offset, 0, right - left - 1, height() - 1);
        p.setPen(palette().mid().color());
        p.drawRect(cell);
        p.setPen(palette().buttonText().color());
        // the caption in the middle of the band's shown part
        p.drawText(cell.intersected(rect().adjusted(offset, 0, 0, 0)), Qt::AlignCenter, U(b.caption));
    }
}

// --- the form -------------------------------------------------------------------------------------

TfmQueryAction::TfmQueryAction(TkvQueryAction& action, const TkvQueryScreen& screen, QWidget* parent)
    : TkvActionForm(&action, U(screen.formClass), parent),
      action_(action),
      screen_(screen),
      cdsQuery_(QStringLiteral("cdsQuery"), U(screen.logicalName), this) {
    // The order counts: the popup takes the actions and drills made by BuildActions, and the row
    // filter buttons get their first choice while there is no grid yet.
    BuildActions();
    BuildConditions();
    BuildGrid();
    BuildPopup();
}

TfmQueryAction::~TfmQueryAction() = default;

// Makes the commands once; toolbar and popup only place them. Their visibility and enabled state
// are kept in UpdateActions, so a new command that depends on rows or permits needs its rule there
// too.
void TfmQueryAction::BuildActions() {
    actQuery = NewAction(QStringLiteral("actQuery"), QStringLiteral("查询"), QKeySequence(Qt::Key_F5));
    actQuery->setToolTip(QStringLiteral("快捷键 F5"));
    actPrint = NewAction(QStringLiteral("actPrint"), QStringLiteral("打印"));
    actPrintPreview = NewAction(QStringLiteral("actPrintPreview"), QStringLiteral("打印预览"));
    actPrintStyles = NewAction(QStringLiteral("actPrintStyles"), QStringLiteral("打印样式"));
    actExport = NewAction(QStringLiteral("actExport"), QStringLiteral("导出"));
    actSequence = NewAction(QStringLiteral("actSequence"), QStringLiteral("序列号"), QKeySequence(Qt::Key_F12));
    actLocate = NewAction(QStringLiteral("actLocate"), QStringLiteral("定位"));
    actGoodsInfo = NewAction(QStringLiteral("actGoodsInfo"), QStringLiteral("商品信息"));
    actPartnerInfo = NewAction(QStringLiteral("actPartnerInfo"), QStringLiteral("往来单位信息"));
    actBillMakerInfo = NewAction(QStringLiteral("actBillMakerInfo"), QStringLiteral("制单人信息"));
    actOperatorId = NewAction(QStringLiteral("actOperatorId"), QStringLiteral("经手人信息"));
    actSendSMSToPartner = NewAction(QStringLiteral("actSendSMSToPartner"), QStringLiteral("发送短信到往来单位"));
    actSendSMSToBillMaker = NewAction(QStringLiteral("actSendSMSToBillMaker"), QStringLiteral("发送短信到制单人"));
    actSendSMSToOperator = NewAction(QStringLiteral("actSendSMSToOperator"), QStringLiteral("发送短信到经手人"));
    actUnsort = NewAction(QStringLiteral("actUnsort"), QStringLiteral("取消排序(&U)"));
    // "导出" is a screen's own command; the base has none
    actExport->setVisible(false);
    actSequence->setVisible(false);
    connect(actPrint, &QAction::triggered, this, [this] { RunPrintCommand(TkvPrintCommand::Print); });
    connect(actPrintPreview, &QAction::triggered, this, [this] { RunPrintCommand(TkvPrintCommand::Preview); });
    connect(actPrintStyles, &QAction::triggered, this, [this] { RunPrintCommand(TkvPrintCommand::Styles); });
    connect(actQuery, &QAction::triggered, this, [this] { RunQuery(); });
    connect(actLocate, &QAction::triggered, this, [this] { ShowLocator(); });
    // Section -1 takes the arrow off the header, and an empty key list takes the sort off the
    // rows. The dataset does the sorting and the header only shows it, so both have to be reset
    // together. Clearing sorted_ greys this command at the next UpdateActions.
    connect(actUnsort, &QAction::triggered, this, [this] {
        gdQuery->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        Rows().sortBy(std::vector<zd::SortKey>{});
        sorted_ = false;
        RefreshGrid();
    });
    connect(actGoodsInfo, &QAction::triggered, this, [this] { ShowCard(TkvCard::Goods); });
    connect(actPartnerInfo, &QAction::triggered, this, [this] { ShowCard(TkvCard::Partner); });
    connect(actBillMakerInfo, &QAction::triggered, this, [this] { ShowCard(TkvCard::BillMaker); });
    connect(actOperatorId, &QAction::triggered, this, [this] { ShowCard(TkvCard::Operator); });
    connect(actSendSMSToPartner, &QAction::triggered, this, [this] { SendSMSFor(TkvCard::Partner); });
    connect(actSendSMSToBillMaker, &QAction::triggered, this, [this] { SendSMSFor(TkvCard::BillMaker); });
    connect(actSendSMSToOperator, &QAction::triggered, this, [this] { SendSMSFor(TkvCard::Operator); });
    // Each drill is kept under its declared name, and the handler captures that name by value.
    // RunDrill then looks the declaration up again, so the parameters are worked out at the time
    // of the click.
    for (const auto& d : screen_.drills) {
        auto* a = NewAction(U(d.action), U(d.caption));
        drills_[U(d.action)] = a;
        const QString name = U(d.action);
        connect(a, &QAction::triggered, this, [this, name] { RunDrill(name); });
    }
}

// Turns the declared controls into widgets and files them in checks_ and lookups_ under upper-case
// names. Those maps are how the rest of the form finds a condition by name in whatever case,
// including the sources of parameters and drills.
void TfmQueryAction::BuildConditions() {
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    gbQueryConditions = new QGroupBox(this);
    gbQueryConditions->setObjectName(QStringLiteral("gbQueryConditions"));
    auto* box = new QVBoxLayout(gbQueryConditions);
    lbCaption = new QLabel(GetActionName(), gbQueryConditions);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    QFont big(QStringLiteral("宋体"));
    big.setPointSize(14);
    big.setBold(true);
    lbCaption->setFont(big);
    box->addWidget(lbCaption);
    conditionsGrid_ = new QGridLayout;
    box->addLayout(conditionsGrid_);
    auto* checksRow = new QHBoxLayout;
    box->addLayout(checksRow);
    int row = 0, col = 0;
    std::map<QString, QGroupBox*> groups;
    for (const auto& c : screen_.controls) {
        const QString name = U(c.name);
        if (c.kind == TkvControlKind::Check) {
            // check boxes sit in a row of their own under the lookups, in their group box when they have one
            auto* check = new QCheckBox(U(c.caption));
            check->setObjectName(name);
            check->setChecked(c.checked);
            checks_[name.toUpper()] = check;
            if (c.group) {
                // Taken by reference, so the group box made for the first check of a group is
                // stored in the map and found again for the next check with the same group
                // caption.
                auto*& g = groups[U(c.group)];
                if (!g) {
                    g = new QGroupBox(U(c.group));
                    g->setLayout(new QHBoxLayout);
                    checksRow->addWidget(g);
                }
                g->layout()->addWidget(check);
            } else {
                checksRow->addWidget(check);
            }
            if (c.retailOnly) retailOnly_.push_back(check);
            continue;
        }
        auto* label = new QLabel(U(c.caption));
        auto* edit = new TdgBaseInfoEdit;
        edit->setObjectName(name);
        if (c.kind == TkvControlKind::Account) {
            // Copied out of the screen's declaration so that the function holds its own text.
            // Accounts come from the server by these roots and not from a lookup table, hence the
            // separate branch.
            const QString roots = U(screen_.accountRoots);
            edit->SetSource([roots] { return LeafAccounts(roots); });
        } else {
            SetLookupSource(*edit, c.kind);
        }
        // its width before the layout sizes it: what a narrow screen takes three quarters of
        edit->resize(200, edit->sizeHint().height());
        edit->setMaximumWidth(260);
        lookups_[name.toUpper()] = edit;
        // A lookup takes two grid columns, label and edit, and three pairs make a row. The third
        // goes to columns 4 and 5 of row 0, the fourth to columns 0 and 1 of row 1.
        conditionsGrid_->addWidget(label, row, col * 2);
        conditionsGrid_->addWidget(edit, row, col * 2 + 1);
        if (++col >= 3) { col = 0; ++row; }
        // Remembered so that LockConditions can grey the label together with its edit.
        lookupLabels_[edit] = label;
        // A control locked by its declaration is disabled here for good; LockConditions passes
        // over it when it unlocks the others.
        if (c.locked) {
            edit->setEnabled(false);
            label->setEnabled(false);
        }
    }
    if (!screen_.rowFilters.empty()) {
        auto* filters = new QWidget;
        auto* filtersLayout = new QHBoxLayout(filters);
        filtersLayout->setContentsMargins(0, 0, 0, 0);
        for (const auto& [caption, filter] : screen_.rowFilters) {
            auto* radio = new QRadioButton(U(caption));
            radio->setChecked(RowFilterButtons.empty());  // the first, before the grid is there
            RowFilterButtons.push_back(radio);
            filtersLayout->addWidget(radio);
            // Changing the choice fires twice, once for the button going off and once for the one
            // coming on. Reacting to the second alone filters once, with the new choice in place.
            // The connection is made after the initial setChecked, so building the form filters
            // nothing.
            connect(radio, &QRadioButton::toggled, this, [this](bool on) {
                if (on) ApplyRowFilters();
            });
        }
        checksRow->addWidget(filters);
    }
    if (screen_.redWordFilter) {
        ckShowUnRedWord = new QCheckBox(QStringLiteral("隐藏红冲单据"));
        ckShowUnRedWord->setObjectName(QStringLiteral("ckShowUnRedWord"));
        checksRow->addWidget(ckShowUnRedWord);
        connect(ckShowUnRedWord, &QCheckBox::toggled, this, [this] { ApplyRedWordFilter(); });
    }
    // the date strip
    std::vector<QString> fastDates;
    for (const char* e : kFastDates) fastDates.push_back(U(e));
    auto* strip = new kv::baseforms::TkvDateStrip({.objectName = QStringLiteral("plDateInput"),
                                                   .fastDates = std::move(fastDates),
                                                   .fastCaption = QStringLiteral("日期选择"),
                                                   .fromCaption = QStringLiteral("起始日期"),
                                                   .toCaption = QStringLiteral("结束日期"),
                                                   .colouredCaptions = true,
                                                   .fastMinWidth = 110,
                                                   .dateWidth = 130},
                                                  gbQueryConditions);
    plDateInput = strip;
    edFastDate = strip->FastDate();
    edBeginDate = strip->BeginDate();
    edEndDate = strip->EndDate();
    auto* lblFastDate = strip->FastCaption();
    strip->Row()->addStretch();
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // ChooseFastDate can set the list itself without being called again.
    connect(edFastDate, &QComboBox::activated, this, [this](int index) { ChooseFastDate(index); });
    // The strip is hidden but its edits exist and hold dates, so code that reads or sets them
    // needs no check for a screen without dates.
    if (!screen_.dates) plDateInput->hide();
    lblFastDate_ = lblFastDate;
    // The lookups fill columns 0 to 5, so column 6 takes the spare width and keeps them together
    // at the left.
    conditionsGrid_->setColumnStretch(6, 1);
    checksRow->addStretch();
    box->addWidget(plDateInput);
    lbTip = new QLabel(QStringLiteral("可能有部分停用商品未能显示！"), gbQueryConditions);
    lbTip->setObjectName(QStringLiteral("lbTip"));
    lbTip->setStyleSheet(QStringLiteral("QLabel { color: maroon; }"));
    lbTip->hide();
    box->addWidget(lbTip);
    outer->addWidget(gbQueryConditions);
}

// Puts together the result page (bands, grid, footer from top to bottom, without spacing so they
// look like one table) and the chart page. SetGridColumns fills the grid; the handlers made here
// stay valid when it later swaps the model, since they read model_ when they run.
void TfmQueryAction::BuildGrid() {
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    body_ = new QHBoxLayout;
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    gdQuery = new QTableView(this);
    gdQuery->setObjectName(QStringLiteral("cvQuery"));
    gdQuery->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdQuery->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdQuery->setSelectionMode(QAbstractItemView::SingleSelection);
    gdQuery->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view's own sorting is off because the click handler below sorts the dataset, which
    // printing and the footers read as well.
    gdQuery->setSortingEnabled(false);
    gdQuery->installEventFilter(this);
    gdQuery->horizontalHeader()->setSectionsMovable(true);
    gdQuery->verticalHeader()->setDefaultSectionSize(22);
    // the declared columns, then the base's hidden multi-unit and extended-property columns when
    // the declaration does not show them
    std::vector<TkvQueryColumn> columns = screen_.columns;
    const auto declared = [&columns](const char* field) {
        for (const auto& c : columns)
            if (QString::fromLatin1(c.field).compare(QLatin1String(field), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // The base's columns come after the declared ones, so they don't shift declared positions,
    // which the bands count on. Showing one of the two multi-unit columns also changes the query:
    // the source "@multiunit" then answers 1.
    for (const auto& extra : {TkvQueryColumn{.field = "MULTIUNITDESCRIPT", .caption = "多单位", .visible = false},
                              TkvQueryColumn{.field = "MULTIUNITQTY", .caption = "多单位数量", .visible = false},
                              TkvQueryColumn{.field = "P6", .visible = false},
                              TkvQueryColumn{.field = "P7", .visible = false},
                              TkvQueryColumn{.field = "P8", .visible = false},
                              TkvQueryColumn{.field = "P9", .visible = false}})
        if (!declared(extra.field)) columns.push_back(extra);
    SetGridColumns(std::move(columns));
    gdQuery->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    gdQuery->horizontalHeader()->setSortIndicatorShown(true);
    // A click on a new column sorts it ascending, and a second click on the same one descending,
    // judged by the arrow's present state. A third click finds the arrow descending and goes back
    // to ascending.
    connect(gdQuery->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!cdsQuery_.Active() || !screen_.sortable) return;
        auto* header = gdQuery->horizontalHeader();
        const bool descending = header->sortIndicatorSection() == column && header->sortIndicatorOrder() == Qt::AscendingOrder;
        Rows().sortBy(std::vector<zd::SortKey>{{model_->ColumnField(column).toStdString(), descending}});
        header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        sorted_ = true;
        RefreshGrid();
    });
    connect(gdQuery, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click with the right button held is left alone, so it opens no bill or detail.
        if (QApplication::mouseButtons() & Qt::RightButton) return;
        GridDoubleClicked(index);
    });
    connect(gdQuery, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { gridPopup_->popup(gdQuery->viewport()->mapToGlobal(at)); });
    footer = new TkvFooterBar(gdQuery, this);
    // the bands over the header, the upper row first; a band holds its columns together
    for (const auto* row : {&screen_.topBands, &screen_.bands})
        if (!row->empty()) {
            BandBars.push_back(new TkvBandBar(gdQuery, *row, this));
            // A band is drawn over a run of neighbouring columns; a column dragged out of that run
            // would break the match, so dragging is switched off for the whole grid.
            gdQuery->horizontalHeader()->setSectionsMovable(false);
            right->addWidget(BandBars.back());
        }
    right->addWidget(gdQuery, 1);
    right->addWidget(footer);
    // the data page and the chart page; without a chart the data page shows without its tab
    pcQuery = new QTabWidget(this);
    pcQuery->setObjectName(QStringLiteral("pcQuery"));
    pcQuery->setTabPosition(QTabWidget::South);
    tsQueryData = new QWidget;
    tsQueryData->setObjectName(QStringLiteral("tsQueryData"));
    right->setContentsMargins(0, 0, 0, 0);
    tsQueryData->setLayout(right);
    pcQuery->addTab(tsQueryData, QStringLiteral("表单数据"));
    tsQueryChart = BuildChartPage();
    pcQuery->addTab(tsQueryChart, QStringLiteral("图形数据"));
    // The chart page exists even on a screen without a chart, so its widgets can be reached
    // without a null check; its tab and the tab bar are hidden instead.
    pcQuery->setTabVisible(1, screen_.showChart);
    pcQuery->tabBar()->setVisible(screen_.showChart);
    pcQuery->setDocumentMode(true);
    body_->addWidget(pcQuery, 1);
    outer->addLayout(body_, 1);
}

// Can be called again to change the columns of a living form. Everything kept per column is
// rebuilt, widths fitted earlier are forgotten, and captions and check marks go with the old
// model.
void TfmQueryAction::SetGridColumns(std::vector<TkvQueryColumn> columns) {
    columns_ = std::move(columns);
    fitted_.clear();
    columnFormats_.clear();
    QStringList fields, titles;
    for (const auto& c : columns_) {
        fields << QString::fromLatin1(c.field);
        titles << U(c.caption);
    }
    auto* old = model_;
    for (int i = 0; old && i < old->columnCount(); ++i) {
        // The view doesn't own its column delegates, so they are taken off and deleted here;
        // replacing them later without this would leave the old ones behind until the grid goes.
        // The old model tells how many columns there were.
        auto* delegate = gdQuery->itemDelegateForColumn(i);
        gdQuery->setItemDelegateForColumn(i, nullptr);
        delete delegate;
    }
    model_ = new TkvQueryModel(Rows(), fields, titles, this);
    if (screen_.settledField) model_->SetSettledField(U(screen_.settledField));
    if (screen_.checkedField) model_->SetCheckedField(U(screen_.checkedField));
    model_->SetCellText(ShownText());
    std::set<int> checks, editable;
    // Only check columns can become editable here: a column declared editable without being a
    // check column gets no tick flag.
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
        if (columns_[static_cast<std::size_t>(i)].check) checks.insert(i);
        if (columns_[static_cast<std::size_t>(i)].check && columns_[static_cast<std::size_t>(i)].editable) editable.insert(i);
    }
    model_->SetCheckColumns(std::move(checks), std::move(editable));
    // The column is turned into a field name at the time of the tick, so TickRow works by field
    // and doesn't depend on the column's position.
    model_->Tick = [this](int row, int column, bool on) { return TickRow(row, model_->ColumnField(column), on); };
    // The new model goes into the view before the old one is deleted, so the view doesn't hold a
    // dead pointer in between.
    gdQuery->setModel(model_);
    delete old;
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
        const auto& c = columns_[static_cast<std::size_t>(i)];
        gdQuery->setColumnHidden(i, !c.visible);
        if (c.dateOnly) gdQuery->setItemDelegateForColumn(i, new TkvDateOnlyDelegate(gdQuery));
        // The starting format comes from the field's name; a style may replace it below. It is
        // what printing uses for the column.
        QString format = DisplayFormatOf(NumberKindOf(c.field));
        if (c.style && TkvFramework::Initialized()) {
            try {
                // a style with a format of its own formats the column; one without shows its kind of number
                const auto* style = Framework().GetSystemInterface().GetBillRepositoryItem(U(c.style));
                // A style with a format brings its own delegate. UpdateFooters later recognises
                // that delegate and formats the sum the same way, so cells and footer agree.
                if (style && !style->DisplayFormat.isEmpty()) {
                    gdQuery->setItemDelegateForColumn(i, style->CreateDelegate(gdQuery));
                    format = style->Format();
                } else {
                    const TkvNumberKind kind = KindOfStyle(U(c.style), NumberKindOf(c.field));
                    gdQuery->setItemDelegateForColumn(i, new TkvKindDelegate(kind, gdQuery));
                    format = DisplayFormatOf(kind);
                }
            } catch (const std::exception&) {
                // without the system module the grid keeps its own formats
            }
        }
        // Added for each column, styled or not and also after an exception, because
        // FillPrintSources reads this list by column index and a skipped entry would shift the
        // formats after it.
        columnFormats_.push_back(format);
    }
    // before the first query too, a column the screen does not size is as wide as its caption; its
    // rows widen it later
    auto* header = gdQuery->horizontalHeader();
    // Columns widened here are marked as fitted, which tells RefreshGrid that the width came from
    // the form and not from the user's hand, so it may go on widening them.
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i)
        if (const int wide = CaptionWidth(gdQuery, i); columns_[static_cast<std::size_t>(i)].width <= 0 && header->sectionSize(i) < wide) {
            header->resizeSection(i, wide);
            fitted_.insert(i);
        }
}

// The value buttons are made in the order of screen_.chartValues, and DrawChart relies on that:
// the index of the checked button is the index of the value.
QWidget* TfmQueryAction::BuildChartPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsQueryChart"));
    auto* layout = new QHBoxLayout(page);
    auto* plPic = new QWidget;
    plPic->setObjectName(QStringLiteral("plPic"));
    plPic->setFixedWidth(150);
    auto* left = new QVBoxLayout(plPic);
    left->setContentsMargins(0, 0, 0, 0);
    auto* values = new QGroupBox(QStringLiteral("图形分析参数"));
    auto* valuesLayout = new QVBoxLayout(values);
    for (const auto& v : screen_.chartValues) {
        auto* radio = new QRadioButton(U(v.caption));
        radio->setObjectName(QStringLiteral("rb%1").arg(ChartValueButtons.size() + 1));
        valuesLayout->addWidget(radio);
        ChartValueButtons.push_back(radio);
    }
    // Without declared values one button is made so that the group isn't empty and front() below
    // is valid. It stands for no field, and DrawChart then leaves without drawing.
    if (ChartValueButtons.empty()) {
        ChartValueButtons.push_back(new QRadioButton(QStringLiteral("参数1")));
        valuesLayout->addWidget(ChartValueButtons.front());
    }
    ChartValueButtons.front()->setChecked(true);
    auto* mode = new QGroupBox(QStringLiteral("图形模式"));
    auto* modeLayout = new QVBoxLayout(mode);
    rbPie = new QRadioButton(QStringLiteral("饼图"));
    rbPie->setObjectName(QStringLiteral("rbPie"));
    rbBar = new QRadioButton(QStringLiteral("柱形图"));
    rbBar->setObjectName(QStringLiteral("rbBar"));
    rbPie->setChecked(true);
    modeLayout->addWidget(rbPie);
    modeLayout->addWidget(rbBar);
    cxButton1 = new QPushButton(QStringLiteral("图形分析"));
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    left->addWidget(values);
    left->addWidget(mode);
    left->addWidget(cxButton1);
    left->addStretch();
    dbctQuery = new zembra::report::ReportChart;
    dbctQuery->setObjectName(QStringLiteral("dbctQuery"));
    layout->addWidget(plPic);
    layout->addWidget(dbctQuery, 1);
    connect(cxButton1, &QPushButton::clicked, this, [this] { DrawChart(); });
    return page;
}

// The search stops at the checked button or, failing that, at the last one. Nothing is drawn
// without a label field, a declared value or an open result.
void TfmQueryAction::DrawChart() {
    std::size_t chosen = 0;
    while (chosen + 1 < ChartValueButtons.size() && !ChartValueButtons[chosen]->isChecked()) ++chosen;
    if (!screen_.chartLabel || chosen >= screen_.chartValues.size() || !cdsQuery_.Active()) return;
    RunCommand([&] {
        zembra::report::ChartSpec spec;
        spec.kind = rbBar->isChecked() ? zembra::report::ChartKind::Bar : zembra::report::ChartKind::Pie;
        spec.labelField = U(screen_.chartLabel);
        spec.valueField = U(screen_.chartValues[chosen].field);
        spec.title = GetActionName();
        // The chart draws the rows as they stand now. It isn't redrawn after a new query or filter
        // until the button is pressed again.
        dbctQuery->draw(*ReportDataOf(Rows()), spec);
    });
}

// --- printing -------------------------------------------------------------------------------------

QString TfmQueryAction::PagerFile() const {
    // A path set on the form goes first; otherwise the file is looked for in the Config folder
    // beside the program.
    if (!pagerFile_.isEmpty()) return pagerFile_;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Config/kvQueryHeaderFooter.xml");
}

TkvPrinter& TfmQueryAction::Printer() {
    // The printer is made at first use and kept, but its sources are filled at each call, so a
    // print shows the present rows, filter, columns and conditions and not those of the first
    // print.
    if (!printer_) printer_ = std::make_unique<TkvPrinter>(screen_.id, GetActionName());
    FillPrintSources();
    return *printer_;
}

void TfmQueryAction::FillPrintSources() {
    namespace zr = zembra::report;
    zr::ReportSources sources;
    // the result as shown: its filter and order, every field
    std::shared_ptr<zr::TableData> rows;
    // Stays null while no result is open; an empty table takes its place further down.
    if (cdsQuery_.Active()) rows = ReportDataOf(Rows());
    // the shown columns under the result's own names; a column the result lacks is left out
    std::vector<zr::ListColumn> columns = GridListColumns(*gdQuery, [this](int c) {
        // The result may spell a field in another case than the declaration. Its own spelling is
        // taken where it has the field, because the template and the check further down go by the
        // name in the row data.
        const int f = cdsQuery_.Active() ? Rows().fieldIndex(model_->ColumnField(c).toStdString()) : -1;
        const QString field = f >= 0 ? QString::fromStdString(Rows().fields()[static_cast<std::size_t>(f)].name) : model_->ColumnField(c);
        bool sum = false;
        for (const auto& col : columns_)
            if (QString::fromLatin1(col.field).compare(field, Qt::CaseInsensitive) == 0) sum = col.footer == TkvFooterKind::Sum;
        // Read with at(), so a column index beyond the list of formats throws here and doesn't
        // read past its end.
        return kv::client::TkvPrintColumn{field, columnFormats_.at(static_cast<std::size_t>(c)), sum};
    });
    // With no result open the designer still gets the shown columns as fields, in a table without
    // rows, so that a style can be edited before the first query.
    if (!rows) {
        QStringList fields;
        for (const auto& c : columns) fields << c.field;
        rows = std::make_shared<zr::TableData>(fields);
    } else {
        std::erase_if(columns, [&rows](const zr::ListColumn& c) { return !rows->fields().contains(c.field); });
    }
    const QString dataset = QStringLiteral("frdsQuery");
    sources.add(dataset, rows);
    // the printed columns under their captions in the designer (a caption on two lines as one)
    QStringList aliases;
    for (const auto& c : columns) aliases << QStringLiteral("%1=%2").arg(c.field, QString(c.caption).remove(u'\n'));
    sources.setAliases(dataset, aliases);
    // the page-header fields of the file, each a variable and a field of "fdsHeader"
    std::vector<zr::HeaderLine> lines;
    QStringList names;
    QVariantList values;
    // Header values are read from the controls on the screen at this moment. An error in the
    // header file is thrown from here and stops the print command before anything is printed.
    for (const auto& f : FillPagerFields(PagerFile())) {
        sources.variables.insert(f.name, f.value);
        lines.push_back({f.caption, f.name});
        names << f.name;
        values << f.value;
    }
    // A table with a single row: names and values are filled in the same loop, so they match by
    // position.
    auto header = std::make_shared<zr::TableData>(names);
    header->addRow(values);
    sources.add(QStringLiteral("fdsHeader"), header);
    sources.add(QStringLiteral("fdsFooter"), std::make_shared<zr::TableData>(QStringList()));
    sources.variables.insert(QStringLiteral("Title"), GetActionName());
    // The printer must exist by now; Printer() makes it just before it calls this.
    printer_->Sources() = std::move(sources);
    // The template is built later, when the printer asks for it, so the function holds copies of
    // the lists and shares ownership of the rows. References to the locals here would be dead by
    // then.
    printer_->SetDefaultTemplate(
        [title = GetActionName(), dataset, columns, lines, rows] { return zr::listTemplate(title, dataset, columns, lines, rows.get()); });
}

bool TfmQueryAction::RunPrintCommand(TkvPrintCommand command) {
    // print 4, preview 5; the styles are everyone's
    const int permit = command == TkvPrintCommand::Print ? 4 : command == TkvPrintCommand::Preview ? 5 : 0;
    // Styles have permit 0, which skips the test. The check is made here as well as in
    // UpdateActions, so a call from code is bound by it too.
    if (permit && !HasPermit(permit)) {
        ShowTip(QStringLiteral("您没有此功能的权限！"));
        return false;
    }
    // Print can come back without having printed, and done carries that out of the function passed
    // to RunCommand. The result is true when the command ran through and, for a print, the printer
    // said yes.
    bool done = true;
    return RunCommand([&] {
        if (TkvFramework::Initialized()) Framework().CheckConnection(true);
        TkvPrinter& printer = Printer();
        switch (command) {
        case TkvPrintCommand::Print: done = printer.Print(this); break;
        case TkvPrintCommand::Preview: printer.Preview(this); break;
        case TkvPrintCommand::Styles: printer.SelectStyle(this); break;
        }
    }) && done;
}

// The menu shares the action objects with the toolbar, so an action hidden or disabled in
// UpdateActions changes in both places. Drills are added in their declared order; the map they are
// kept in would sort them by name.
void TfmQueryAction::BuildPopup() {
    gridPopup_ = new QMenu(this);
    gridPopup_->setObjectName(QStringLiteral("GridPopupMenu"));
    gridPopup_->addAction(actQuery);
    gridPopup_->addSeparator();
    for (auto* a : {actPrint, actPrintPreview, actPrintStyles, actExport}) gridPopup_->addAction(a);
    gridPopup_->addSeparator();
    gridPopup_->addAction(actGridColumnCustomize);
    gridPopup_->addAction(actLocate);
    gridPopup_->addSeparator();
    for (auto* a : {actGoodsInfo, actPartnerInfo, actBillMakerInfo, actOperatorId}) gridPopup_->addAction(a);
    gridPopup_->addSeparator();
    for (auto* a : {actSendSMSToPartner, actSendSMSToBillMaker, actSendSMSToOperator}) gridPopup_->addAction(a);
    gridPopup_->addSeparator();
    gridPopup_->addAction(actUnsort);
    if (!drills_.empty()) {
        gridPopup_->addSeparator();
        for (const auto& d : screen_.drills) gridPopup_->addAction(drills_.at(U(d.action)));
    }
}

void TfmQueryAction::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    // In the other layouts the drills get no button here; the popup menu has them in either case.
    if (screen_.toolbar == TkvToolbarLayout::B) {
        bool first = true;
        for (const auto& d : screen_.drills) {
            AddActionButton(drills_.at(U(d.action)), first);
            first = false;
        }
    }
    AddActionButtons({actLocate, actGridColumnCustomize}, true);
    AddActionButton(actExit, true);
}

// Runs the set-up that needs the session: retail checks, periods, opening dates, the restriction
// to own bills and the first focus. The order counts at the end, where the caller's parameters
// come last so that the defaults set above don't overwrite them.
void TfmQueryAction::InitOnShow() {
    TkvActionForm::InitOnShow();
    lbCaption->setText(GetActionName());
    // These checks concern the retail module and are hidden when it isn't loaded. A hidden check
    // keeps its state and still answers as a parameter source.
    for (auto* check : retailOnly_) check->setVisible(TkvFramework::Initialized() && ModuleManager().RetailLoaded());
    // the accounting periods: the closes of the books, read once
    if (periods_.empty() && TkvFramework::Initialized() && !locked_) {
        // Failing to read the periods is logged and not shown: the screen works without them. The
        // list stays empty, so the next showing tries again. A null answer is taken as an empty
        // list.
        try {
            const auto closes = ServiceProxy().GetFinanceService().GetMonthBalanceInfo();
            std::vector<Period> periods;
            for (const auto& m : closes ? *closes : ::kvLibrary::MonthBalanceInfoArray{}) {
                const auto b = m.BeginDate.date(), e = m.EndDate.date();
                periods.push_back({QString::fromStdString(m.Name), QDate(int(b.year()), unsigned(b.month()), unsigned(b.day())),
                                   QDate(int(e.year()), unsigned(e.month()), unsigned(e.day()))});
            }
            SetPeriods(std::move(periods));
        } catch (const std::exception& e) {
            WriteLog(QStringLiteral("会计期读取失败：") + QString::fromUtf8(e.what()));
        }
    }
    // Opening dates are set once, so showing the form again keeps the dates the user has chosen
    // since. A caller's parameters also set datesChosen_, and a locked form is left alone.
    if (!locked_ && !datesChosen_) ChooseFastDate(screen_.fastDate);
    datesChosen_ = true;
    // a user who may not see other users' bills sees his own
    if (auto* own = screen_.ownBillsEmployee ? LookupEdit(U(screen_.ownBillsEmployee)) : nullptr; own && TkvFramework::Initialized())
        if (!UserPermit().IsAdministrator() && UserPermit().UserOption(QStringLiteral("查看其它人单据"), QStringLiteral("1")).trimmed() != u"1") {
            // The employee is set to the user himself and the edit disabled, so the condition goes
            // to the server with his id. Administrators are exempt from this.
            own->SetValue(ClientConfig().UserId);
            own->setEnabled(false);
        }
    // The note about stopped goods makes sense when goods are listed, which is judged by the
    // captions of the columns shown and not by field names.
    bool goodsColumn = false;
    for (int i = 0; i < model_->columnCount(); ++i)
        if (!gdQuery->isColumnHidden(i) && model_->headerData(i, Qt::Horizontal).toString().contains(QStringLiteral("商品")))
            goodsColumn = true;
    lbTip->setVisible(goodsColumn);
    if (auto* w = GetFirstFocusControl()) w->setFocus();
    // From here on KeepIncomingUntilShown keeps nothing, since parameters can be applied at once.
    initialised_ = true;
    if (incoming_) {
        // Moved out and cleared before use, so they are applied one time and a later showing
        // doesn't bring the caller's old conditions back.
        const auto params = std::move(*incoming_);
        incoming_.reset();
        ApplyIncoming(params);
    }
}

// Freezes or frees the conditions. The fast-date list disappears while locked, whereas the two
// dates stay readable but greyed, so the user still sees what the rows were asked for. InitOnShow
// reads locked_ to leave periods and dates alone.
void TfmQueryAction::LockConditions(bool locked) {
    locked_ = locked;
    for (const auto& c : screen_.controls) {
        const QString name = U(c.name).toUpper();
        if (auto it = checks_.find(name); it != checks_.end()) it->second->setEnabled(!locked);
        // A control locked by its declaration is left out, or unlocking the form would open it.
        if (auto it = lookups_.find(name); it != lookups_.end() && !c.locked) {
            it->second->setEnabled(!locked);
            if (auto l = lookupLabels_.find(it->second); l != lookupLabels_.end()) l->second->setEnabled(!locked);
        }
    }
    lblFastDate_->setVisible(!locked);
    edFastDate->setVisible(!locked);
    edBeginDate->setEnabled(!locked);
    edEndDate->setEnabled(!locked);
}

// A form shown before has applied the parameters already, so nothing is kept for it.
void TfmQueryAction::KeepIncomingUntilShown(const TkvParams& params) {
    if (!initialised_) incoming_ = params;
}

// Entries after the fixed ones are removed first, so calling this again replaces the periods and
// doesn't append them twice.
void TfmQueryAction::SetPeriods(std::vector<Period> periods) {
    while (edFastDate->count() > static_cast<int>(std::size(kFastDates))) edFastDate->removeItem(edFastDate->count() - 1);
    periods_ = std::move(periods);
    if (periods_.empty()) return;
    // The list is now the fixed dates, one separator and the periods in order. ChooseFastDate
    // counts on exactly one entry between the two parts.
    edFastDate->addItem(QStringLiteral("---会计期---"));
    for (const auto& p : periods_) edFastDate->addItem(p.name);
}

// Sets both dates from an entry of the list. An index that names no entry with dates (negative,
// the separator, past the end) leaves the dates untouched.
void TfmQueryAction::ChooseFastDate(int index) {
    const int fixed = static_cast<int>(std::size(kFastDates));
    if (index < 0) return;
    TkvDateRange range;
    if (index < fixed) {
        range = FastDateRange(index, QDate::currentDate(), TkvFramework::Initialized() ? ClientConfig().PeriodBeginDate : QDate());
    } else {
        // With n fixed entries, index n is the separator and gives -1, which is refused; n + 1
        // gives period 0 and n + 2 gives period 1.
        const int period = index - fixed - 1;  // the separator carries none
        if (period < 0 || period >= static_cast<int>(periods_.size())) return;
        range = {periods_[static_cast<std::size_t>(period)].begin, periods_[static_cast<std::size_t>(period)].end};
    }
    if (edFastDate->currentIndex() != index) edFastDate->setCurrentIndex(index);
    edBeginDate->setDate(range.begin);
    edEndDate->setDate(range.end);
}

// For a lookup the line edit inside it gets the focus, so that typing starts at once. A missing or
// unnamed control leads to the grid.
QWidget* TfmQueryAction::GetFirstFocusControl() {
    if (screen_.firstFocus)
        if (auto* w = qobject_cast<QWidget*>(GetComponentByName(U(screen_.firstFocus)))) {
            if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(w)) return lookup->Editor();
            return w;
        }
    return gdQuery;
}

// Finds the name in whatever case and gives nullptr when the screen has no such lookup.
// SourceValue and ApplyDrillIn use that answer to tell a lookup's name from a check's.
TdgBaseInfoEdit* TfmQueryAction::LookupEdit(const QString& name) const {
    auto it = lookups_.find(name.toUpper());
    return it == lookups_.end() ? nullptr : it->second;
}

QCheckBox* TfmQueryAction::CheckBox(const QString& name) const {
    auto it = checks_.find(name.toUpper());
    return it == checks_.end() ? nullptr : it->second;
}

QAction* TfmQueryAction::DrillAction(const QString& name) const {
    auto it = drills_.find(name);
    return it == drills_.end() ? nullptr : it->second;
}

// --- values ---------------------------------------------------------------------------------------

QVariant TfmQueryAction::SourceValue(const QString& source) const {
    if (const int fallback = source.indexOf(QLatin1String("??")); fallback > 0) {
        const QVariant v = SourceValue(source.left(fallback));
        return v.isValid() && !v.isNull() ? v : QVariant(source.mid(fallback + 2).toLongLong());
    }
    if (source == QLatin1String("@begin")) return edBeginDate->date();
    if (source == QLatin1String("@end")) return edEndDate->date();
    // Sources that begin with "@" read the state of the form itself: the dates, the class chosen
    // in the tree, which columns are shown, values brought in by a caller, the current row. They
    // are read at each call, so the same source can answer differently later.
    if (source == QLatin1String("@tree")) return GetCurrentClassId();
    if (source == QLatin1String("@multiunit"))
        return ColumnVisible(QStringLiteral("MULTIUNITDESCRIPT")) || ColumnVisible(QStringLiteral("MULTIUNITQTY")) ? 1 : 0;
    if (source.startsWith(QLatin1String("@visible:"))) return ColumnVisible(source.mid(9)) ? 1 : 0;
    // Holds what ApplyDrillIn stored for a caller, under upper-case names. A field no caller has
    // set gives an invalid variant.
    if (source.startsWith(QLatin1String("@field:"))) {
        auto it = fields_.find(source.mid(7).toUpper());
        return it == fields_.end() ? QVariant() : it->second;
    }
    if (source.startsWith(QLatin1String("@row:"))) return RowValue(source.mid(5));
    if (source == QLatin1String("@fastdate")) return edFastDate->currentIndex();
    // "=3" is the number 3 and "#3" the text "3"; the two marks let a declaration choose the type
    // that is sent.
    if (source.startsWith(QLatin1Char('='))) return QVariant(source.mid(1).toLongLong());
    if (source.startsWith(QLatin1Char('#'))) return source.mid(1);
    if (source == QLatin1String("@shop"))
        return QVariant(qint64(kv::baseforms::SessionShop()));
    // "!ckA" is the check turned round: 0 when ticked, 1 when not. If there is no such check, the
    // name falls through to the end and gives no value.
    if (source.startsWith(QLatin1Char('!')))
        if (auto* check = CheckBox(source.mid(1))) return check->isChecked() ? 0 : 1;
    // A lookup without a choice gives an invalid variant and not 0, so that "nothing chosen" can
    // be told from an id. Lookups are tried before checks, and a name that is neither gives no
    // value.
    if (auto* lookup = LookupEdit(source)) return lookup->Value() ? QVariant(qint64(*lookup->Value())) : QVariant();
    if (auto* check = CheckBox(source)) return check->isChecked() ? 1 : 0;
    return {};
}

QVariant TfmQueryAction::DrillValue(const QString& source) const { return SourceValue(source); }

// Called by the model when a box is clicked. It refuses a closed result, a row outside the shown
// ones or a field the result lacks, and the model then leaves the box as it was.
bool TfmQueryAction::TickRow(int row, const QString& field, bool on) {
    if (!cdsQuery_.Active()) return false;
    auto& ds = Rows();
    if (row < 0 || static_cast<std::size_t>(row) >= ds.recordCount() || ds.fieldIndex(field.toStdString()) < 0) return false;
    // The dataset edits its current record, so the ticked row has to be made current first. The
    // grid's own current row is a separate thing and isn't moved here.
    ds.moveTo(static_cast<std::size_t>(row));
    ds.edit();
    ds.setValue(field.toStdString(), zd::Value(on ? 1 : 0));
    ds.post();
    ds.mergeChangeLog();  // a tick is the screen's own mark, never a change to send
    return true;
}

bool TfmQueryAction::IsObjectRow() const {
    // a class row says "类"; an object row leaves it empty or blank (a list of goods only answers false)
    const QVariant type = RowValue(QStringLiteral("ISTYPE"));
    // Without an ISTYPE field the value is invalid and the row counts as an object, so screens
    // without classes pass. The same answer comes when there is no row at all, which is why
    // UpdateActions asks for rows as well.
    return type.isNull() || !type.isValid() || (type.typeId() == QMetaType::Bool ? !type.toBool() : type.toString().trimmed().isEmpty());
}

bool TfmQueryAction::HasField(const QString& field) const { return cdsQuery_.Active() && cdsQuery_.Data().fieldIndex(field.toStdString()) >= 0; }

// With nothing selected the first row counts as the current one, so commands work right after a
// query. An empty grid gives -1, which callers have to refuse.
int TfmQueryAction::CurrentRow() const {
    const auto current = gdQuery->currentIndex();
    return current.isValid() ? current.row() : (model_->rowCount() > 0 ? 0 : -1);
}

// Keeps the column the user was in; with no current cell that column is -1, which is raised to 0.
// A row out of range is ignored.
void TfmQueryAction::SetCurrentRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const int column = std::max(0, gdQuery->currentIndex().column());
    gdQuery->setCurrentIndex(model_->index(row, column));
    gdQuery->scrollTo(model_->index(row, column));
}

// Reads the current row by its position among the visible rows, as the grid does. A closed result,
// an unknown field, no row and a null value give the same invalid variant; HasField tells a
// missing field from an empty one.
QVariant TfmQueryAction::RowValue(const QString& field) const {
    if (!cdsQuery_.Active()) return {};
    const auto& ds = cdsQuery_.Data();
    const int f = ds.fieldIndex(field.toStdString());
    const int row = CurrentRow();
    if (f < 0 || row < 0 || static_cast<std::size_t>(row) >= ds.recordCount()) return {};
    return ToVariant(ds.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(f)]);
}

// Searches the visible rows from the top and stops at the first match, so a row taken out by a
// filter isn't found. The current row stays where it was when nothing matches.
bool TfmQueryAction::LocateRow(const QString& field, const QVariant& value) {
    if (!cdsQuery_.Active()) return false;
    const auto& ds = Rows();
    const int f = ds.fieldIndex(field.toStdString());
    if (f < 0) return false;
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        if (ToVariant(ds.visibleRow(r).values[static_cast<std::size_t>(f)]) == value) {
            SetCurrentRow(static_cast<int>(r));
            return true;
        }
    return false;
}

// The first name that exists in the result decides, even when its value is null. With both
// goods_id and goodsid present and goods_id empty, the answer is 0 and goodsid isn't tried.
// Callers list the alternative spellings of one id, of which a result normally has one.
std::int64_t TfmQueryAction::RowId(std::initializer_list<const char*> fields) const {
    for (const char* f : fields)
        if (HasField(QString::fromLatin1(f))) {
            const QVariant v = RowValue(QString::fromLatin1(f));
            return v.isValid() ? v.toLongLong() : 0;
        }
    return 0;
}

// Gives the logical index, which doesn't change when the user drags columns about, and -1 for a
// field that has no column. A field can be in the result without being a column.
int TfmQueryAction::ColumnOf(const QString& field) const {
    for (int i = 0; i < model_->columnCount(); ++i)
        if (model_->ColumnField(i).compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TfmQueryAction::ColumnVisible(const QString& field) const {
    const int c = ColumnOf(field);
    return c >= 0 && !gdQuery->isColumnHidden(c);
}

// Visibility is more than looks: "@visible:" sources send it with the next query, and hidden
// columns are not printed.
void TfmQueryAction::SetColumnVisible(const QString& field, bool visible) {
    const int c = ColumnOf(field);
    if (c >= 0) gdQuery->setColumnHidden(c, !visible);
}

// A field without a column is ignored, so a screen can set captions without checking its columns
// first.
void TfmQueryAction::SetColumnCaption(const QString& field, const QString& caption) {
    const int c = ColumnOf(field);
    if (c >= 0) model_->setHeaderData(c, Qt::Horizontal, caption);
}

QString TfmQueryAction::FooterText(const QString& field) const {
    const int c = ColumnOf(field);
    return c < 0 ? QString() : footer->Text(c);
}

// --- the query ------------------------------------------------------------------------------------

bool TfmQueryAction::BindQueryParams(TkvQueryParamObject& params) {
    // Required lookups are checked before any parameter is added. The message is the text declared
    // for that control, the cursor goes to the empty edit, and false keeps RunQuery from asking
    // the server.
    for (const auto& c : screen_.controls)
        if (c.required)
            if (auto* lookup = LookupEdit(U(c.name)); lookup && !lookup->Value()) {
                ShowTip(U(c.required));
                lookup->Editor()->setFocus();
                return false;
            }
    for (const auto& p : screen_.params) {
        const QString source = U(p.source);
        if (source == QLatin1String("@range")) {
            params.AddBetweenMap(U(p.name), edBeginDate->date(), edEndDate->date());
            continue;
        }
        // "@range:a,b" sends the values of two sources as the bounds of one parameter. When the
        // second is left out its name is empty and gives an invalid value.
        if (source.startsWith(QLatin1String("@range:"))) {
            const QStringList bounds = source.mid(7).split(QLatin1Char(','));
            params.AddBetweenMap(U(p.name), SourceValue(bounds.value(0)), SourceValue(bounds.value(1)));
            continue;
        }
        // A single date becomes a bound, from "@begin" on or up to "@end", and the end is flagged
        // as an end date. Other sources are compared for equality.
        TkvCondition condition = TkvCondition::Equal;
        bool endDate = false;
        if (source == QLatin1String("@begin")) condition = TkvCondition::AtLeast;
        if (source == QLatin1String("@end")) {
            condition = TkvCondition::AtMost;
            endDate = true;
        }
        params.AddParamMap(U(p.name), condition, SourceValue(source), endDate);
    }
    return true;
}

// The one way to the server for the button, F5 and a drill alike. It settles typed text, checks
// the dates, binds the conditions, fetches and then refreshes the commands. It answers true when a
// result was fetched and shown, even one without rows.
bool TfmQueryAction::RunQuery() {
    // A second call while one is under way is refused, since both would write to params_ and
    // cdsQuery_. UpdateActions greys the command by the same flag.
    if (querying_) return false;
    // text typed into a lookup edit becomes its value before the conditions are read (a chosen
    // value whose name several objects share stays as chosen)
    if (auto* focused = QApplication::focusWidget())
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(focused->parentWidget()); lookup && lookup->Editor()->isModified())
            lookup->ValidateText();
    // Empty dates are looked for on a visible strip only, so a screen without dates isn't stopped
    // by edits its user can't see.
    if (plDateInput->isVisible()) {
        if (edBeginDate->isVisible() && edBeginDate->text().trimmed().isEmpty()) {
            ShowTip(QStringLiteral("查询起始日期不能为空，请输入！"));
            edBeginDate->setFocus();
            return false;
        }
        if (edEndDate->isVisible() && edEndDate->text().trimmed().isEmpty()) {
            ShowTip(QStringLiteral("查询结束日期不能为空，请输入！"));
            edEndDate->setFocus();
            return false;
        }
    }
    if (edBeginDate->date() > edEndDate->date()) {
        ShowTip(QStringLiteral("起始日期不能大于结束日期！"));
        edBeginDate->setFocus();
        return false;
    }
    querying_ = true;
    bool ok = false;
    try {
        if (TkvFramework::Initialized()) Framework().CheckConnection(true);
        // The object is reused from query to query; without clearing it, conditions the user has
        // since emptied would still be sent.
        params_.Clear();
        if (BindQueryParams(params_)) {
            BeginWait();
            // When BindQueryParams refuses, this isn't reached and the earlier rows stay on the
            // screen.
            cdsQuery_.Fill(FetchRows(params_));
            EndWait();
            DoAfterQueryData();
            ok = true;
        }
    } catch (const std::exception& e) {
        EndWait();
        // After a failure the old result is closed and the grid emptied, so that earlier rows
        // don't stand under conditions they don't belong to. This is done before the message,
        // while the user still waits.
        cdsQuery_.Close();
        RefreshGrid();
        ShowError(GetErrorMessage(e));
    }
    // Reset before UpdateActions below, which would otherwise leave the query and exit commands
    // disabled.
    querying_ = false;
    AfterOpen();
    UpdateActions();
    return ok;
}

// Sends the conditions under the dataset's logical name, as a plain query or through a stored
// procedure, whichever the screen declares. The first dataset of the answer is used.
zd::Dataset TfmQueryAction::FetchRows(const TkvQueryParamObject& params) {
    auto& service = ServiceProxy().GetQueryService();
    const std::string name = cdsQuery_.LogicalName().toStdString();
    const auto list = params.BuildParamList();
    const auto stream = QString::fromLatin1(screen_.method).compare(QStringLiteral("ExecuteQuery"), Qt::CaseInsensitive) == 0
                            ? service.ExecuteQuery(name, list)
                            : service.ExecuteQueryBySP(name, list);
    auto sets = zd::readDatasets(stream);
    // An answer without a dataset is an error and not an empty result. The exception reaches
    // RunQuery, which closes the result and shows the text.
    if (sets.empty()) throw std::runtime_error("查询没有返回数据");
    return std::move(sets.front());
}

// The filters chosen on the form are put on the fresh rows. ApplyRowFilters ends in RefreshGrid,
// so a query needs no redraw of its own.
void TfmQueryAction::DoAfterQueryData() { ApplyRowFilters(); }

void TfmQueryAction::ApplyRedWordFilter() { ApplyRowFilters(); }

std::string TfmQueryAction::RowFilterText() {
    auto& ds = Rows();
    std::string filter;
    // The field with the "A" prefix is used when the result has it and lacks the plain one.
    if (ckShowUnRedWord && ckShowUnRedWord->isChecked())
        filter = ds.fieldIndex("BILLSTATUS") < 0 && ds.fieldIndex("ABILLSTATUS") >= 0 ? "ABILLSTATUS = 1" : "BILLSTATUS = 1";
    // Buttons and filters match by index, because BuildConditions made one button for each
    // declared filter in order.
    for (std::size_t i = 0; i < RowFilterButtons.size(); ++i)
        if (RowFilterButtons[i]->isChecked()) filter = screen_.rowFilters[i].second;
    return filter;
}

// The model gets the combined function from ShownText and not the bare one, so withheld cells stay
// marked beside the screen's own texts.
void TfmQueryAction::SetCellText(TkvCellText text) {
    cellText_ = std::move(text);
    model_->SetCellText(ShownText());
}

TkvCellText TfmQueryAction::ShownText() {
    // declared so, or, to a user without "查看成本", an amount, a price or a profit column the server
    // answered empty in every row (a report withholds a cost whole)
    std::set<std::string> withheld;
    for (const auto& c : columns_)
        if (c.withheld) withheld.insert(c.field);
    // Asked once, when the function is made. Which figure columns are really withheld is known
    // only after a query, so the function looks that up in withheldFigures_ at each cell and
    // follows each refresh.
    const bool figures = !MayViewCost() && std::any_of(columns_.begin(), columns_.end(), [](const TkvQueryColumn& c) { return FigureColumn(c); });
    // With nothing to mark the screen's own function is returned as it is. It may be empty, so
    // callers test it before calling.
    if (withheld.empty() && !figures) return cellText_;
    return [this, own = cellText_, withheld](const zd::Row& row, const QString& field) -> std::optional<QString> {
        if (own)
            if (auto text = own(row, field)) return text;
        const std::string name = field.toStdString();
        if (!withheld.count(name) && !withheldFigures_.count(name)) return std::nullopt;
        const int f = Rows().fieldIndex(name);
        // Only an empty cell gets the mark. A field the result lacks is left to the usual display.
        if (f < 0 || !row.values[static_cast<std::size_t>(f)].isNull()) return std::nullopt;
        return QStringLiteral("***");
    };
}

void TfmQueryAction::ApplyRowFilters() {
    if (!cdsQuery_.Active()) return RefreshGrid();
    auto& ds = Rows();
    // The old filter is taken off first, so rows it had hidden are back before the new one is
    // chosen. With no filter text the rows stay unfiltered.
    ds.setFiltered(false);
    ds.setFilter("");
    const std::string filter = RowFilterText();
    if (!filter.empty()) {
        ds.setFilter(filter);
        ds.setFiltered(true);
    }
    RefreshGrid();
}

void TfmQueryAction::RefreshGrid() {
    // a screen that says itself which of its cells are withheld (declared columns, its own cell
    // texts) is taken at its word: an empty cell of it may be no figure at all
    withheldFigures_.clear();
    // When the screen has a rule of its own, the guess below is switched off. Otherwise a figure
    // column empty in each visible row is taken as withheld: in twenty rows, a single filled cell
    // is enough to keep the column unmarked.
    const bool ownRule = cellText_ || std::any_of(columns_.begin(), columns_.end(), [](const TkvQueryColumn& c) { return c.withheld; });
    if (!ownRule && cdsQuery_.Active() && Rows().recordCount() > 0 && !MayViewCost())
        for (const auto& c : columns_) {
            const int f = Rows().fieldIndex(c.field);
            if (c.computed || !FigureColumn(c) || f < 0) continue;
            bool empty = true;
            for (std::size_t r = 0; r < Rows().recordCount() && empty; ++r) empty = Rows().visibleRow(r).values[static_cast<std::size_t>(f)].isNull();
            if (empty) withheldFigures_.insert(c.field);
        }
    // Comes after withheldFigures_ has been settled, because the view asks for cell texts again
    // once the model is reset.
    model_->Reset();
    if (model_->rowCount() > 0 && !gdQuery->currentIndex().isValid()) SetCurrentRow(0);
    // The footers are set before the widths, which measure the footer texts.
    UpdateFooters();
    // a column at least as wide as its caption (its longest line), its footer and, for a column the
    // screen gives a width, that width (only a bill number widens it, to read whole); a column that
    // neither the screen nor the clerk sized is as wide as that and what it shows, no wider (a short
    // code, an empty barcode column), and widens when later rows show more
    auto* header = gdQuery->horizontalHeader();
    for (int i = 0; i < model_->columnCount(); ++i) {
        if (gdQuery->isColumnHidden(i)) continue;
        // The floor for a shown column: its caption or its footer, whichever is wider, so that a
        // sum isn't cut off.
        int wide = std::max(footer->fontMetrics().horizontalAdvance(footer->Text(i)) + 12, CaptionWidth(gdQuery, i));
        const bool sized = i < static_cast<int>(columns_.size()) && columns_[static_cast<std::size_t>(i)].width > 0;
        // A column still at the header's default width is taken as untouched. One the user has
        // dragged differs from it and, unless fitted before, is no longer measured by its rows.
        const bool fits = !sized && (fitted_.count(i) > 0 || header->sectionSize(i) == header->defaultSectionSize());
        if (fits) wide = std::max(wide, RowsWidth(gdQuery, i));
        // The first fit sets the width exactly and may shrink the column; later ones only widen
        // it. From a default of 100, content of 60 gives 60; later rows of 90 give 90, and rows of
        // 70 after that leave it at 90.
        if (fits && fitted_.insert(i).second) header->resizeSection(i, wide);
        else if (header->sectionSize(i) < wide) header->resizeSection(i, wide);
    }
    for (const auto& c : columns_)
        if (const int column = ColumnOf(QString::fromLatin1(c.field)); c.width > 0 && column >= 0) {
            const bool billNumber = QString::fromLatin1(c.field).endsWith(QLatin1String("BILLCODE"), Qt::CaseInsensitive);
            header->resizeSection(column, billNumber ? std::max(c.width, ContentWidth(gdQuery, column)) : c.width);
        }
}

// Sums and counts run over the visible rows, so a filter changes them, which is why RefreshGrid
// calls this each time. Columns that get no entry in the map show an empty footer.
void TfmQueryAction::UpdateFooters() {
    std::map<int, QString> texts;
    const auto& ds = cdsQuery_.Data();
    const bool open = cdsQuery_.Active();
    const TkvCellText shown = ShownText();
    for (const auto& c : columns_) {
        if (c.footer == TkvFooterKind::None) continue;
        const int column = ColumnOf(QString::fromLatin1(c.field));
        if (column < 0) continue;
        if (c.footer == TkvFooterKind::Count) {
            // The first "0" in the declared text is the place of the number: "共0条" with 12 rows
            // becomes "共12条". A closed result counts as 0.
            QString text = U(c.footerText ? c.footerText : "0");
            text.replace(text.indexOf(QLatin1Char('0')), 1, QString::number(open ? ds.recordCount() : 0));
            texts[column] = text;
            continue;
        }
        double sum = 0;
        bool any = false;
        const int f = open ? ds.fieldIndex(c.field) : -1;
        // a sum over cells the screen shows as a mark in place of their figure ("***") is not
        // shown either: it would tell what they hold, or leave them out without a word
        std::optional<QString> mark;
        if (f >= 0)
            for (std::size_t r = 0; r < ds.recordCount() && !mark; ++r) {
                const auto& row = ds.visibleRow(r);
                if (shown) mark = shown(row, QString::fromLatin1(c.field));
                const auto& v = row.values[static_cast<std::size_t>(f)];
                if (!v.isNull()) {
                    sum += v.asDouble();
                    any = true;
                }
            }
        // the sum as the column shows its cells: by the column's style, else by the kind of number
        // a sum's text may lead it ("合计:")
        const QString lead = c.footerText ? U(c.footerText) : QString();
        if (mark) {
            texts[column] = lead + *mark;
            continue;
        }
        // rows whose figure the server withheld (a cost the user may not see) sum to nothing, not 0
        if (f >= 0 && ds.recordCount() > 0 && !any) continue;
        // Adding doubles leaves tiny remainders, so 0.1 + 0.2 isn't exactly 0.3. Rounding to four
        // decimals removes them before the format is applied.
        sum = std::round(sum * 10000) / 10000;
        if (auto* styled = qobject_cast<TkvEditStyleDelegate*>(gdQuery->itemDelegateForColumn(column));
            styled && !styled->Style().DisplayFormat.isEmpty()) {
            texts[column] = lead + styled->Style().DisplayText(sum);
            continue;
        }
        // else the style's kind of number, else the field's
        const TkvNumberKind kind = KindOfStyle(c.style ? U(c.style) : QString(), NumberKindOf(c.field));
        // A sum whose kind isn't known is shown as an amount, so that it gets a fixed number of
        // decimals.
        texts[column] = lead + DisplayText(zd::Value(sum), kind == TkvNumberKind::Other ? TkvNumberKind::Money : kind);
    }
    footer->SetTexts(std::move(texts));
}

// Works out which cards and messages the result can offer, for UpdateActions to show. It looks at
// the current row, which is the first when none is chosen, and needs an id above 0. An empty or
// closed result offers none.
void TfmQueryAction::AfterOpen() {
    HasGoodsField = HasPartnerField = HasBillMakerField = HasOperatorField = false;
    if (!cdsQuery_.Active() || Rows().recordCount() == 0) return;
    const auto positive = [this](std::initializer_list<const char*> fields) { return RowId(fields) > 0; };
    // A bill id is enough for partner, maker and operator, because CardId can ask the server for
    // the bill's own. Goods aren't in that list: a bill doesn't name a single one.
    const bool bill = positive({"billid", "bill_id", "abillid"});
    HasGoodsField = positive({"goods_id", "goodsid", "basegoodsid", "agoodsid", "abasegoodsid"});
    HasPartnerField = positive({"partner_id", "partnerid", "apartnerid"}) || bill;
    HasBillMakerField = positive({"billmakerid", "billmaker_id", "abillmakerid"}) || bill;
    HasOperatorField = positive({"operator", "operator_id", "operatorid", "aoperatorid"}) || bill;
    // In a tree result the row's own id is in objectid, and the tree's kind says what it is: 1
    // goods, 0 partner, 3 operator. That flag then follows objectid alone.
    if (screen_.treeKind == 1) HasGoodsField = positive({"objectid"});
    if (screen_.treeKind == 0) HasPartnerField = positive({"objectid"});
    if (screen_.treeKind == 3) HasOperatorField = positive({"objectid"});
}

// Brings commands in line with permits, rows and the flags from AfterOpen. RunDrill and the grid
// handlers call it before they trust isEnabled, since the current row may have changed since the
// last update.
void TfmQueryAction::UpdateActions() {
    TkvActionForm::UpdateActions();
    actQuery->setEnabled(!querying_);
    actExit->setEnabled(!querying_);
    actPrint->setEnabled(HasPermit(4));
    actPrintPreview->setEnabled(HasPermit(5));
    actGoodsInfo->setVisible(HasGoodsField);
    actPartnerInfo->setVisible(HasPartnerField);
    actBillMakerInfo->setVisible(HasBillMakerField);
    actOperatorId->setVisible(HasOperatorField);
    const bool sms = TkvFramework::Initialized() && CanSendSMS();
    actSendSMSToPartner->setVisible(sms && HasPartnerField);
    actSendSMSToBillMaker->setVisible(sms && HasBillMakerField);
    actSendSMSToOperator->setVisible(sms && HasOperatorField);
    const bool rows = cdsQuery_.Active() && Rows().recordCount() > 0;
    actUnsort->setEnabled(sorted_);
    const bool objectRow = rows && IsObjectRow();
    // A drill needs a row, an object row if so declared, and a target action that is registered. A
    // target from a module that isn't loaded therefore leaves its drill grey.
    for (const auto& d : screen_.drills)
        drills_.at(U(d.action))->setEnabled((d.objectRowsOnly ? objectRow : rows) && TkvFramework::Initialized() &&
                                              ActionRepository().FindAction(U(d.target)));
}

bool TfmQueryAction::RunDrill(const QString& actionName) {
    // The enabled state depends on the current row, so it is worked out again before it is used as
    // the test below.
    UpdateActions();
    const TkvDrillDecl* decl = nullptr;
    for (const auto& d : screen_.drills)
        if (actionName.compare(U(d.action), Qt::CaseInsensitive) == 0) decl = &d;
    if (!decl || !drills_.at(U(decl->action))->isEnabled()) return false;
    TkvParams list;
    // Positional parameters are named p1, p2 and so on, or from p0 when the screen says so. Named
    // ones don't use up a number.
    int n = decl->fromZero ? 0 : 1;
    for (const char* p : decl->params) {
        const QString text = U(p);
        // "Name=source" is named, anything else positional. An entry such as "=5" has its sign at
        // 0 and so stays positional, with the constant 5 as its source. From {"@begin", "Id?=edA"}
        // come p1 with the begin date and, if edA holds an id, Id.
        const int eq = text.indexOf(QLatin1Char('='));
        if (eq > 0) {
            // "Name?=source": sent only when the value is an id above 0
            const bool positiveOnly = text.at(eq - 1) == QLatin1Char('?');
            const QVariant value = DrillValue(text.mid(eq + 1));
            if (positiveOnly && !(value.isValid() && value.toLongLong() > 0)) continue;
            list.AddParam(text.left(positiveOnly ? eq - 1 : eq), value);
            continue;
        }
        list.AddParam(QStringLiteral("p%1").arg(n++), DrillValue(text));
    }
    return ActionController().ExecuteWithParams(U(decl->target), list);
}

// The receiving side of RunDrill: walks the declared entries and puts each value into the control
// or field it names. Plain entries take the caller's parameters in order, named ones look theirs
// up.
bool TfmQueryAction::ApplyDrillIn(const TkvParams& params) {
    const auto& items = params.Items();
    const auto named = [](const char* entry) { return std::strchr(entry, '=') != nullptr; };
    const auto positional = static_cast<std::size_t>(std::count_if(screen_.drillIn.begin(), screen_.drillIn.end(), [&](const char* e) {
        return !named(e) && std::strncmp(e, "@fastdate", 9) != 0;
    }));
    // Checked before anything is set, so too short a list leaves the conditions as they were, and
    // the caller then runs no query. It also keeps the index further down within the list. Named
    // entries and fixed dates need no parameter and aren't counted.
    if (items.size() < positional) {
        ShowError(QStringLiteral("参数个数不足：需要%1个，只收到%2个").arg(positional).arg(items.size()));
        return false;
    }
    std::size_t next = 0;
    for (const char* entry : screen_.drillIn) {
        QString target = U(entry);
        // The digits after the mark are the entry's index, so "@fastdate3" picks entry 3. It takes
        // nothing from the caller's list.
        if (target.startsWith(QLatin1String("@fastdate"))) {
            // an entry of the fast-date list, whatever the list holds
            ChooseFastDate(target.mid(9).toInt());
            continue;
        }
        QVariant value;
        if (named(entry)) {
            const QString name = target.section(QLatin1Char('='), 0, 0);
            target = target.section(QLatin1Char('='), 1);
            // A named parameter is optional: when the caller didn't send it, the control keeps
            // what it has.
            if (!params.HasParam(name)) continue;
            value = params.Value(name);
        } else {
            value = items[next++].value;
        }
        if (target == QLatin1String("@pickdate")) {
            // a fixed period of the list; "所有" and the accounting periods keep the screen's own
            bool number = false;
            const int entry = value.toInt(&number);
            if (number && entry >= 0 && entry <= 6) ChooseFastDate(entry);
        } else if (target == QLatin1String("@begin")) edBeginDate->setDate(value.toDate());
        else if (target == QLatin1String("@end")) edEndDate->setDate(value.toDate());
        else if (target.startsWith(QLatin1String("@field:"))) fields_[target.mid(7).toUpper()] = value;
        else if (auto* lookup = LookupEdit(target)) {
            // Callers send 0 for "none", so 0, like null, empties the lookup and isn't taken as an
            // id.
            const bool set = value.isValid() && !value.isNull() && value.toLongLong() != 0;
            lookup->SetValue(set ? std::optional<std::int64_t>(value.toLongLong()) : std::nullopt);
        } else if (auto* check = CheckBox(target)) check->setChecked(value.toInt() != 0);
    }
    return true;
}

// The id of a person or goods as the row itself gives it, 0 without one. The field names are the
// same as in AfterOpen; a spelling added to one list belongs in the other too, or a command shows
// without finding its id.
std::int64_t TfmQueryAction::FieldId(TkvCard card) const {
    if (!cdsQuery_.Active() || cdsQuery_.Data().recordCount() == 0) return 0;
    const bool objects = (card == TkvCard::Goods && screen_.treeKind == 1) || (card == TkvCard::Partner && screen_.treeKind == 0) ||
                         (card == TkvCard::Operator && screen_.treeKind == 3);
    if (objects) return RowId({"objectid"});
    switch (card) {
    case TkvCard::Goods: return RowId({"goods_id", "goodsid", "basegoodsid", "agoodsid", "abasegoodsid"});
    case TkvCard::Partner: return RowId({"partner_id", "partnerid", "apartnerid"});
    case TkvCard::BillMaker: return RowId({"billmakerid", "billmaker_id", "abillmakerid"});
    case TkvCard::Operator: return RowId({"operator", "operator_id", "operatorid", "aoperatorid"});
    }
    return 0;
}

// Works with the id in the row itself. Makers and operators are both employees, so two kinds of
// message are enough.
bool TfmQueryAction::SendSMSFor(TkvCard card) {
    UpdateActions();
    const std::int64_t id = FieldId(card);
    if (id <= 0) return false;
    return kv::baseforms::SendSMSTo(card == TkvCard::Partner ? TkvSmsKind::Partner : TkvSmsKind::Employee, id, this);
}

// Like FieldId, but for partner, maker and operator it goes on to the bill when the row has no id
// of its own. Goods stop at the row, and so does the object of a tree, whose row is that object or
// nothing.
std::int64_t TfmQueryAction::CardId(TkvCard card) const {
    if (!cdsQuery_.Active() || cdsQuery_.Data().recordCount() == 0) return 0;
    if (const auto id = FieldId(card); id > 0 || card == TkvCard::Goods) return id;
    const bool objects = (card == TkvCard::Partner && screen_.treeKind == 0) || (card == TkvCard::Operator && screen_.treeKind == 3);
    if (objects) return 0;
    // without the field, the bill's own
    const std::int64_t bill = RowId({"billid", "bill_id", "abillid"});
    if (bill <= 0) return 0;
    // A call to the server, made only when the row gave no id but names a bill. A bill that isn't
    // found gives 0, and no card opens.
    const auto info = ServiceProxy().GetBillService().GetBillInfo(bill);
    if (!info) return 0;
    return card == TkvCard::Partner ? info->PartnerId : card == TkvCard::BillMaker ? info->BillMakerId : info->OperatorId;
}

bool TfmQueryAction::ShowCard(TkvCard card) {
    const std::int64_t id = CardId(card);
    if (id <= 0) return false;
    // the record dialog of the kind: goods 7, partners 8, employees 2
    const int type = card == TkvCard::Goods ? 7 : card == TkvCard::Partner ? 8 : 2;
    // The editors come from modules, so the kind may not be registered; the user is told so and
    // nothing is created.
    if (!BaseInfoEditorFactory().Has(type)) {
        ShowTip(QStringLiteral("找不到资料卡片，请确认提供它的模块已经安装。"));
        return false;
    }
    auto editor = BaseInfoEditorFactory().Create(type);
    // The answer is true once the card has been run, whatever the user did in it.
    editor->Execute(id);
    return true;
}

bool TfmQueryAction::OpenCurrentBill() {
    if (!cdsQuery_.Active() || Rows().recordCount() == 0) return false;
    std::int64_t id = 0;
    bool found = false;
    // The first of these fields that exists in the result gives the id, in this order: the bill's
    // own names come before the general ones, which in a result with both may belong to something
    // else.
    for (const char* f : {"BillId", "Bill_Id", "ABillId", "Id_", "Y_ID"})
        if (HasField(QString::fromLatin1(f))) {
            id = RowValue(QString::fromLatin1(f)).toLongLong();
            found = true;
            break;
        }
    if (!found) return false;
    // A filled special id takes the place of the bill's id, so the bill it points to is opened.
    // Both spellings are looked at, and an empty one changes nothing.
    for (const char* f : {"SPECIAL_ID", "ASPECIAL_ID"})
        if (HasField(QString::fromLatin1(f))) {
            const QVariant v = RowValue(QString::fromLatin1(f));
            if (v.isValid() && !v.isNull()) id = v.toLongLong();
        }
    return ActionController().OpenBill(id);
}

void TfmQueryAction::GridDoubleClicked(const QModelIndex&) {
    if (!cdsQuery_.Active() || Rows().recordCount() == 0) return;
    // A screen with a detail drill uses it for the double click. The return stands outside the
    // test, so when the drill is disabled the click does nothing and doesn't open a bill instead.
    if (auto* detail = DrillAction(QStringLiteral("actShowDetail"))) {
        UpdateActions();
        if (detail->isEnabled()) detail->trigger();
        return;
    }
    OpenCurrentBill();
}

// Enter starts the detail drill if there is one, and opens the bill where the screen declares
// that. The second step isn't tied to the first, so a screen that declares both gets both.
void TfmQueryAction::GridKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return;
    if (auto* detail = DrillAction(QStringLiteral("actShowDetail"))) {
        UpdateActions();
        if (detail->isEnabled()) detail->trigger();
    }
    if (screen_.enterOpensBill) OpenCurrentBill();
}

bool TfmQueryAction::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gdQuery && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // These keys are taken from the table altogether, so it doesn't act on them as well.
        // Backspace is passed on too, and GridKey here lets it drop.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Backspace) {
            GridKey(key);
            return true;
        }
    }
    return TkvActionForm::eventFilter(watched, event);
}

void TfmQueryAction::keyPressEvent(QKeyEvent* event) { TkvActionForm::keyPressEvent(event); }

// Applies what another screen sent. There are three ways, tried in order: locate an object, take
// the declared parameters and query, or query with the screen's own conditions. A screen that
// declares none of them just opens with its dates.
void TfmQueryAction::ApplyIncoming(const TkvParams& params) {
    // a tree screen opened with an object: its class and row located
    if (screen_.locateObject && params.HasParam(U(screen_.locateObject))) {
        // A list without "TreeId" gives class 0. No conditions are set on this way, and this
        // method starts no query.
        LocateClassAndObject(params.Value(QStringLiteral("TreeId")).toLongLong(), params.Value(U(screen_.locateObject)).toLongLong());
        return;
    }
    // the screen's opening dates first, which the list may change
    if (!screen_.conditionsLocked) ChooseFastDate(screen_.fastDate);
    // Tells InitOnShow, which may run after this, that the dates are settled and mustn't go back
    // to the opening ones.
    datesChosen_ = true;
    if (!screen_.drillIn.empty()) {
        // a list drilled into keeps the caller's conditions
        if (screen_.conditionsLocked) LockConditions(true);
        // When the caller sent too few parameters the error has been shown, and a query on
        // half-set conditions is left out.
        if (ApplyDrillIn(params)) RunQuery();
        return;
    }
    if (screen_.queryOnIncoming) RunQuery();
}

// A plain list has no classes, so the first id isn't used here and the row is looked for in the
// rows at hand. If it isn't among them, the grid gets the focus with its row unchanged.
void TfmQueryAction::LocateClassAndObject(std::int64_t, std::int64_t objectId) {
    LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(objectId)));
    gdQuery->setFocus();
}

void TfmQueryAction::ShowLocator() {
    TfmQueryResultLocator locator(gdQuery, this);
    locator.exec();
}

// Reads which controls go into the printed page header and takes their present values. The file's
// levels are told by depth: 1 the root, 2 an action by class name, 3 its Header, 4 a field.
// Malformed XML ends the loop with the fields read so far.
std::vector<TfmQueryAction::PagerField> TfmQueryAction::FillPagerFields(const QString& file) const {
    std::vector<PagerField> out;
    QFile f(file);
    // without the file the report prints without its header fields
    if (!f.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&f);
    int depth = 0;
    bool inAction = false, inHeader = false, done = false;
    const QString actionClass = U(screen_.actionClass);
    while (!xml.atEnd() && !done) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto attrs = xml.attributes();
            // Set anew at each node of this level, so leaving another action's node needs no
            // reset. The name is compared without regard to case.
            if (depth == 2) inAction = attrs.value(QStringLiteral("name")).toString().compare(actionClass, Qt::CaseInsensitive) == 0;
            else if (depth == 3 && inAction) inHeader = xml.name() == QLatin1String("Header");
            else if (depth == 4 && inAction && inHeader) {
                PagerField field;
                field.name = attrs.value(QStringLiteral("name")).toString();
                field.caption = attrs.value(QStringLiteral("Caption")).toString();
                field.dataType = attrs.value(QStringLiteral("DataType")).toString();
                bool number = false;
                field.size = attrs.value(QStringLiteral("Size")).toString().toInt(&number);
                // A bad size or an unknown control stops the print with a message naming it, so a
                // mistake in the file isn't printed as an empty field.
                if (!number) throw std::runtime_error("页眉字段的 Size 不是整数：" + field.name.toStdString());
                const QString control = attrs.value(QStringLiteral("ControlName")).toString();
                auto* component = GetComponentByName(control);
                if (!component) throw std::runtime_error(QStringLiteral("找不到控件<%1> ！").arg(control).toStdString());
                // "Text" asks for what the control shows, anything else for its value: for a
                // lookup the name against the id, for a check its caption against its state.
                const bool text = attrs.value(QStringLiteral("ValueProperties")).toString().compare(QStringLiteral("Text"), Qt::CaseInsensitive) == 0;
                if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(component))
                    field.value = text ? QVariant(lookup->Editor()->text()) : (lookup->Value() ? QVariant(qint64(*lookup->Value())) : QVariant());
                else if (auto* date = qobject_cast<QDateEdit*>(component)) field.value = text ? QVariant(date->text()) : QVariant(date->date());
                else if (auto* check = qobject_cast<QCheckBox*>(component)) field.value = text ? QVariant(check->text()) : QVariant(check->isChecked());
                else if (auto* combo = qobject_cast<QComboBox*>(component)) field.value = text ? QVariant(combo->currentText()) : combo->currentData();
                else field.value = component->property("text");
                out.push_back(std::move(field));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Reading ends with the first node that matches, so a second node for the same action
            // further down is ignored.
            if (depth == 2 && inAction) done = true;  // the first node of the action is the one
            if (depth == 3) inHeader = false;
            --depth;
        }
    }
    return out;
}

// --- the locate dialog ----------------------------------------------------------------------------

TfmQueryResultLocator::TfmQueryResultLocator(QTableView* grid, QWidget* parent) : QDialog(parent), grid_(grid) {
    setObjectName(QStringLiteral("TfmQueryResultLocator"));
    setWindowTitle(QStringLiteral("定位"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请选择列")), 0, 0);
    cbGridColumn = new QComboBox;
    cbGridColumn->setObjectName(QStringLiteral("cbGridColumn"));
    // An empty entry comes first so that no column is preset; LocateNext subtracts 1 for it.
    cbGridColumn->addItem(QString());
    auto* header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (grid->isColumnHidden(logical)) continue;
        // Kept in step with the entries of the list, so that a position there leads back to the
        // model's column. With logical columns 0, 1 and 2 and 1 hidden, the list holds 0 and 2,
        // and its second column leads to 2.
        columns_.push_back(logical);
        cbGridColumn->addItem(grid->model()->headerData(logical, Qt::Horizontal).toString());
    }
    layout->addWidget(cbGridColumn, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("请输入需要定位的目标值")), 1, 0);
    edKey = new QLineEdit;
    edKey->setObjectName(QStringLiteral("edKey"));
    layout->addWidget(edKey, 1, 1);
    rbByForward = new QRadioButton(QStringLiteral("从当前位置往下"));
    rbByCircle = new QRadioButton(QStringLiteral("从头开始往下"));
    rbByBackWard = new QRadioButton(QStringLiteral("从当前位置往上"));
    rbByForward->setChecked(true);
    auto* directions = new QHBoxLayout;
    for (auto* r : {rbByForward, rbByCircle, rbByBackWard}) directions->addWidget(r);
    layout->addLayout(directions, 2, 0, 1, 2);
    ckCaseSensitive = new QCheckBox(QStringLiteral("区分大小写"));
    ckCaseSensitive->setObjectName(QStringLiteral("ckCaseSensitive"));
    layout->addWidget(ckCaseSensitive, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    auto* next = new QPushButton(QStringLiteral("下一条"));
    auto* ok = new QPushButton(QStringLiteral("确定"));
    auto* exit = new QPushButton(QStringLiteral("退出"));
    buttons->addStretch();
    for (auto* b : {next, ok, exit}) buttons->addWidget(b);
    layout->addLayout(buttons, 4, 0, 1, 2);
    connect(cbGridColumn, &QComboBox::activated, edKey, [this] { edKey->setFocus(); });
    connect(next, &QPushButton::clicked, this, [this] { LocateNext(); });
    // Closes the dialog whether or not a row was found, while the other button leaves it open for
    // the next match.
    connect(ok, &QPushButton::clicked, this, [this] {
        LocateNext();
        accept();
    });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}

// Moves to the nearest row in the chosen direction whose text in that column contains the key.
// When there is none it answers false, without a message, and the current row stays.
bool TfmQueryResultLocator::LocateNext() {
    const int chosen = cbGridColumn->currentIndex() - 1;
    if (chosen < 0 || chosen >= static_cast<int>(columns_.size())) {
        ShowTip(QStringLiteral("请选择要定位的列！"));
        cbGridColumn->setFocus();
        return false;
    }
    const int column = columns_[static_cast<std::size_t>(chosen)];
    auto* model = grid_->model();
    const Qt::CaseSensitivity cs = ckCaseSensitive->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString key = edKey->text();
    const int rows = model->rowCount();
    // With no current row this is -1, so the downward search starts at row 0 and the upward one
    // finds nothing to look at.
    const int current = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
    // Compares the text as shown and not the stored value, so an amount is found by its formatted
    // digits. An empty key is contained in any text, so the search then just goes one row on.
    const auto matches = [&](int row) { return model->index(row, column).data().toString().contains(key, cs); };
    // The current row is left out, so repeating the search goes on to the next match. From row 5
    // of 10, down covers 6 to 9 and up covers 4 to 0. The search from the top starts at 0 each
    // time and so finds the same first match again.
    int from = current + 1, to = rows, step = 1;
    if (rbByCircle->isChecked()) from = 0;
    if (rbByBackWard->isChecked()) {
        from = current - 1;
        to = -1;
        step = -1;
    }
    for (int r = from; r != to && r >= 0 && r < rows; r += step)
        if (matches(r)) {
            grid_->setCurrentIndex(model->index(r, column));
            grid_->scrollTo(model->index(r, column));
            return true;
        }
    return false;
}

} // namespace kv::queries
