#include "kv/server/ServerMessageBroker.hpp"

#include "kv/shared/Text.hpp"

#include "kvLibrary.hpp"

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

namespace kv::server {

namespace rt = zembra::remoting;

namespace {
rt::Guid ToRemoting(const Guid& g) { return rt::Guid(g.bytes); }
// The shop of a session whose user has none, as the services take it.
constexpr std::int64_t kSessionlessShop = 2;
// The kind by which configuration notices wait once per session, whatever their time and sender.
constexpr std::string_view kConfigSavedKind = "configuration saved";
} // namespace

TkvServerMessageBroker::TkvServerMessageBroker(rt::EventRepository& events, const TkvSessionObjectList& sessions)
    : events_(events), sessions_(sessions) {}

std::vector<rt::Guid> TkvServerMessageBroker::recipients(const Guid& sender, Audience audience,
                                                         const std::vector<std::int64_t>* users, std::int64_t shop) const {
    const auto from = sessions_.GetSessionObject(sender);
    std::vector<rt::Guid> ids;
    for (const auto& s : sessions_.Items()) {
        if (from && !SameText(s->ConnectionName(), from->ConnectionName())) continue;
        if (audience == Audience::Others && s->SessionId() == sender) continue;
        if (users && std::find(users->begin(), users->end(), s->UserId()) == users->end()) continue;
        if (shop > 0 && (s->GetShopId() > 0 ? s->GetShopId() : kSessionlessShop) != shop) continue;
        ids.push_back(ToRemoting(s->SessionId()));
    }
    return ids;
}

std::string TkvServerMessageBroker::messageXml(const Guid& sender, int type, const std::string& text,
                                               const TkvOnlinePos* pos, int changeKind) const {
    pugi::xml_document doc;
    auto root = doc.append_child("Message");
    root.append_attribute("Type") = type;
    // A session id lets whoever holds it act as that session: messages name a user's session by
    // its user name only; the system's own id is public.
    root.append_attribute("Sender") = sender == SysGUID ? sender.toString().c_str() : "";
    const auto from = sessions_.GetSessionObject(sender);
    root.append_attribute("SenderName") = from ? from->UserName().c_str() : "系统";
    root.append_attribute("Time") = FormatNow("%Y-%m-%d %H:%M:%S").c_str();
    if (pos) {
        auto p = root.append_child("Pos");
        p.append_attribute("PosId") = static_cast<long long>(pos->PosId);
        p.append_attribute("UserId") = static_cast<long long>(pos->UserId);
        p.append_attribute("UserCode") = pos->UserCode.c_str();
        p.append_attribute("UserName") = pos->UserName.c_str();
        p.append_attribute("SessionId") = "";  // never another session's id (see Sender)
        p.append_attribute("ChangeKind") = changeKind;
    } else {
        root.text().set(text.c_str());
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

void TkvServerMessageBroker::BroadcastMessageText(const Guid& sender, const std::string& text) {
    BroadcastMessageByType(sender, kMessageTypeText, text);
}

void TkvServerMessageBroker::BroadcastMessageByType(const Guid& sender, int messageType, const std::string& text) {
    const auto event = kvLibrary::TSendMessageSink_Writer::NotifyMessage(messageXml(sender, messageType, text, nullptr, 0));
    events_.post(event, recipients(sender, Audience::Others));
}

void TkvServerMessageBroker::NotifyConfigSaved(const Guid& sender, std::int64_t shopId) {
    // The clients read their configuration again: one such message waiting is as good as many.
    const auto event = kvLibrary::TSendMessageSink_Writer::NotifyMessage(messageXml(sender, kConfigSavedMessage, {}, nullptr, 0));
    events_.postOnce(event, recipients(sender, Audience::Others, nullptr, shopId), kConfigSavedKind);
}

void TkvServerMessageBroker::NotifyBaseInfoChangedByLogicalName(const Guid& sender, const std::string& logicalName) {
    // The clients read the list of that name again: one such event waiting is as good as many.
    events_.postOnce(kvLibrary::TBaseInfoChangedSink_Writer::BaseInfoChanged(logicalName), recipients(sender, Audience::Others));
}

void TkvServerMessageBroker::NotifyBaseInfoDeleted(const Guid& sender, const std::string& logicalName, std::int64_t) {
    // The clients reload the list of that name; the event carries no id.
    NotifyBaseInfoChangedByLogicalName(sender, logicalName);
}

void TkvServerMessageBroker::NotifyPartnerChanged(const Guid& sender, std::int64_t) {
    events_.postOnce(kvLibrary::TBaseInfoChangedSink_Writer::BaseInfoChanged("Partner"), recipients(sender, Audience::Everyone));
}

void TkvServerMessageBroker::BroadcastOnlinePosChanged(const Guid& sender, const TkvOnlinePos& pos, int changeKind) {
    const auto event =
        kvLibrary::TSendMessageSink_Writer::NotifyMessage(messageXml(sender, kMessageTypeOnlinePos, {}, &pos, changeKind));
    events_.post(event, recipients(sender, Audience::Others));
}

void TkvServerMessageBroker::SendMessageToUsers(const Guid& sender, const std::vector<std::int64_t>& userIds,
                                                const std::string& text) {
    const auto event = kvLibrary::TSendMessageSink_Writer::NotifyMessage(messageXml(sender, kMessageTypeText, text, nullptr, 0));
    events_.post(event, recipients(sender, Audience::Everyone, &userIds));
}

} // namespace kv::server
