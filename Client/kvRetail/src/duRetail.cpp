/*
 * Builds the till's two data modules, each a named QObject holding its tables, and gives them
 * their two small behaviours. TdmRetail narrows the held-bill lines to the bill under the cursor,
 * and TdmRetailPrint passes report function calls on to its report. Both classes expose their
 * tables as public pointers that the constructors fill, so users work on the same shared table
 * objects.
 */
#include "duRetail.hpp"

namespace kv::retail {

using kv::client::TkvDataTable;
namespace data = zembra::data;

TdmRetail::TdmRetail()
    : cdsBillTypes(new TkvDataTable(QStringLiteral("cdsBillTypes"), QStringLiteral("BillType"), this)),
      RetailDataSet(new TkvDataTable(QStringLiteral("RetailDataSet"), QStringLiteral("Bill"), this)),
      DetailDataSet(new TkvDataTable(QStringLiteral("DetailDataSet"), QStringLiteral("BillDetail"), this)),
      cdsVIP(new TkvDataTable(QStringLiteral("cdsVIP"), QStringLiteral("VIPCARD"), this)),
      cdsPayment(new TkvDataTable(QStringLiteral("cdsPayment"), QStringLiteral("BillPayment"), this)),
      cdsPaymentType(new TkvDataTable(QStringLiteral("cdsPaymentType"), QStringLiteral("PAYMENTTYPE"), this)),
      cdsRetailPay(new TkvDataTable(QStringLiteral("cdsRetailPay"), QStringLiteral("RETAILPAYMENT"), this)),
      cdsPickBill(new TkvDataTable(QStringLiteral("cdsPickBill"), QStringLiteral("RetailBillToPick"), this)),
      cdsPickBillDetail(new TkvDataTable(QStringLiteral("cdsPickBillDetail"), QStringLiteral("RetailDetailToPick"), this)),
      cdsSequenceDetail(new TkvDataTable(QStringLiteral("cdsSequenceDetail"), QStringLiteral("SequenceDetail"), this)) {
    setObjectName(QStringLiteral("dmRetail"));
}

void TdmRetail::cdsPickBillAfterScroll() {
    auto& bills = cdsPickBill->Data();
    if (bills.empty() || bills.eof()) return;
    // The cursor must already stand on the new bill, because the id is read from the current row:
    // id 42 sets the filter "bill_id = 42". A null id leaves the previous filter in place, as it
    // gives no number to filter by.
    const auto& id = bills.value("id_");
    if (id.isNull()) return;
    cdsPickBillDetail->SetFilter(QStringLiteral("bill_id = %1").arg(id.asInt64()));
}

TdmRetailPrint::TdmRetailPrint()
    : RetailReport(new kv::client::TkvReport(QStringLiteral("RetailReport"), true, this)),
      cdsRetail(new TkvDataTable(QStringLiteral("cdsRetail"), QStringLiteral("RETAIL_PRINT"), this)),
      cdsDetail(new TkvDataTable(QStringLiteral("cdsDetail"), QStringLiteral("RETAILDETAIL_PRINT"), this)),
      cdsPayment(new TkvDataTable(QStringLiteral("cdsPayment"), QStringLiteral("RETAILPAYMENT_PRINT"), this)) {
    setObjectName(QStringLiteral("dmRetailPrint"));
}

QVariant TdmRetailPrint::RetailReportUserFunction(const QString& methodName, const QVariantList& params) const {
    return RetailReport->UserFunction(methodName, params);
}

} // namespace kv::retail
