/*
 * Stands between the grid and the bill engine, which holds the lines; only the row count, the sort
 * order and the column hints are kept here. Two row numbers are in play: the grid's row and the
 * bill's line, turned into each other by EngineRow and ModelRow through `shown_`. Reading goes
 * from data through Text to the engine. An edit goes from setData through RunLineStep to Store,
 * which calls the engine, and a refusal comes back through OnError. After the engine's lines
 * change, Refresh has to run, since it rebuilds `shown_` and tells the view of added or removed
 * rows.
 */
#include "BillLinesModel.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
using billmath::Num;

namespace {

QString ValueText(const data::Value& v, const char* field) {
    return DisplayText(v, NumberKindOf(field));
}

// The goods' fields a goods column shows, by the column's field.
using GoodsInfo = ::kvLibrary::GoodsInfo;
// GoodsText reads this table and ShowsGoodsField answers from it, so one new entry serves both.
// Names are matched with strcmp, case and all, unlike ColumnOf, which ignores case.
const std::pair<const char*, std::string (*)(const GoodsInfo&)> kGoodsTexts[] = {
    {"GOODSINPUT", [](const GoodsInfo& g) { return g.code; }},
    {"CODE", [](const GoodsInfo& g) { return g.code; }},
    {"BARCODE", [](const GoodsInfo& g) { return g.barcode; }},
    {"NAME", [](const GoodsInfo& g) { return g.name; }},
    {"SPECIAL", [](const GoodsInfo& g) { return g.Special; }},
    {"EXPPROPERTY1", [](const GoodsInfo& g) { return g.ExpProperty1; }},
    {"EXPPROPERTY2", [](const GoodsInfo& g) { return g.ExpProperty2; }},
    {"EXPPROPERTY3", [](const GoodsInfo& g) { return g.ExpProperty3; }},
    {"EXPPROPERTY4", [](const GoodsInfo& g) { return g.ExpProperty4; }},
    // the goods list answers the count unit in its own pair, the unit list in the base goods' pair
    {"HELPUNIT", [](const GoodsInfo& g) { return g.HelpUnit2.empty() ? g.HelpUnit : g.HelpUnit2; }},
    {"GOODS_ID", [](const GoodsInfo& g) { return g.unitname; }},
    {"UNITNAME", [](const GoodsInfo& g) { return g.unitname; }},
};

QString GoodsText(const GoodsInfo* g, const char* field) {
    if (!g) return {};
    for (const auto& [name, text] : kGoodsTexts)
        if (std::strcmp(name, field) == 0) return QString::fromStdString(text(*g));
    return {};
}

} // namespace


// An invalid date becomes a null value, which is how a cleared date cell empties its field. A
// valid one gets a default time beside it.
data::Value TimestampOf(const QDate& d) {
    if (!d.isValid()) return {};
    return data::Timestamp(data::Date(std::chrono::sys_days(std::chrono::year(d.year()) / d.month() / d.day())), data::Time());
}

// The way back from TimestampOf: null gives an invalid QDate, whose text is empty, and the time of
// day is dropped.
QDate QDateOf(const data::Value& v) {
    if (v.isNull()) return {};
    const std::chrono::year_month_day ymd(v.asTimestamp().date().sysDays());
    return QDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

TkvBillLinesModel::TkvBillLinesModel(TkvBillActionHandler& engine, std::vector<TkvBillColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), engine_(engine), columns_(std::move(columns)) {}

// Answers the count last announced to the view, not the engine's present one: Qt needs a change of
// rows to happen between the begin and end calls, which Refresh makes. A valid parent has no rows,
// as a table has no children.
int TkvBillLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

// The rows the grid ought to have now: three lines of a bill that may change give 4, the same
// lines locked give 3. With a filter the count comes from `shown_`, so MapRows must have run
// before.
int TkvBillLinesModel::EngineRows() const {
    if (engine_.State() == TkvBillState::Empty || engine_.State() == TkvBillState::Discarded) return 0;
    const int lines = LineFilter ? static_cast<int>(shown_.size()) : engine_.LineCount();
    return lines + (engine_.Editable() && engine_.CanModifyBill() ? 1 : 0);
}

int TkvBillLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(columns_.size()); }

