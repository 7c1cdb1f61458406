// The bill engine: one bill at a time, in memory, from a new or stored bill to a saved, posted or
// reversed one. It holds the bill's datasets, the goods of its lines, the state the bill is in and
// what each command does in each state (kBillCommandRules), runs the line and total arithmetic
// (TkvBillReCalc) and the declared checks before a save, and talks to the server only through the
// service interfaces it is given, so it runs with no window (tests, benchmarks) as well as under the
// bill form.
#pragma once

#include "kv/client/BillConfig.hpp"
#include "kv/client/BillReCalc.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kv::client {

class TkvProgress;
struct TkvRefBillTarget;

// The services a bill needs: the framework's proxies, or any others (a benchmark's own channel).
struct TkvBillServices {
    ::kvLibrary::IkvBillService* Bill = nullptr;
    ::kvLibrary::IkvSystemService* System = nullptr;
    ::kvLibrary::IkvBaseInfoService* BaseInfo = nullptr;
    ::kvLibrary::IkvLookupService* Lookup = nullptr;
    ::kvLibrary::IkvGoodsService* Goods = nullptr;  // the preset price and discount lists (the sale price sources)
    ::kvLibrary::IkvFrameworkService* Framework = nullptr;  // an account's code (ObjectIdToCode), for money lines
    static TkvBillServices FromFramework();
};

// The user's rights that bills ask on the client (the server asks them again on save and post).
struct TkvBillUser {
    std::int64_t UserId = -1;           // -1: nobody is logged in
    std::int64_t ShopId = 0;
    bool CanModifyOtherBill = false;    // "修改其它人单据"
    bool CanResupplyBill = false;       // "可补单": a bill date other than today
    bool CanBelowMinSalePrice = false;  // "允许低于最低售价"
    bool CanModifySalePrice = true;     // "可修改销售单价"
    bool CanViewCost = false;           // "查看成本": cost prices and purchase money shown
    Numeric LowestDiscount{100, 0};     // "最低销售折扣权限" in percent, exactly as stored
    std::int64_t PermitFlags = -1;      // the bill screen's PERMIT flags
    bool HasPermit(int type) const { return (PermitFlags >> type) & 1; }
    // From the logged-in user of the framework and the bill screen's action id.
    static TkvBillUser FromFramework(std::int64_t actionId);
};

// Where a bill is in its life.
enum class TkvBillState { Empty, New, Loaded, Changed, Saved, Posted, Reversed, Discarded };
QString BillStateName(TkvBillState state);

enum class TkvBillCommand { NewBill, OpenBill, Save, Post, RedWord, Discard, Refresh, EditLines };

// What a command does in a state: allowed in the listed states, refused in the others with the text.
struct TkvBillCommandRule {
    TkvBillCommand Command;
    std::uint32_t States;  // bits of TkvBillState
    const char* Refusal;
};
constexpr std::uint32_t BillStates(std::initializer_list<TkvBillState> states) {
    std::uint32_t bits = 0;
    for (auto s : states) bits |= 1u << static_cast<int>(s);
    return bits;
}
namespace billstate {
using S = TkvBillState;
inline constexpr std::uint32_t kAny = BillStates({S::Empty, S::New, S::Loaded, S::Changed, S::Saved, S::Posted, S::Reversed, S::Discarded});
inline constexpr std::uint32_t kDraft = BillStates({S::New, S::Loaded, S::Changed, S::Saved});
} // namespace billstate
// New and Changed hold edits not yet saved; Loaded and Saved are a stored draft; Posted and Reversed
// are read-only; Discarded is gone from the server.
inline constexpr TkvBillCommandRule kBillCommandRules[] = {
    {TkvBillCommand::NewBill, billstate::kAny, ""},
    {TkvBillCommand::OpenBill, billstate::kAny, ""},
    {TkvBillCommand::Save, BillStates({TkvBillState::New, TkvBillState::Changed}), "当前单据没有需要保存的内容！"},
    {TkvBillCommand::Post, BillStates({TkvBillState::Loaded, TkvBillState::Saved}), "请先保存单据再审核！"},
    {TkvBillCommand::RedWord, BillStates({TkvBillState::Posted}), "只有已审核的单据才能红冲！"},
    {TkvBillCommand::Discard, billstate::kDraft, "已审核的单据不能作废"},
    {TkvBillCommand::Refresh, billstate::kAny & ~BillStates({TkvBillState::Empty, TkvBillState::Discarded}), ""},
    {TkvBillCommand::EditLines, billstate::kDraft, "已审核的单据不能修改！"},
};

