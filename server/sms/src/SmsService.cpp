#include "kv/sms/SmsService.hpp"

#include "kv/app/ValueConversion.hpp"
#include "kv/app/admin/AdminFiles.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/Text.hpp"
#include "kv/sms/SmsGateway.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/statement.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kv::sms {

namespace rm = zembra::remoting;
namespace fb = zembra::fb;
namespace data = zembra::data;
using W = data::WhereExpr;

namespace {

// The recipient kinds by the name the client sends (any case): the dataset and its class field.
struct RecipientKind {
    const char* SelectName;
    const char* Dataset;
    const char* ClassField;
};
constexpr RecipientKind kRecipientKinds[] = {
    {"Partner", "PARTNER", "PARTNERCLASS_ID"},
    {"VIP", "VIPCARD", "VIPCARDCLASS_ID"},
    {"Employee", "EMPLOYEES", "DEPARTMENT_ID"},
};

const RecipientKind* FindKind(const std::string& name) {
    for (const auto& kind : kRecipientKinds)
        if (kv::SameText(kind.SelectName, name)) return &kind;
    return nullptr;
}

// What a client may write here: new rows of the log, which are messages to send. Every other
// write is refused with its text.
const char* kReadOnly = "短信服务的数据只能读取，短信日志只能由发送短信写入！";
const char* kLogIsKept = "短信日志不能修改或删除！";
const char* kNoRight = "您没有发送短信的权限！";
const char* kNoAccount = "还没有设置短信账号，请系统管理员在“短信设置”中设置！";
const char* kSendOption = "允许发送短信";
// The screen whose log page lists the messages of every sender: "短信中心".
constexpr std::int64_t kSmsCenter = 0x48A0452C021C4E48;

// The client's value of a field of a change, NULL when the delta does not carry it.
data::Value ClientValue(const data::Delta& delta, const data::DeltaChange& change, std::string_view field) {
    const int i = delta.fieldIndex(field);
    return i >= 0 && static_cast<std::size_t>(i) < change.newValues.size() ? change.newValues[static_cast<std::size_t>(i)]
                                                                           : data::Value();
}

// The recipients of one message: the numbers of its PHONENO, separated by commas, semicolons or blanks.
std::size_t RecipientCount(const std::string& phones) {
    std::size_t n = 0;
    bool inNumber = false;
    for (char c : phones) {
        const bool separator = c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!separator && !inNumber) ++n;
        inNumber = !separator;
    }
    return n;
}

} // namespace

// --- recipients and classes ---------------------------------------------------------------------

rm::Binary TkvSMSService::GetSelectClasses(const std::optional<::kvLibrary::StringArray>&) {
    // the session's shop; a session without one works in the shop every screen uses
    const std::int64_t shop = SessionObject().GetShopId() > 0 ? SessionObject().GetShopId() : 2;
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("SYSCLASSES"), {},
                        W::condition("CLASSTYPE", W::Op::Equal, std::string("PARTNERCLASS")));
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("VIPCARDCLASS"));
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("DEPARTMENT"), {},
                        W::condition("SHOP_ID", W::Op::Equal, shop));
    scope.Commit();
    return out.finish();
}

rm::Binary TkvSMSService::Recipients(const std::string& selectName, const W& where) {
    data::DatasetStreamWriter out;
    const RecipientKind* kind = FindKind(selectName);
    if (!kind) return out.finish();  // an empty stream for a name outside the three
    TransactionScope scope(*this);
    // who may read the recipients and which are his, as the dataset declares (the partners he may use)
    GrantedRead grant = GrantRead(Schema().dataset(kind->Dataset));
    data::streamDataset(out, Connection(), scope.Transaction(), grant.Dataset(), {},
                        grant.where.empty() ? where : where.empty() ? grant.where : W::allOf({grant.where, where}));
    scope.Commit();
    return out.finish();
}

rm::Binary TkvSMSService::GetSelectDataByClassId(const std::string& ASelectName, const std::int64_t& AClassId) {
    const RecipientKind* kind = FindKind(ASelectName);
    return Recipients(ASelectName, kind ? W::condition(kind->ClassField, W::Op::Equal, AClassId) : W{});
}

rm::Binary TkvSMSService::GetSelectDataByName(const std::string& ASelectName, const std::string& AQueryString) {
    W where;
    if (!AQueryString.empty())
        where = W::anyOf({W::condition("NAME_", W::Op::Contains, AQueryString), W::condition("PY_", W::Op::Contains, AQueryString),
                          W::condition("CODE_", W::Op::Contains, AQueryString)});
    return Recipients(ASelectName, where);
}