int TkvBillLinesModel::ColumnOf(const QString& field) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (field.compare(QLatin1String(columns_[i].Field), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

bool TkvBillLinesModel::ShowsGoodsField(const char* field) {
    return std::any_of(std::begin(kGoodsTexts), std::end(kGoodsTexts), [field](const auto& t) { return std::strcmp(t.first, field) == 0; });
}

bool TkvBillLinesModel::Masked(const TkvBillColumn& c) const {
    return engine_.CostColumnHidden(QString::fromLatin1(c.Field));
}

// `row` is the bill's line, not the grid's row. The empty row is answered before the mask is
// asked, so it stays blank in a hidden cost column too.
QString TkvBillLinesModel::Text(int row, const TkvBillColumn& c) const {
    auto& e = engine_;
    if (row >= e.LineCount()) return {};
    if (Masked(c)) return QStringLiteral("***");  // a cost the user may not see
    const auto& goodsId = e.Line(row, "GOODS_ID");
    const auto* g = goodsId.isNull() ? nullptr : e.Goods().Find(goodsId.asInt64());
    switch (c.Kind) {
    case TkvBillColumnKind::GoodsCode:
    case TkvBillColumnKind::GoodsField:
    case TkvBillColumnKind::Unit: return GoodsText(g, c.Field);
    case TkvBillColumnKind::Storehouse: {
        const auto& v = e.Line(row, c.Field);
        auto* t = v.isNull() ? nullptr : Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("STOREHOUSE"));
        return t ? t->NameOf(v.asInt64()) : QString();
    }
    case TkvBillColumnKind::Account:
    case TkvBillColumnKind::Partner: {
        const auto& v = e.Line(row, c.Field);
        // An id of zero or below counts as no account or partner, and null is tested first so that
        // asInt64 is not reached for it.
        auto* t = v.isNull() || v.asInt64() <= 0 ? nullptr
                                                 : Framework().GetLookupInterface().GetTableByLogicalName(
                                                       c.Kind == TkvBillColumnKind::Account ? QStringLiteral("ACCOUNT") : QStringLiteral("PARTNER"));
        return t ? t->NameOf(v.asInt64()) : QString();
    }
    case TkvBillColumnKind::Date: return QDateOf(e.Line(row, c.Field)).toString(QStringLiteral("yyyy-MM-dd"));
    case TkvBillColumnKind::LineAmount: {
        const auto amount = e.LineAmount(row);
        return amount ? DisplayText(data::Value(*amount), TkvNumberKind::Money) : QString();
    }
    case TkvBillColumnKind::Text:
    case TkvBillColumnKind::ReadOnlyText: return QString::fromStdString(e.Line(row, c.Field).asString());
    default: return ValueText(Figure(row, c), c.Field);
    }
}

// Returns a reference, so the null for a missing field is a static that outlives the call. Both
// Text and the sort read figures through here, which lets a column without a field of its own show
// blank and still be sorted.
const data::Value& TkvBillLinesModel::Figure(int row, const TkvBillColumn& c) const {
    static const data::Value none;
    return engine_.Data().Detail.fieldIndex(c.Field) < 0 ? none : engine_.Line(row, c.Field);
}

QVariant TkvBillLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto& c = Column(index.column());
    // Has to come before the next test, or the editor would open with "***" as its text. Store
    // does its part by taking an empty text in such a column as no change.
    if (role == Qt::EditRole && Masked(c)) return QString();  // typed anew, never shown
    if (role == Qt::DisplayRole || role == Qt::EditRole) return Text(EngineRow(index.row()), c);
    if (role == Qt::ToolTipRole) {
        auto it = hints_.find(index.column());
        return it == hints_.end() || EngineRow(index.row()) >= engine_.LineCount() ? QVariant() : QVariant(it->second);
    }
    if (role == Qt::TextAlignmentRole && (c.Kind == TkvBillColumnKind::Number || c.Kind == TkvBillColumnKind::ReadOnlyNumber ||
                                          c.Kind == TkvBillColumnKind::LineAmount))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TkvBillLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Numbers the grid's rows from 1 as they show, so after a sort the number is not the line's
    // place in the bill.
    if (orientation == Qt::Vertical) return section + 1;
    return Column(section).Caption;
}

