/*
 * Decides whether the user may send text messages and finds the name and number of one recipient.
 * A lookup fetches the whole partner or employee list from the SMS service and searches it
 * locally, so each call costs a full transfer.
 */
#include "kv/client/Sms.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

namespace kv::client {

namespace zd = zembra::data;

namespace {

// A recipient list of the SMS service, whole.
zd::Dataset ReadSmsDataset(const char* name) {
    ::kvLibrary::TableRequestInfo request;
    request.MaxRecords = -1;
    auto sets = zd::readDatasets(ServiceProxy().GetSMSService().GetData(::kvLibrary::StringArray{name}, ::kvLibrary::TableRequestInfoArray{request}));
    if (sets.empty()) throw std::runtime_error(std::string("读取短信数据失败：") + name);
    return std::move(sets.front());
}

} // namespace

bool CanSendSMS() {
    // Administrators pass without the option being read. For others the trimmed option text must
    // be exactly "1", so " 1 " passes and "true" does not.
    const TkvUserPermit& permit = UserPermit();
    return permit.IsAdministrator() || permit.UserOption(QStringLiteral("允许发送短信"), QStringLiteral("1")).trimmed() == u"1";
}

std::optional<TkvSmsRecipient> SmsRecipient(TkvSmsKind kind, std::int64_t id) {
    // the recipient lists give each one's number to send to as PHONE
    zd::Dataset people = ReadSmsDataset(kind == TkvSmsKind::Partner ? "PARTNER" : "EMPLOYEES");
    // A successful locate leaves the dataset on the found row, which the reads below rely on.
    if (!people.locate("ID_", zd::Value(id)) || people.isNull("PHONE")) return std::nullopt;
    TkvSmsRecipient r{QString::fromStdString(people.value("PHONE").asString()).trimmed(),
                      people.isNull("NAME_") ? QString() : QString::fromStdString(people.value("NAME_").asString()).trimmed()};
    // A number of blanks only counts as none, while a missing name still gives a recipient.
    if (r.phone.isEmpty()) return std::nullopt;
    return r;
}

} // namespace kv::client
