/*
 * Prints a till bill's receipt by fetching its print tables, binding them to a report and handing
 * the report to a printer, a preview or an ESC/POS target. FetchPrintData fills the tables behind
 * RetailPrintData() and BindSources exposes them to the report under the names that the built-in
 * roll refers to. Prepare and EscPos work on whatever was fetched last, so a fetch has to come
 * first; PrintBill, PreviewBill and DesignBill each do their own.
 */
#include "RetailReceipt.hpp"

#include "RetailActionRows.hpp"
#include "RetailDevices.hpp"
#include "duRetail.hpp"
#include "fuBalance.hpp"
#include "hckvRetailController.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "zembra/report/receipt.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>

namespace kv::retail {

using namespace kv::client;
namespace zd = zembra::data;
namespace zr = zembra::report;

namespace {

constexpr std::int64_t kRetailActionId = 0x538E372F00B4B4CC;

// A money field of the first row as the receipt prints it ("36.50"); empty without a row.
QString MoneyOf(const zd::Dataset& ds, const char* field) {
    // The order of the tests matters: row 0 is read only once the set is known to have a row and
    // the field. A missing row, a missing field and a null amount all give an empty text, so the
    // receipt shows a blank and not 0.00.
    if (ds.empty() || ds.fieldIndex(field) < 0 || ds.visibleRow(0).values[ds.requireField(field)].isNull()) return QString();
    return MoneyText(ds.visibleRow(0).values[ds.requireField(field)].asNumeric());
}

} // namespace

// The default is computed on the first call, which therefore needs the QCoreApplication to exist.
// The reference is to one static string, so assigning to it redirects the layout lookup of every
// printer object from then on.
QString& TkvRetailPrinter::LayoutFolder() {
    static QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/config");
    return folder;
}

// The settings are kept by reference, not copied, so the config object must outlive this printer.
TkvRetailPrinter::TkvRetailPrinter(const TkvRetailConfig& config, bool returnMode)
    : config_(config), returnMode_(returnMode),
      printer_(std::make_unique<TkvPrinter>(kRetailActionId, returnMode ? QStringLiteral("零售退货单") : QStringLiteral("零售单"))) {
    // Only the callback is stored here; the layout file and paper width are read when the printer
    // asks for its default template. The callback holds this object's address.
    printer_->SetDefaultTemplate([this] { return MadeLayout(); });
}

TkvRetailPrinter::~TkvRetailPrinter() = default;

// Asks the server for the three sets in one call and matches each to its table by name, ignoring
// case, so the order of the answer is irrelevant. Sets are moved into the tables and cannot be
// read from the local list afterwards. Binding comes last because it reads the filled tables.
void TkvRetailPrinter::FetchPrintData(std::int64_t billId) {
    auto& print = RetailPrintData();
    auto sets = zd::readDatasets(ServiceProxy().GetRetailService().GetRetailBillPrint(
        billId, ::kvLibrary::StringArray{"RETAIL_PRINT", "RETAILDETAIL_PRINT", "RETAILPAYMENT_PRINT"}));
    for (auto* table : {print.cdsRetail, print.cdsDetail, print.cdsPayment}) {
        // Done before the search for a matching set, so it happens even when the answer has none
        // for this table.
        table->Close();
        for (auto& d : sets)
            if (zd::equalsNoCase(d.name(), table->LogicalName().toStdString())) table->Fill(std::move(d));
    }
    BindSources();
}

void TkvRetailPrinter::BindSources() {
    auto& print = RetailPrintData();
    auto& sources = printer_->Sources();
    sources.add(QStringLiteral("零售单"), ReportDataOf(print.cdsRetail->Data()));
    sources.add(QStringLiteral("商品明细"), ReportDataOf(print.cdsDetail->Data()));
    sources.add(QStringLiteral("支付明细"), ReportDataOf(print.cdsPayment->Data()));
    // The capture refers to the RetailPrintData() object itself, not to the local name, so it
    // stays usable after this method returns.
    sources.functions = [&print](const QString& name, const QVariantList& args) { return print.RetailReportUserFunction(name, args); };
    // the amounts as the receipt shows them, exact to the fen
    const auto& bill = print.cdsRetail->Data();
    const auto& pay = print.cdsPayment->Data();
    // These names are the ones the built-in roll prints in its closing lines, such as [合计金额];
    // renaming one here means renaming it there and in any layout that uses it.
    sources.variables.insert(QStringLiteral("合计金额"), MoneyOf(bill, "TOTALMONEY"));
    sources.variables.insert(QStringLiteral("折让金额"), MoneyOf(bill, "GIVEUPMONEY"));
    // The amounts paid come from the payment table's first row, so they stay empty for a bill
    // without one while the total can still be shown.
    sources.variables.insert(QStringLiteral("实收金额"), MoneyOf(pay, "RECEIVED"));
    sources.variables.insert(QStringLiteral("现金"), MoneyOf(pay, "CASHRECEIVED"));
    sources.variables.insert(QStringLiteral("银行卡"), MoneyOf(pay, "CARDRECEIVED"));
    sources.variables.insert(QStringLiteral("找零"), MoneyOf(pay, "CHANGE"));
}

zr::ReportTemplate TkvRetailPrinter::MadeLayout() const {
    // A layout file that cannot be opened is no error: the code falls through to the roll built
    // below.
    QFile file(LayoutFolder() + (returnMode_ ? QStringLiteral("/posbackprint.rpt") : QStringLiteral("/posprint.rpt")));
    if (file.open(QIODevice::ReadOnly)) return zr::parseTemplate(QString::fromUtf8(file.readAll()));
    // Only 80 selects the wide roll; any other setting, for example 76, is treated as 58.
    const int paper = config_.ReceiptPaper == 80 ? 80 : 58;
    // Bracketed texts are resolved against the sources and variables set in BindSources, and the
    // column fields against the goods detail source.
    return zr::receiptTemplate(paper, returnMode_ ? QStringLiteral("零售退货单") : QStringLiteral("零售单"),
                               {{QStringLiteral("门店："), QStringLiteral("[零售单.SRCSHOP_NAME]")},
                                {QStringLiteral("单号："), QStringLiteral("[零售单.CODE_]")},
                                {QStringLiteral("日期："), QStringLiteral("[零售单.BILLDATE]")},
                                {QStringLiteral("收银员："), QStringLiteral("[零售单.BILLMAKER]")},
                                {QStringLiteral("会员："), QStringLiteral("[零售单.VIPNAME]")}},
                               QStringLiteral("商品明细"),
                               {{.field = QStringLiteral("GOODSNAME"), .caption = QStringLiteral("品名"), .width = 40},
                                {.field = QStringLiteral("QTY"), .caption = QStringLiteral("数量"), .width = 12, .align = zr::HAlign::Right, .format = QStringLiteral("0.##")},
                                {.field = QStringLiteral("DISCPRICE"), .caption = QStringLiteral("单价"), .width = 16, .align = zr::HAlign::Right, .format = QStringLiteral("0.00")},
                                {.field = QStringLiteral("TOTALMONEY"), .caption = QStringLiteral("金额"), .width = 18, .align = zr::HAlign::Right, .format = QStringLiteral("0.00")}},
                               {{QStringLiteral("合计："), QStringLiteral("[合计金额]")},
                                {QStringLiteral("折让："), QStringLiteral("[折让金额]")},
                                {QStringLiteral("实收："), QStringLiteral("[实收金额]")},
                                {QStringLiteral("现金："), QStringLiteral("[现金]")},
                                {QStringLiteral("银行卡："), QStringLiteral("[银行卡]")},
                                {QStringLiteral("找零："), QStringLiteral("[找零]")},
                                {QStringLiteral("谢谢惠顾，欢迎再次光临！"), QString()}});
}

std::unique_ptr<zr::Report> TkvRetailPrinter::Prepare() { return printer_->Prepare(); }

// Lays the receipt out afresh on each call. The width rule repeats the one in MadeLayout, and the
// two must change together or the built-in roll would be laid out for one width and encoded for
// another.
QByteArray TkvRetailPrinter::EscPos() { return zr::escposReceipt(*Prepare(), config_.ReceiptPaper == 80 ? 80 : 58); }

bool TkvRetailPrinter::PrintBill(std::int64_t billId) {
    // The fetch, the layout and the output all sit inside the try, so a standard exception from
    // any of them becomes a message and a false result instead of reaching the caller.
    try {
        FetchPrintData(billId);
        // A blank printer name, spaces included, means the system's printer; any other name
        // receives ESC/POS bytes.
        if (config_.ReceiptPrinter.trimmed().isEmpty()) {
            // the system's default printer; without one nothing would come out
            if (QPrinterInfo::defaultPrinter().isNull()) {
                ShowTip(QStringLiteral("小票打印失败：没有可用的打印机"));
                return false;
            }
            QPrinter printer(QPrinter::HighResolution);
            printer_->PrintTo(printer);
            return true;
        }
        QString error;
        if (SendToPrinterTarget(EscPos(), config_.ReceiptPrinter, &error)) return true;
        ShowTip(QStringLiteral("小票打印失败：%1").arg(error));
    } catch (const std::exception& e) {
        ShowTip(QStringLiteral("小票打印失败：%1").arg(GetErrorMessage(e)));
    }
    return false;
}

// Unlike PrintBill, this catches nothing, so a failed fetch reaches the caller.
void TkvRetailPrinter::PreviewBill(std::int64_t billId, QWidget* parent) {
    FetchPrintData(billId);
    printer_->Preview(parent);
}

void TkvRetailPrinter::DesignBill(QWidget* parent) {
    // The id -1 brings tables with fields but no rows, enough to design against. It also replaces
    // the bill fetched before, which must be fetched again before Prepare or EscPos.
    FetchPrintData(-1);
    printer_->SelectStyle(parent);
}

} // namespace kv::retail
