// kvAliService: the orders a shop receives on its online trading platform (order, lines, invoice,
// logistics) and the platform's own data around them. The server only stores and serves the rows;
// the platform's data and its access tokens are written through the generic dataset operations by
// the administrator, and the tokens are read by him alone.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::ali {

// Registers the service's class and schema with the data module; idempotent.
void RegisterAliService();

class TkvAliService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvAliService {
public:
    explicit TkvAliService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvAliService") {}

    zembra::remoting::Binary GetOrderBill(const std::int64_t& AOrderId,
                                          const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary QueryOrder(const zembra::remoting::DateTime& AStartDate, const zembra::remoting::DateTime& AEndDate,
                                        const std::string& AStatus, const std::string& ABuyerId) override;
    void SaveOrderBill(const std::int64_t& AOrderId, const zembra::remoting::Binary& ADeltas) override;

    // The generic paths keep the rights of the rights table in AliService.cpp.
    zembra::remoting::Binary GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                     const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) override;
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    // The read of a dataset by its name, for the change events too: the tokens' only to the administrator.
    zembra::data::Dataset ReadAsAnswered(const std::string& name, zembra::data::WhereExpr narrow) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;
};

} // namespace kv::ali
