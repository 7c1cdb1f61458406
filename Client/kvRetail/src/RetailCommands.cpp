/*
 * Carries out what a cashier does on the till: starting, opening, saving and parking bills, and
 * changing quantities, prices, discounts, members and serial numbers. A table at the end ties
 * captions to plain functions and to a gate that CanExecute tests. The functions that change goods
 * lines work on the controller's goods list first and then have the detail rows and the screen
 * brought into line with it. Starting or opening a bill fills the shared data tables from the
 * server, and saving sends their changes back. Commands built from others call them by caption,
 * and the controller's Editing flag, cleared by a save and by opening a bill, decides what may
 * follow.
 */
#include "RetailCommands.hpp"

#include "RetailBill.hpp"
#include "duRetail.hpp"
#include "hckvRetailController.hpp"
#include "fuRetailAction.hpp"
#include "fuRetailInput.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "zembra/data/stream.hpp"

#include <QVariant>

namespace kv::retail {

using namespace kv::client;
using bill::IdField;
using bill::Now;
using bill::Numeric;
using bill::NumField;
using bill::SetField;
using BillController = bill::TkvRetailController;
using billmath::Num;
namespace data = zembra::data;

namespace {

// Numeric takes raw units and a number of places, so 1000000 units at four places is 100.0000, a
// rate in percent that means no discount.
const Numeric kHundred(1000000, 4);
const Numeric kZero(0, 4);

BillController& C(TkvRetailCommand& c) { return c.Controller(); }
TdmRetail& T() { return RetailData(); }
data::Dataset& Header() { return T().RetailDataSet->Data(); }
data::Dataset& Lines() { return T().DetailDataSet->Data(); }

// A typed number; nothing when the text is not one.
std::optional<Numeric> Number(const QString& text) {
    // A parse failure becomes an empty result instead of an exception, and the callers decide what
    // it means: a quantity is refused, while the check of a discount dialog reads it as 0. A good
    // number is brought to four places, the scale of kZero and kHundred.
    try {
        return Numeric::parse(text.trimmed().toStdString()).rescaled(4);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The user's options; an option the user has no row for restricts nothing.
bool Option(const char* name) {
    // Only the exact text "1" grants the option once a row exists; other text denies it. The
    // administrator is let through before the row is looked at.
    return UserPermit().IsAdministrator() || UserPermit().UserOption(QString::fromUtf8(name), QStringLiteral("1")).trimmed() == u"1";
}
// An empty option, or one that is no number, gives nothing, which callers treat as no limit. The
// administrator is not exempted here, so a caller that compares against the value has to test
// IsAdmin itself.
std::optional<Numeric> OptionValue(const char* name) {
    const QString v = UserPermit().UserOption(QString::fromUtf8(name)).trimmed();
    return v.isEmpty() ? std::nullopt : Number(v);
}
bool IsAdmin() { return UserPermit().IsAdministrator(); }

// Wraps a change of the current header row in edit and post. Without a header row the change is
// silently not run, so a caller can't rely on its lambda having been called.
void EditHeader(const std::function<void(data::Dataset&)>& change) {
    auto& h = Header();
    if (h.empty()) return;
    h.edit();
    change(h);
    h.post();
}

void Tip(const char* text) { ShowTip(QString::fromUtf8(text)); }

// The goods list must already hold the new values: the detail rows are matched to it first, and
// the screen is updated last so that it shows the matched rows.
void RefreshAll(BillController& c) {
    c.SyncDetailRows();
    c.Refresh();
    c.UpdateView();
}

// Fills each table from the read, by position.
void FillTables(const std::vector<TkvDataTable*>& tables, std::vector<data::Dataset> sets) {
    // The order of `tables` has to be the order in which the server sends its sets. The shorter of
    // the two lists ends the loop, so a table without a set keeps what it held.
    for (std::size_t i = 0; i < tables.size() && i < sets.size(); ++i) tables[i]->Fill(std::move(sets[i]));
}

// The member card of a "VIPCARD" row.
bill::TkvRetailVIP CardOf(const data::Dataset& v) {
    // `v` must stand on a row. CanOweMoney, PartnerId and CurScore stay at their defaults, because
    // the callers take them from different places: InputVip from the card row, OpenBill the score
    // from the bill header.
    bill::TkvRetailVIP card;
    card.Id = IdField(v, "ID_");
    card.Code = QString::fromStdString(v.value("CODE_").asString());
    card.Name = QString::fromStdString(v.value("NAME_").asString());
    card.Money = NumField(v, "MONEY");
    card.ValidityDate = v.value("VALIDITYDATE");
    return card;
}

// --- the commands ---

bool SetUp(TkvRetailCommand& c, const TkvParams*) {
    C(c).Action().RunSetupAction();
    return true;
}

bool ChangeMode(TkvRetailCommand& c, const TkvParams*) {
    C(c).ToggleMode();
    return true;
}

bool NewBill(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    // The question comes only for an editable bill with lines. SaveBill clears Editing and
    // DiscardBill sets Discarding, so a new bill that follows a parked, charged or discarded one
    // starts without asking a second time.
    if (ctl.Editing() && ctl.GetLineCount() > 0 && !ctl.Discarding && !Ask(QStringLiteral("单据尚未保存，是否开新单?"))) return false;
    ctl.ClearBill();
    std::int64_t billId = 0;
    // The server returns the new bill's id through `billId`. The same id goes to the controller
    // and into the header's ID_ below, and SaveBill later writes it into the payment row's
    // BILL_ID.
    auto sets = data::readDatasets(ServiceProxy().GetRetailService().NewRetailBill(billId, std::nullopt));
    FillTables({T().RetailDataSet, T().DetailDataSet, T().cdsPayment, T().cdsRetailPay, T().cdsSequenceDetail}, std::move(sets));
    ctl.SetBillId(billId);
    ctl.SetBillCode(ctl.FetchBillCode());
    const auto& s = ctl.Settings();
    // Turns a negative id, such as the -1 of an unset choice, into a null value, so that no -1 is
    // stored as a reference. An id of 0 is kept.
    const auto id = [](std::int64_t v) { return v >= 0 ? data::Value(v) : data::Value(); };
    auto& h = Header();
    h.append();
    SetField(h, "ID_", billId);
    SetField(h, "CD_", Now());
    SetField(h, "MD_", Now());
    SetField(h, "CODE_", ctl.BillCode().toStdString());
    SetField(h, "BILLDATE", Now());
    SetField(h, "BILLMAKER_ID", ClientConfig().UserId);
    SetField(h, "BILLTYPE_ID", ctl.GetCurrentBillTypeId());
    SetField(h, "BILLSTATUS", 0);
    SetField(h, "DISCRATE", kHundred);
    SetField(h, "GIVEUPMONEY", kZero);
    SetField(h, "MOVEMODE", 0);
    SetField(h, "CURMONEY", kZero);
    SetField(h, "REFCOMPLETED", 0);
    SetField(h, "FORCESTOPED", 0);
    SetField(h, "PARTNER_ID", id(s.DefaultPartnerId));
    SetField(h, "DESTSTOREHOUSE_ID", id(s.DefaultStorehouseId));
    SetField(h, "OPERATOR_ID", id(s.DefaultOperatorId));
    SetField(h, "SRCSHOP_ID", ctl.ShopId());
    SetField(h, "POSID", id(s.PosId));
    SetField(h, "VIPSCORE", kZero);
    h.post();
    ctl.SetEditing(true);
    ctl.Money().WholeDiscountRate = kHundred;
    ctl.UpdateView();
    return true;
}

bool InputVip(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    if (!ctl.Editing()) return true;
    // The server prices goods for the card when they are added. A card entered after the first
    // line would leave the earlier lines priced without it, so it has to come first.
    if (ctl.GetLineCount() > 0) {
        Tip("已经录入商品，不能输入会员卡！");
        return true;
    }
    // Accepts only characters up to 0x7F, which keeps out full-width digits typed with a Chinese
    // input method. The same check serves a code passed as parameter and one typed in the dialog.
    const auto check = [](const QString& code) {
        for (const QChar ch : code)
            if (ch.unicode() > 0x7F) {
                Tip("非法的会员卡号，会员卡号中不能包含全角字符或汉字！");
                return false;
            }
        return true;
    };
    QString code;
    if (const auto first = FirstParam(params)) {
        if (!check(*first)) return true;
        code = *first;
    } else {
        code = c.AskInput(QStringLiteral("请输入会员卡号，按回车确定，ESC取消"), check).value_or(QString());
    }
    // A cancelled dialog arrives here as an empty code and ends the command, as does the card
    // already on the bill in either letter case. Neither reaches the server.
    if (code.isEmpty() || code.compare(ctl.Vip().Code, Qt::CaseInsensitive) == 0) return true;
    auto& cards = *T().cdsVIP;
    cards.Close();
    auto sets = data::readDatasets(ServiceProxy().GetRetailService().GetVipDataByCode(code.toStdString()));
    if (!sets.empty()) cards.Fill(std::move(sets.front()));
    auto& v = cards.Data();
    v.first();
    if (v.empty()) {
        Tip("指定编号的会员卡不存在或已过期！");
        // The cashier has already been told the reason, so the abort carries no message. It also
        // stops a caller that would otherwise go on as if the card had been taken.
        throw TkvSilentAbort();
    }
    // A card that may owe needs a partner to carry the debt, so a missing PARTNERID, read as -1,
    // refuses the card. For a card that may not owe, PartnerId stays 0, and Charge later turns it
    // down on that.
    const bool canOwe = IdField(v, "CANOWEMONEY", 0) == 1;
    if (canOwe && IdField(v, "PARTNERID", -1) < 0) {
        Tip("该会员卡允许欠款，但未设定往来单位！");
        throw TkvSilentAbort();
    }
    auto card = CardOf(v);
    card.CanOweMoney = canOwe;
    // The integer division cuts off the four decimal places: 12.3456 is 123456 units, which become
    // 12 and then 120000, that is 12.0000.
    card.CurScore = Numeric(NumField(v, "CURSCORE").units() / 10000 * 10000, 4);  // whole points
    if (canOwe) card.PartnerId = IdField(v, "PARTNERID", 0);
    // Only a card with a partner of its own replaces the header's partner; otherwise the one
    // already there is left alone.
    if (card.PartnerId > 0) EditHeader([&](data::Dataset& h) { h.setValue("PARTNER_ID", card.PartnerId); });
    ctl.SetVip(std::move(card));
    ctl.Refresh();
    ctl.UpdateView();
    c.ClearInput();
    return true;
}

// recNo counts from 0, so with three rows the last is 2 and the step down is refused because 2 + 1
// is not below 3. These bounds keep the cursor on a row. The form is told even when the cursor
// stayed where it was.
bool MoveLine(TkvRetailCommand& c, bool up) {
    auto& d = Lines();
    if (d.empty()) return true;
    if (up && d.recNo() > 0) d.prior();
    if (!up && d.recNo() + 1 < int(d.recordCount())) d.next();
    if (auto* form = C(c).GetFormInterface()) form->CurrentLineChanged();
    return true;
}
bool PrevLine(TkvRetailCommand& c, const TkvParams*) { return MoveLine(c, true); }
bool NextLine(TkvRetailCommand& c, const TkvParams*) { return MoveLine(c, false); }

bool Browse(TkvRetailCommand& c, bool next) {
    auto& ctl = C(c);
    auto& retail = ServiceProxy().GetRetailService();
    const bool others = Option("查看其它人单据"), returns = Option("允许零售退货");
    // The two options go to the server, which searches for the neighbouring bill with them. An
    // answer of -1 means there is none in that direction.
    const std::int64_t id = next ? retail.GetNextBillId(ctl.GetBillId(), others, returns) : retail.GetPrevBillId(ctl.GetBillId(), others, returns);
    if (id == -1) {
        Tip(next ? "没有下一张单据！" : "没有上一张单据！");
        return true;
    }
    TkvParams p;
    // OpenBill takes its first parameter by position and reads it back from text, so the id must
    // be the first one added; its name is not looked at.
    p.AddParam(QStringLiteral("BillId"), QVariant::fromValue<qlonglong>(id));
    return ctl.ExecuteCommand(QStringLiteral("打开单据"), &p);
}
bool PrevBill(TkvRetailCommand& c, const TkvParams*) { return Browse(c, false); }
bool NextBill(TkvRetailCommand& c, const TkvParams*) { return Browse(c, true); }

bool DeleteGoods(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    if (ctl.GetLineCount() == 0 || Lines().empty() || !Ask(QStringLiteral("确认删除此商品吗？"))) return true;
    // The id is read before anything is removed, because RefreshAll drops the detail row that
    // carries it and the serial numbers still have to be found by it.
    const std::int64_t lineId = IdField(Lines(), "ID_", 0);
    ctl.Goods().RemoveLine(lineId);
    auto& serials = T().cdsSequenceDetail->Data();
    if (T().cdsSequenceDetail->Active() && !serials.empty()) {
        serials.first();
        // Steps on only when the row stays. After a remove the cursor already stands on the
        // following row, and a next() there would skip it, leaving the second of two neighbouring
        // serial numbers behind.
        while (!serials.eof()) {
            if (IdField(serials, "BILLDETAILID", 0) == lineId) serials.remove();
            else serials.next();
        }
    }
    RefreshAll(ctl);
    return true;
}

bool HangupBill(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    if (ctl.GetLineCount() == 0) {
        Tip("还未录入商品，不能挂单！");
        return true;
    }
    // The status has to be in the header before the save, so that it travels with the bill.
    // PickBill sets it back to 0.
    EditHeader([](data::Dataset& h) {
        h.setValue("BILLSTATUS", 3);
        h.setValue("MD_", Now());
    });
    // The save needs Editing still set to pass its gate, and clears it afterwards. That is why the
    // new bill that follows does not ask about unsaved goods.
    ctl.ExecuteCommand(QStringLiteral("保存单据"));
    ctl.ExecuteCommand(QStringLiteral("新单"));
    return true;
}

bool PickBill(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    T().cdsPickBill->Close();
    T().cdsPickBillDetail->Close();
    auto sets = data::readDatasets(ServiceProxy().GetRetailService().GetBillToPickup(ClientConfig().UserId, std::nullopt));
    FillTables({T().cdsPickBill, T().cdsPickBillDetail}, std::move(sets));
    TfmPickBill dialog(ctl.Screen());
    if (dialog.exec() == QDialog::Accepted) {
        TkvParams p;
        p.AddParam(QStringLiteral("BillId"), QVariant::fromValue<qlonglong>(dialog.SelectedBillId()));
        ctl.ExecuteCommand(QStringLiteral("打开单据"), &p);
    }
    // OpenBill leaves a bill locked, so a picked one has to be made editable again and its parked
    // status 3 taken back to 0. After a cancelled dialog these lines run on the current bill,
    // which the command's gate already required to be editable.
    ctl.SetEditing(true);
    EditHeader([](data::Dataset& h) { h.setValue("BILLSTATUS", 0); });
    ctl.UpdateView();
    return true;
}

// Discarding a bill means starting a new one without saving. The flag tells NewBill not to ask its
// own question on top of this one, and turns away a second call while the first is still running.
bool DiscardBill(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    if (ctl.Discarding) return true;
    ctl.Discarding = true;
    // Clears the flag on each way out, the early returns and an exception from the new bill
    // included. A flag left set would silence NewBill's question and block this command for good.
    struct Reset {
        BillController& ctl;
        ~Reset() { ctl.Discarding = false; }
    } reset{ctl};
    if (ctl.GetLineCount() == 0) {
        Tip("还未录入商品，不能作废此单！");
        return true;
    }
    if (Ask(QStringLiteral("您确认要作废当前零售单吗？"))) ctl.ExecuteCommand(QStringLiteral("新单"));
    return true;
}

bool ModifyQty(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    if (Lines().empty()) {
        c.ClearInput();
        return true;
    }
    std::optional<Numeric> qty;
    if (const auto first = FirstParam(params)) {
        qty = Number(*first);
    } else {
        const auto typed = c.AskInput(QStringLiteral("请输入商品数量："));
        if (!typed) return true;
        qty = Number(*typed);
    }
    // Text that was no number arrives as an empty value and is refused together with zero and
    // negative quantities. Fractions such as 0.5 pass.
    if (!qty || *qty <= kZero) {
        Tip("请输入正确的商品数量！");
        c.ClearInput();
        return true;
    }
    // The limit is one hundred million, written at zero places. Exactly that quantity still
    // passes.
    if (*qty > Numeric(100000000, 0)) {
        Tip("对不起，您输入的数量过大！");
        c.ClearInput();
        return true;
    }
    c.ClearInput();
    auto* line = ctl.CurrentLine();
    if (!line) return true;
    // NewSequence records one serial number for each unit it adds, so a typed quantity would no
    // longer match the serial rows. Such goods are changed by entering or deleting serial numbers.
    if (line->SequenceManage) {
        Tip("序列号商品不能直接修改数量！");
        return true;
    }
    line->Qty = *qty;
    ctl.Refresh();
    ctl.UpdateView();
    return true;
}

// The user's lowest sale discount in percent (an administrator has none).
bool BelowLowestDiscount(const Numeric& rate) {
    // A rate equal to the limit is allowed: with a lowest discount of 80, a rate of 79.99 is too
    // low and 80 is not. Without a limit nothing is too low.
    if (IsAdmin()) return false;
    const auto lowest = OptionValue("最低销售折扣权限");
    return lowest && rate < *lowest;
}

bool ModifyPrice(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    if (Lines().empty()) {
        c.ClearInput();
        return true;
    }
    if (!Option("零售价格修改")) {
        c.ClearInput();
        Tip("您没有权限修改商品零售价格！");
        return true;
    }
    std::optional<Numeric> price;
    if (const auto first = FirstParam(params)) {
        price = Number(*first);
    } else {
        // The typed price is turned into a rate before it is held against the user's limit: 30 on
        // a retail price of 50 gives 30 × 100 / 50 = 60, which a limit of 70 refuses. A retail
        // price of 0 has no rate, and the test would divide by it.
        const auto typed = c.AskInput(QStringLiteral("请输入商品价格："), [&](const QString& text) {
            const auto* line = ctl.CurrentLine();
            const auto p = Number(text);
            if (line && !billmath::IsZero(line->RetailPrice) && p && !billmath::IsZero(*p) &&
                BelowLowestDiscount(billmath::Div(billmath::Mul(*p, kHundred), line->RetailPrice))) {
                Tip("输入的零售价已低于允许的最低销售折扣！");
                return false;
            }
            return true;
        });
        if (!typed) return true;
        price = Number(*typed);
    }
    // A price of 0 is accepted here, a negative one or text that is no number is not.
    if (!price || *price < kZero) {
        Tip("请输入正确的商品价格！");
        c.ClearInput();
        return true;
    }
    c.ClearInput();
    auto* line = ctl.CurrentLine();
    if (!line) return true;
    line->DiscPrice = *price;
    // The rate follows from the new price and has to be worked out after it is set: 30 on a retail
    // price of 50 makes it 60. Without this the line would show a rate that belongs to its former
    // price.
    line->RecalcDiscRate();
    RefreshAll(ctl);
    return true;
}

bool Charge(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    // The comma operator shows the message and then yields true. The checks run from the general
    // to the particular, so the cashier sees the first reason that applies; a bill without a card
    // stops at the empty code.
    if (ctl.IsReturnMode()) return Tip("零售退货单不允许挂账！"), true;
    if (ctl.Vip().Code.isEmpty()) return Tip("当前零售单没有会员卡，不能挂账！"), true;
    if (ctl.Vip().PartnerId == 0) return Tip("当前会员卡无对应往来单位，不能挂账！"), true;
    if (!ctl.Vip().CanOweMoney) return Tip("当前会员卡对应往来单位不允许挂账！"), true;
    if (!Ask(QStringLiteral("确认将当前零售单挂账吗？"))) return true;
    TkvParams p;
    // SaveBill tests only whether this parameter is present; its value is not read.
    p.AddParam(QStringLiteral("ChargeBill"), 1);
    ctl.ExecuteCommand(QStringLiteral("保存单据"), &p);
    ctl.ExecuteCommand(QStringLiteral("新单"));
    return true;
}

// The rate check of the two discount dialogs (a text that is no number reads as 0).
std::function<bool(const QString&)> RateCheck(const char* negative) {
    // The returned check keeps the `negative` pointer, so the text has to outlive the dialog,
    // which the string literals passed in do. Text that is no number counts as 0 and is refused
    // where the user has a lowest discount above 0. Otherwise it passes, and DiscountRate then
    // takes it as 100.
    return [negative](const QString& text) {
        const Numeric rate = Number(text).value_or(kZero);
        if (rate < kZero) {
            Tip(negative);
            return false;
        }
        if (BelowLowestDiscount(rate)) {
            Tip("您输入的折扣比例已超过您的销售折扣最高比例！");
            return false;
        }
        return true;
    };
}

// The rate of a discount command: the typed value, or the dialog's (100 when its text is no number);
// nothing when cancelled or outside 0 to 100 (then refused with `outOfRange`).
std::optional<Numeric> DiscountRate(TkvRetailCommand& c, const TkvParams* params, const char* prompt, const char* negative,
                                    const char* outOfRange) {
    std::optional<Numeric> rate;
    if (const auto first = FirstParam(params)) {
        // Unlike dialog text, a parameter that is no number stays empty here and is refused by the
        // range test below. Both ends of the range are valid: 0 gives the goods away, 100 takes
        // the discount off.
        rate = Number(*first);
    } else {
        const auto typed = c.AskInput(QString::fromUtf8(prompt), RateCheck(negative));
        if (!typed) return std::nullopt;
        rate = Number(*typed).value_or(kHundred);
    }
    if (!rate || *rate < kZero || *rate > kHundred) {
        c.ClearInput();
        Tip(outOfRange);
        return std::nullopt;
    }
    return rate;
}

bool SingleDiscount(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    if (ctl.GetLineCount() == 0) return true;
    if (!Option("零售价格修改")) {
        c.ClearInput();
        Tip("您没有权限修改商品零售价格！不能进行单品折扣！");
        return true;
    }
    const auto rate = DiscountRate(c, params, "请输入当前商品的折扣比例，以100为基准，如打八折则输入80", "单品折扣不能小于零！",
                                   "折扣比例输入不正确，请输入0－100之间的数值！");
    if (!rate) return true;
    auto* line = ctl.CurrentLine();
    if (!line) return true;
    line->DiscRate = *rate;
    // Works from the retail price, not from the present one, so a second discount replaces the
    // first: 80 and then 90 on a retail price of 50 gives 45, not 36.
    line->DiscPrice = billmath::Percent(line->RetailPrice, *rate, ctl.Rounding().Money);
    c.ClearInput();
    RefreshAll(ctl);
    return true;
}

bool WholeDiscount(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    if (Lines().empty()) return c.ClearInput(), true;
    if (ctl.IsReturnMode()) return c.ClearInput(), Tip("零售退货单不允许整单折扣！"), true;
    if (!Option("零售价格修改")) return c.ClearInput(), Tip("您没有权限修改商品零售价格，不能整单折扣！"), true;
    const auto rate = DiscountRate(c, params, "请输入折扣比例，以100为基准，如打八折则输入80", "整单折扣不能小于零！",
                                   "折扣比例输入不正确，请输入0－100之间的数！");
    if (!rate) return true;
    ctl.Money().WholeDiscountRate = *rate;
    // Reprices every line from its retail price, so single discounts and prices typed by hand
    // before this are overwritten.
    ctl.Goods().ApplyWholeDiscount(*rate, ctl.Rounding().Money);
    c.ClearInput();
    RefreshAll(ctl);
    return true;
}

bool WholeGiveup(TkvRetailCommand& c, const TkvParams*) {
    auto& ctl = C(c);
    if (ctl.IsReturnMode()) return c.ClearInput(), Tip("零售退货单不允许整单折让！"), true;
    if (!Option("允许零售折让")) {
        Tip("您没有零售折让的权限！");
        return false;
    }
    // The allowance is held against the rounded total, so what is left to pay cannot fall below
    // zero when it is set. The user's own maximum applies only when one is set and the user is no
    // administrator.
    const auto typed = c.AskInput(QStringLiteral("请输入整单折让的金额:"), [&](const QString& text) {
        const Numeric amount = Number(text).value_or(kZero);
        if (amount > ctl.GetTotal()) {
            Tip("整单折让金额不能大于本单总金额！");
            return false;
        }
        const auto most = OptionValue("零售最高折让金额");
        if (!IsAdmin() && most && amount > *most) {
            Tip("您输入的折让金额已超过您的零售折让最高金额！");
            return false;
        }
        if (amount < kZero) {
            Tip("整单折让金额不能小于零！");
            return false;
        }
        return true;
    });
    if (!typed) return true;
    // Text that is no number stores 0, as typing 0 does, and so takes an earlier allowance off the
    // bill.
    ctl.Money().GiveupMoney = Number(*typed).value_or(kZero);
    c.ClearInput();
    RefreshAll(ctl);
    return true;
}

// The controller is handed over as the settlement's interface, through which payments, saving, the
// receipt and the next bill come back to it.
bool Balance(TkvRetailCommand& c, const TkvParams*) { return RunSettlement(C(c)); }

bool Print(TkvRetailCommand&, const TkvParams*) { return true; }

bool OpenDrawer(TkvRetailCommand& c, const TkvParams*) {
    OpenCashDrawer(C(c).Settings());
    return true;
}

bool OpenBill(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    const auto first = FirstParam(params);
    const std::int64_t billId = first ? first->toLongLong() : -1;
    const std::int64_t typeId = ServiceProxy().GetBillService().GetBillTypeIdByBillId(billId);
    // The till has to be in the mode of the opened bill, sale or return, because the current type
    // decides later checks such as those on discounts and serial numbers. The switch is made
    // before the tables are filled. A type id of 0 or less leaves the mode alone.
    if (typeId > 0 && typeId != ctl.GetCurrentBillTypeId()) ctl.ToggleMode();
    auto sets = data::readDatasets(ServiceProxy().GetRetailService().GetRetailBill(billId, std::nullopt));
    // "Bill", "BillDetail", "RETAILPAYMENT", "RetailGoods", "VIPCARD", "BillPayment", in this order
    for (std::size_t i = 0; i < sets.size(); ++i) {
        switch (i) {
        case 0: T().RetailDataSet->Fill(std::move(sets[i])); break;
        case 1: T().DetailDataSet->Fill(std::move(sets[i])); break;
        case 2: T().cdsRetailPay->Fill(std::move(sets[i])); break;
        // The goods rows go into the list's own table and only become lines in BuildFromTable
        // below.
        case 3: ctl.Goods().Table() = std::move(sets[i]); break;
        case 4: T().cdsVIP->Fill(std::move(sets[i])); break;
        case 5: T().cdsPayment->Fill(std::move(sets[i])); break;
        default: break;
        }
    }
    // The answer has no set for serial numbers, so the table is closed to keep those of the
    // previous bill out. DeleteGoods and SaveBill test Active before they use it.
    T().cdsSequenceDetail->Close();
    ctl.SetBillId(billId);
    // the number shown and saved is the opened bill's own
    ctl.SetBillCode(QString::fromStdString(Header().empty() ? std::string() : Header().value("CODE_").asString()));
    ctl.SetEditing(false);
    // The lines must exist before the rows are matched, because a detail row without its line is
    // dropped. In the other order the rows just loaded would be lost.
    ctl.Goods().BuildFromTable(ctl.Goods().Table());
    ctl.SyncDetailRows();
    auto& v = T().cdsVIP->Data();
    if (v.empty()) {
        ctl.ResetVip();
    } else {
        v.first();
        auto card = CardOf(v);
        // Takes the points the header kept when the bill was saved, not those the card holds
        // today.
        card.CurScore = NumField(Header(), "VIPSCORE");
        ctl.SetVip(std::move(card));
    }
    ctl.Money().WholeDiscountRate = NumField(Header(), "DISCRATE");
    ctl.Money().GiveupMoney = NumField(Header(), "GIVEUPMONEY");
    auto& pay = T().cdsRetailPay->Data();
    if (!pay.empty()) {
        pay.first();
        // Splits the stored sums: with 150 received, 100 of it in cash, and 20 given back, the
        // cash kept is 100 - 20 = 80 and the card part is 150 - 100 = 50.
        ctl.Money().CashMoney = NumField(pay, "CASHRECEIVED") - NumField(pay, "CHANGE");
        ctl.Money().CardMoney = NumField(pay, "RECEIVED") - NumField(pay, "CASHRECEIVED");
    }
    ctl.UpdateView();
    return true;
}

bool SaveBill(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    const bool charge = params && params->HasParam(QStringLiteral("ChargeBill"));
    auto& money = ctl.Money();
    const Numeric unrounded = ctl.GetUnroundedTotal();
    if (!ctl.Vip().Code.isEmpty())
        EditHeader([&](data::Dataset& h) {
            h.setValue("CARD_ID", ctl.Vip().Id);
            h.setValue("TOTALMONEY", unrounded - money.GiveupMoney);
            h.setValue("VIPSCORE", ctl.Vip().CurScore);
        });
    const QString code = ctl.BillCode();
    bool ok = false;
    // The running number is the last four characters of the code, so a code ending in 0123 gives
    // 123. An empty code or a letter among them stops the save here, before the server is called.
    const int billNo = code.right(4).toInt(&ok);
    if (!ok) throw std::runtime_error("'" + code.right(4).toStdString() + "' 不是有效的整数值");
    EditHeader([&](data::Dataset& h) {
        h.setValue("BILLNO", billNo);
        SetField(h, "VENDOR_ID", ctl.Settings().DefaultCashPaymentTypeId);
    });
    const Numeric total = ctl.GetTotal();  // rounds, and keeps what the rounding cut off
    auto& pay = T().cdsRetailPay->Data();
    // A bill keeps a single payment summary row. When a reopened bill brought one along, it is
    // edited and keeps its ID_ and creation time, so saving again does not add a second.
    if (pay.empty()) {
        pay.append();
        SetField(pay, "ID_", ctl.NewRowId());
        SetField(pay, "CD_", Now());
        SetField(pay, "MD_", Now());
        SetField(pay, "BILL_ID", ctl.GetBillId());
    } else {
        pay.first();
        pay.edit();
    }
    // With lines worth 58.36, a rounding that gives 58.30 and an allowance of 8, TOTALMONEY here
    // is 58.36, ACTUALRECEIVE is 50.30 and FRACTION is 0.06. The header's TOTALMONEY below is
    // 58.36 - 8 = 50.36.
    SetField(pay, "TOTALMONEY", unrounded);
    SetField(pay, "ACTUALRECEIVE", total - money.GiveupMoney);
    // A charged bill takes no money at the till, so the three received sums are 0 whatever the
    // money object holds.
    SetField(pay, "RECEIVED", charge ? kZero : money.CashMoney + money.CardMoney);
    SetField(pay, "CASHRECEIVED", charge ? kZero : money.CashMoney);
    SetField(pay, "CHANGE", charge ? kZero : money.ChangeMoney);
    SetField(pay, "FRACTIONTYPE", static_cast<int>(ctl.Settings().RoundType));
    SetField(pay, "FRACTIONRANGE", static_cast<int>(ctl.Settings().RoundRange));
    SetField(pay, "FRACTION", money.Fraction);
    SetField(pay, "GIVEUPMONEY", money.GiveupMoney);
    pay.post();
    EditHeader([&](data::Dataset& h) {
        h.setValue("LEFTMONEY", charge ? total : kZero);
        // Written for bills of both kinds; the edit at the top of the save reaches only those with
        // a card.
        h.setValue("TOTALMONEY", unrounded - money.GiveupMoney);
        h.setValue("GIVEUPMONEY", money.GiveupMoney);
    });
    std::vector<data::Delta> deltas;
    std::vector<TkvDataTable*> saved;
    // Only open tables with changes are sent. The payment summary is added after the loop without
    // a test, because it was edited just above.
    for (auto* t : {T().RetailDataSet, T().DetailDataSet, T().cdsPayment, T().cdsSequenceDetail})
        if (t->Active() && t->Data().hasChanges()) {
            deltas.push_back(data::makeDelta(t->Data()));
            saved.push_back(t);
        }
    deltas.push_back(data::makeDelta(pay));
    saved.push_back(T().cdsRetailPay);
    ServiceProxy().GetRetailService().SaveRetailBill(ctl.GetBillId(), data::writeDeltas(deltas), ctl.Settings().ImmediatePost,
                                                     code.toStdString(), ClientConfig().UserId);
    // The change logs are merged only after the server call has returned. If it throws, the
    // changes stay pending and the next save sends them again.
    for (auto* t : saved) t->Data().mergeChangeLog();
    ctl.SetEditing(false);
    return true;
}

bool ChangeSpecialPrice(TkvRetailCommand&, const TkvParams*) {
    auto& d = Lines();
    if (d.empty() || d.fieldIndex("ISSPECIALPRICE") < 0) return true;
    // A null flag counts as off, so the first use switches it on. Only the flag of the current row
    // changes; its price is left as it is.
    const bool on = !d.isNull("ISSPECIALPRICE") && d.value("ISSPECIALPRICE").asString() == "1";
    d.edit();
    d.setValue("ISSPECIALPRICE", on ? 0 : 1);
    d.post();
    T().DetailDataSet->Source().Reset();
    return true;
}

bool NewSequence(TkvRetailCommand& c, const TkvParams* params) {
    auto& ctl = C(c);
    auto& serials = T().cdsSequenceDetail->Data();
    auto& goodsService = ServiceProxy().GetGoodsService();
    const auto typed = c.AskInput(QStringLiteral("请输入商品序列号，按回车键确定，按ESC键取消"), [&](const QString& serial) {
        if (serial.isEmpty()) {
            Tip("序列号不能为空，请重新输入！");
            return false;
        }
        if (!serials.empty() && serials.locate("SEQUENCECODE", data::Value(serial.toStdString()))) {
            Tip("您输入的序列号在本单已经存在，不能再次输入！");
            return false;
        }
        // The rule turns round with the mode: goods coming back must not be in stock, goods being
        // sold must be. The cheaper tests, for an empty text and for a serial number already on
        // this bill, run before this server call.
        const auto found = goodsService.GetGoodsInfoBySeqCode(serial.toStdString(), ctl.GetStorehouseId());
        const bool inStock = found && found->id > 0;
        if (ctl.IsReturnMode() && inStock) {
            Tip("您输入的序列号已有库存，不能退货!");
            return false;
        }
        if (!ctl.IsReturnMode() && !inStock) {
            Tip("您输入的序列号在库存中不存在，请重新输入！");
            return false;
        }
        return true;
    });
    // A cancelled entry gives false, so a caller can tell that no goods were added.
    if (!typed) return false;
    const QString serial = *typed;
    std::int64_t lineId = 0;
    std::int64_t batchId = 0;
    std::int64_t goodsId = 0;
    if (ctl.IsReturnMode()) {
        // A returned serial number is not in stock, so the stock lookup cannot name its goods and
        // the caller has to pass them. The parameter is a bare pointer to a GoodsInfo, which must
        // stay alive until this command returns; without it nothing is added.
        const QVariant v = params ? params->Value(QStringLiteral("GoodsInfo")) : QVariant();
        const auto* goods = static_cast<const ::kvLibrary::GoodsInfo*>(v.value<void*>());
        if (!goods) return false;
        goodsId = goods->id;
        lineId = ctl.AddGoods(*goods, nullptr, serial);
    } else {
        // The dialog's check kept only a yes or no, so the goods are read again. The result is
        // tested again too, since the stock can have changed in between.
        const auto goods = goodsService.GetGoodsInfoBySeqCode(serial.toStdString(), ctl.GetStorehouseId());
        if (!goods || goods->id <= 0) return false;
        goodsId = goods->id;
        batchId = goods->BatchId;
        if (goods->BatchId > 0) {
            const auto batch = goodsService.GetGoodsBatchInfoById(goods->BatchId);
            // A batch lying in another storehouse than the bill's ends the command before a line
            // is added. When the batch record is not found, the line still gets the batch id, with
            // code and area left empty.
            if (batch && batch->storehouseid != ctl.GetStorehouseId()) {
                Tip("该序列号商品所在仓库和零售单出库仓库不一致！");
                throw TkvSilentAbort();
            }
            bill::TkvGoodsBatchItem item;
            item.Id = goods->BatchId;
            if (batch) {
                item.BatchCode = QString::fromStdString(batch->batchcode);
                item.Area = QString::fromStdString(batch->area);
            }
            item.CostPrice = Numeric(0, 4);
            lineId = ctl.AddGoods(*goods, &item, serial);
        } else {
            lineId = ctl.AddGoods(*goods, nullptr, serial);
        }
    }
    // The row comes after AddGoods because it needs the line's id in BILLDETAILID, by which
    // DeleteGoods later finds the serial numbers of a line. In a return BATCH_ID stays 0.
    serials.append();
    SetField(serials, "ID_", ctl.NewRowId());
    SetField(serials, "CD_", Now());
    SetField(serials, "MD_", Now());
    SetField(serials, "GOODSID", goodsId);
    SetField(serials, "BILLID", ctl.GetBillId());
    SetField(serials, "BILLDETAILID", lineId);
    SetField(serials, "SEQUENCECODE", serial.toStdString());
    SetField(serials, "BATCH_ID", batchId);
    serials.post();
    ctl.Refresh();
    ctl.UpdateView();
    return true;
}

} // namespace

// The captions double as keys: functions above run 新单, 打开单据 and 保存单据 by these texts, so a caption
// changed here must be changed there too. The table is built on the first call and lives until the
// program ends, so the returned reference stays valid.
const std::vector<TkvRetailCommandRow>& RetailCommandRows() {
    using G = TkvCommandGate;
    static const std::vector<TkvRetailCommandRow> rows = {
        {.Caption = "零售配置", .ClassName = "TkvRetailSetUpCommand", .Gate = G::Always, .Bindable = true, .DefaultShortcut = "", .Execute = SetUp},
        {.Caption = "切换零售/退货模式", .ClassName = "TkvRetailChangeModeCommand", .Gate = G::RetailReturnRight, .Bindable = true, .DefaultShortcut = "", .Execute = ChangeMode},
        {.Caption = "新单", .ClassName = "TkvNewBillCommand", .Gate = G::Always, .Bindable = true, .DefaultShortcut = "", .Execute = NewBill},
        {.Caption = "输入会员卡", .ClassName = "TkvInputVipCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = InputVip},
        {.Caption = "上一行", .ClassName = "TkvPrevLineCommand", .Gate = G::Always, .Bindable = true, .DefaultShortcut = "", .Execute = PrevLine},
        {.Caption = "下一行", .ClassName = "TkvNextLineCommand", .Gate = G::Always, .Bindable = true, .DefaultShortcut = "", .Execute = NextLine},
        {.Caption = "上一单", .ClassName = "TkvPrevBillCommand", .Gate = G::Always, .Bindable = true, .DefaultShortcut = "", .Execute = PrevBill},
        {.Caption = "下一单", .ClassName = "TkvNextBillCommand", .Gate = G::Always, .Bindable = true, .DefaultShortcut = "", .Execute = NextBill},
        {.Caption = "删除商品", .ClassName = "TkvDeleteGoodsCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = DeleteGoods},
        {.Caption = "挂单", .ClassName = "TkvHangupBillCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = HangupBill},
        {.Caption = "提单", .ClassName = "TkvPickBillCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = PickBill},
        {.Caption = "撤销单据", .ClassName = "TkvDiscardBillCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = DiscardBill},
        {.Caption = "修改数量", .ClassName = "TkvModifyQtyCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = ModifyQty},
        {.Caption = "修改价格", .ClassName = "TkvModifyPriceCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = ModifyPrice},
        {.Caption = "往来挂账", .ClassName = "TkvChargeCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = Charge},
        {.Caption = "单品折扣", .ClassName = "TkvSingleDiscountCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = SingleDiscount},
        {.Caption = "整单折扣", .ClassName = "TkvWholeDiscountCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = WholeDiscount},
        {.Caption = "整单折让", .ClassName = "TkvWholeGiveupCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = WholeGiveup},
        {.Caption = "结算", .ClassName = "TkvBalanceCommand", .Gate = G::Editing, .Bindable = false, .DefaultShortcut = "", .Execute = Balance},
        {.Caption = "打印", .ClassName = "TkvPrintCommand", .Gate = G::Editing, .Bindable = false, .DefaultShortcut = "", .Execute = Print},
        {.Caption = "开钱箱", .ClassName = "TkvOpenDrawerCommand", .Gate = G::Editing, .Bindable = true, .DefaultShortcut = "", .Execute = OpenDrawer},
        {.Caption = "打开单据", .ClassName = "TkvOpenBillCommand", .Gate = G::Always, .Bindable = false, .DefaultShortcut = "", .Execute = OpenBill},
        {.Caption = "保存单据", .ClassName = "TkvSaveBillCommand", .Gate = G::Editing, .Bindable = false, .DefaultShortcut = "", .Execute = SaveBill},
        {.Caption = "切换特价", .ClassName = "TkvChangeSpecialPriceCommand", .Gate = G::DetailHasRows, .Bindable = true, .DefaultShortcut = "Ctrl+W", .Execute = ChangeSpecialPrice},
        {.Caption = "输入序列号", .ClassName = "TkvNewSequenceCommand", .Gate = G::SequenceOn, .Bindable = true, .DefaultShortcut = "", .Execute = NewSequence},
    };
    return rows;
}

// Tests the state at the moment of the call, so the answer for a command can change after a save
// or an opened bill. A gate value without a case of its own falls through to false and keeps its
// command from running.
bool TkvRetailCommand::CanExecute() const {
    switch (row_.Gate) {
    case TkvCommandGate::Always: return true;
    case TkvCommandGate::Editing: return controller_.Editing();
    case TkvCommandGate::RetailReturnRight: return Option("允许零售退货");
    case TkvCommandGate::DetailHasRows: return !Lines().empty();
    case TkvCommandGate::SequenceOn: return ClientConfig().SequenceEnabled;
    }
    return false;
}

void TkvRetailCommand::ClearInput() const {
    // Without a form there is no input to clear, and the call does nothing.
    if (auto* form = controller_.GetFormInterface()) form->ClearInput();
}

// An empty result means the dialog was not confirmed, which differs from a confirmed empty text:
// DiscountRate ends on the first and reads the second as a rate. The check belongs to the dialog,
// so a value passed as parameter never goes through it here.
std::optional<QString> TkvRetailCommand::AskInput(const QString& prompt, std::function<bool(const QString&)> check) const {
    TfmRetailInput dialog(prompt, controller_.Screen());
    dialog.OnCheckInput = std::move(check);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Text();
}

std::optional<QString> FirstParam(const TkvParams* params) {
    // Missing parameters and an empty set give the same answer, on which the commands that accept
    // a typed value open their dialog instead.
    if (!params || params->Count() == 0) return std::nullopt;
    return params->Items().front().value.toString();
}

} // namespace kv::retail
