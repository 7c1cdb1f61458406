/*
 * Lets the user choose a base record by typing or from a list, as a field on a form or as an
 * editor in a grid cell. The candidates come from a source function, called at first need and kept
 * until the source is replaced. Typed text becomes a value only through ValidateText, while the
 * button sets a picked id directly. The grid delegate creates the same field, loads it from the
 * cell and writes back the resulting id.
 */
#include "kv/client/BaseInfoEdit.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::client {

namespace {

// One picker shared by the whole program, so SetPicker affects every field at once. While it is
// empty, callers fall back to PickFromList.
TdgBaseInfoEdit::Picker& PickerHook() {
    static TdgBaseInfoEdit::Picker picker;
    return picker;
}

std::optional<std::int64_t> PickFromList(const std::vector<TkvLookupItem>& items, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("选择"));
    auto* list = new QListWidget(&dialog);
    for (const auto& item : items) {
        auto* row = new QListWidgetItem(item.Code + QStringLiteral("  ") + item.Name, list);
        row->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(item.Id));
    }
    if (list->count() > 0) list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // Pressing OK on an empty list leaves no current item and counts as nothing picked, like
    // Cancel.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toLongLong();
}

} // namespace

TdgBaseInfoEdit::TdgBaseInfoEdit(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    button_->setText(QStringLiteral("…"));
    button_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addWidget(button_);
    setFocusProxy(edit_);
    connect(button_, &QToolButton::clicked, this, [this] {
        const auto all = Matching(QString());
        const auto picked = PickerHook() ? PickerHook()(all, this) : PickFromList(all, this);
        if (picked) SetValue(picked);
    });
}

// Drops the loaded items so the new source is asked at next need. The value and the shown text
// stay as they were.
void TdgBaseInfoEdit::SetSource(Source source) {
    source_ = std::move(source);
    loaded_.reset();
}

// The returned reference points into the cache and ends with the next SetSource.
const std::vector<TkvLookupItem>& TdgBaseInfoEdit::Items() {
    if (!loaded_) loaded_ = source_ ? source_() : std::vector<TkvLookupItem>{};
    return *loaded_;
}

// The name is written even when the id is unchanged, which replaces half-typed text. The signal is
// sent last and only for a real change, so listeners already see the new value.
void TdgBaseInfoEdit::SetValue(std::optional<std::int64_t> id) {
    const bool changed = id != value_;
    value_ = id;
    ShowName();
    if (changed) emit ValueChanged();
}

// Searches items that are no longer offered too, so an old record keeps its name on display. An id
// that is not found shows as blank while the value remains.
void TdgBaseInfoEdit::ShowName() {
    QString text;
    if (value_)
        for (const auto& item : Items())
            if (item.Id == *value_) text = item.Name;
    edit_->setText(text);
}

void TdgBaseInfoEdit::SetPicker(Picker picker) { PickerHook() = std::move(picker); }

std::vector<TkvLookupItem> TdgBaseInfoEdit::Matching(const QString& text) {
    const QString t = text.trimmed();
    std::vector<TkvLookupItem> out;
    for (const auto& item : Items())
        if (item.Offered && (t.isEmpty() || item.Code.contains(t, Qt::CaseInsensitive) || item.Name.contains(t, Qt::CaseInsensitive) ||
                             item.PY.contains(t, Qt::CaseInsensitive)))
            out.push_back(item);
    return out;
}

// Returns true when the text settled on a value, including empty text, which clears it. An exact
// code, name or pinyin goes before a prefix: with codes AB and ABC, typing AB takes AB, while A
// fits both and opens the picker.
bool TdgBaseInfoEdit::ValidateText() {
    const QString t = edit_->text().trimmed();
    if (t.isEmpty()) {
        SetValue(std::nullopt);
        return true;
    }
    const auto same = [&](const QString& a) { return a.compare(t, Qt::CaseInsensitive) == 0; };
    const auto begins = [&](const QString& a) { return a.startsWith(t, Qt::CaseInsensitive); };
    std::vector<const TkvLookupItem*> exact, prefix;
    for (const auto& item : Items()) {
        if (!item.Offered) continue;
        if (same(item.Code) || same(item.Name) || same(item.PY)) exact.push_back(&item);
        else if (begins(item.Code) || begins(item.Name) || begins(item.PY)) prefix.push_back(&item);
    }
    if (exact.size() == 1 || (exact.empty() && prefix.size() == 1)) {
        SetValue((exact.empty() ? prefix : exact).front()->Id);
        return true;
    }
    const auto candidates = Matching(t);
    const auto picked = candidates.empty() ? std::nullopt
                                           : (PickerHook() ? PickerHook()(candidates, this) : PickFromList(candidates, this));
    if (picked) {
        SetValue(picked);
        return true;
    }
    // Nothing was chosen: the earlier value is kept and its name replaces the typed text.
    ShowName();
    return false;
}

// --- the grid editor -------------------------------------------------------------------------------

TkvBaseInfoEditDelegate::TkvBaseInfoEditDelegate(TdgBaseInfoEdit::Source source, QObject* parent)
    : QStyledItemDelegate(parent), source_(std::move(source)) {}

QWidget* TkvBaseInfoEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* edit = new TdgBaseInfoEdit(parent);
    edit->SetSource(source_);
    return edit;
}

void TkvBaseInfoEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = static_cast<TdgBaseInfoEdit*>(editor);
    const QVariant v = index.data(Qt::EditRole);
    edit->SetValue(v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.toLongLong()));
}

void TkvBaseInfoEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* edit = static_cast<TdgBaseInfoEdit*>(editor);
    // Setting the text in code clears the editor's modified flag, so a value taken from the button
    // is written without another check. If the text cannot be settled, the cell keeps its old
    // content. A cleared field writes an empty QVariant.
    const QString text = edit->Editor()->text().trimmed();
    // a typed text is taken only when it names a candidate
    if (text.isEmpty() || text == QLatin1String("0") || !edit->Value() || edit->Editor()->isModified())
        if (!edit->ValidateText()) return;
    const auto v = edit->Value();
    model->setData(index, v ? QVariant::fromValue<qlonglong>(*v) : QVariant(), Qt::EditRole);
}

void TkvBaseInfoEditDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

} // namespace kv::client
