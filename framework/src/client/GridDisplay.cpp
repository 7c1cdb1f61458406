/*
 * Settles how values and columns look in the client's grids and deals with cell editors left open.
 * A field's name gives its number kind, the kind picks a format from the client configuration, and
 * DisplayText applies it to a value. FitColumnsToContent attaches a TkvColumnFitter to a table,
 * which measures the columns when the table shows and again after rows came in. HasOpenEditor and
 * CommitOpenEditors search the item views at and below a widget for an editor in the current cell.
 */
#include "kv/client/GridDisplay.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Framework.hpp"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace kv::client {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    // The size test has to come first: for a text shorter than the tail the subtraction would wrap
    // around and substr would throw.
    return text.size() >= tail.size() && zembra::data::equalsNoCase(text.substr(text.size() - tail.size()), tail);
}

// The name without a trailing digit (TotalMoney1, CostPrice2, HelpQty3 are their groups' too).
std::string_view Stem(std::string_view name) {
    // Takes off one digit only: TotalMoney1 is still money, but TotalMoney12 becomes TotalMoney1
    // and ends up as Other.
    if (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    return name;
}

// The first `width` characters of a date or time text ("2026-12-14 23:30:00.0000" to the second).
QString Cut(const std::string& text, std::size_t width) { return QString::fromStdString(text.substr(0, std::min(text.size(), width))); }

} // namespace

TkvNumberKind NumberKindOf(std::string_view field) {
    const std::string_view stem = Stem(field);
    if (EndsWithNoCase(stem, "Price")) return TkvNumberKind::Price;
    if (EndsWithNoCase(stem, "Qty")) return TkvNumberKind::Qty;
    if (EndsWithNoCase(stem, "Money") || EndsWithNoCase(stem, "Sum")) return TkvNumberKind::Money;
    // These names must match whole, not as a tail: Tax and Tax1 are money, TotalTax is not.
    for (std::string_view amount : {"Tax", "Debit", "Credit"})
        if (zembra::data::equalsNoCase(stem, amount)) return TkvNumberKind::Money;
    return TkvNumberKind::Other;
}

QString DisplayFormatOf(TkvNumberKind kind) {
    // Stands in until the framework is up, so that a grid made before then still gets formats.
    static const TkvClientConfig defaults;
    const TkvClientConfig& config = TkvFramework::Initialized() ? ClientConfig() : defaults;
    switch (kind) {
    case TkvNumberKind::Money: return config.MoneyFormat;
    case TkvNumberKind::Price: return config.PriceFormat;
    case TkvNumberKind::Qty: return config.QtyFormat;
    case TkvNumberKind::Other: break;
    }
    return {};
}

QString DisplayText(const zembra::data::Value& v, TkvNumberKind kind) {
    using K = zembra::fb::ValueKind;
    switch (v.kind()) {
    case K::Null: return {};
    case K::Int:
        // Whole numbers of no special kind are printed as they are; an integer quantity is
        // formatted just like a fractional one.
        if (kind == TkvNumberKind::Other) return QString::number(v.asInt64());
        return FormatFloat(DisplayFormatOf(kind), static_cast<double>(v.asInt64()));
    case K::Double:
    case K::Numeric: return FormatFloat(DisplayFormatOf(kind), v.asDouble());
    // 19 characters reach from the year to the seconds, and the 8 of a time cover "23:30:00"; a
    // shorter text stays whole.
    case K::Timestamp: return Cut(v.asString(), 19);
    case K::Time: return Cut(v.asString(), 8);
    default: return QString::fromStdString(v.asString());
    }
}

// --- column widths ---------------------------------------------------------------------------------