rm::Binary TkvSMSService::QuerySMSLog(const rm::DateTime& AStartDate, const rm::DateTime& EndDate, const std::int64_t& AOperatorId,
                                      const std::string& AContent) {
    std::vector<W> where{W::condition("CD_", W::Op::GreaterOrEqual, kv::app::ToTimestamp(AStartDate)),
                         W::condition("CD_", W::Op::Less, kv::app::ToTimestamp(EndDate))};
    if (AOperatorId >= 0) where.push_back(W::condition("OPERATOR_ID", W::Op::Equal, AOperatorId));
    if (!AContent.empty()) where.push_back(W::condition("CONTENT", W::Op::Contains, AContent));
    data::DatasetStreamWriter out;
    TransactionScope scope(*this);
    if (W limit = LogLimit(); !limit.empty()) where.push_back(std::move(limit));
    data::streamDataset(out, Connection(), scope.Transaction(), Schema().dataset("SMSLOGReport"), {}, W::allOf(std::move(where)));
    scope.Commit();
    return out.finish();
}

W TkvSMSService::LogLimit() {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return {};
    if (!HasPermit(kSmsCenter, 0)) return W::condition("OPERATOR_ID", W::Op::Equal, user);
    std::vector<data::Value> shops;
    for (const auto s : ShopsOfUser()) shops.emplace_back(s);
    return W::isIn("SENDERSHOP", std::move(shops));
}

W TkvSMSService::ReadLimit(const data::SchemaDataset& dataset) {
    if (data::equalsNoCase(dataset.table, "SMSLOG") || data::equalsNoCase(dataset.name, "SMSLOGReport")) return LogLimit();
    return TkvSuperService::ReadLimit(dataset);
}

// --- sending ------------------------------------------------------------------------------------

// The administrator always may; another user while his option is not stored or is "1".
bool TkvSMSService::MaySendSms() {
    const std::int64_t user = SessionObject().UserId();
    if (user == 0) return true;
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(),
                     "SELECT FIRST 1 TRIM(\"VALUE\") FROM USERPERMIT WHERE USERID = :U AND NAME_ = :N ORDER BY ID_");
    st.set("U", user).set("N", std::string(kSendOption)).open(scope.Transaction());
    const bool allowed = !st.fetch() || (!st.isNull(0) && st.getString(0) == "1");
    st.close();
    scope.Commit();
    return allowed;
}

