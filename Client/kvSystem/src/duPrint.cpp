/*
 * Feeds the printing of bills: LoadBill fills four print tables from one service call, and
 * BillPrinter hands snapshots of them to the printer kept for a screen. A printer sees the tables
 * as they stood at the last BillPrinter call, so LoadBill has to come first. The dataset names
 * used in templates are tied to the tables by kReportDataSets. Captions go a separate way:
 * LoadFieldCaptions fills two tables from files, and FilterAliasesByAction narrows both to one
 * action.
 */
#include "duPrint.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/Printing.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/report/defaults.hpp"

#include "zembra/data/stream.hpp"

#include <fstream>
#include <iterator>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;

// The first name of a table pair is the one Table() is asked for below. Renaming a table here
// means changing kCaptionFiles, kReportDataSets or the array in LoadBill as well.
TdmPrint::TdmPrint(QObject* parent)
    : TkvDeclaredDataModule(QStringLiteral("dmPrint"), {{"DataAdapter", "kvBillService"}},
                            {{"cdsBill", "BILL_PRINT"},
                             {"cdsBillDetail", "BILLDETAIL_PRINT"},
                             {"cdsPartner", "PARTNER"},
                             {"cdsBillExtra", "BillExtra_Print"},
                             {"mdsBillMasterAlias", "BillMasterAlias"},
                             {"mdsBillDetailAlias", "BillDetailAlias"}},
                            parent),
      Report(new TkvReport(QStringLiteral("Report"), true, this)) {}

// These fields also serve as the check on a caption file: LoadFieldCaptions refuses one that lacks
// any of them.
zd::Dataset TdmPrint::EmptyCaptions() {
    return zd::Dataset("Captions", {{"ActionId", zd::FieldType::BigInt},
                                    {"FieldName", zd::FieldType::String, 50},
                                    {"DisplayCaption", zd::FieldType::String, 50},
                                    {"IsVisible", zd::FieldType::Boolean}});
}

void TdmPrint::LoadFieldCaptions(const std::filesystem::path& configFolder) {
    for (const auto& f : kCaptionFiles) {
        TkvDataTable& table = *Table(QString::fromLatin1(f.table));
        zd::Dataset rows = EmptyCaptions();
        const auto file = configFolder / f.file;
        // A missing file is no error and is not logged; its table is then filled with the empty
        // dataset.
        if (std::filesystem::exists(file)) {
            try {
                std::ifstream in(file, std::ios::binary);
                const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                auto read = zd::readDatasets(bytes);
                // No dataset, or more than one, counts as unreadable. The catch is inside the
                // loop, so a bad BillMaster.dat does not keep BillDetail.dat from loading.
                if (read.size() != 1) throw std::runtime_error("不是一个数据表");
                // Checked before the rows are taken over, because FilterAliasesByAction later
                // filters on actionid and needs that field to exist.
                for (const auto& field : rows.fields()) read.front().requireField(field.name);
                rows = std::move(read.front());
            } catch (const std::exception& e) {
                WriteLog(QStringLiteral("字段标题文件 %1 无法读取：%2")
                             .arg(QString::fromStdString(file.string()), QString::fromUtf8(e.what())));
                rows = EmptyCaptions();
            }
        }
        table.Fill(std::move(rows));
    }
}

// The match is exact, including case. User names are Chinese and need fromUtf8, while the table
// names are plain ASCII.
TkvDataTable* TdmPrint::ReportDataSet(const QString& userName) const {
    for (const auto& r : kReportDataSets)
        if (userName == QString::fromUtf8(r.userName)) return Table(QString::fromLatin1(r.table));
    return nullptr;
}

// With actionId 12 both caption tables get the filter "actionid = 12".
void TdmPrint::FilterAliasesByAction(std::int64_t actionId) {
    actionId_ = actionId;
    for (const auto& f : kCaptionFiles)
        Table(QString::fromLatin1(f.table))->SetFilter(QStringLiteral("actionid = %1").arg(actionId));
}

// Defined here and not in the header, where TkvPrinter is only forward-declared: destroying the
// unique_ptr values of printers_ needs the complete type.
TdmPrint::~TdmPrint() = default;

void TdmPrint::LoadBill(std::int64_t billId) {
    auto sets = zd::readDatasets(ServiceProxy().GetBillService().GetBillPrintData(billId, std::nullopt));
    // The answer is read by position: sets 0 to 3 are header, lines, partner and extra
    // information. With fewer than four it throws before a table is touched, so the previous bill
    // stays loaded; sets after the fourth are ignored.
    if (sets.size() < 4) throw std::runtime_error("读取单据打印数据失败");
    const char* tables[] = {"cdsBill", "cdsBillDetail", "cdsPartner", "cdsBillExtra"};
    for (int i = 0; i < 4; ++i) Table(QString::fromLatin1(tables[i]))->Fill(std::move(sets[i]));
    // Set after the four fills; the Printed handler logs this id.
    billId_ = billId;
}

