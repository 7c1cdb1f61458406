/*
 * Takes the payment for a bill and shows the result afterwards. Typed text passes through
 * ParseMoney into TkvPayment, which computes the change and decides on refusals, and comes back to
 * the screen through MoneyText. TfmBalance catches the keys of its two amount fields in an event
 * filter, so the change follows the typing and Enter closes the dialog only after CheckPayment
 * agrees. RunModal lets a hook answer in place of either dialog's event loop.
 */
#include "fuBalance.hpp"

#include "kv/client/ClientMessages.hpp"

#include <QGridLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace kv::retail {

using namespace kv::client;

namespace {
const Money kZero(0, 2);
// The change must stay below this; SetChange colours by it and Check refuses by it, so the red
// text announces the refusal.
const Money kHundred(100, 0);
Money Positive(const Money& m) { return m > kZero ? m : kZero; }
} // namespace

// With 36.50 due, 50 in cash gives 13.50. With 30 the difference is negative and shows as 0; the
// shortage itself is for Check to report.
Money TkvPayment::ChangeForCash() const { return Positive(Cash + Card - AmountDue); }

// With 36.50 due, a card amount of 40 and no cash gives 0, and Check then refuses the card as
// above the amount due. With 20 in cash and 20 by card the change is 3.50.
Money TkvPayment::ChangeForCard() const { return Cash > kZero ? Positive(Cash + Card - AmountDue) : kZero; }

// The first rule that fails gives the message, so a shortage is reported before anything else.
// With 36.50 due, 136.49 in cash leaves 99.99 and passes, while 136.50 leaves exactly 100 and is
// refused. Both change functions stop at 0, so the test for negative change concerns callers that
// pass a value of their own.
std::optional<QString> TkvPayment::Check(const Money& change) const {
    if (AmountDue > Cash + Card) return QStringLiteral("输入金额不足，收款金额不能小于实际金额！");
    if (change >= kHundred || change < kZero) return QStringLiteral("找零售金额过大，找零金额不能大于等于100！");
    if (Card < kZero) return QStringLiteral("银行卡支付金额不能小于零！");
    if (Card > AmountDue) return QStringLiteral("银行卡支付金额不能大于本单总金额！");
    return std::nullopt;
}

namespace {
TkvModalHook& ModalHook() {
    // A local static exists from the first call on, whichever of SetModalHook and RunModal comes
    // first. Setting an empty hook brings back exec().
    static TkvModalHook hook;
    return hook;
}
} // namespace

void SetModalHook(TkvModalHook hook) { ModalHook() = std::move(hook); }

int RunModal(QDialog& dialog) { return ModalHook() ? ModalHook()(dialog) : dialog.exec(); }

QString MoneyText(const Money& m) { return QString::fromStdString(m.rescaled(2).toString()); }

std::optional<Money> ParseMoney(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return kZero;
    try {
        return Money::parse(t.toStdString());
    } catch (const std::exception&) {
        // The dialog turns this into zero through value_or, so text that can't be parsed counts as
        // nothing paid.
        return std::nullopt;
    }
}

// --- the payment dialog ------------------------------------------------------------------------------

