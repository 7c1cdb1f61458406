/*
 * Holds the process-wide message broker and the server object, which ties together configuration,
 * the profile list and the profile manager. Initialize must run before GetProfileList or
 * GetProfileManager, which throw logic_error otherwise. The manager reports back through callbacks
 * that count sessions, write log messages and record replaced databases. Account-set names are
 * trimmed and upper-cased before they serve as map keys.
 */
#include "kv/server/ServerObject.hpp"

#include "kv/server/MessageBroker.hpp"
#include "kv/server/ServerLocks.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/Text.hpp"

#include <stdexcept>

namespace kv::server {

namespace {
std::mutex g_brokerMutex;
std::shared_ptr<IServerMessageBroker> g_broker;
} // namespace

void SetServerMessageBroker(std::shared_ptr<IServerMessageBroker> broker) {
    std::lock_guard lock(g_brokerMutex);
    g_broker = std::move(broker);
}

// The returned reference shares no ownership, so it is good only while that broker stays alive.
IServerMessageBroker& ServerMessageBroker() {
    std::lock_guard lock(g_brokerMutex);
    if (!g_broker) throw std::logic_error("no server message broker is registered");
    return *g_broker;
}

void TkvServerObject::Initialize(const TkvServerConfig& config, std::span<const zembra::db::Step> steps) {
    config_ = config;
    // The last step supplies the program's version, so the steps must come in ascending order;
    // with no steps the number is 0.
    const auto programVersion = TkvProfileManager::VersionText(steps.empty() ? 0 : steps.back().number);
    list_ = std::make_unique<TkvProfileList>(config_.DataFolder, DatabaseVersionReader(config_), programVersion);
    list_->Load();
    manager_ = std::make_unique<TkvProfileManager>(config_, *list_, steps);
    manager_->SetInUseCheck(
        [](const std::string& name, const Guid* except) { return SessionObjectList().GetSessionCount(name, except) > 0; });
    manager_->SetNotice([this](const std::string& text) { LogIt(text); });
    manager_->SetDatabaseReplaced([this](const std::string& name) {
        std::lock_guard lock(mutex_);
        replacedEpochs_[UpperCaseAscii(Trim(name))] = ++epochs_;
    });
    {
        std::lock_guard lock(mutex_);
        // Dropping the per-set entries and taking a new start epoch changes the epoch of every
        // account set. If the start takes 5, replacing one database gives that set 6 while the
        // others stay at 5.
        startEpoch_ = ++epochs_;
        replacedEpochs_.clear();
    }
    ServerLocks().SetDefaultWaitMs(config_.LockWaitMs);
}

TkvProfileList& TkvServerObject::GetProfileList() {
    if (!list_) throw std::logic_error("the server object is not initialised");
    return *list_;
}

TkvProfileManager& TkvServerObject::GetProfileManager() {
    if (!manager_) throw std::logic_error("the server object is not initialised");
    return *manager_;
}

std::uint64_t TkvServerObject::DatabaseEpoch(std::string_view accountSet) const {
    std::lock_guard lock(mutex_);
    const auto replaced = replacedEpochs_.find(UpperCaseAscii(Trim(accountSet)));
    return replaced == replacedEpochs_.end() ? startEpoch_ : replaced->second;
}

TkvPosList& TkvServerObject::PosList(std::string_view accountSet) {
    std::lock_guard lock(mutex_);
    // An unknown name gets an empty list on first use. The list lives on the heap, so the
    // reference stays good when the map grows.
    auto& list = posLists_[UpperCaseAscii(Trim(accountSet))];
    if (!list) list = std::make_unique<TkvPosList>();
    return *list;
}

void TkvServerObject::SetMessageSink(TkvMessageSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void TkvServerObject::PostMessage(int message, std::string first, std::string second) const {
    TkvMessageSink sink;
    {
        std::lock_guard lock(mutex_);
        // The sink is copied under the lock and called outside it, so it may itself post or set a
        // sink without deadlock. Without a sink the message is dropped.
        sink = sink_;
    }
    if (sink) sink(message, std::move(first), std::move(second));
}

void TkvServerObject::LogIt(const std::string& text) const {
    PostMessage(WM_SERVER_LOG, FormatNow("%Y-%m-%d %H:%M:%S"), text);
}

TkvServerObject& ServerObject() {
    static TkvServerObject object;
    return object;
}

} // namespace kv::server
