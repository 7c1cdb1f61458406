#pragma once

#include "kv/shared/Guid.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// A master-data record that a session is editing: base-info kind (7 goods, 8 partner, ...) and id.
struct TkvEditingMark {
    int BaseInfoType = 0;
    std::int64_t ObjectId = 0;
    friend bool operator==(const TkvEditingMark&, const TkvEditingMark&) = default;
};

// The server's view of one logged-in client. Made at login, keyed by the session id that the
// remoting layer issued; the identity values come from the session values written at login.
// Thread-safe: every member takes the object's own lock.
class TkvSessionObject {
public:
    using Clock = std::chrono::system_clock;
    // The user id of a session object whose identity is not (or not validly) loaded: nobody, so
    // that such an object is never taken for the administrator (user 0).
    static constexpr std::int64_t kNobody = -1;

    explicit TkvSessionObject(const Guid& sessionId, Clock::time_point loginTime = Clock::now());

    // Reads the session values written at login: "UserID" (a whole number), "UserCode", "UserName",
    // "ConnectionName" (the account set), "ClientAddress". A missing value reads as empty, a missing
    // "UserID" as nobody. Throws std::invalid_argument when "UserID" is not a 64-bit whole number.
    void Load(const std::function<std::string(std::string_view name)>& sessionValue);
    bool Loaded() const;

    const Guid& SessionId() const { return sessionId_; }
    Clock::time_point LoginTime() const { return loginTime_; }

    std::int64_t UserId() const;  // kNobody until an identity is loaded
    std::string UserCode() const;
    std::string UserName() const;
    std::string ConnectionName() const; // the account set
    std::string ClientAddress() const;
    std::int64_t GetShopId() const;     // the user's shop, 0 when none was set
    void SetIdentity(std::int64_t userId, std::string userCode, std::string userName,
                     std::string connectionName, std::string clientAddress);
    void SetShopId(std::int64_t shopId);

    // A new number that keys the temporary rows of one request. Unique across all sessions of
    // the process, and larger than any number an earlier run of the server handed out.
    std::int64_t GenSessionId();
    // Whether GenSessionId of this session handed out `number` (of its latest 4096 numbers).
    bool IssuedNumber(std::int64_t number) const;
    // A number that keys temporary rows this session wrote first (an id list it uploaded): the
    // session's from then on, as if GenSessionId had issued it (of its latest 4096 such numbers).
    void AdoptNumber(std::int64_t number);

    // A session edits at most one master-data record at a time: a new mark replaces the old one.
    void LockBaseInfoEditing(int baseInfoType, std::int64_t objectId);
    void UnlockBaseInfoEditing();
    std::optional<TkvEditingMark> EditingMark() const;

private:
    const Guid sessionId_;
    const Clock::time_point loginTime_;
    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::int64_t userId_ = kNobody;
    std::set<std::int64_t> issued_;  // the latest numbers of GenSessionId
    std::vector<std::int64_t> adopted_;  // AdoptNumber, oldest first
    std::string userCode_, userName_, connectionName_, clientAddress_;
    std::int64_t shopId_ = 0;
    std::optional<TkvEditingMark> editingMark_;
};

using TkvSessionObjectPtr = std::shared_ptr<TkvSessionObject>;

// The session objects of all logged-in clients. Thread-safe on its own; Lock/Unlock (or a
// SessionListLock) hold the list still across several calls, e.g. to look for the holder of an
// editing mark and set one's own as one step. The list's lock may be taken again by its holder.
class TkvSessionObjectList {
public:
    // Adds the session object; one that the list already holds for the same session id is replaced.
    void Add(const TkvSessionObjectPtr& session);
    // Removes it together with its editing mark; false when the list had none for that id.
    bool Delete(const Guid& sessionId);
    void Clear();

    // By the remoting session id (the client's id on the wire).
    TkvSessionObjectPtr GetSessionObject(const Guid& sessionId) const;
    // The first session of that user (in login order), or none.
    TkvSessionObjectPtr GetSessionObjectByUserId(std::int64_t userId) const;
    // The session that holds the editing mark on the record, or none. A session named in `except`
    // (the caller's own) is not counted as a holder.
    TkvSessionObjectPtr GetSessionObject(int baseInfoType, std::int64_t objectId,
                                         const Guid* except = nullptr) const;

    // Whether a session of the account set exists, and how many (names compared without regard to
    // case); the session `except`, when given, is not counted.
    bool FindSession(std::string_view connectionName) const;
    std::size_t GetSessionCount(std::string_view connectionName, const Guid* except = nullptr) const;
    std::size_t Count() const;

    // An account set held for a whole-set operation (month or year close, opening, rebuild): the
    // hold is taken only while the caller's session is the set's only one and no hold is in place;
    // while it lasts, logins to the set are refused (the login checks AccountSetHeld and adds its
    // session under the list's lock). Names are compared without regard to case.
    bool HoldAccountSet(std::string_view connectionName);
    void ReleaseAccountSet(std::string_view connectionName);
    bool AccountSetHeld(std::string_view connectionName) const;
    // A copy of the list, in login order.
    std::vector<TkvSessionObjectPtr> Items() const;

    // Marks the record as edited by `session` unless another session edits it: the look-up and the
    // marking are one step under the list's lock. Returns true when marked; otherwise false with the
    // holder's user name in lockedUser.
    bool LockBaseInfoEditing(TkvSessionObject& session, int baseInfoType, std::int64_t objectId,
                             std::string& lockedUser);

    void Lock() const { mutex_.lock(); }
    void Unlock() const { mutex_.unlock(); }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<TkvSessionObjectPtr> items_;
    std::vector<std::string> held_;
};

// Holds the session list's lock for its scope.
class SessionListLock {
public:
    explicit SessionListLock(const TkvSessionObjectList& list) : list_(list) { list_.Lock(); }
    SessionListLock(const SessionListLock&) = delete;
    SessionListLock& operator=(const SessionListLock&) = delete;
    ~SessionListLock() { list_.Unlock(); }

private:
    const TkvSessionObjectList& list_;
};

// The server's one list.
TkvSessionObjectList& SessionObjectList();

} // namespace kv::server