// A check that failed: the text the clerk reads and where to put the cursor (a header field, or a
// line and its column).
class TkvBillError : public std::runtime_error {
public:
    TkvBillError(const QString& text, QString field = QString(), int row = -1)
        : std::runtime_error(text.toStdString()), Field(std::move(field)), Row(row) {}
    QString Field;
    int Row;
};

// Where a goods' sale price and discount may come from for the bill's partner (null: no such
// source), and the source its lines took: the priority of that source (0: none of the three, the
// retail price or no discount) and, for a preset list, its id.
struct TkvGoodsSaleInfo {
    zembra::remoting::Variant PromotionPrice, PromotionDiscount, TrackedPrice, TrackedDiscount;
    int SelectedPricePriority = 0;
    int SelectedDiscountPriority = 0;
    std::int64_t SelectedPrePriceId = 0;
    std::int64_t SelectedPreDiscountId = 0;
};

// The goods of the open bill's lines, by goods id (one per unit), with their sale information.
class TkvBillGoodsList {
public:
    void Add(const ::kvLibrary::GoodsInfo& goods) { goods_[goods.id] = goods; }
    const ::kvLibrary::GoodsInfo* Find(std::int64_t goodsId) const;
    const ::kvLibrary::GoodsInfo* FindByBase(std::int64_t baseGoodsId) const;
    TkvGoodsSaleInfo* FindGoodsSaleInfo(std::int64_t goodsId);
    // The sale information of a goods record (replacing what was kept).
    TkvGoodsSaleInfo& AddGoodsSaleInfo(const ::kvLibrary::GoodsInfo& goods);
    void Clear() {
        goods_.clear();
        saleInfo_.clear();
    }

private:
    std::map<std::int64_t, ::kvLibrary::GoodsInfo> goods_;
    std::map<std::int64_t, TkvGoodsSaleInfo> saleInfo_;
};

// What a new bill of a type starts with for a user ("默认选择设置"), kept on the server per user
// and bill type; 0: none.
struct TkvBillDefaultItems {
    std::int64_t PartnerId = 0;
    std::int64_t StorehouseId = 0;
    std::int64_t OperatorId = 0;
    bool operator==(const TkvBillDefaultItems&) const = default;
};

// The bill's datasets as the server names them.
struct TkvBillDataObject {
    zembra::data::Dataset Bill{"BILL"};
    zembra::data::Dataset Detail{"BILLDETAIL"};
    zembra::data::Dataset Payment{"BILLPAYMENT"};
    zembra::data::Dataset Extra{"BILLEXTRA"};
    zembra::data::Dataset Sequence{"SEQUENCEDETAIL"};
    zembra::data::Dataset Batch{"BILLDETAIL_BATCH"};  // batch rows chosen for outgoing lines (held on the client)
    // Takes the tables of a bill stream (NewBill, GetBillData) by name.
    void Load(const zembra::remoting::Binary& stream);
    // The deltas of every changed table, in the server's save order.
    std::vector<zembra::data::Delta> Deltas() const;
    // Deletes of every stored row (discarding a bill).
    std::vector<zembra::data::Delta> DiscardDeltas();
};

// The shop gives bill numbers at posting ("审核后产生单据编号") rather than at saving: the bill engine
// and every screen that makes bills of other ones ask it. Read at each use, so that an open screen
// follows a configuration saved meanwhile.
bool NumberAtPosting();

class TkvBillActionHandler {
public:
    TkvBillActionHandler(const TkvBillDeclaration& declaration, TkvBillServices services, TkvBillUser user,
                         TkvBillRounding rounding = TkvBillRounding::FromClientConfig());

