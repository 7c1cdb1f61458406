// TdmPrint: what printing a bill needs that is the same for every bill type: the adapter of the
// print data (header, lines, partner, extra information), the report object with its user function
// "MoneyToChinese" (amounts rounded to two decimals first) and the field captions per action, read
// from Config/BillMaster.dat and Config/BillDetail.dat in the client's data folder.
#pragma once

#include "DataModules.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace kv::client {
class TkvPrinter;
}

namespace kv::sysmodule {

// The two field-caption files and the tables they fill.
struct TkvCaptionFileRow {
    const char* table;
    const char* file;
};

inline constexpr TkvCaptionFileRow kCaptionFiles[] = {
    {"mdsBillMasterAlias", "BillMaster.dat"},
    {"mdsBillDetailAlias", "BillDetail.dat"},
};

// The datasets the bill print templates name, by their user name, over the print tables.
struct TkvReportDataSetRow {
    const char* userName;
    const char* table;
};

inline constexpr TkvReportDataSetRow kReportDataSets[] = {
    {"单据主体", "cdsBill"},
    {"单据明细", "cdsBillDetail"},
    {"往来单位", "cdsPartner"},
    {"附加信息", "cdsBillExtra"},
};

class TdmPrint : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmPrint(QObject* parent = nullptr);

    kv::client::TkvReport* Report;

    // The fields of a caption table: ActionId, FieldName ("字段名称"), DisplayCaption ("显示名称"),
    // IsVisible ("可见").
    static zembra::data::Dataset EmptyCaptions();
    // Each caption file that exists fills its table (a dataset stream); then both tables are open.
    // A file that does not read leaves its table empty and is logged.
    void LoadFieldCaptions(const std::filesystem::path& configFolder);
    // Both caption tables show the rows of that action only.
    void FilterAliasesByAction(std::int64_t actionId);
    std::int64_t CurrentActionId() const { return actionId_; }
    // The print table a template's dataset of that user name reads, or nullptr.
    kv::client::TkvDataTable* ReportDataSet(const QString& userName) const;

    // The bill's print data into the four print tables.
    void LoadBill(std::int64_t billId);
    // The printer of a bill screen over the print tables (made once per screen).
    kv::client::TkvPrinter& BillPrinter(std::int64_t actionId, const QString& caption);
    ~TdmPrint() override;

private:
    std::int64_t actionId_ = 0;
    std::int64_t billId_ = 0;
    std::map<std::int64_t, std::unique_ptr<kv::client::TkvPrinter>> printers_;
};

} // namespace kv::sysmodule