Qt::ItemFlags TkvBillLinesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!index.isValid() || !engine_.Editable() || !engine_.CanModifyBill()) return f;
    const auto kind = Column(index.column()).Kind;
    const int line = EngineRow(index.row());
    // money lines are made by typing an account, an amount or a remark into the empty row
    const bool moneyCell = kind == TkvBillColumnKind::Account || kind == TkvBillColumnKind::Number || kind == TkvBillColumnKind::Text;
    // The empty row is settled here, before the questions below that ask the engine about a line:
    // its number is LineCount(), which no line has.
    if (line >= engine_.LineCount())
        return kind == TkvBillColumnKind::GoodsCode || (engine_.Config().MoneyLines && moneyCell) ? f | Qt::ItemIsEditable : f;
    // a voucher line names a partner only on a receivable or payable account
    if (kind == TkvBillColumnKind::Partner) return engine_.IsPartnerAccount(line) ? f | Qt::ItemIsEditable : f;
    // a batch, its dates and shelf life only where goods come in and are not costed on the moving average
    const QString field = QString::fromLatin1(Column(index.column()).Field);
    // Where the line takes a batch these four fields pass on to the switch and are judged by their
    // kind like other columns.
    const bool batchField = field == QLatin1String("BATCH_CODE") || field == QLatin1String("MADE_DATE") ||
                            field == QLatin1String("GUARANTEEDAYS") || field == QLatin1String("OVERDATE");
    // a line going out picks the batch it leaves from; the batch's dates come with it
    if (batchField && !engine_.TakesBatch(line))
        return field == QLatin1String("BATCH_CODE") && engine_.ChoosesBatch(line) ? f | Qt::ItemIsEditable : f;
    switch (kind) {
    case TkvBillColumnKind::GoodsCode:
    case TkvBillColumnKind::Unit:
    case TkvBillColumnKind::Number:
    case TkvBillColumnKind::Text:
    case TkvBillColumnKind::Date:
    case TkvBillColumnKind::Account: return f | Qt::ItemIsEditable;
    case TkvBillColumnKind::Storehouse: return f | Qt::ItemIsEditable;  // one bill may move goods of several storehouses
    default: return f;
    }
}

// A TkvBillError is handed on as it is, with the field and row it carries, while another
// std::exception is wrapped with its message alone. TkvSilentAbort ends the step without a
// message, yet still answers false. What is thrown but is not one of these types, or is thrown by
// `onError` itself, goes on to the caller.
bool RunLineStep(const std::function<void()>& step, const std::function<void(const TkvBillError&)>& onError) {
    try {
        step();
        return true;
    } catch (const TkvBillError& e) {
        if (onError) onError(e);
    } catch (const TkvSilentAbort&) {
    } catch (const std::exception& e) {
        if (onError) onError(TkvBillError(GetErrorMessage(e)));
    }
    return false;
}

// Store reads the ids back as QList<qlonglong>, so the type here and there must be changed
// together; otherwise the list arrives empty and no goods are entered.
QVariant GoodsIdsValue(const std::vector<std::int64_t>& ids) {
    return QVariant::fromValue(QList<qlonglong>(ids.begin(), ids.end()));
}

bool TkvBillLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    bool stored = false;
    // `stored` is set only when Store returns, so an exception leaves it false. The caller gets
    // the same false for a refusal and for an edit that changed nothing; OnError tells them apart.
    RunLineStep([&] { stored = Store(EngineRow(index.row()), Column(index.column()), value); }, OnError);
    return stored;
}

