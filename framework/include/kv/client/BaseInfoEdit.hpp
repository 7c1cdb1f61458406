// The master-data lookup edit: a text edit with an ellipsis button that holds the id of a record
// (an account, a storehouse class) and shows its name. Typed text is validated against the candidate
// records by code, name or pinyin code in any case; an unclear text opens the picker. The same edit
// serves as the grid editor of lookup columns (TkvBaseInfoEditDelegate).
#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QToolButton;

namespace kv::client {

struct TkvLookupItem {
    std::int64_t Id = 0;
    QString Code;
    QString Name;
    QString PY;
    // False for a record that is named (a value holding it shows its name) but not offered to
    // choose: a storehouse the user may not use.
    bool Offered = true;
};

class TdgBaseInfoEdit : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<std::vector<TkvLookupItem>()>;
    explicit TdgBaseInfoEdit(QWidget* parent = nullptr);

    // Where the candidates come from; asked once, then kept until Reload. Every item names a value;
    // those not Offered are never chosen (typed, picked or matched).
    void SetSource(Source source);
    void Reload() { loaded_.reset(); }
    const std::vector<TkvLookupItem>& Items();

    // The chosen id; nullopt when empty.
    std::optional<std::int64_t> Value() const { return value_; }
    void SetValue(std::optional<std::int64_t> id);
    QLineEdit* Editor() const { return edit_; }

    // Takes the typed text: empty clears the value; one candidate whose code, name or pinyin code
    // equals it (in any case), or else the only one that begins with it, is chosen; otherwise the
    // picker opens on the candidates that contain it. False when nothing was chosen (the text goes
    // back to the value's name).
    bool ValidateText();
    // The candidates a text leaves (every one offered for an empty text): what the picker lists.
    std::vector<TkvLookupItem> Matching(const QString& text);
    // The picker: a modal list of the candidates; returns the chosen one. Tests replace it.
    using Picker = std::function<std::optional<std::int64_t>(const std::vector<TkvLookupItem>&, QWidget* parent)>;
    static void SetPicker(Picker picker);

signals:
    void ValueChanged();

private:
    void ShowName();
    QLineEdit* edit_;
    QToolButton* button_;
    Source source_;
    std::optional<std::vector<TkvLookupItem>> loaded_;
    std::optional<std::int64_t> value_;
};

// The grid editor of a lookup column: the cell's id in a TdgBaseInfoEdit; Enter validates the typed
// text before the value is written.
class TkvBaseInfoEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TkvBaseInfoEditDelegate(TdgBaseInfoEdit::Source source, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TdgBaseInfoEdit::Source source_;
};

} // namespace kv::client
