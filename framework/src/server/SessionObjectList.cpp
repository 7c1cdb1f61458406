/*
 * Keeps the sessions of the running server and what each one is doing: its user, shop, issued
 * numbers and the one record it is editing. Every session object guards its fields with its own
 * mutex, and the list guards its items and held account sets with another. List methods take the
 * list mutex first and then a session's; session methods take only their own, and that order must
 * be kept to avoid deadlock. Some list methods call others while holding the mutex, so it has to
 * be recursive.
 */
#include "kv/server/SessionObjectList.hpp"

#include "kv/shared/Text.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <stdexcept>

namespace kv::server {

namespace {

// Seeded with the start time in microseconds, so that numbers of a new run of the server lie above
// those of earlier runs (temporary rows left behind by a crash never meet new ones).
std::atomic<std::int64_t>& NextGeneratedSessionId() {
    static std::atomic<std::int64_t> next{std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()};
    return next;
}

// Empty text yields the given default. Anything else must be a whole decimal number: "12x", " 12",
// "+12" and values beyond 64 bits throw invalid_argument.
std::int64_t ParseId(const std::string& text, const char* what, std::int64_t none) {
    if (text.empty()) return none;
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size())
        throw std::invalid_argument(std::string("invalid ") + what + " \"" + text + "\"");
    return v;
}

} // namespace

TkvSessionObject::TkvSessionObject(const Guid& sessionId, Clock::time_point loginTime)
    : sessionId_(sessionId), loginTime_(loginTime) {}

void TkvSessionObject::Load(const std::function<std::string(std::string_view)>& sessionValue) {
    // The user id is parsed before anything is stored, so a malformed one throws and leaves the
    // session unchanged. The values are fetched before the session's mutex is taken.
    const auto userId = ParseId(sessionValue("UserID"), "user id", TkvSessionObject::kNobody);
    SetIdentity(userId, sessionValue("UserCode"), sessionValue("UserName"), sessionValue("ConnectionName"),
                sessionValue("ClientAddress"));
    SetShopId(ParseId(sessionValue("ShopID"), "shop id", 0));
}

bool TkvSessionObject::Loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void TkvSessionObject::SetIdentity(std::int64_t userId, std::string userCode, std::string userName,
                                   std::string connectionName, std::string clientAddress) {
    std::lock_guard lock(mutex_);
    userId_ = userId;
    userCode_ = std::move(userCode);
    userName_ = std::move(userName);
    connectionName_ = std::move(connectionName);
    clientAddress_ = std::move(clientAddress);
    // Set under the same lock as the identity, so whoever sees Loaded() as true also finds the
    // user fields filled.
    loaded_ = true;
}

// The getters return copies, because a reference would be read after the lock is gone. Two calls
// in a row may straddle a SetIdentity and so mix old and new values.
std::int64_t TkvSessionObject::UserId() const { std::lock_guard lock(mutex_); return userId_; }
std::string TkvSessionObject::UserCode() const { std::lock_guard lock(mutex_); return userCode_; }
std::string TkvSessionObject::UserName() const { std::lock_guard lock(mutex_); return userName_; }
std::string TkvSessionObject::ConnectionName() const { std::lock_guard lock(mutex_); return connectionName_; }
std::string TkvSessionObject::ClientAddress() const { std::lock_guard lock(mutex_); return clientAddress_; }
std::int64_t TkvSessionObject::GetShopId() const { std::lock_guard lock(mutex_); return shopId_; }

void TkvSessionObject::SetShopId(std::int64_t shopId) {
    std::lock_guard lock(mutex_);
    shopId_ = shopId;
}

std::int64_t TkvSessionObject::GenSessionId() {
    // The counter is shared by all sessions, so no two sessions draw the same number, and being
    // atomic it needs no session lock.
    const std::int64_t number = NextGeneratedSessionId()++;
    std::lock_guard lock(mutex_);
    issued_.insert(number);
    if (issued_.size() > 4096) issued_.erase(issued_.begin());  // the oldest: numbers only grow
    return number;
}

// Accepts numbers this session generated or adopted, as far as they are remembered. Each of the
// two stores keeps 4096 entries, so adding a 4097th makes its earliest entry unknown again.
bool TkvSessionObject::IssuedNumber(std::int64_t number) const {
    std::lock_guard lock(mutex_);
    return issued_.contains(number) || std::find(adopted_.begin(), adopted_.end(), number) != adopted_.end();
}

void TkvSessionObject::AdoptNumber(std::int64_t number) {
    std::lock_guard lock(mutex_);
    if (std::find(adopted_.begin(), adopted_.end(), number) != adopted_.end()) return;
    // Adopted numbers may arrive in any order, so a vector keeps the order of arrival and the
    // front is the one adopted first. A repeated number is not added again and keeps its place.
    adopted_.push_back(number);
    if (adopted_.size() > 4096) adopted_.erase(adopted_.begin());
}

