// Settlement, the receipt and the cash drawer of the till.
#include "RetailSettlement.hpp"

#include "RetailDevices.hpp"
#include "RetailReceipt.hpp"
#include "fuBalance.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

namespace kv::retail {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// One payment line of the bill: the payment type and the money it took.
void AppendPayment(zd::Dataset& payments, std::int64_t billId, std::int64_t paymentType, const Money& money) {
    // The caller's dataset must be in browse mode. One time stamp is taken for both date fields,
    // so they are equal on a new line.
    payments.append();
    const zd::Value now = NowStamp();
    payments.setValue("ID_", zd::Value(Framework().GetId()));
    payments.setValue("CD_", now);
    payments.setValue("MD_", now);
    payments.setValue("BILL_ID", zd::Value(billId));
    payments.setValue("PAYMENTTYPE_ID", zd::Value(paymentType));
    payments.setValue("MONEY", zd::Value(money));
    payments.post();
}

} // namespace

// Refusals show a message and throw TkvSilentAbort, while closing the dialog without accepting
// returns true with the bill untouched.
bool RunSettlement(IkvRetailSettlement& bill) {
    const TkvRetailConfig& config = bill.Config();
    if (config.DefaultCashPaymentTypeId < 0 || config.DefaultCardPaymentTypeId < 0) {
        ShowTip(QStringLiteral("支付方式没有正确配置，请先配置！"));
        throw TkvSilentAbort();
    }
    const Money total = bill.Total();
    const Money giveup = bill.GiveupMoney();
    // A reduction equal to the total passes, leaving 0 to pay.
    if (giveup > total) {
        ShowTip(QStringLiteral("当前折让金额大于单据总金额，不能结算！"));
        throw TkvSilentAbort();
    }
    TfmBalance balance(total - giveup, bill.IsReturnMode(), bill.Screen());
    if (RunModal(balance) != QDialog::Accepted) return true;  // nothing changed
    const Money cash = balance.Cash(), card = balance.Card(), change = balance.Change();
    bill.SetPayment(cash, card, change);

    // one line per payment type used: the cash kept (cash less change), the card
    auto& payments = bill.Payments();
    // A pending edit is dropped first, then every old line is removed, so settling again does not
    // add a second set of payments.
    if (payments.mode() != zd::EditMode::Browse) payments.cancel();
    while (!payments.empty()) {
        payments.first();
        payments.remove();
    }
    const Money zero(0, 4);
    // The line holds the cash kept: for 86.50 due, 100.00 handed over and 13.50 change, it stores
    // 86.50. A payment type with no money gets no line.
    if (cash > zero) AppendPayment(payments, bill.BillId(), config.DefaultCashPaymentTypeId, cash - change);
    if (card > zero) AppendPayment(payments, bill.BillId(), config.DefaultCardPaymentTypeId, card);
    try {
        bill.SaveBill();
    } catch (...) {
        // the bill stays on the screen, editable, and may be settled again
        bill.ClearPayments();
        // Rethrown after the clean-up, so the drawer, receipt, summary and new bill are all
        // skipped.
        throw;
    }
    if (config.OpenDrawer) OpenCashDrawer(config);
    bill.UpdateView();
    // The receipt is printed after the save because PrintBill fetches the bill from the server by
    // its id.
    if (config.PrintMode == TkvRetailPrintMode::rpmBalance) bill.PrintReceipt();
    // The total is asked for again because SetPayment rounds it anew. NewBill comes last, since
    // the receipt and this summary still need the settled bill.
    TfmRetailSummary summary(bill.Total(), cash + card, change, bill.Screen());
    RunModal(summary);
    bill.NewBill();
    return true;
}

// A printer object is made for each job and reads the bill's settings by reference. The result of
// PrintBill is not used: it has already shown its message, and a failed receipt does not undo a
// saved bill.
void RunReceipt(TkvReceiptJob job, IkvRetailSettlement& bill) {
    TkvRetailPrinter printer(bill.Config(), bill.IsReturnMode());
    switch (job) {
    case TkvReceiptJob::Print: printer.PrintBill(bill.BillId()); break;
    case TkvReceiptJob::Preview: printer.PreviewBill(bill.BillId(), bill.Screen()); break;
    case TkvReceiptJob::Design: printer.DesignBill(bill.Screen()); break;
    }
}

void OpenCashDrawer(const TkvRetailConfig& config) { OpenCashDrawerOn(config.DrawerPort); }

} // namespace kv::retail
