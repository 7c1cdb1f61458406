#pragma once

#include "kv/server/MessageBroker.hpp"
#include "kv/server/SessionObjectList.hpp"

#include "zembra/remoting/event_repository.hpp"

namespace kv::server {

// The message broker over the remoting layer's event repository. Events go to the sessions of the
// session object list:
//  - a sender with a session object reaches the sessions of its own account set only (master data,
//    terminals and users are per account set); the sender itself is left out, except for a partner
//    change, whose new balances its own client shows as well;
//  - a sender without one (the server's window, SysGUID) reaches every session;
//  - a saved configuration reaches the sessions that work in its shop (a session without a shop
//    works in shop 2, as the services take it), and one such message waits per session at most.
// Master-data notices are BaseInfoChangedSink.BaseInfoChanged events with the logical name
// ("Partner" for a partner change); text messages and terminal changes are
// SendMessageSink.NotifyMessage events whose XML text is
//   <Message Type="0" Sender="{GUID}" SenderName="张三" Time="2024-05-01 10:00:00">text</Message>
// Type 0 is a text message, other numbers the caller's message types; a terminal change is type
// kMessageTypeOnlinePos with a child <Pos PosId=".." UserId=".." UserCode=".." UserName=".."
// SessionId="" ChangeKind="0|1"/> and no text. A session id lets whoever holds it act as that
// session, so none travels to other clients: Sender is the system's GUID for the server's own
// messages and empty for a user's (SenderName names the user), and Pos's SessionId is empty.
class TkvServerMessageBroker final : public IServerMessageBroker {
public:
    static constexpr int kMessageTypeText = 0;
    static constexpr int kMessageTypeOnlinePos = 100;

    TkvServerMessageBroker(zembra::remoting::EventRepository& events, const TkvSessionObjectList& sessions);

    void BroadcastMessageText(const Guid& sender, const std::string& text) override;
    void BroadcastMessageByType(const Guid& sender, int messageType, const std::string& text) override;
    void NotifyConfigSaved(const Guid& sender, std::int64_t shopId) override;
    void NotifyBaseInfoChangedByLogicalName(const Guid& sender, const std::string& logicalName) override;
    void NotifyBaseInfoDeleted(const Guid& sender, const std::string& logicalName, std::int64_t id) override;
    void NotifyPartnerChanged(const Guid& sender, std::int64_t partnerId) override;
    void BroadcastOnlinePosChanged(const Guid& sender, const TkvOnlinePos& pos, int changeKind) override;
    void SendMessageToUsers(const Guid& sender, const std::vector<std::int64_t>& userIds,
                            const std::string& text) override;

private:
    enum class Audience { Others, Everyone };
    std::vector<zembra::remoting::Guid> recipients(const Guid& sender, Audience audience,
                                                   const std::vector<std::int64_t>* users = nullptr,
                                                   std::int64_t shop = 0) const;
    std::string messageXml(const Guid& sender, int type, const std::string& text, const TkvOnlinePos* pos,
                           int changeKind) const;

    zembra::remoting::EventRepository& events_;
    const TkvSessionObjectList& sessions_;
};

} // namespace kv::server
