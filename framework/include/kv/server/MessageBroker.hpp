#pragma once

#include "kv/shared/Guid.hpp"
#include "kv/shared/PosList.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::server {

// Tells the connected clients what changed, through the events of the service library
// (BaseInfoChangedSink, SendMessageSink). The server framework holds the one broker of the server;
// the remoting side, which owns the event repository, implements it and registers it at start-up
// with SetServerMessageBroker. `sender` is the remoting session id of the client that caused the
// event; the broker leaves that client out where an event concerns only the others.
class IServerMessageBroker {
public:
    virtual ~IServerMessageBroker() = default;

    // A text message to every connected user.
    virtual void BroadcastMessageText(const Guid& sender, const std::string& text) = 0;
    virtual void BroadcastMessageByType(const Guid& sender, int messageType, const std::string& text) = 0;
    // The message type by which the other clients learn that the shop's configuration was saved:
    // they read it again (no text).
    static constexpr int kConfigSavedMessage = 6;
    // The configuration of a shop changed (shopId 0: of no shop): a message of type
    // kConfigSavedMessage to the other sessions of the sender's account set that work in that shop
    // (every one for no shop); a session that still has one waiting gets no second.
    virtual void NotifyConfigSaved(const Guid& sender, std::int64_t shopId) = 0;
    // Master data of a logical name (a table or dataset name) changed, or one record of it was deleted.
    virtual void NotifyBaseInfoChangedByLogicalName(const Guid& sender, const std::string& logicalName) = 0;
    virtual void NotifyBaseInfoDeleted(const Guid& sender, const std::string& logicalName, std::int64_t id) = 0;
    // A partner's balance changed (after posting).
    virtual void NotifyPartnerChanged(const Guid& sender, std::int64_t partnerId) = 0;
    // A terminal came online (changeKind 0) or went offline (1).
    virtual void BroadcastOnlinePosChanged(const Guid& sender, const TkvOnlinePos& pos, int changeKind) = 0;
    // A text message to the named users of the sender's account set.
    virtual void SendMessageToUsers(const Guid& sender, const std::vector<std::int64_t>& userIds,
                                    const std::string& text) = 0;
};

void SetServerMessageBroker(std::shared_ptr<IServerMessageBroker> broker);
// The registered broker; throws std::logic_error when none is registered.
IServerMessageBroker& ServerMessageBroker();

} // namespace kv::server