namespace {

constexpr int kSampleRows = 100;  // the first rows a width is measured on
constexpr int kWidestDigits = 40; // a column's width at most, in digits, unless its header is wider
constexpr int kSlackDigits = 2;   // room beside the widest text, so that cells do not touch

int SampledRowsWidth(QTableView* view, int column, int slackDigits) {
    // 0 lets the header alone decide in MeasuredWidth.
    if (!view->model() || view->model()->rowCount() == 0) return 0;
    QHeaderView* header = view->horizontalHeader();
    // sizeHintForColumn takes its number of rows from this header setting, so it is lowered for
    // the measuring and put back afterwards for other users of the header.
    const int precision = header->resizeContentsPrecision();
    header->setResizeContentsPrecision(kSampleRows);
    const int widest = view->fontMetrics().horizontalAdvance(QString(kWidestDigits, QLatin1Char('0')));
    const int slack = view->fontMetrics().horizontalAdvance(QString(slackDigits, QLatin1Char('0')));
    const QAbstractItemView* cells = view;  // the table's own measure of its rows, public here
    // With digits 7 pixels wide and a slack of 2, cells needing 90 get 104, while cells needing
    // 400 stop at the limit of 280.
    const int rows = std::min(cells->sizeHintForColumn(column) + slack, widest);
    header->setResizeContentsPrecision(precision);
    return rows;
}

int MeasuredWidth(QTableView* view, int column) {
    // The limit holds for the rows only: a header that needs 300 gets 300.
    return std::max(view->horizontalHeader()->sectionSizeHint(column), SampledRowsWidth(view, column, kSlackDigits));
}

void FitNow(QTableView* view) {
    QAbstractItemModel* model = view->model();
    // An empty grid keeps its default widths, which is what lets the columns be fitted once rows
    // arrive.
    if (!model || model->rowCount() == 0) return;
    QHeaderView* header = view->horizontalHeader();
    // A grid the clerk types into leaves room for more than its rows hold now.
    const int least = view->editTriggers() == QAbstractItemView::NoEditTriggers ? 0 : header->defaultSectionSize();
    for (int c = 0; c < header->count(); ++c) {
        const auto mode = header->sectionResizeMode(c);
        // A width other than the default was set by the user, by the screen or by an earlier fit,
        // and is left alone. Stretched and self-sizing columns are skipped because the header sets
        // their width.
        if (header->isSectionHidden(c) || header->sectionSize(c) != header->defaultSectionSize() ||
            (mode != QHeaderView::Interactive && mode != QHeaderView::Fixed))
            continue;
        // With a default of 100, a column measured at 60 becomes 60 in a read-only grid but stays
        // 100 in one that can be edited.
        header->resizeSection(c, std::max(least, MeasuredWidth(view, c)));
    }
}

// Fits when the grid shows and, shown, after its rows changed (once the change is through).
class TkvColumnFitter : public QObject {
public:
    // The view is the parent, so the fitter goes with it and view_ cannot outlive its target.
    explicit TkvColumnFitter(QTableView* view) : QObject(view), view_(view) { view->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::Show) {
            // The model is looked up here rather than in the constructor, so it may be set after
            // the fitter was attached.
            Watch();
            FitNow(view_);
        }
        return false;
    }

private:
    void Watch() {
        // Without this test each further Show would connect the same model once more.
        if (model_ == view_->model()) return;
        // model_ is a QPointer and turns null when its model is deleted, so a dead model is not
        // touched here.
        if (model_) disconnect(model_, nullptr, this, nullptr);
        model_ = view_->model();
        if (!model_) return;
        connect(model_, &QAbstractItemModel::modelReset, this, &TkvColumnFitter::Later);
        connect(model_, &QAbstractItemModel::rowsInserted, this, &TkvColumnFitter::Later);
    }
    void Later() {
        // A burst of changes leads to one fit: after 500 separate inserts a single call is waiting
        // in the queue.
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            pending_ = false;
            // A hidden grid is passed over, as its next Show event fits it anyway.
            if (view_->isVisible()) FitNow(view_);
        }, Qt::QueuedConnection);
    }
    QTableView* view_;
    QPointer<QAbstractItemModel> model_;
    bool pending_ = false;
};

} // namespace

void FitColumnsToContent(QTableView* view) { new TkvColumnFitter(view); }

int ContentWidth(QTableView* view, int column) { return MeasuredWidth(view, column); }

// Leaves the header out and adds one digit of room instead of two; an empty grid gives 0.
int RowsWidth(QTableView* view, int column) { return SampledRowsWidth(view, column, 1); }

int BillNumberWidth(const QFontMetrics& metrics) { return metrics.horizontalAdvance(QStringLiteral("SPQCRKD-20261216-00000")); }

namespace {

std::vector<QAbstractItemView*> ViewsUnder(const QWidget* root) {
    std::vector<QAbstractItemView*> views;
    if (!root) return views;
    // findChildren does not return the root itself, so a root that is a view is added by hand.
    if (auto* self = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(root))) views.push_back(self);
    for (auto* v : root->findChildren<QAbstractItemView*>()) views.push_back(v);
    return views;
}

} // namespace

bool HasOpenEditor(const QWidget* root) {
    for (auto* view : ViewsUnder(root))
        if (view->indexWidget(view->currentIndex())) return true;
    return false;
}

// Call it before reading the models: text still in an editor is not in its model yet. Returns
// whether an open editor was found.
bool CommitOpenEditors(QWidget* root) {
    bool any = false;
    for (auto* view : ViewsUnder(root)) {
        const QModelIndex current = view->currentIndex();
        QWidget* editor = view->indexWidget(current);
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(current);
        if (!editor || !delegate) continue;
        any = true;
        // the delegate's own signals: the view writes the editor's value, then closes it
        emit delegate->commitData(editor);
        // NoHint keeps the view from opening an editor in a neighbouring cell.
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    return any;
}

} // namespace kv::client