    const TkvBillDeclaration& Declaration() const { return decl_; }
    const TkvBillConfiguration& Config() const { return decl_.Options; }
    TkvBillUser& User() { return user_; }
    TkvBillDataObject& Data() { return data_; }
    TkvBillGoodsList& Goods() { return goods_; }
    const TkvBillReCalc& ReCalc() const { return recalc_; }
    const TkvBillServices& Services() const { return svc_; }
    // The rounding of prices, quantities and amounts from now on (the configuration's formats).
    void SetRounding(TkvBillRounding rounding) { recalc_ = TkvBillReCalc(rounding); }

    // --- state ---
    TkvBillState State() const { return state_; }
    // BILLSTATUS of the open bill (0 draft, 1 posted, 2 reversed).
    int Status() const;
    std::int64_t BillId() const { return billId_; }
    std::int64_t BillTypeId() const { return billTypeId_; }
    QString Code() const;
    bool IsNew() const { return state_ == TkvBillState::New; }
    bool Modified() const { return state_ == TkvBillState::New || state_ == TkvBillState::Changed; }
    bool Editable() const { return Allows(TkvBillCommand::EditLines); }
    // Opening stock while the books are opened: read only, no new bill.
    bool BooksOpened() const;
    bool Loading() const { return loading_; }
    bool Allows(TkvBillCommand command) const;
    // Another user's bill that this user may not change ("修改其它人单据"); nobody logged in may
    // change nothing.
    bool CanModifyBill() const;

    // The direction goods' prices and information are asked in: 1 bought goods (purchase bills,
    // their orders and returns), -1 sold goods (sale bills, gifts, transfers), else the lines' own.
    int PriceDirection() const;
    // The header fields the user may not see (no "查看成本"): "***" in their place. A new bill shows
    // him what he types (the declaration's typed cost fields); a stored one, whose money the server
    // withholds, none of its cost fields, nor does a new one that took the lines of a called bill
    // whose money he was not sent (a purchase order, a purchase quotation, a purchase).
    QStringList CostPermitFields() const;
    // Whether a line column shows "***" to the user, by the same rule.
    bool CostColumnHidden(const QString& column) const;
    // Whether the open stored bill came without its money: the server withholds the money of a bill
    // whose money is a cost or a purchase price from a user without "查看成本" (docs/rights.md). Such a
    // bill is saved without its money recomputed or checked, so that the save sends back only what
    // the clerk changed (a remark, a date, the partner); the server keeps the stored money.
    bool MoneyWithheld() const { return moneyWithheld_; }
    // An order executed in full or stopped by hand ("终止订单").
    bool OrderCompleted() const;

    // --- commands ---
    void NewBill();
    void OpenBill(std::int64_t billId);
    // Checks, totals, saves (numbering a new bill) and reads the stored bill back.
    void SaveBill();
    // Posts the saved bill; the server's refusal (stock, credit, rights) raises its text. A stored
    // bill the server refuses to post or reverse is read again first, as the server has it (another
    // session may have posted, reversed or discarded it meanwhile): a bill gone from the server is
    // Discarded.
    void PostBill(bool ignoreOverCredit = false);
    void RedWordBill();
    void DiscardBill();
    // Forces a posted order to completed ("终止订单").
    void StopOrder();
    void Refresh();

    // --- the user's defaults of the bill type (read once, then kept with the screen) ---
    TkvBillDefaultItems DefaultItems();
    // Keeps the values (replacing what was kept); Discard forgets them.
    void SaveDefaultItems(const TkvBillDefaultItems& items);
    void DiscardDefaultItems();

    // --- the header ---
    void SetHeader(const char* field, const zembra::data::Value& value);
    // The amount paid now as one payment row of that payment type (0 removes it).
    void SetPaid(const Numeric& money, std::int64_t paymentTypeId = 1);

