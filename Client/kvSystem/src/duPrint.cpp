#include "duPrint.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/data/stream.hpp"

#include <fstream>
#include <iterator>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;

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
        if (std::filesystem::exists(file)) {
            try {
                std::ifstream in(file, std::ios::binary);
                const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                auto read = zd::readDatasets(bytes);
                if (read.size() != 1) throw std::runtime_error("不是一个数据表");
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

TkvDataTable* TdmPrint::ReportDataSet(const QString& userName) const {
    for (const auto& r : kReportDataSets)
        if (userName == QString::fromUtf8(r.userName)) return Table(QString::fromLatin1(r.table));
    return nullptr;
}

void TdmPrint::FilterAliasesByAction(std::int64_t actionId) {
    actionId_ = actionId;
    for (const auto& f : kCaptionFiles)
        Table(QString::fromLatin1(f.table))->SetFilter(QStringLiteral("actionid = %1").arg(actionId));
}

} // namespace kv::sysmodule