TfmBalance::TfmBalance(const Money& amountDue, bool returnMode, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), returnMode_(returnMode) {
    setObjectName(QStringLiteral("TfmBalance"));
    setWindowTitle(QStringLiteral("结算"));
    payment_.AmountDue = amountDue;
    QFont big = font();
    big.setPointSize(16);
    big.setBold(true);
    const auto money = [&](const char* name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFont(big);
        e->setAlignment(Qt::AlignRight);
        e->setReadOnly(readOnly);
        e->setMinimumWidth(200);
        if (!readOnly) {
            // Up to ten digits and two decimals, with no sign, so a negative amount can't be
            // typed. The validator restrains typing only; setText goes past it.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,10}(\\.\\d{0,2})?")), e));
            e->installEventFilter(this);
        } else {
            // The total and the change are out of the tab order, which leaves the focus to the
            // amounts that can be typed.
            e->setFocusPolicy(Qt::NoFocus);
        }
        return e;
    };
    const auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(big);
        return l;
    };
    Label1 = label("Label1", "金额：");
    edTotalMoney = money("edTotalMoney", true);
    Label3 = label("Label3", "现金：");
    edCash = money("edCash", false);
    Label4 = label("Label4", "银行卡：");
    edCard = money("edCard", false);
    Label2 = label("Label2", "找零：");
    edChange = money("edChange", true);
    Panel1 = new QLabel(QStringLiteral("通过上下键可以切换输入，输入金额后按“回车键”立即进行结算"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setWordWrap(true);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edTotalMoney, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(edCash, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(edCard, 2, 1);
    grid->addWidget(Label2, 3, 0);
    grid->addWidget(edChange, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Panel1);
    InitPayment();
}

void TfmBalance::InitPayment() {
    edTotalMoney->setText(MoneyText(payment_.AmountDue));
    payment_.Cash = kZero;
    payment_.Card = kZero;
    edCard->setText(MoneyText(kZero));
    SetChange(kZero);
    if (returnMode_) {
        // a return pays back cash only, the amount due at once
        Label4->setVisible(false);
        edCard->setVisible(false);
        payment_.Cash = payment_.AmountDue;
        setFixedSize(380, 179);
    } else {
        setFixedSize(380, 243);
    }
    // Set after the branch so that one line serves both modes: 0.00 for a sale, the full amount
    // due for a return.
    edCash->setText(MoneyText(payment_.Cash));
}

void TfmBalance::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Panel1->setText(returnMode_ ? QStringLiteral("输入金额后按“回车键”立即进行结算")
                                : QStringLiteral("通过上下键可以切换输入，输入金额后按“回车键”立即进行结算"));
    // activateWindow works only on a visible window, so the focus is given here and not in the
    // constructor.
    EnterAmount(edCash);
}

void TfmBalance::SetChange(const Money& change) {
    change_ = change;
    edChange->setText(MoneyText(change));
    QPalette p = edChange->palette();
    p.setColor(QPalette::Text, change >= kHundred ? Qt::red : Qt::black);
    edChange->setPalette(p);
}

void TfmBalance::Recalculate(QLineEdit* typedIn) {
    payment_.Cash = ParseMoney(edCash->text()).value_or(kZero);
    // In a return the hidden card field counts as zero whatever its text. In a sale it is read
    // even before the dialog is visible.
    payment_.Card = edCard->isVisible() || !returnMode_ ? ParseMoney(edCard->text()).value_or(kZero) : kZero;
    // The field typed in picks the formula, and the two differ when no cash is given: with 36.50
    // due and 40 by card, typing the card shows 0.00 and typing the cash shows 3.50.
    SetChange(typedIn == edCard ? payment_.ChangeForCard() : payment_.ChangeForCash());
}

bool TfmBalance::eventFilter(QObject* watched, QEvent* event) {
    // Enter, Esc and the arrows are the dialog's, whichever amount has the focus
    if (event->type() == QEvent::KeyPress && (watched == edCash || watched == edCard)) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        // Returning true keeps the key from the line edit and from travelling on to the dialog,
        // which would handle it a second time.
        case Qt::Key_Down: keyPressEvent(key); return true;
        default: break;
        }
    }
    // an amount entered, by key or by mouse, is selected whole: what the clerk types replaces it
    if (event->type() == QEvent::FocusIn && (watched == edCash || watched == edCard)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        // The selection waits for the event loop because a mouse press that brings the focus goes
        // on to place the cursor, which would clear it. With the edit as context, the timer's call
        // is dropped if the edit is destroyed first.
        QTimer::singleShot(0, edit, [edit] {
            if (edit->hasFocus()) edit->selectAll();
        });
    }
    // an amount reads "0.00" again when the clerk leaves it
    if (event->type() == QEvent::FocusOut && (watched == edCash || watched == edCard)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        edit->setText(MoneyText(ParseMoney(edit->text()).value_or(kZero)));
    }
    // the change follows each key released in the two amounts, but not the arrows
    if (event->type() == QEvent::KeyRelease && (watched == edCash || watched == edCard)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // An arrow pressed in one field is released in the other, which now has the focus.
        // Recalculating then would switch the change formula although nothing was typed.
        if (key != Qt::Key_Up && key != Qt::Key_Down) Recalculate(static_cast<QLineEdit*>(watched));
    }
    return QDialog::eventFilter(watched, event);
}

bool TfmBalance::CheckPayment() {
    QLineEdit* typedIn = focusWidget() == edCard ? edCard : edCash;
    // Enter acts on the key press, possibly before the last digit's release has updated the
    // change, and text pasted by mouse brings no release at all. The amounts are therefore read
    // afresh before the check.
    Recalculate(typedIn);
    if (const auto refusal = payment_.Check(change_)) {
        ShowTip(*refusal);
        // back to the amount being typed, ready for the next one
        EnterAmount(typedIn);
        return false;
    }
    return true;
}

void TfmBalance::EnterAmount(QLineEdit* edit) {
    activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void TfmBalance::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QDialog's own handling of Enter and Esc is bypassed, so Enter can't close the dialog
        // past a refusal.
        if (CheckPayment()) accept();
        return;
    case Qt::Key_Escape: reject(); return;
    case Qt::Key_Up:
        if (edCard->hasFocus()) EnterAmount(edCash);
        return;
    case Qt::Key_Down:
        // In a return the card field is hidden, and the focus stays on the cash.
        if (edCash->hasFocus() && edCard->isVisible()) EnterAmount(edCard);
        return;
    default: QDialog::keyPressEvent(event);
    }
}

// --- the summary -------------------------------------------------------------------------------------

TfmRetailSummary::TfmRetailSummary(const Money& total, const Money& received, const Money& change, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TfmRetailSummary"));
    setWindowTitle(QStringLiteral("零售结算"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    QFont big = font();
    big.setPointSize(18);
    big.setBold(true);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("零售结算"), this);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* grid = new QGridLayout;
    // Adds one caption and value line to the grid and returns the value label, which the caller
    // keeps in a public member.
    const auto row = [&](int r, const char* caption, const char* name, const Money& value) {
        auto* l = new QLabel(QString::fromUtf8(caption), this);
        l->setFont(big);
        auto* v = new QLabel(MoneyText(value), this);
        v->setObjectName(QString::fromLatin1(name));
        v->setFont(big);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setMinimumWidth(160);
        grid->addWidget(l, r, 0);
        grid->addWidget(v, r, 1);
        return v;
    };
    lbTotalMoney = row(0, "总金额：", "lbTotalMoney", total);
    lbReceived = row(1, "收到：", "lbReceived", received);
    lbChange = row(2, "找回：", "lbChange", change);
    layout->addLayout(grid);
    auto* hint = new QLabel(QStringLiteral("按任一键开始新单......"), this);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    setFixedSize(360, 220);
}

// Esc is taken like any other key, so it ends the dialog as accepted too.
void TfmRetailSummary::keyPressEvent(QKeyEvent*) { accept(); }

} // namespace kv::retail