bool TkvBillLinesModel::Store(int row, const TkvBillColumn& c, const QVariant& value) {
    const QString text = value.toString().trimmed();
    const QList<qlonglong> goods = c.Kind == TkvBillColumnKind::GoodsCode ? value.value<QList<qlonglong>>() : QList<qlonglong>();
    // On a money bill the empty row becomes a line before the edit is stored, and `row` then means
    // that new line. Leaving the empty row with nothing typed must not add one, hence the test
    // first.
    if (engine_.Config().MoneyLines && row >= engine_.LineCount()) {
        if (text.isEmpty() && goods.isEmpty()) return false;
        row = engine_.AddMoneyLine();
    }
    // Must stand before the switch: the column is of the Text kind, but here the value is the
    // number ChooseBatch takes, and the Text case would write that number into the line as a code.
    if (c.Kind == TkvBillColumnKind::Text && QLatin1String(c.Field) == QLatin1String("BATCH_CODE") && engine_.ChoosesBatch(row)) {
        engine_.ChooseBatch(row, value.toLongLong());
        return true;
    }
    switch (c.Kind) {
    case TkvBillColumnKind::GoodsCode:
        // the goods the code cell's editor found for what was typed
        if (goods.isEmpty()) return false;
        // Zero leaves the engine's direction as it stands. It is set before AddGoods, so that it
        // is in place when the goods are entered.
        if (NewLineInOut != 0) engine_.NewLineInOut = NewLineInOut;
        engine_.AddGoods(std::vector<std::int64_t>(goods.begin(), goods.end()), row < engine_.LineCount() ? row : -1);
        if (OnGoodsEntered) OnGoodsEntered(row);
        return true;
    case TkvBillColumnKind::Unit:
        engine_.ChangeUnit(row, value.toLongLong());
        return true;
    case TkvBillColumnKind::Number: {
        // Closing an editor without a change must not set the figure again and run the bill's
        // arithmetic. The comparison is with the text shown, so a figure displayed with fewer
        // digits than it holds is not replaced by its display.
        if (row < engine_.LineCount() && (text == Text(row, c) || (Masked(c) && text.isEmpty()))) return false;  // left as it was
        bool ok = false;
        const double d = text.isEmpty() ? 0 : text.toDouble(&ok);
        if (!text.isEmpty() && !ok) throw TkvBillError(QStringLiteral("“%1”不是有效的数字！").arg(text), QString::fromLatin1(c.Field), row);
        engine_.SetLine(row, c.Field, text.isEmpty() ? data::Value() : data::Value(Num(d)));
        return true;
    }
    case TkvBillColumnKind::Date:
        // An emptied cell gives an invalid date, which TimestampOf turns into null, and so the
        // field is cleared.
        engine_.SetLine(row, c.Field, TimestampOf(QDate::fromString(text, QStringLiteral("yyyy-MM-dd"))));
        return true;
    case TkvBillColumnKind::Text:
        engine_.SetLine(row, c.Field, text.toStdString());
        return true;
    case TkvBillColumnKind::Storehouse:
        engine_.SetLine(row, c.Field, value.isNull() ? data::Value() : data::Value(std::int64_t(value.toLongLong())));
        return true;
    case TkvBillColumnKind::Account:
    case TkvBillColumnKind::Partner:
        engine_.SetLine(row, c.Field, text.isEmpty() ? data::Value() : data::Value(static_cast<std::int64_t>(value.toLongLong())));
        return true;
    default: return false;
    }
}

int TkvBillLinesModel::EngineRow(int row) const {
    if (row >= 0 && row < static_cast<int>(shown_.size())) return shown_[static_cast<std::size_t>(row)];
    return LineFilter && row >= 0 ? engine_.LineCount() : row;  // the empty row after the lines shown
}

int TkvBillLinesModel::ModelRow(int line) const {
    for (std::size_t r = 0; r < shown_.size(); ++r)
        if (shown_[r] == line) return static_cast<int>(r);
    return LineFilter && line >= engine_.LineCount() ? static_cast<int>(shown_.size()) : line;
}

void TkvBillLinesModel::MapRows() {
    shown_.clear();
    const int lines = engine_.LineCount();
    if (sortColumn_ < 0) {
        if (LineFilter)
            for (int r = 0; r < lines; ++r)
                if (LineFilter(r)) shown_.push_back(r);
        return;
    }
    // The sort is remembered by ID_, not by position, because positions shift when lines are added
    // or removed. Say the header's click left 30, 10, 20, then 10 was deleted and 40 added, so
    // that the bill holds 20, 30, 40: `shown_` becomes 1, 0, 2.
    std::map<std::int64_t, int> lineOfId;
    for (int r = 0; r < lines; ++r)
        if (const auto& id = engine_.Line(r, "ID_"); !id.isNull()) lineOfId[id.asInt64()] = r;
    // Keeps a line from being shown twice, and marks what the loop after the next has still to
    // add: lines entered since the click and lines without an ID_, in the bill's order.
    std::vector<bool> placed(static_cast<std::size_t>(lines), false);
    for (const auto id : sortedIds_)
        if (auto it = lineOfId.find(id); it != lineOfId.end() && !placed[static_cast<std::size_t>(it->second)]) {
            shown_.push_back(it->second);
            placed[static_cast<std::size_t>(it->second)] = true;
        }
    for (int r = 0; r < lines; ++r)
        if (!placed[static_cast<std::size_t>(r)]) shown_.push_back(r);
    // Filtering last keeps the sorted order among the lines that stay.
    if (LineFilter) std::erase_if(shown_, [this](int line) { return !LineFilter(line); });
}

