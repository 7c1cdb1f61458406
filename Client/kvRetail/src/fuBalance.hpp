// "结算": the payment dialog of the till (cash and bank card, the change while typing, the checks
// before it closes) and the summary window shown after a sale. Money is exact (fb::Numeric); the
// arithmetic is TkvPayment's, which the dialog only shows.
#pragma once

#ifndef Q_MOC_RUN  // moc reads no C++20 concepts
#include "zembra/fb/types.hpp"
#endif

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <optional>

namespace kv::retail {

using Money = zembra::fb::Numeric;

// The arithmetic of a payment: what is due, what the clerk typed, the change.
struct TkvPayment {
    Money AmountDue;
    Money Cash;
    Money Card;
    // The change while the cash is typed: cash + card − due when positive, else 0.
    Money ChangeForCash() const;
    // While the card is typed: the same, but only when some cash is given (a card pays exactly).
    Money ChangeForCard() const;
    // The refusal of a payment that may not close, in the order the till checks: too little,
    // change of 100 or more (or negative), a negative card, a card above the amount due.
    std::optional<QString> Check(const Money& change) const;
};

// Runs a modal dialog of the till (the payment, the summary): exec(), or the hook a test sets,
// which answers in its place.
using TkvModalHook = std::function<int(QDialog&)>;
void SetModalHook(TkvModalHook hook);
int RunModal(QDialog& dialog);

// Money to the clerk: two places ("36.50").
QString MoneyText(const Money& m);
// Typed text as money ("" is 0); nullopt when it is no amount.
std::optional<Money> ParseMoney(const QString& text);

class TfmBalance : public QDialog {
    Q_OBJECT
public:
    // `amountDue` is the bill's rounded total less its allowance; a return takes cash only.
    TfmBalance(const Money& amountDue, bool returnMode, QWidget* parent = nullptr);

    Money AmountDue() const { return payment_.AmountDue; }
    Money Cash() const { return payment_.Cash; }
    Money Card() const { return payment_.Card; }
    Money Change() const { return change_; }
    bool ReturnMode() const { return returnMode_; }
    // The dialog's checks (a refusal shows its message); true when the payment may close.
    bool CheckPayment();

    QLabel *Label1, *Label2, *Label3, *Label4, *Panel1;
    QLineEdit *edTotalMoney, *edCash, *edCard, *edChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitPayment();
    // The amount takes the focus with its text selected: the digits typed next replace it.
    void EnterAmount(QLineEdit* edit);
    void Recalculate(QLineEdit* typedIn);
    void SetChange(const Money& change);
    TkvPayment payment_;
    Money change_;
    bool returnMode_;
};

// "零售结算": total, received and change until any key is pressed.
class TfmRetailSummary : public QDialog {
    Q_OBJECT
public:
    TfmRetailSummary(const Money& total, const Money& received, const Money& change, QWidget* parent = nullptr);
    QLabel *lbTotalMoney, *lbReceived, *lbChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kv::retail
