#include "kv/client/UILook.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Framework.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>

namespace kv::client {

namespace {

// Whether the view's screen asked for line numbers (its row header was not hidden when it was first
// given the look), and whether its row header carries captions of its own.
constexpr char kRowNumbers[] = "kvRowNumbers";
constexpr char kRowCaptions[] = "kvRowCaptions";

const TkvClientConfig& RunningConfig() {
    static const TkvClientConfig defaults;
    return TkvFramework::Initialized() ? ClientConfig() : defaults;
}

bool ExplicitlyHidden(const QWidget* w) { return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden); }

// Views inside Qt's own widgets (the calendar of a date edit, the file dialog) are theirs.
bool InsideQtWidget(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QCalendarWidget*>(p) || qobject_cast<const QFileDialog*>(p) || qobject_cast<const QComboBox*>(p)) return true;
    return false;
}

// A grid: a table or a tree list that shows its column header.
bool IsGrid(const QAbstractItemView* view) {
    if (InsideQtWidget(view) || view->objectName().startsWith(QLatin1String("qt_"))) return false;
    if (auto* table = qobject_cast<const QTableView*>(view)) return !ExplicitlyHidden(table->horizontalHeader());
    if (auto* tree = qobject_cast<const QTreeView*>(view)) return !ExplicitlyHidden(tree->header());
    return false;
}

void SetRowColours(QWidget* w, const QColor& even, const QColor& odd, const QColor& selected) {
    QPalette p = w->palette();
    const QColor selectedText = selected.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, even);
        p.setColor(group, QPalette::AlternateBase, odd);
        p.setColor(group, QPalette::Highlight, selected);
        p.setColor(group, QPalette::HighlightedText, selectedText);
    }
    w->setPalette(p);
}

// The edit that shows the focus colour for the widget that got the focus: the spin box or combo box
// around an inner line edit; none for read-only edits and other widgets.
QWidget* EditOf(QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (auto* outer = qobject_cast<QAbstractSpinBox*>(w->parentWidget())) return outer->isReadOnly() ? nullptr : outer;
        if (auto* outer = qobject_cast<QComboBox*>(w->parentWidget())) return outer;
        return line->isReadOnly() ? nullptr : line;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->isReadOnly() ? nullptr : spin;
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->isEditable() ? combo : nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(w)) return text->isReadOnly() ? nullptr : text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->isReadOnly() ? nullptr : plain;
    return nullptr;
}

// Gives grids their look when Qt first polishes them, and the focused edit its colour: one edit at a
// time holds the focus, so one remembered palette brings the edit back when it loses it.
class TkvUILookFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) ApplyGridLook(view, RunningConfig());
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                if (QWidget* edit = EditOf(static_cast<QWidget*>(watched)); edit && edit != focused_) Colour(edit);
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType() && focused_ && EditOf(static_cast<QWidget*>(watched)) == focused_) Restore();
            break;
        default: break;
        }
        return false;
    }

    void Colour(QWidget* edit) {
        Restore();
        focused_ = edit;
        ownPalette_ = edit->testAttribute(Qt::WA_SetPalette);
        saved_ = edit->palette();
        Recolour();
    }

    // The focused edit in the running configuration's colour.
    void Recolour() {
        if (!focused_) return;
        QPalette p = saved_;
        const QColor colour = ColourOf(RunningConfig().FocusedColor);
        for (auto group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, QPalette::Base, colour);
        focused_->setPalette(p);
    }

    void Restore() {
        if (QWidget* edit = focused_.data()) edit->setPalette(ownPalette_ ? saved_ : QPalette());
        focused_ = nullptr;
    }

private:
    QPointer<QWidget> focused_;
    QPalette saved_;
    bool ownPalette_ = false;
};

TkvUILookFilter* gFilter = nullptr;

} // namespace

QColor ColourOf(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

int BgrOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

int GridRowHeight(const QAbstractItemView* view, int configured) { return std::max(configured, view->fontMetrics().height() + 4); }

void ApplyGridLook(QAbstractItemView* view, const TkvClientConfig& config) {
    if (!IsGrid(view)) return;
    // "奇数行" counts from one: the first, third... rows take GridEvenColor.
    view->setAlternatingRowColors(true);
    SetRowColours(view, ColourOf(config.GridEvenColor), ColourOf(config.GridOddColor), ColourOf(config.GridSelectedColor));
    auto* table = qobject_cast<QTableView*>(view);
    if (!table) return;
    QHeaderView* rows = table->verticalHeader();
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), GridRowHeight(view, 17)));
    rows->setDefaultSectionSize(GridRowHeight(view, config.RowHeight));
    if (table->property(kRowCaptions).toBool()) return;
    if (!table->property(kRowNumbers).isValid()) table->setProperty(kRowNumbers, !ExplicitlyHidden(rows));
    if (table->property(kRowNumbers).toBool()) rows->setVisible(config.ShowLineNumber);
}

void ApplyUILook() {
    const TkvClientConfig& config = RunningConfig();
    for (QWidget* w : QApplication::allWidgets())
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) ApplyGridLook(view, config);
    if (gFilter) gFilter->Recolour();
}

void KeepRowCaptions(QTableView* view) { view->setProperty(kRowCaptions, true); }

void InstallUILook() {
    if (gFilter || !qApp) return;
    gFilter = new TkvUILookFilter(qApp);
    qApp->installEventFilter(gFilter);
}

} // namespace kv::client