    // --- lines ---
    // The goods whose code, name, pinyin initials or bar code holds the text; a bar code or extra
    // code equal to the text comes alone. Ids of the units found.
    struct GoodsMatch {
        std::int64_t Id;
        QString Code, Name, Unit, Barcode;
    };
    std::vector<GoodsMatch> FindGoods(const QString& text);
    // Adds a line per goods (their information read in one call, their ids from one block); with
    // `fillRow` the first goods fills that line. Returns the first line's row.
    int AddGoods(const std::vector<std::int64_t>& goodsIds, int fillRow = -1, const Numeric& qty = Numeric(1, 0));
    // The same with the goods information at hand.
    int AddGoodsInfo(const std::vector<::kvLibrary::GoodsInfo>& goods, int fillRow = -1, const Numeric& qty = Numeric(1, 0));
    void SetLine(int row, const char* field, const zembra::data::Value& value);
    // Another unit of the line's goods: price and quantity follow the unit's rate.
    void ChangeUnit(int row, std::int64_t goodsId);
    void DeleteLine(int row);
    int LineCount() const { return static_cast<int>(data_.Detail.recordCount()); }
    const zembra::data::Value& Line(int row, const char* field);
    const zembra::data::Value& Header(const char* field);
    // The storehouse of a line (its own, else the header's; -1 none) and the bill's date.
    std::int64_t LineStorehouse(int row);
    // The storehouse whose stock a line's goods leave or come into, its own else the header's (a
    // move's source, a split's "before" storehouse for a consumed line; -1 none): the stock, cost
    // and batches the line works with are that storehouse's.
    std::int64_t StockStorehouse(int row);
    zembra::remoting::DateTime BillDate() const;
    // The units of a base goods (read once per base goods).
    std::vector<::kvLibrary::GoodsInfo> Units(std::int64_t baseGoodsId);
    // Serial numbers of a line. A line whose numbers come in (or are counted) takes their count as
    // its quantity; one whose numbers leave the stock keeps the quantity typed and grows only when
    // it holds more numbers than that (saving one with fewer says how many are missing).
    void SetSerials(int row, const QStringList& codes);
    QStringList Serials(int row);
    // Batch of an incoming line.
    void SetBatch(int row, const QString& batchCode, const QDate& madeDate);
    // Whether a line takes a batch code and made date: an incoming line of goods not costed on the
    // moving average (cost method 2).
    bool TakesBatch(int row);
    // The batch codes the line's storehouse keeps of its goods (the goods service's
    // GetGoodsBatchCodes), offered for an incoming line of goods costed by hand (cost method 3);
    // none for any other line, whose batch is typed.
    std::optional<QStringList> BatchCodes(int row);
    // Whether a line leaves from a batch the clerk picks: an outgoing line of goods costed by hand
    // (cost method 3). Goods costed first in first out or last in first out leave from the batches
    // posting takes in their order.
    bool ChoosesBatch(int row);
    // A batch with stock of a line's goods in its storehouse, for the line to leave from.
    struct StockBatch {
        std::int64_t Id = 0;
        QString Code;
        QDate MadeDate, OverDate;
        double Qty = 0;
    };
    // The batches with stock of the line's goods in its storehouse (the goods service's
    // GetGoodsBatchForSelect, without cost); none for a line that chooses no batch.
    std::vector<StockBatch> StockBatches(int row);
    // The line leaves from that batch: it takes the batch's id, code, made date, shelf life and
    // expiry. A batch that has left the storehouse's stock meanwhile is refused.
    void ChooseBatch(int row, std::int64_t batchId);
    // What a stored line moved in and out of stock ("出入库记录"): its stock movements and those of
    // the lines copied from it (a reversal), with storehouse, date, cost, unit, quantity and batch.
    zembra::data::Dataset StockMovements(int row);
    // The cost price of a line's goods now, in the line's unit and storehouse (and batch): the
    // goods service's figures; none for a line without goods or storehouse, or a storehouse
    // outside the session's shop. The server leaves the cost out for a user without "查看成本".
    struct CostPriceInfo {
        QString GoodsName, Unit, Storehouse;
        double Qty = 0;
        std::optional<double> CostPrice, CostSum;  // none: the user may not see cost
    };
    std::optional<CostPriceInfo> CostPrice(int row);
    // The line's amount as the bill type's LineAmount makes it (the move: the difference between
    // what comes in and what goes out); none while an operand is empty.
    std::optional<Numeric> LineAmount(int row);
    // "刷新成本": every line takes its storehouse's stock cost anew (StockCostFields).
    void RefreshGoodsCostPrice();

