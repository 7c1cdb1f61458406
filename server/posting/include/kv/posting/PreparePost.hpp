// Pre-posting checks: what a client asks about a saved bill before it posts it. The answer of
// each bill type is a row of one table (how the type's pay and receive deltas, serial-number
// checks, cost fill, negative-stock and no-cost queries differ from the goods bill's), keyed by
// the bill type code without regard to case.
#pragma once

#include "zembra/data/dataset.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::posting {

enum class PayReceiveDeltas : std::uint8_t { None, PayIsTotal, ReceiveIsTotal };
enum class SerialChecks : std::uint8_t { Goods, StockPasses, AllPass, Move, Split, SequenceChange, OpeningStock };
enum class NoCostQuery : std::uint8_t { Base, OutAndIn, PriceOut, PriceAny, StockCheck };
enum class NegativeStockQuery : std::uint8_t { Base, Sale, StockCheck };

struct PreparePostKind {
    const char* TypeCode;   // empty for the default of types without a row
    const char* ClassName;
    PayReceiveDeltas Deltas = PayReceiveDeltas::None;
    bool IncomingStockCost = false;
    NoCostQuery NoCost = NoCostQuery::Base;
    NegativeStockQuery Negative = NegativeStockQuery::Base;
    SerialChecks Serials = SerialChecks::Goods;
    bool MovesBetweenStorehouses = false;  // cost from the source storehouse, goods check storehouse type 1
    bool Registered = true;                // false only for the default
};

// The registry: the kind of a type code (any case), or nullptr when the code has no row.
const PreparePostKind* FindPreparePostKind(std::string_view typeCode);
// The kind used for codes without a row: serial checks pass, nothing is filled, empty answers.
const PreparePostKind& DefaultPreparePostKind();

// A bill type declared without pre-posting answers of its own, and why.
struct NoPreparePost {
    const char* TypeCode;
    const char* Reason;
};
// The declaration of a type code (any case); nullptr when the type is not declared so.
const NoPreparePost* FindNoPreparePost(std::string_view typeCode);
// The kind that answers for a type: its row, the default for a declared type; a type that is
// neither is refused ("单据类型<%s>没有审核前检查规则！").
const PreparePostKind& PreparePostKindFor(std::string_view typeCode);

// The result of a serial-number check that failed: the message and the detail line.
struct SerialCheckFailure {
    std::string Message;
    std::int64_t DetailId = 0;
};

enum class OverPayReceive : std::uint8_t { None, OverReceive, OverPay, OverDelta };

// One check of one bill, on the service's connection inside the caller's transaction.
class TkvBillPostProcessor {
public:
    TkvBillPostProcessor(const PreparePostKind& kind, const zembra::data::Schema& schema, zembra::fb::Attachment& att,
                         zembra::fb::Transaction& tr, std::int64_t billId, bool redWord, std::int64_t shopId);

    std::optional<SerialCheckFailure> CheckSequence();
    // Gives lines without a cost the stock's (nothing for a red-word check); returns the lines written.
    int FillCostPrice();
    zembra::data::Dataset CheckNegativeStock();
    zembra::data::Dataset CheckNoCostPrice();
    // The lines going out below their cost price; none where `costVisible` is false (the user may
    // not see cost, and which lines are below it would tell him where it lies).
    zembra::data::Dataset CheckBelowCostPrice(bool costVisible);
    // Whether posting the bill takes the partner over a credit limit: his payable (MAXPAY), his
    // receivable (MAXRECIEVE) or the balance of the two (MAXDELTA). The two that read his payable
    // are left out where `payableVisible` is false (the user is not sent suppliers' payables, and
    // whether a bill he types passes a limit would find it).
    OverPayReceive CheckReceivePay(std::int64_t partnerId, bool payableVisible);

    // A schema dataset with a condition of the server's own (never a client's text) and bound values.
    static zembra::data::Dataset OpenWhere(zembra::fb::Attachment& att, zembra::fb::Transaction& tr,
                                           const zembra::data::SchemaDataset& dataset, const std::string& where,
                                           std::int64_t id);

private:
    std::optional<SerialCheckFailure> FirstFailure(const std::string& sql, const char* format, bool twoNames);
    std::optional<SerialCheckFailure> CheckSequenceGoods();
    std::optional<SerialCheckFailure> CheckSequenceNotInStock();
    std::optional<SerialCheckFailure> CheckSequenceInStock();
    double StockCost(std::int64_t goodsId, std::int64_t storehouseId, double rate);
    double OutgoingCost(std::int64_t batchId, double rate, std::int64_t storehouseId, std::int64_t goodsId);
    std::int64_t BaseGoods(std::int64_t goodsId);

    const PreparePostKind& kind_;
    const zembra::data::Schema& schema_;
    zembra::fb::Attachment& att_;
    zembra::fb::Transaction& tr_;
    const std::int64_t billId_;
    const bool redWord_;
    const std::int64_t shopId_;
};

} // namespace kv::posting
