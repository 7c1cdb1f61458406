// The retail module's two data modules, one of each for the module's whole life (the module
// controller owns them): TdmRetail, the tables of the till bill being rung up, the held bills and the
// member card; TdmRetailPrint, the receipt's report object and its three print tables.
#pragma once

#include "kv/client/DataTable.hpp"
#include "kv/client/MoneyWords.hpp"

#include <QObject>

namespace kv::retail {

class TdmRetail : public QObject {
    Q_OBJECT
public:
    TdmRetail();

    kv::client::TkvDataTable* cdsBillTypes;       // "BillType": the codes RETAIL and RETAILRETURN
    kv::client::TkvDataTable* RetailDataSet;      // "Bill": the header of the current bill
    kv::client::TkvDataTable* DetailDataSet;      // "BillDetail": its goods lines
    kv::client::TkvDataTable* cdsVIP;             // "VIPCARD": the member card of the bill
    kv::client::TkvDataTable* cdsPayment;         // "BillPayment": one line per payment type used
    kv::client::TkvDataTable* cdsPaymentType;     // "PAYMENTTYPE": the payment types of the shop
    kv::client::TkvDataTable* cdsRetailPay;       // "RETAILPAYMENT": the bill's payment summary
    kv::client::TkvDataTable* cdsPickBill;        // "RetailBillToPick": held bills offered for pick-up
    kv::client::TkvDataTable* cdsPickBillDetail;  // "RetailDetailToPick": the lines of all of them
    kv::client::TkvDataTable* cdsSequenceDetail;  // "SequenceDetail": serial numbers of the bill

    // The held bill under the cursor changed: its lines alone are shown ("bill_id = <id>"). An empty
    // held-bill list leaves the line filter as it is.
    void cdsPickBillAfterScroll();
};

class TdmRetailPrint : public QObject {
    Q_OBJECT
public:
    TdmRetailPrint();

    kv::client::TkvReport* RetailReport;  // the receipt; its user function "MoneyToChinese"
    kv::client::TkvDataTable* cdsRetail;  // "RETAIL_PRINT", the receipt's header (report name "零售单")
    kv::client::TkvDataTable* cdsDetail;  // "RETAILDETAIL_PRINT", its goods lines ("商品明细")
    kv::client::TkvDataTable* cdsPayment; // "RETAILPAYMENT_PRINT", its payments ("支付明细")

    // The report's user functions: "MoneyToChinese" (any case) gives the first argument, rounded to
    // two decimals, in Chinese capital money words; any other name a null value.
    QVariant RetailReportUserFunction(const QString& methodName, const QVariantList& params) const;
};

} // namespace kv::retail