    // --- a stock take (option CountedLines) ---
    // The day the book stock is taken at: the cut-off date (HOPEDATE), else the bill date.
    zembra::remoting::DateTime StockCheckDate();
    // Every line's book stock and cost at the cut-off date read anew ("刷新成本"); a line without a
    // storehouse keeps its figures. The names of the goods of such lines.
    QStringList RefreshBookStock();
    // Stock not counted yet, with its book figures (GetBillDataByStock's rows).
    struct BookStock {
        std::int64_t GoodsId = 0;
        std::int64_t StorehouseId = 0;
        Numeric CostPrice, Qty, HelpQty;
    };
    // Lines counted 0 for such stock (one goods call for all of them, their book figures as given).
    void AddUncountedLines(const std::vector<BookStock>& rows);
    // Keeps the goods of those ids in the goods list, reading the ones not known yet in one call.
    void KnowGoods(const std::vector<std::int64_t>& goodsIds);

    // --- a split (option SplitLines) ---
    // The direction of the lines added from now on where the bill type leaves it to the line: the
    // grid the clerk types in (−1 consumed, 1 produced).
    int NewLineInOut = 0;
    // The header storehouse a new line of that direction takes (a line brought back on a return and
    // exchange: the return storehouse).
    const char* StorehouseFieldFor(int inOut) const {
        return decl_.Options.ExchangeLines && inOut == 1 ? "SRCSTOREHOUSE_ID" : "DESTSTOREHOUSE_ID";
    }
    // Every line's cost read again ("刷新成本"): a consumed line's COSTPRICE from its storehouse, a
    // produced line's PRICE from its own.
    void RefreshSplitCosts();

    // --- lines of money (option MoneyLines) ---
    // A line without account and with the amount 0 at the end; its row.
    int AddMoneyLine();
    // The code of an account, read once per account ("" for none).
    QString AccountCode(std::int64_t accountId);
    // A voucher line on a receivable or payable account names its partner.
    bool IsPartnerAccount(int row);

    // --- calling bills in ("调单", "调用报价单") ---
    // Lets the clerk choose a bill of that type and tick its lines; false when he cancelled. The
    // reference dialogs of the bill screens unless set (a test's own choice).
    std::function<bool(const QString& billTypeCode, TkvRefBillTarget& target)> ChooseRefBill;
    // Calls in a bill of the first of the types: the clerk chooses it and ticks its lines, which
    // TakeRefBill copies into this bill. False (the bill untouched) when he cancelled.
    bool RefBill(const QStringList& billTypes);
    // Copies a chosen bill into this one. An order or a bill: its partner and storehouse, and each
    // ticked line with its goods, unit, price, discount, tax rate, batch and remark, keeping the
    // line it came from (REFBILL_ID, REFBILLDETAIL_ID; the header's REFBILL_ID the bill) so that
    // posting executes the order; an order's line brings only what is still open, a line already
    // called into this bill is not called twice. A quotation: its prices and discounts, on the
    // lines of the same goods (new lines for goods the bill lacks); no reference is kept.
    void TakeRefBill(const QString& billTypeCode, const TkvRefBillTarget& target);