namespace {

// A bill as it prints before anyone designs its template: type, number, date, partner,
// storehouse, people, the lines with their sums, the allowance, the final amount (also in words),
// what was paid with it and what is left.
zembra::report::ReportTemplate DefaultBillTemplate(const QString& caption) {
    namespace zr = zembra::report;
    // The part before the dot in a reference such as [单据主体.CODE_] has to be a user name from
    // kReportDataSets. MoneyToChinese is resolved through the functions hook that BillPrinter
    // sets.
    auto t = zr::formTemplate(QStringLiteral("[单据主体.BILLTYPENAME]"),
                              {{QStringLiteral("单据编号："), QStringLiteral("[单据主体.CODE_]")},
                               {QStringLiteral("单据日期："), QStringLiteral("[单据主体.BILLDATE]")},
                               {QStringLiteral("往来单位："), QStringLiteral("[单据主体.PARTNER_NAME]")},
                               {QStringLiteral("仓库："), QStringLiteral("[单据主体.DESTSTOREHOUSE_NAME]")},
                               {QStringLiteral("经手人："), QStringLiteral("[单据主体.OPERATOR]")},
                               {QStringLiteral("备注："), QStringLiteral("[单据主体.REMARK]")}},
                              QStringLiteral("单据明细"),
                              {{.field = QStringLiteral("GOODSCODE"), .caption = QStringLiteral("商品编码"), .width = 90},
                               {.field = QStringLiteral("GOODSNAME"), .caption = QStringLiteral("商品名称"), .width = 200},
                               {.field = QStringLiteral("GOODSUNIT"), .caption = QStringLiteral("单位"), .width = 45, .align = zr::HAlign::Center},
                               {.field = QStringLiteral("QTY"), .caption = QStringLiteral("数量"), .width = 60, .align = zr::HAlign::Right, .format = QStringLiteral("0.##"), .sum = true},
                               {.field = QStringLiteral("DISCPRICE"), .caption = QStringLiteral("单价"), .width = 70, .align = zr::HAlign::Right, .format = QStringLiteral("0.00")},
                               {.field = QStringLiteral("TOTALMONEY"), .caption = QStringLiteral("金额"), .width = 80, .align = zr::HAlign::Right, .format = QStringLiteral("0.00"), .sum = true}},
                              {{QStringLiteral("整单折让："), QStringLiteral("[单据主体.GIVEUPMONEY]"), QStringLiteral("0.00")},
                               {QStringLiteral("成交金额："), QStringLiteral("[单据主体.TOTALMONEY]"), QStringLiteral("0.00")},
                               {QStringLiteral("本次收付："), QStringLiteral("[单据主体.CURMONEY]"), QStringLiteral("0.00")},
                               {QStringLiteral("本单余额："), QStringLiteral("[单据主体.LEFTMONEY]"), QStringLiteral("0.00")},
                               {QStringLiteral("合计金额（大写）："), QStringLiteral("[MoneyToChinese(单据主体.TOTALMONEY)]")},
                               {QStringLiteral("制单人："), QStringLiteral("[单据主体.BILLMAKER]")},
                               {QStringLiteral("审核人："), QStringLiteral("[单据主体.AUDITOR]")}});
    t.name = caption;
    return t;
}

} // namespace

TkvPrinter& TdmPrint::BillPrinter(std::int64_t actionId, const QString& caption) {
    // A new actionId gets a null entry here, which the test below takes as "not made yet". The
    // caption counts only on that first call: later calls with the same actionId keep the first
    // one in the default template and in the print log.
    auto& printer = printers_[actionId];
    if (!printer) {
        printer = std::make_unique<TkvPrinter>(actionId, caption);
        for (const auto& r : kReportDataSets)
            printer->Sources().add(QString::fromUtf8(r.userName), ReportDataOf(Table(QString::fromLatin1(r.table))->Data()));
        // Capturing a bare this is possible because the printer belongs to printers_ and so is
        // destroyed with this module.
        printer->Sources().functions = [this](const QString& name, const QVariantList& args) { return Report->UserFunction(name, args); };
        printer->SetDefaultTemplate([caption] { return DefaultBillTemplate(caption); });
        // billId_ is read when the handler runs, not when the printer is made, so a reused printer
        // logs the bill loaded last. While it is 0, no bill has been loaded and nothing is logged.
        printer->Printed = [this, caption] {
            if (billId_) ServiceProxy().GetSystemService().LogPrint(0, billId_, caption.toStdString());
        };
    }
    // the sources are snapshots of the tables: taken again for the bill loaded last
    for (const auto& r : kReportDataSets)
        printer->Sources().add(QString::fromUtf8(r.userName), ReportDataOf(Table(QString::fromLatin1(r.table))->Data()));
    // The reference holds as long as this module lives, since no entry of printers_ is removed or
    // replaced.
    return *printer;
}

} // namespace kv::sysmodule
