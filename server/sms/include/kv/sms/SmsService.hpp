// kvSMSService: the class trees and recipients of the SMS centre, the log of sent messages, and
// the sending itself. The client framework's SMS object inserts one SMSLOG row per message through
// the inherited UpdateData; the server checks the sender's option and the limits, keeps the rows,
// sends the messages through the gateway with the account it keeps (the password never reaches a
// client) and keeps only what the gateway took. Log rows are never changed by a client; the other
// datasets are read-only.
#pragma once

#include "kv/app/kvSuperService.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/where.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kv::sms {

// Registers the service's class and schema with the data module; idempotent.
void RegisterSmsService();

class TkvSMSService final : public kv::app::TkvSuperService, public ::kvLibrary::IkvSMSService {
public:
    explicit TkvSMSService(kv::app::TServerDataModule& module) : TkvSuperService(module, "kvSMSService") {}

    zembra::remoting::Binary GetSelectClasses(const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    zembra::remoting::Binary GetSelectDataByClassId(const std::string& ASelectName, const std::int64_t& AClassId) override;
    zembra::remoting::Binary GetSelectDataByName(const std::string& ASelectName, const std::string& AQueryString) override;
    zembra::remoting::Binary QuerySMSLog(const zembra::remoting::DateTime& AStartDate, const zembra::remoting::DateTime& EndDate,
                                         const std::int64_t& AOperatorId, const std::string& AContent) override;

    // The log's rows that the session's user reads, by QuerySMSLog and by the generic reads alike:
    // every row to the administrator, the messages of the senders of his shops to who may open
    // "短信中心", his own to anyone else.
    zembra::data::WhereExpr ReadLimit(const zembra::data::SchemaDataset& dataset) override;

    // Sending: new SMSLOG rows only, counted and kept before they are sent.
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;

private:
    zembra::data::WhereExpr LogLimit();
    zembra::remoting::Binary Recipients(const std::string& selectName, const zembra::data::WhereExpr& where);
    bool MaySendSms();
    // The messages of one request, within the user's day's limit, counted and kept before any goes
    // to the gateway (each counts its recipients until the gateway tells).
    void ReserveMessages(zembra::data::Delta& rows, std::int64_t recipients, const kv::server::TkvServerConfig& config);
    // Messages the gateway did not take leave the log.
    void ForgetMessages(const std::vector<std::int64_t>& ids) noexcept;
};

} // namespace kv::sms
