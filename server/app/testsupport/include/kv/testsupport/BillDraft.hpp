// A bill draft as the bill screen makes it over the bill service: NewBill gives the empty tables,
// the header row and a row per line go into them, and the deltas of the tables are saved. Tests and
// benchmarks set the fields their case needs beside the usual ones on the rows it hands back.
#pragma once

#include "kvLibrary.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/types.hpp"
#include "zembra/remoting/values.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::testsupport {

// The header of a draft: its date, shop, storehouse, partner (0: none), operator and money.
struct TkvDraftHead {
    zembra::fb::Timestamp date;
    std::int64_t shop = 0;
    std::int64_t store = 0;
    std::int64_t partner = 0;
    std::int64_t operatorId = 0;
    double total = 0;
};

// A line of a draft: its goods (its own base goods at rate 1), quantity, price, direction (1 in, -1
// out) and storehouse. With a discount rate the line is discounted and taxed as the screen writes it
// (the rate, the discounted and tax prices, no tax); without one the price is the discounted price.
struct TkvDraftLine {
    std::int64_t goods = 0;
    double qty = 0;
    double price = 0;
    int inout = 0;
    std::int64_t store = 0;
    std::optional<double> discRate = std::nullopt;
};

// A new line row of bill `bill` of type `type`: its id and its goods, its own base goods at rate 1.
inline void AppendLineRow(zembra::data::Dataset& detail, std::int64_t lineId, std::int64_t bill, std::int64_t type, std::int64_t goods) {
    detail.append();
    detail.setValue("ID_", lineId);
    detail.setValue("BILL_ID", bill);
    detail.setValue("BILLTYPE_ID", type);
    detail.setValue("GOODS_ID", goods);
    detail.setValue("BASEGOODSID", goods);
    detail.setValue("GOODSRATE", 1.0);
}

class TkvBillDraft {
public:
    // NewBill of the bill type; `tables` asks for tables beside the header and the lines.
    TkvBillDraft(::kvLibrary::IkvBillService& bills, const std::string& type,
                 const std::optional<::kvLibrary::StringArray>& tables = std::nullopt)
        : bills_(bills) {
        std::optional<::kvLibrary::BillInfo> info;
        tables_ = zembra::data::readDatasets(bills.NewBill(type, info, tables));
        if (!info || tables_.size() < 2) throw std::runtime_error("NewBill gave no bill");
        id_ = info->BillId;
        typeId_ = info->BillTypeId;
    }

    std::int64_t Id() const { return id_; }
    std::int64_t TypeId() const { return typeId_; }
    // A table NewBill gave: 0 the header, 1 the lines, then the asked ones.
    zembra::data::Dataset& Table(std::size_t at) { return tables_.at(at); }

    // The header row, a draft: more fields may be set on it until the next row is added.
    zembra::data::Dataset& Head(const TkvDraftHead& h) {
        auto& bill = Table(0);
        PostOpenRows();
        bill.append();
        bill.setValue("ID_", id_);
        bill.setValue("BILLDATE", h.date);
        bill.setValue("BILLTYPE_ID", typeId_);
        bill.setValue("SRCSHOP_ID", h.shop);
        bill.setValue("DESTSTOREHOUSE_ID", h.store);
        if (h.partner > 0) bill.setValue("PARTNER_ID", h.partner);
        bill.setValue("OPERATOR_ID", h.operatorId);
        bill.setValue("BILLSTATUS", std::int64_t(0));
        bill.setValue("TOTALMONEY", h.total);
        bill.setValue("GIVEUPMONEY", 0.0);
        return bill;
    }

    // A line row with its id: more fields may be set on it until the next row is added.
    zembra::data::Dataset& AddLine(std::int64_t lineId, const TkvDraftLine& l) {
        auto& detail = Table(1);
        PostOpenRows();
        AppendLineRow(detail, lineId, id_, typeId_, l.goods);
        detail.setValue("QTY", l.qty);
        detail.setValue("PRICE", l.price);
        const double discounted = l.discRate ? l.price * *l.discRate / 100 : l.price;
        if (l.discRate) {
            detail.setValue("DISCRATE", *l.discRate);
            detail.setValue("TAXPRICE", discounted);
            detail.setValue("TAXRATE", 0.0);
        }
        detail.setValue("DISCPRICE", discounted);
        detail.setValue("TOTALMONEY", l.qty * discounted);
        detail.setValue("INOUT", std::int64_t(l.inout));
        detail.setValue("DESTSTOREHOUSE_ID", l.store);
        detail.setValue("COSTECC", std::int64_t(2));
        return detail;
    }

    // The deltas that save the draft: the header, the lines and every asked table with rows.
    zembra::remoting::Binary Deltas() {
        PostOpenRows();
        std::vector<zembra::data::Delta> deltas;
        for (std::size_t at = 0; at < tables_.size(); ++at)
            if (at < 2 || tables_[at].hasChanges()) deltas.push_back(zembra::data::makeDelta(tables_[at]));
        return zembra::data::writeDeltas(deltas);
    }

    // SaveBillData, numbered (`fillCode`) or not; the bill's code it answers.
    std::string Save(bool fillCode = true) { return bills_.SaveBillData(id_, Deltas(), fillCode); }

private:
    void PostOpenRows() {
        for (auto& t : tables_)
            if (t.mode() != zembra::data::EditMode::Browse) t.post();
    }

    ::kvLibrary::IkvBillService& bills_;
    std::vector<zembra::data::Dataset> tables_;
    std::int64_t id_ = 0;
    std::int64_t typeId_ = 0;
};

} // namespace kv::testsupport