void TkvSessionObject::LockBaseInfoEditing(int baseInfoType, std::int64_t objectId) {
    std::lock_guard lock(mutex_);
    // A session has a single mark, so marking a second record gives up the first.
    editingMark_ = TkvEditingMark{baseInfoType, objectId};
}

void TkvSessionObject::UnlockBaseInfoEditing() {
    std::lock_guard lock(mutex_);
    editingMark_.reset();
}

std::optional<TkvEditingMark> TkvSessionObject::EditingMark() const {
    std::lock_guard lock(mutex_);
    return editingMark_;
}

void TkvSessionObjectList::Add(const TkvSessionObjectPtr& session) {
    if (!session) throw std::invalid_argument("no session object");
    std::lock_guard lock(mutex_);
    // A session with an id already listed replaces the old object in place, which keeps ids unique
    // and the order unchanged.
    for (auto& s : items_)
        if (s->SessionId() == session->SessionId()) {
            s = session;
            return;
        }
    items_.push_back(session);
}

bool TkvSessionObjectList::Delete(const Guid& sessionId) {
    std::lock_guard lock(mutex_);
    return std::erase_if(items_, [&](const TkvSessionObjectPtr& s) { return s->SessionId() == sessionId; }) > 0;
}

void TkvSessionObjectList::Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
    held_.clear();
}

TkvSessionObjectPtr TkvSessionObjectList::GetSessionObject(const Guid& sessionId) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : items_)
        if (s->SessionId() == sessionId) return s;
    return nullptr;
}

TkvSessionObjectPtr TkvSessionObjectList::GetSessionObjectByUserId(std::int64_t userId) const {
    std::lock_guard lock(mutex_);
    // A session not yet loaded has no real user id, so it is passed over. If the user has several
    // sessions, the one listed first is returned.
    for (const auto& s : items_)
        if (s->Loaded() && s->UserId() == userId) return s;
    return nullptr;
}

TkvSessionObjectPtr TkvSessionObjectList::GetSessionObject(int baseInfoType, std::int64_t objectId,
                                                           const Guid* except) const {
    const TkvEditingMark wanted{baseInfoType, objectId};
    std::lock_guard lock(mutex_);
    for (const auto& s : items_) {
        if (except && s->SessionId() == *except) continue;
        // A session that edits nothing has an empty mark, which never equals the wanted one.
        if (s->EditingMark() == wanted) return s;
    }
    return nullptr;
}

bool TkvSessionObjectList::FindSession(std::string_view connectionName) const {
    return GetSessionCount(connectionName) > 0;
}

std::size_t TkvSessionObjectList::GetSessionCount(std::string_view connectionName, const Guid* except) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(items_.begin(), items_.end(), [&](const TkvSessionObjectPtr& s) {
        return SameText(s->ConnectionName(), connectionName) && !(except && s->SessionId() == *except);
    }));
}

bool TkvSessionObjectList::HoldAccountSet(std::string_view connectionName) {
    std::lock_guard lock(mutex_);
    // Counting and holding happen under one lock, so no session can be added in between. One
    // session on the account set is tolerated, two refuse the hold, and so does an existing hold:
    // a second call for the same name returns false until ReleaseAccountSet.
    if (GetSessionCount(connectionName) > 1 || AccountSetHeld(connectionName)) return false;
    // The hold is only a recorded name. Add does not look at it, so code that admits sessions has
    // to ask AccountSetHeld.
    held_.emplace_back(connectionName);
    return true;
}

void TkvSessionObjectList::ReleaseAccountSet(std::string_view connectionName) {
    std::lock_guard lock(mutex_);
    std::erase_if(held_, [&](const std::string& name) { return SameText(name, connectionName); });
}

bool TkvSessionObjectList::AccountSetHeld(std::string_view connectionName) const {
    std::lock_guard lock(mutex_);
    return std::any_of(held_.begin(), held_.end(), [&](const std::string& name) { return SameText(name, connectionName); });
}

std::size_t TkvSessionObjectList::Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::vector<TkvSessionObjectPtr> TkvSessionObjectList::Items() const {
    std::lock_guard lock(mutex_);
    // Returns a snapshot, so callers can walk it without the list lock while sessions come and go.
    return items_;
}

bool TkvSessionObjectList::LockBaseInfoEditing(TkvSessionObject& session, int baseInfoType, std::int64_t objectId,
                                               std::string& lockedUser) {
    std::lock_guard lock(mutex_);
    // The search and the marking share the list lock; otherwise two sessions could both find the
    // record free and both mark it. The asking session is left out, so locking the same record
    // again succeeds. If A edits type 3, id 17, then B gets false and A's user name in lockedUser.
    if (const auto holder = GetSessionObject(baseInfoType, objectId, &session.SessionId())) {
        lockedUser = holder->UserName();
        return false;
    }
    session.LockBaseInfoEditing(baseInfoType, objectId);
    lockedUser.clear();
    return true;
}

TkvSessionObjectList& SessionObjectList() {
    static TkvSessionObjectList list;
    return list;
}

} // namespace kv::server
