// kvFrameworkService: the client framework's generic access beside the typed services. Id, code
// and name conversions on any user table of the account set, class-tree children, the menu file
// (shared with kvService through TkvMenuFile), the service definition, and for the administrator
// free SQL and the deltas of several core tables in one transaction. Its schema serves the core
// tables to the inherited dataset operations; writing them is the administrator's.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::framework {

// Registers the service's class and schema with the data module; idempotent.
void RegisterFrameworkService();

class TkvFrameworkService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvFrameworkService {
public:
    explicit TkvFrameworkService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvFrameworkService") {}

    void ExecuteSQL(const std::string& ASQLText) override;
    std::int64_t GetId() override;
    zembra::remoting::Variant GetDataSet(const std::string& ASQLText) override;
    std::int64_t ObjectCodeToId(const std::string& ATableName, const std::string& ACode) override;
    std::string ObjectIdToCode(const std::string& ATableName, const std::int64_t& AId) override;
    std::int64_t BillCodeToId(const std::string& ACode) override;
    std::string BillIdToCode(const std::int64_t& ABillId) override;
    zembra::remoting::Binary GetDataSetWithCondition(const std::string& ADataSetName, const std::string& AConditionText) override;
    zembra::remoting::Binary GetServerRODL() override;
    std::string GetMenuContent(const std::string& AProductCode, const std::string& AVersion) override;
    void SaveMenuContent(const std::string& AProductCode, const std::string& AVersion, const std::string& AMenuContent) override;
    std::int64_t ObjectNameToId(const std::string& ATableName, const std::string& AName) override;
    void UpdateMultiData(const zembra::remoting::Binary& ADeltas) override;
    std::string ObjectIdToName(const std::int64_t& AObjectId, const std::string& ATableName) override;
    bool HasChildClass(const std::int64_t& AClassId, const bool& AIsDepartment) override;

    // The schema's tables are written by the administrator only, through every generic path.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    // The id of the first row whose `column` equals `value` (-1: none), and the text of `column`
    // of the row with the id (empty: none), on a user table named by a client.
    std::int64_t IdOf(const std::string& table, const char* column, const std::string& value);
    std::string TextOf(const std::string& table, const char* column, std::int64_t id);
    // The condition that keeps a row of `table` the user may find: a bill of a shop he may act for.
    std::string RowsOf(const std::string& table);
};

} // namespace kv::framework