void TkvBillLinesModel::sort(int column, Qt::SortOrder order) {
    // A column past the end is ignored, but -1 goes on: it clears the remembered ids and brings
    // back the bill's own order.
    if (column >= columnCount()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The lines behind the persistent indexes are noted under the old mapping. Once MapRows has
    // replaced `shown_`, their rows could no longer be turned into the right lines.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> lines;
    for (const auto& i : before) lines.push_back(EngineRow(i.row()));
    sortColumn_ = column;
    sortedIds_.clear();
    if (column >= 0) {
        const auto& c = Column(column);
        const int count = engine_.LineCount();
        // figures by their value (an empty one first), the rest as they show; a column the user
        // may not see shows "***" on every line and leaves the order as it is
        const bool number = (c.Kind == TkvBillColumnKind::Number || c.Kind == TkvBillColumnKind::ReadOnlyNumber) && !Masked(c);
        struct Key {
            int line;
            bool empty;
            double value;
            QString text;
        };
        std::vector<Key> keys;
        for (int r = 0; r < count; ++r) {
            Key k{r, false, 0, {}};
            if (number) {
                const auto& v = Figure(r, c);
                k.empty = v.isNull();
                k.value = k.empty ? 0 : v.asDouble();
            } else {
                k.text = Text(r, c);
            }
            keys.push_back(std::move(k));
        }
        const auto less = [number](const Key& a, const Key& b) {
            // Ascending, the figures 5, empty, 3 come out as empty, 3, 5; descending as 5, 3,
            // empty.
            if (number) return a.empty != b.empty ? a.empty : a.value < b.value;
            return QString::localeAwareCompare(a.text, b.text) < 0;
        };
        // Descending swaps the arguments rather than negating the answer: equal lines still
        // compare as equal, as std::stable_sort requires, and keep the bill's order both ways.
        std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return order == Qt::AscendingOrder ? less(a, b) : less(b, a); });
        for (const auto& k : keys) {
            const auto& id = engine_.Line(k.line, "ID_");
            if (!id.isNull()) sortedIds_.push_back(id.asInt64());
        }
    }
    MapRows();
    // Moves the view's persistent indexes to the rows where their lines now show, so that what
    // hangs on them, such as the selection or an open editor, stays with its line.
    for (int i = 0; i < before.size(); ++i)
        changePersistentIndex(before[i], index(ModelRow(lines[static_cast<std::size_t>(i)]), before[i].column()));
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows added or taken at the end and every cell changed, rather than a reset: an editor the clerk
// has open stays his.
void TkvBillLinesModel::Refresh() {
    // First, because EngineRows counts `shown_` when there is a filter.
    MapRows();
    const int now = EngineRows();
    // Going from 3 rows to 5 announces rows 3 to 4 as new, wherever in the bill the lines came in;
    // the dataChanged at the end makes the view read the shifted cells again. `rows_` changes
    // between the begin and end calls, as Qt expects.
    if (now > rows_) {
        beginInsertRows({}, rows_, now - 1);
        rows_ = now;
        endInsertRows();
    } else if (now < rows_) {
        beginRemoveRows({}, now, rows_ - 1);
        rows_ = now;
        endRemoveRows();
    }
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

// Looks for a storehouse in order: the line's own, then the bill's field for the direction of new
// lines, then the opposite field. The first id above zero wins.
TkvGoodsSelectorRequest TkvBillLinesModel::GoodsSelectorRequest(const QString& text, int line) const {
    TkvGoodsSelectorRequest r;
    r.SearchText = text;
    // the stock of the storehouse of the line the goods go to, else the one the grid's new lines take
    if (line >= 0 && line < engine_.LineCount() && !engine_.Config().SplitLines) {
        // A negative answer is raised to 0, meaning none, and the search goes on in the bill's
        // header.
        r.StorehouseId = std::max<std::int64_t>(engine_.StockStorehouse(line), 0);
        if (r.StorehouseId > 0) return r;
    }
    const char* own = engine_.StorehouseFieldFor(NewLineInOut);
    for (const char* field : {own, qstrcmp(own, "SRCSTOREHOUSE_ID") == 0 ? "DESTSTOREHOUSE_ID" : "SRCSTOREHOUSE_ID"}) {
        // A bill type may carry just one of the two fields, and a bill without a record has no
        // header to read, so both are tested before Header is called.
        if (engine_.Data().Bill.fieldIndex(field) < 0 || engine_.Data().Bill.empty()) continue;
        const auto& v = engine_.Header(field);
        if (!v.isNull() && v.asInt64() > 0) {
            r.StorehouseId = v.asInt64();
            break;
        }
    }
    return r;
}

} // namespace kv::billactions
