/*
 * Formats numbers by pattern, checks typed text, and builds the editors and the delegate that
 * grids use for a field's edit style. FormatFloat picks the section of a pattern that suits the
 * value's sign and lets FormatSection lay out the digits. The delegate asks its style for cell
 * text and for the editor widget, fills the editor from the edit role, and writes a spin value
 * back only once Validate has accepted the text.
 */
#include "kv/client/EditStyles.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include <cmath>

namespace kv::client {

namespace {

// One section of a number format: literal text around the digits, decimals, grouping.
QString FormatSection(const QString& section, double value) {
    static const QRegularExpression placeholder(QStringLiteral("[0#.,]"));
    // The section is cut at its first and last placeholder: "约#,##0.00元" gives the prefix "约", the
    // digits "#,##0.00" and the suffix "元". Literal text between two placeholders does not reach
    // the result.
    const int first = section.indexOf(placeholder);
    if (first < 0) return section;  // no digit placeholder: the text itself
    int last = first;
    for (int i = first; i < section.size(); ++i)
        if (QStringLiteral("0#.,").contains(section[i])) last = i;
    const QString prefix = section.left(first), suffix = section.mid(last + 1);
    const QString digits = section.mid(first, last - first + 1);
    const int point = digits.indexOf('.');
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Each 0 after the point is a decimal that must show, each # one that may: "0.0#" means at
    // least one decimal and at most two.
    const int minDecimals = static_cast<int>(fraction.count('0'));
    const int maxDecimals = static_cast<int>(fraction.count('0') + fraction.count('#'));
    const QString whole = point < 0 ? digits : digits.left(point);
    const int minWhole = static_cast<int>(whole.count('0'));
    const bool grouping = whole.contains(',');

    // The sign is left to FormatFloat. Rounding to the most decimals comes first and surplus zeros
    // are cut after it: 1234.5 under "#,##0.0#" becomes "1234.50", then "1234.5", then "1,234.5".
    QString text = QString::number(std::abs(value), 'f', maxDecimals);
    QString intPart = text.section('.', 0, 0), fracPart = text.section('.', 1, 1);
    while (fracPart.size() > minDecimals && fracPart.endsWith('0')) fracPart.chop(1);
    // A pattern with no 0 before the point drops a lone zero, so 0.5 under "#.00" shows as ".50".
    // Without decimals left the zero stays, or nothing would remain of the number.
    if (intPart == QLatin1String("0") && minWhole == 0 && !fracPart.isEmpty()) intPart.clear();
    while (intPart.size() < minWhole) intPart.prepend('0');
    // Grouping runs after the zero padding, so padded zeros are grouped too: 12 under "0,000"
    // becomes "0012" and then "0,012". Working from the right keeps the positions still to come
    // valid after each insert.
    if (grouping)
        for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, ',');
    QString out = intPart;
    if (!fracPart.isEmpty()) out += '.' + fracPart;
    if (out.isEmpty()) out = QStringLiteral("0");
    return prefix + out + suffix;
}

} // namespace

// Sections are positive;negative;zero, and a missing or empty one falls back to the first. A
// negative section carries its own sign: -2.5 under "0.00;(0.00)" gives "(2.50)" with no minus
// added.
QString FormatFloat(const QString& format, double value) {
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
    if (format.isEmpty()) return QString::number(value, 'g', 15);
    const QStringList sections = format.split(';');
    const bool negative = value < 0;
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty()) return FormatSection(sections[2], 0);
    if (negative && sections.size() >= 2 && !sections[1].isEmpty()) return FormatSection(sections[1], value);
    QString text = FormatSection(sections[0], value);
    // A one-section format shows the sign itself, unless the number rounds to zero.
    static const QRegularExpression nonZero(QStringLiteral("[1-9]"));
    if (negative && text.contains(nonZero)) text.prepend('-');
    return text;
}

// Accepts an optional sign and needs a digit at the end: "-3.25" and ".5" pass, while "5.", "1e3",
// "1,000" and empty text do not.
bool IsNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[-+]?[0-9]*\\.?[0-9]+\\b$"));
    return pattern.match(text).hasMatch();
}

// With a check set, empty text is refused as well, since it is no number. A refusal has already
// been shown to the user when false comes back, so callers need no message of their own.
bool TkvEditStyle::Validate(const QString& edited) const {
    if (Check == TkvInputCheck::None) return true;
    const QString text = edited.trimmed();
    if (!IsNumber(text)) {
        ShowTip(QStringLiteral("输入的数据格式不正确！"));
        return false;
    }
    if (Check == TkvInputCheck::NonNegativePrice && text.toDouble() < 0) {
        ShowTip(QStringLiteral("价格必须是大于或等于零的数字！"));
        return false;
    }
    return true;
}