    // Called after any change of the bill (the form repaints, the status label follows).
    std::function<void()> OnChanged;

private:
    // After the server refused a command on the stored bill: the bill as stored now.
    void RereadAfterRefusal(const std::exception& e);
    void Require(TkvBillCommand command) const;
    int FillLines(const std::vector<::kvLibrary::GoodsInfo>& goods, int fillRow, const Numeric& qty, TkvProgress* progress);
    void Changed();
    void LoadStream(const zembra::remoting::Binary& stream);
    void StateFromStatus();
    void EditHeader();
    void PostHeader();
    void RecalcTotals();
    void Validate();
    void OrderLinesBeforeSave();
    void FillExtra();
    void MoveTo(int row);
    // The price a new line opens at; none for a purchase line of a user who is sent neither the
    // partner's last price nor the recent cost.
    std::optional<Numeric> InitialPrice(const ::kvLibrary::GoodsInfo& g, TkvGoodsSaleInfo& chosen) const;
    Numeric InitialDiscount(const ::kvLibrary::GoodsInfo& g, TkvGoodsSaleInfo& chosen) const;
    std::int64_t LineStorehouse() const;
    // The current line's direction (its own, else the bill type's) and cost method (its own, else
    // its goods'; -1 unknown).
    int LineInOut() const;
    // Whether the current line's serial numbers are taken from the stock (a bill of goods going
    // out, or the outgoing side of one that moves both ways) rather than typed anew or counted.
    bool SerialsLeaveStock() const;
    // The current line (in edit): its amount fields by the bill type's LineAmount; its stock cost
    // fields from the storehouse the cost comes from (the move's source, else the line's own).
    void ApplyLineAmount();
    void ReadStockCost(bool fresh = false);  // fresh: a new line, batch or storehouse
    // A storehouse's cost of a goods as a line takes it (none: 0): at the four places the stock keeps
    // it, so that a line's amount (its quantity times the cost) is to the cent what posting moves
    // and books; the grids show it at the price's places.
    static Numeric StockCost(const std::optional<::kvLibrary::goodsStockInfo>& info);
    std::int64_t CostStorehouse() const;
    const char* StockStorehouseField() const;
    // Whether the current line takes goods out of a storehouse (out, or the move's source).
    bool LeavesStock() const;
    // Why the bill type does not take a goods (LayerGoodsOnly, StockQtyLines); none: it does.
    std::optional<QString> StockRefusal(const ::kvLibrary::GoodsInfo& goods);
    int LineCostMethod() const;
    void UpdateMultiUnit();
    // The current line (in edit) of a stock take: its book figures read at the cut-off date, and
    // its difference and amount from them.
    void ReadBookStock();
    void CountLine();
    // The current line (in edit) of a split: its cost when its goods were chosen or costs are
    // refreshed, and its amount.
    void ReadSplitCost(bool chosen);
    void SplitLine();
    void CheckSplitSides();
    // A return and exchange (option ExchangeLines): the header's signed totals (in edit), a header
    // storehouse changed for the lines of its side (1 back, −1 out), and the checks of both sides.
    void ExchangeTotals();
    void ExchangeStorehouse(int side, const zembra::data::Value& before, const zembra::data::Value& store);
    void CheckExchangeSides();
    void CheckExchangePaid();
    std::optional<zembra::data::Dataset> ReadStockBatches();
    // The checks of money lines (BillMoney.cpp), and a voucher line's account chosen (in edit).
    void CheckMoneyRule(TkvBillRule rule);
    void CheckVoucher();
    void VoucherAccountChosen(int row);
    // A line without account met by a check: the bill's only line names the column, another is
    // deleted when the clerk agrees (true); refused otherwise.
    bool DropLineWithoutAccount(int row, bool onlyLine);
    // The current line (in edit) leaves no batch behind: a batch belongs to one goods in one storehouse.
    void ForgetBatch();
    // The goods information of goods ids for this bill (one call), priced for the partner.
    std::vector<::kvLibrary::GoodsInfo> ReadGoods(const std::vector<std::int64_t>& goodsIds, std::int64_t partner,
                                                  std::int64_t storehouse, const Numeric& qty);

    TkvBillDeclaration decl_;
    TkvBillServices svc_;
    TkvBillUser user_;
    TkvBillReCalc recalc_;
    TkvBillDataObject data_;
    TkvBillGoodsList goods_;
    std::map<std::int64_t, std::vector<::kvLibrary::GoodsInfo>> units_;
    TkvBillState state_ = TkvBillState::Empty;
    std::int64_t billId_ = 0;
    std::int64_t billTypeId_ = 0;
    bool loading_ = false;
    bool moneyWithheld_ = false;
    bool figuresTaken_ = false;  // a new bill took lines of a called bill whose money the user was not sent
    bool bookGiven_ = false;  // lines being added bring their book figures (AddUncountedLines)
    std::optional<TkvBillDefaultItems> defaults_;
    std::map<std::int64_t, QString> accountCodes_;
};

} // namespace kv::client
