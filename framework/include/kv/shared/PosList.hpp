#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// A point-of-sale terminal that is online: registered by a cashier's session.
struct TkvOnlinePos {
    std::int64_t PosId = 0;      // the POS record's ID_
    std::int64_t UserId = 0;
    std::string UserCode;
    std::string UserName;
    std::string SessionId;       // the registering session's id as GUID text
};

// The online terminals of one account set. Thread-safe: every call takes the list's own lock.
class TkvPosList {
public:
    std::optional<TkvOnlinePos> FindPos(std::int64_t posId) const;
    // Registers the terminal; an entry the terminal already has is replaced.
    void AddPos(const TkvOnlinePos& pos);
    // Removes every terminal that the session registered (when the session ends); returns how many.
    std::size_t RemovePos(const std::string& sessionId);
    // Removes the one terminal; false when it was not online.
    bool RemovePosById(std::int64_t posId);
    // Registers the terminal unless another session holds it, in one step: the holder's entry when
    // another session has it (nothing changes), none when `pos` is now registered.
    std::optional<TkvOnlinePos> AddPosIfFree(const TkvOnlinePos& pos);
    // Removes the terminal only when the session holds it, in one step: the removed entry, or none.
    std::optional<TkvOnlinePos> RemovePosOfSession(std::int64_t posId, const std::string& sessionId);
    std::vector<TkvOnlinePos> Items() const;
    std::size_t Count() const;
    // <PosList><Pos PosId="1" UserId="2" UserCode=".." UserName=".." SessionId="{..}"/>...</PosList>
    // as `viewerSessionId` may see it: a session id is a bearer secret, so only the viewer's own
    // entries carry theirs; the others' SessionId is empty.
    std::string ToXML(const std::string& viewerSessionId) const;

private:
    mutable std::mutex mutex_;
    std::vector<TkvOnlinePos> items_;
};

} // namespace kv