QWidget* TkvEditStyle::CreateEditor(QWidget* parent) const {
    switch (Kind) {
    case TkvEditorKind::ButtonEdit: {
        auto* box = new QWidget(parent);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* edit = new QLineEdit(box);
        // The function returns the outer box, so the object name is the way to find the line edit
        // inside it.
        edit->setObjectName(QStringLiteral("edit"));
        layout->addWidget(edit);
        for (int i = 0; i < Buttons; ++i) {
            auto* b = new QToolButton(box);
            // The last button gets "…" and those before it "▾"; with Buttons at 2 the row reads
            // "▾", "…".
            b->setText(i == Buttons - 1 ? QStringLiteral("…") : QStringLiteral("▾"));
            layout->addWidget(b);
        }
        // Without the proxy, focus given to the editor would stop at the plain box and typing
        // would not reach the line edit.
        box->setFocusProxy(edit);
        return box;
    }
    case TkvEditorKind::LookupComboBox: return new QComboBox(parent);
    case TkvEditorKind::DateEdit: {
        auto* d = new QDateEdit(parent);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return d;
    }
    case TkvEditorKind::ImageComboBox: {
        auto* c = new QComboBox(parent);
        // The caption is what the user sees; the value travels as the item's data.
        for (const auto& [caption, value] : Items) c->addItem(caption, value);
        return c;
    }
    case TkvEditorKind::SpinEdit: {
        // Free text, so that the style's check sees what was typed; the value shows in the edit format.
        auto* e = new QLineEdit(parent);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return e;
    }
    case TkvEditorKind::TextEdit: break;
    }
    return new QLineEdit(parent);
}

// The shop's format for this kind of number goes before the style's own, which serves when no kind
// is set or the shop has no format for it.
QString TkvEditStyle::Format() const {
    const QString shop = ShopFormat == TkvNumberKind::Other ? QString() : DisplayFormatOf(ShopFormat);
    return shop.isEmpty() ? DisplayFormat : shop;
}

QStyledItemDelegate* TkvEditStyle::CreateDelegate(QObject* parent) const { return new TkvEditStyleDelegate(*this, parent); }

QString TkvEditStyleDelegate::CellText(const QModelIndex& index, const QLocale& locale) const {
    // The style's format works on the number itself, not on the grid's text of it (a price the
    // grid rounds to two decimals shows all four of "0.0000").
    const QVariant shown = index.data(Qt::DisplayRole);
    // The display value is tested for null first: a cell the grid leaves blank stays blank even if
    // there is a number behind it.
    if (style_.Kind == TkvEditorKind::SpinEdit && !style_.DisplayFormat.isEmpty() && !shown.isNull()) {
        const QVariant raw = index.data(Qt::EditRole);
        bool ok = false;
        const double d = raw.toDouble(&ok);
        if (ok && !raw.isNull()) return style_.DisplayText(d);
    }
    return shown.isNull() ? QString() : displayText(shown, locale);
}

void TkvEditStyleDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class has filled the text through displayText, which receives the value without its
    // index and so cannot reach the edit role. CellText has the index and replaces that text.
    if (option->features & QStyleOptionViewItem::HasDisplay) option->text = CellText(index, option->locale);
}

QString TkvEditStyleDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    if (style_.Kind == TkvEditorKind::SpinEdit && !value.isNull()) {
        // A style without a format of its own leaves the grid's text: the client's display format
        // of the field (an amount with its two decimals).
        if (style_.DisplayFormat.isEmpty() && value.typeId() == QMetaType::QString) return value.toString();
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (ok) return style_.DisplayText(d);
    }
    // Stored values are compared as text with the style's items. A value that matches none is
    // shown as it stands by the base class.
    if (style_.Kind == TkvEditorKind::ImageComboBox)
        for (const auto& [caption, v] : style_.Items)
            if (v == value.toString()) return caption;
    return QStyledItemDelegate::displayText(value, locale);
}

QWidget* TkvEditStyleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    return style_.CreateEditor(parent);
}

void TkvEditStyleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant v = index.data(Qt::EditRole);
    if (auto* e = qobject_cast<QLineEdit*>(editor)) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // A null value must not be formatted, or the editor would open with a zero instead of
        // empty.
        e->setText(style_.Kind == TkvEditorKind::SpinEdit && ok && !v.isNull() ? style_.EditText(d) : v.toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TkvEditStyleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // The spin editor is a plain line edit, so the base class would hand the model a string. This
    // branch stores a double instead, read from the same trimmed text that Validate checked.
    if (auto* e = qobject_cast<QLineEdit*>(editor); e && style_.Kind == TkvEditorKind::SpinEdit) {
        // A refused text never reaches the data: the edit is given up.
        if (!style_.Validate(e->text())) return;
        model->setData(index, e->text().trimmed().toDouble(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

} // namespace kv::client
