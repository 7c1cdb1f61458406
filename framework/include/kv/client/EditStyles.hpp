// The named edit styles that every module applies to grid columns and editors by name
// ("StylePrice", "StyleMoney", ...): how a value is shown, which editor edits it and which check
// its input passes; and the display styles of grid rows and sums.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <utility>
#include <vector>

class QLineEdit;

namespace kv::client {

enum class TkvNumberKind;  // GridDisplay.hpp

// "0.00", "0.0000;-0.0000" (positive;negative;zero sections), "" (as it is): the number as the
// format shows it.
QString FormatFloat(const QString& format, double value);

// An optional sign, digits with at most one decimal point, at least one digit after it.
bool IsNumber(const QString& text);

enum class TkvEditorKind { ButtonEdit, TextEdit, LookupComboBox, SpinEdit, DateEdit, ImageComboBox };
enum class TkvInputCheck { None, Number, NonNegativePrice };

class TkvEditStyle {
public:
    QString Name;
    TkvEditorKind Kind = TkvEditorKind::TextEdit;
    bool Float = false;           // a spin edit of floating-point values
    QString DisplayFormat;
    // money or prices: the shop's format of that kind (MoneyFormat, PriceFormat) shows the number in
    // place of DisplayFormat, so that a figure reads at the shop's decimals on every screen
    TkvNumberKind ShopFormat{};  // none: Other
    QString EditFormat;           // empty: the value as it is while editing
    bool SpinButtons = true;
    bool CtrlIncrement = false;   // Ctrl+Up/Down step the value
    bool ErrorOnInvalid = false;  // invalid input is refused at once
    TkvInputCheck Check = TkvInputCheck::None;
    std::vector<std::pair<QString, QString>> Items;  // image combo box: caption, value
    int Buttons = 0;              // button edit: number of buttons

    // The format the style shows a value in: the shop's for money and prices, else its own.
    QString Format() const;
    // The value as the style shows it.
    QString DisplayText(double value) const { return FormatFloat(Format(), value); }
    QString EditText(double value) const { return FormatFloat(EditFormat, value); }
    // The style's input check of an edited text: true when it passes; a failure shows its tip
    // ("输入的数据格式不正确！", "价格必须是大于或等于零的数字！") and the edit is given up.
    bool Validate(const QString& text) const;
    // The editor of the style, parented to `parent`.
    QWidget* CreateEditor(QWidget* parent) const;
    // A grid delegate that shows, edits and checks the column's values by the style.
    QStyledItemDelegate* CreateDelegate(QObject* parent) const;
};

// How a grid shows a row, a cell or a sum.
struct TkvDisplayStyle {
    QString Name;
    QColor Color;
    QColor TextColor;
    QString FontName;
    bool Bold = false;
};

// The grid delegate of an edit style.
class TkvEditStyleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TkvEditStyleDelegate(const TkvEditStyle& style, QObject* parent) : QStyledItemDelegate(parent), style_(style) {}
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    // The text of a cell as the grid shows it: the style's format of the cell's number, or the
    // grid's own text when the style has no format.
    QString CellText(const QModelIndex& index, const QLocale& locale = QLocale()) const;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    const TkvEditStyle& Style() const { return style_; }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    TkvEditStyle style_;
};

} // namespace kv::client