rm::Binary TkvSMSService::UpdateData(const rm::Binary& aDelta) {
    std::vector<data::Delta> deltas = data::readDeltas(aDelta);
    for (const auto& delta : deltas) {
        if (!kv::SameText(delta.name, "SMSLOG")) throw std::runtime_error(kReadOnly);
        for (const auto& change : delta.changes)
            if (change.kind != data::ChangeKind::Insert) throw std::runtime_error(kLogIsKept);
    }
    if (!MaySendSms()) throw std::runtime_error(kNoRight);

    // The rows as the server keeps them: the client's number, text and bill; the id, time, sender
    // and count are the server's. A message counts its recipients until the gateway tells its count.
    const data::SchemaDataset& log = Schema().dataset("SMSLOG");
    data::Delta rows{log.name, {}, {}};
    for (const auto& f : log.datasetFields())
        if (f.inDelta) rows.fields.push_back(f);
    std::vector<std::int64_t> ids;
    std::vector<std::pair<std::string, std::string>> messages;  // numbers, text
    std::int64_t recipients = 0;
    for (const auto& delta : deltas)
        for (const auto& change : delta.changes) {
            data::DeltaChange row{data::ChangeKind::Insert, change.rowId, {}, std::vector<data::Value>(rows.fields.size())};
            auto set = [&](std::string_view field, data::Value v) {
                if (const int i = rows.fieldIndex(field); i >= 0) row.newValues[static_cast<std::size_t>(i)] = std::move(v);
            };
            const std::string phones = kv::Trim(ClientValue(delta, change, "PHONENO").asString());
            const std::string content = ClientValue(delta, change, "CONTENT").asString();
            if (phones.empty()) throw std::runtime_error("短信没有接收号码！");
            if (kv::Trim(content).empty()) throw std::runtime_error("短信内容不能为空！");
            const data::Value clientId = ClientValue(delta, change, "ID_");
            ids.push_back(clientId.isNull() ? GetId() : clientId.asInt64());
            const auto count = static_cast<std::int64_t>(RecipientCount(phones));
            recipients += count;
            set("ID_", ids.back());
            set("OPERATOR_ID", SessionObject().UserId());
            set("PHONENO", phones);
            set("CONTENT", content);
            set("BILL_ID", ClientValue(delta, change, "BILL_ID"));
            set("SMSCOUNT", count);
            rows.changes.push_back(std::move(row));
            messages.emplace_back(phones, content);
        }
    const auto& config = kv::server::ServerObject().Config();
    if (recipients > config.SmsMaxPerCall)
        throw std::runtime_error("一次最多发送 " + std::to_string(config.SmsMaxPerCall) + " 条短信，本次有 " +
                                 std::to_string(recipients) + " 条");
    const auto account = kv::app::TkvSmsSettings(config).Read();
    if (!account || account->UserName.empty()) throw std::runtime_error(kNoAccount);
    const TkvSmsGateway gateway(config.SmsServer, std::chrono::seconds(config.SmsTimeoutSeconds));
    ReserveMessages(rows, recipients, config);

    // Each message goes to the gateway after it is counted and kept; its count is stored when the
    // gateway takes it. A refusal or time-out gives back that message and those not sent yet.
    const auto countField = static_cast<std::size_t>(rows.fieldIndex("SMSCOUNT"));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        int count = 0;
        try {
            count = gateway.Send(*account, messages[i].first, messages[i].second);
        } catch (...) {
            ForgetMessages(std::vector<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(i), ids.end()));
            throw;
        }
        TransactionScope scope(*this);
        data::executeCommand(Connection(), scope.Transaction(), Schema().command("SetSmsCount"), {{"SMSCOUNT", count}, {"ID", ids[i]}});
        scope.Commit();
        rows.changes[i].newValues[countField] = count;
    }
    return data::writeDeltas(std::span<const data::Delta>(&rows, 1));
}

namespace {

// The reservations of one account set wait for each other, so that each counts what the others kept.
std::mutex& ReservationLock(const std::string& accountSet) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& reservation = locks[kv::UpperCaseAscii(kv::Trim(accountSet))];
    if (!reservation) reservation = std::make_unique<std::mutex>();
    return *reservation;
}

} // namespace

void TkvSMSService::ReserveMessages(data::Delta& rows, std::int64_t recipients, const kv::server::TkvServerConfig& config) {
    // The day's count and the new rows are one step, committed before another session of the
    // account set counts and before any of the messages goes to the gateway.
    std::lock_guard lock(ReservationLock(ConnectionName()));
    TransactionScope scope(*this);
    fb::Statement st(Connection(), scope.Transaction(),
                     "SELECT COALESCE(SUM(COALESCE(SMSCOUNT, 1)), 0) FROM SMSLOG WHERE OPERATOR_ID = :U AND CD_ >= CURRENT_DATE");
    st.set("U", SessionObject().UserId()).open(scope.Transaction());
    const std::int64_t sent = st.fetch() ? st.getInt64(0) : 0;
    st.close();
    if (sent + recipients > config.SmsMaxPerDay)
        throw std::runtime_error("您今天已发送 " + std::to_string(sent) + " 条短信，每天最多 " + std::to_string(config.SmsMaxPerDay) +
                                 " 条");
    MakeBusinessProcessor(Schema().dataset("SMSLOG")).apply(Connection(), scope.Transaction(), rows);
    scope.Commit();
}

void TkvSMSService::ForgetMessages(const std::vector<std::int64_t>& ids) noexcept {
    try {
        TransactionScope scope(*this);
        fb::Statement st(Connection(), scope.Transaction(), "DELETE FROM SMSLOG WHERE ID_ = :ID");
        for (const auto id : ids) st.set("ID", id).execute(scope.Transaction());
        scope.Commit();
    } catch (const std::exception& e) {
        LogIt(std::string("未能撤销没有发出的短信：") + e.what());
    }
}

std::int32_t TkvSMSService::ExecuteCommandEx(const std::string&, const std::optional<::kvLibrary::DataParameterArray>&,
                                             std::optional<::kvLibrary::DataParameterArray>&) {
    throw std::runtime_error(kReadOnly);
}

} // namespace kv::sms
