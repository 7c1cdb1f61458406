/*
 * Wires the server together: sessions, events, connection pools, service registry, dispatcher and
 * TCP channel, set up from the configuration and the options. A request passes from the channel
 * through the dispatcher to a service lent by its factory, and error answers lose their server
 * file paths on the way back. Pools for an account set are defined at its first use. Activate
 * starts the channel, the companions and the timer thread, and Deactivate can be followed by
 * another Activate. Separate mutexes guard the timer flag, pool definitions, described schemas and
 * change subscriptions.
 */
#include "kv/app/ServerDataModule.hpp"

#include "kv/app/LoginService.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/app/UnavailableServices.hpp"
#include "kv/app/kvSuperService.hpp"
#include "kv/server/MessageBroker.hpp"
#include "kv/server/ProfileManager.hpp"
#include "kv/server/ServerMessageBroker.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/server/SessionObjectList.hpp"
#include "kv/shared/Text.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/remoting/message.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include "kvLibrary.hpp"

#include <algorithm>
#include <optional>
#include <regex>
#include <stdexcept>

namespace kv::app {

namespace rm = zembra::remoting;
namespace data = zembra::data;
using kv::server::ServerObject;
using kv::server::SessionObjectList;

namespace {

// Services are registered in this order. The flag asks for a new instance per call; without it,
// instances come from a pool. The login service and classes that bring their own factory are
// registered without looking at the flag.
constexpr ServiceFactoryEntry kFactoryOrder[] = {
    {"LoginService", true},        {"kvBaseInfoService", false}, {"kvSystemService", false},
    {"kvBillService", false},      {"kvQueryService", false},    {"kvLookupService", false},
    {"kvFinanceService", false},   {"kvPromotionService", false}, {"kvRetailService", false},
    {"kvGoodsService", false},     {"kvService", true},          {"kvFrameworkService", false},
    {"kvBusinessService", false},  {"kvAliService", false},      {"kvBillServiceEx", false},
    {"kvSMSService", false},
};

// Lends an instance of an inner factory and, for a data service, binds it to the caller's session
// before the call and releases what the call held after it.
class ActivatingFactory final : public rm::ClassFactory {
public:
    explicit ActivatingFactory(std::shared_ptr<rm::ClassFactory> inner) : inner_(std::move(inner)) {}

    // If Activate throws, the inner handle is simply released and Deactivate does not run, so
    // Activate must not rely on it for clean-up.
    std::shared_ptr<rm::IService> acquire() override {
        std::shared_ptr<rm::IService> lent = inner_->acquire();
        auto* service = dynamic_cast<TkvSuperService*>(lent.get());
        if (!service) return lent;
        service->Activate();  // throws before any work when the session is gone
        // The caller gets the same object under a second handle whose deleter first runs
        // Deactivate and then lets go of the inner handle. A pooled instance therefore returns to
        // its pool only after it has released what the call held. The captured inner handle keeps
        // the instance alive meanwhile.
        return std::shared_ptr<rm::IService>(lent.get(), [lent, service](rm::IService*) mutable {
            service->Deactivate();
            lent.reset();
        });
    }

private:
    std::shared_ptr<rm::ClassFactory> inner_;
};

rm::ServerChannelSettings ChannelSettings(const kv::server::TkvServerConfig& config, const TServerDataModuleOptions& o,
                                          rm::SessionManager& sessions) {
    rm::ServerChannelSettings s;
    // A listen address in the options takes precedence over the configured one; the port comes
    // from the configuration.
    s.address = o.listenAddress.empty() ? config.ListenAddress : o.listenAddress;
    s.port = static_cast<std::uint16_t>(config.Port);
    s.listenBacklog = 500;
    s.maxConnections = static_cast<std::size_t>(config.MaxConnections);
    s.maxConnectionsPerPeer = static_cast<std::size_t>(config.MaxConnectionsPerPeer);
    s.compress = true;
    s.ackWait = std::chrono::milliseconds(50000);
    s.idleTimeout = std::chrono::seconds(config.IdleConnectionSeconds);
    s.guestIdleTimeout = std::chrono::seconds(config.GuestIdleSeconds);
    s.maxPackageSize = 1'048'576'000;
    s.maxGuestFrameSize = static_cast<std::uint32_t>(config.GuestFrameBytes);
    // Keeps a reference to the session manager, which must therefore outlive the channel.
    s.isLiveSession = [&sessions](const rm::Guid& id) { return sessions.peek(id) != nullptr; };
    s.log = [](const std::string& text) { ServerObject().LogIt(text); };
    // Besides the logins and the channel's refusals, the log holds every call answered with an
    // error or a refusal (a call without a live session aside: a client whose session expired asks
    // again after logging in) and every call slower than SlowCallMs; each call's own line only
    // while LogCalls is on (TkvSuperService::Activate).
    s.served = [slow = std::chrono::milliseconds(config.SlowCallMs), next = o.callServed](
                   const rm::Message& request, const rm::Message& answer, std::chrono::nanoseconds time) {
        const std::string call = request.interfaceName + "." + request.messageName;
        if (answer.kind == rm::MessageKind::Exception) {
            try {
                const rm::ExceptionBody e = rm::readExceptionBody(answer);
                if (e.className != rm::error_class::kSessionNotFound) ServerObject().LogIt("调用未完成：" + call + "：" + e.text);
            } catch (const std::exception&) {
                // The body could not be read as an exception, so the line names the call without a
                // reason.
                ServerObject().LogIt("调用未完成：" + call);
            }
        }
        // A limit of 0 turns these lines off. With a limit of 2000, a call of exactly 2000
        // milliseconds is already logged.
        if (slow.count() > 0 && time >= slow)
            ServerObject().LogIt("调用较慢：" + call + " 用时 " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) + " 毫秒");
        // The hook from the options runs last and sees failed calls as well as successful ones.
        if (next) next(request, answer, time);
    };
    return s;
}

// The pools' settings: at most `connections` per account set and `perUser` of them for one user's
// calls, each statement shown by the SQL monitor while it is on.
data::PoolSettings PoolSettingsOf(std::size_t connections, std::size_t perUser, const std::shared_ptr<std::atomic<bool>>& monitor) {
    data::PoolSettings p;
    p.maxConnections = connections;
    p.maxPerHolder = perUser;
    p.connect = [monitor](const zembra::fb::ConnectSettings& s) {
        auto att = zembra::fb::Attachment::attach(s);
        // The hook shares ownership of the flag and reads it at each statement, so switching the
        // monitor also takes effect on connections that are already open.
        att.setStatementHook([monitor](const zembra::fb::MonitorEvent& e) {
            if (!monitor->load()) return;
            ServerObject().PostMessage(kv::server::WM_SQL_MONITOR, FormatNow("%Y-%m-%d %H:%M:%S"), std::string(e.sql));
        });
        return att;
    };
    return p;
}

rm::SessionSettings SessionSettings(const kv::server::TkvServerConfig& config) {
    rm::SessionSettings s;
    s.idleTimeout = config.SessionTimeout;
    s.checkInterval = config.SessionCheckInterval;
    return s;
}

// Called from the initialiser of config_, so the server object is set up and old session objects
// are cleared before the members that read config_ are built.
kv::server::TkvServerConfig Initialised(const kv::server::TkvServerConfig& config) {
    ServerObject().Initialize(config);
    SessionObjectList().Clear();
    return config;
}

kv::Guid ToKvGuid(const rm::Guid& g) { return kv::Guid::fromBytes(g.bytes().data()); }

// A poll hands a session its events only while its user may log in: one barred since (CANLOGIN 0 or
// cleared, no longer an employee) is refused, and his session ends, as at his next call of a service.
rm::DispatcherSettings DispatchSettings(TServerDataModule& module) {
    // The module is still under construction when this runs, so the callback just keeps a
    // reference to it and first uses it when a client polls.
    rm::DispatcherSettings s;
    s.admitPoll = [&module](const rm::Session& session) {
        auto object = SessionObjectList().GetSessionObject(ToKvGuid(session.id()));
        if (!object) throw rm::sessionNotFoundError(session.id());
        // A poll may come before the object was loaded; its values are then taken from the session
        // here.
        if (!object->Loaded()) object->Load([&](std::string_view name) { return session.text(name); });
        // A negative user id means that no user could be read from the session, and is answered
        // like a missing session.
        if (object->UserId() < 0) throw rm::sessionNotFoundError(session.id());
        if (!EmployeeMayLogIn(module, object->ConnectionName(), object->UserId())) throw std::runtime_error(kLoginDisabled);
    };
    return s;
}

} // namespace

// Replaces each absolute path by its last component: "open /data/db/shop.fdb failed" becomes "open
// shop.fdb failed". A slash inside a word, as in "a/b", does not start a path, and a lone slash
// stays. A path that ends in a slash has nothing after it and disappears.
std::string WithoutFilePaths(const std::string& text) {
    // An absolute path starts at the beginning, after a blank, a quote or an opening bracket.
    static const std::regex path(R"re((^|[\s"'(<\[])(/[^\s"'<>()\[\]]+))re");
    std::string out;
    auto begin = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it) {
        const auto& m = *it;
        // Copies up to the start of the path itself, so the blank, quote or bracket matched before
        // it is kept.
        out.append(begin, m[2].first);
        const std::string whole = m[2].str();
        out += whole.substr(whole.find_last_of('/') + 1);
        begin = m[2].second;
    }
    out.append(begin, text.cend());
    return out;
}

namespace {

// Engine errors name database and backup files by their full paths; a client learns the file's
// name only.
rm::Message WithoutServerPaths(rm::Message answer) {
    if (answer.kind != rm::MessageKind::Exception) return answer;
    try {
        rm::ExceptionBody e = rm::readExceptionBody(answer);
        const std::string text = WithoutFilePaths(e.text);
        // With no path to remove, the answer keeps its original body and is not written again.
        if (text == e.text) return answer;
        rm::BodyWriter w;
        // Class name and fields go back as they were read, because clients tell errors apart by
        // them; the text alone differs.
        w.put(e.className);
        w.put(text);
        w.put(e.fields);
        answer.body = w.take();
    } catch (const std::exception&) {
        // not an exception body this layer wrote: passed on as it is
    }
    return answer;
}

} // namespace

std::span<const ServiceFactoryEntry> ServiceFactoryOrder() { return kFactoryOrder; }

// Builds the parts, connects their events, loads the schemas and registers the services; nothing
// listens until Activate. The rounds get a pool of one connection per account set, apart from the
// 50 for client calls, so background work does not use up theirs. The message broker and the
// connection release are set process-wide, which is why the destructor takes them back.
TServerDataModule::TServerDataModule(const kv::server::TkvServerConfig& config, TServerDataModuleOptions options)
    : config_(Initialised(config)),
      options_(options),
      sessions_(SessionSettings(config_)),
      events_(sessions_),
      connections_(PoolSettingsOf(50, static_cast<std::size_t>(config_.MaxConnectionsPerUser), sqlMonitor_)),
      roundConnections_(PoolSettingsOf(1, 1, sqlMonitor_)),
      dispatcher_(::kvLibrary::library(), registry_, sessions_, events_, DispatchSettings(*this)),
      watchdog_(std::make_unique<TCallWatchdog>(std::chrono::seconds(config_.CallTimeoutSeconds),
                                                [](const std::string& text) { PostLogLine(text); })),
      channel_(std::make_unique<rm::TcpServerChannel>(
          [this](const rm::Message& m, const rm::ServerTransport& t) { return WithoutServerPaths(dispatcher_.dispatch(m, t)); },
          ChannelSettings(config_, options_, sessions_))),
      loginThrottle_(std::chrono::milliseconds(config_.LoginDelayMs)) {
    connections_.setCountListener([this](std::size_t) { NotifyPoolCount(); });
    roundConnections_.setCountListener([this](std::size_t) { NotifyPoolCount(); });
    channel_->clientConnected.connect([this](const rm::ConnectionInfo&) { NotifyClientCount(); });
    channel_->clientDisconnected.connect([this](const rm::ConnectionInfo& info) { OnClientDisconnected(info); });
    sessions_.beforeDeleteSession.connect(
        [this](const std::shared_ptr<rm::Session>& s, rm::SessionEnd) { OnBeforeDeleteSession(s); });
    sessions_.sessionDeleted.connect(
        [](const rm::Guid&, rm::SessionEnd) { ServerObject().PostMessage(kv::server::WM_SESSIONS_CHANGED); });
    // Service classes must be registered before the module is built, since their schemas are read
    // just here.
    for (const auto& [name, entry] : ServiceClasses()) AddSchemas(entry.schemas);
    RegisterServices();
    // Services tell the clients of changes through the broker over this event repository.
    kv::server::SetServerMessageBroker(std::make_shared<kv::server::TkvServerMessageBroker>(events_, SessionObjectList()));
    // Restoring or upgrading an account set first drops its pooled connections.
    ServerObject().GetProfileManager().SetConnectionRelease([this](const std::string& name) {
        for (auto* manager : {&connections_, &roundConnections_})
            if (manager->has(name)) manager->pool(name)->clear();
        // The database behind the name may have another structure afterwards, so schemas described
        // from the old one must go too.
        ForgetDescribedSchemas(name);
    });
}

// Stops what may still call into the module before its members are destroyed: the companions, the
// release callback, the timer thread, the running calls and the channel.
TServerDataModule::~TServerDataModule() {
    companions_.clear();  // they borrow the pools
    // The callback captures this module, so it must be gone before the pools are.
    ServerObject().GetProfileManager().SetConnectionRelease({});
    {
        // Set under the mutex so that the timer thread cannot miss the change between testing the
        // flag and starting to wait.
        std::lock_guard lock(timerMutex_);
        timerStop_ = true;
    }
    timerWake_.notify_all();
    if (timer_.joinable()) timer_.join();
    try {
        for (const auto& profile : ServerObject().GetProfileList().Items())
            for (auto* manager : {&connections_, &roundConnections_})
                if (manager->has(profile.Name)) manager->pool(profile.Name)->clear();
    } catch (const std::exception&) {
        // the pools close their connections with the manager anyway
    }
    watchdog_->CancelAll();
    channel_->stop();
    SessionObjectList().Clear();
    // The broker refers to the event repository of this module and must not stay reachable after
    // it.
    kv::server::SetServerMessageBroker(nullptr);
}

// Picks a factory for each name in the table. The login service stands outside ActivatingFactory,
// as its callers have no session to bind yet. A class with its own factory is registered as it is;
// the others get a creator, are made per call or pooled, and are wrapped so that each call is
// bound to its session. Names without a class fall back to a service that answers as not
// available.
void TServerDataModule::RegisterServices() {
    for (const auto& entry : kFactoryOrder) {
        const std::string name = entry.name;
        rm::ServiceCreator creator;
        if (name == "LoginService") {
            // The list names the operations open to callers without a session; the service's other
            // operations are left out and so need one.
            registry_.add(name, std::make_shared<rm::PerCallClassFactory>([this] { return std::make_unique<TLoginService>(*this); }),
                          {"ClientLogin", "ClientLoginToShop", "GetLoginShops", "Login", "Logout"});
            continue;
        }
        const auto* external = FindServiceClass(name);
        if (external && external->factory) {
            registry_.add(name, external->factory(*this), external->anonymousOperations);
            continue;
        }
        if (name == "kvBusinessService")
            creator = [this] { return std::unique_ptr<rm::IService>(std::make_unique<TkvBusinessService>(*this)); };
        else if (external)
            creator = [this, make = external->create] { return make(*this); };
        else
            creator = [this, name] {
                auto service = CreateNotAvailableService(name, *this);
                // Thrown from the creator, so the error appears when an instance is made and not
                // while services are registered.
                if (!service) throw std::logic_error("no implementation class for " + name);
                return service;
            };
        std::shared_ptr<rm::ClassFactory> inner;
        if (entry.perCall)
            inner = std::make_shared<rm::PerCallClassFactory>(std::move(creator));
        else
            inner = std::make_shared<rm::PooledClassFactory>(name, std::move(creator), options_.servicePoolSize);
        registry_.add(name, std::make_shared<ActivatingFactory>(std::move(inner)));
    }
}

namespace {
// A local static is built on first use, so registering from static initialisers works whatever
// order the source files are initialised in.
std::map<std::string, ServerCompanionFactory>& Companions() {
    static std::map<std::string, ServerCompanionFactory> companions;
    return companions;
}
} // namespace

// A later registration under the same name replaces the earlier one. Activate reads the table, so
// an entry added after that waits for the next start.
void RegisterServerCompanion(const std::string& name, ServerCompanionFactory factory) { Companions()[name] = std::move(factory); }

// Does nothing when the channel already runs. The channel starts before the companions, so they
// find the server listening; if it cannot start, the exception leaves before any companion or the
// timer exists. A companion that throws is logged and the others still start, and one whose
// factory returns null is skipped.
void TServerDataModule::Activate() {
    if (channel_->active()) return;
    watchdog_->Resume();
    channel_->start();
    for (const auto& [name, factory] : Companions()) {
        try {
            if (auto companion = factory(*this)) companions_.push_back(std::move(companion));
        } catch (const std::exception& e) {
            PostLogLine(name + " 未能启动：" + e.what());
        }
    }
    std::lock_guard lock(timerMutex_);
    // Cleared again because an earlier Deactivate leaves it set, and a new timer thread would
    // otherwise end at once.
    timerStop_ = false;
    if (!timer_.joinable()) timer_ = std::thread([this] { TimerLoop(); });
}

// The companions go first because they borrow the pools, then the timer thread, and the channel
// last.
void TServerDataModule::Deactivate() {
    companions_.clear();
    {
        std::lock_guard lock(timerMutex_);
        timerStop_ = true;
    }
    timerWake_.notify_all();
    // Waits for a round that is under way; the filing asks the flag before each account set, so it
    // ends after the current one.
    if (timer_.joinable()) timer_.join();
    watchdog_->CancelAll();  // what the calls run now ends at once, so the channel stops at once
    channel_->stop();
}

bool TServerDataModule::Active() const { return channel_->active(); }
std::uint16_t TServerDataModule::Port() const { return channel_->port(); }

// Two rounds share the thread: the timer's (the address directory, idle connections) and the filing
// of goods lines, each due at its own interval after its last run.
void TServerDataModule::TimerLoop() {
    using Clock = std::chrono::steady_clock;
    // An interval in the options overrides the configured number of seconds.
    const auto filingInterval = options_.goodsLineFilingInterval.value_or(std::chrono::seconds(config_.GoodsLineFilingSeconds));
    auto timerDue = Clock::now() + options_.timerInterval;
    auto filingDue = Clock::now() + filingInterval;
    std::unique_lock lock(timerMutex_);
    while (!timerStop_) {
        // Gives true when the module is stopping and false when the earlier of the two due times
        // is reached.
        if (timerWake_.wait_until(lock, std::min(timerDue, filingDue), [this] { return timerStop_; })) break;
        // The mutex must be free during the work: the stop check passed to the filing locks it
        // again, and Deactivate needs it to set the flag.
        lock.unlock();
        if (Clock::now() >= filingDue) {
            goodsLineFiling_.Run([this] {
                std::lock_guard stopping(timerMutex_);
                return timerStop_;
            });
            // Counted from the end of the round, so a slow one is not followed at once by the
            // next: with an interval of 60 seconds, a round that takes 40 starts again 100 seconds
            // after its start.
            filingDue = Clock::now() + filingInterval;
        }
        if (Clock::now() >= timerDue) {
            RegisterDomain();
            connections_.dropIdle();
            roundConnections_.dropIdle();
            timerDue = Clock::now() + options_.timerInterval;
        }
        lock.lock();
    }
}

// Safe to call before each lease, since an account set already defined returns at once. The mutex
// keeps two first users from defining the same pools twice.
void TServerDataModule::DefineConnections(const std::string& accountSet) {
    std::lock_guard lock(defineMutex_);
    if (connections_.has(accountSet)) return;
    auto& profiles = ServerObject().GetProfileManager();
    const auto settings = profiles.ConnectSettingsFor(profiles.GetDatabaseFile(accountSet));
    // The round pool comes first because the test above looks at the other one: if this step
    // throws, the next call tries again, and once the test holds both pools exist.
    roundConnections_.define(accountSet, settings);
    connections_.define(accountSet, settings);
}

// The holder is the user whose share of the pool the lease counts against, limited by
// maxPerHolder.
data::Lease TServerDataModule::AcquireConnection(const std::string& accountSet, const std::string& holder) {
    DefineConnections(accountSet);
    return connections_.acquire(accountSet, holder);
}

// Takes the same mutex as the definition, so the pair is not removed halfway through being
// defined. The next lease defines both pools anew.
void TServerDataModule::RemoveConnections(const std::string& accountSet) {
    std::lock_guard lock(defineMutex_);
    connections_.remove(accountSet);
    roundConnections_.remove(accountSet);
}

// Draws on the pool for background rounds, which has a single connection per account set.
data::Lease TServerDataModule::AcquireRoundConnection(const std::string& accountSet) {
    DefineConnections(accountSet);
    return roundConnections_.acquire(accountSet);
}

std::map<std::string, ServiceClass>& ServiceClasses() {
    static std::map<std::string, ServiceClass> classes;
    return classes;
}

// Replaces an earlier entry of that name. The module reads the table while it is constructed, so
// entries belong here before that.
void RegisterServiceClass(const std::string& name, ServiceClass entry) { ServiceClasses()[name] = std::move(entry); }

// The pointer refers into the map and stays valid while other entries are added, as a std::map
// does not move its elements.
const ServiceClass* FindServiceClass(const std::string& name) {
    auto it = ServiceClasses().find(name);
    return it == ServiceClasses().end() ? nullptr : &it->second;
}

// A service without a schema gets the empty one, so callers need no test. The reference is valid
// as long as the module.
const data::Schema& TServerDataModule::SchemaOf(std::string_view service) const {
    const data::Schema* s = schemas_.find(service);
    return s ? *s : emptySchema_;
}

namespace {

std::string UpperKey(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes of non-ASCII names may have.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Completes the service's declared schema from the database on the first request and caches it per
// account set and service. Keys are upper-cased, so "Demo" and "DEMO" share an entry. The mutex
// stays held during the description: others wait, and the same schema is not described twice. If
// it throws, nothing is cached and the next call tries again.
std::shared_ptr<const data::Schema> TServerDataModule::DescribedSchemaOf(std::string_view service,
                                                                         const std::string& accountSet,
                                                                         zembra::fb::Attachment& connection) {
    const auto key = std::make_pair(UpperKey(accountSet), UpperKey(service));
    std::lock_guard lock(describedMutex_);
    if (auto it = described_.find(key); it != described_.end()) return it->second;
    zembra::fb::Transaction tr(connection, {.readOnly = true});
    auto schema = std::make_shared<const data::Schema>(data::describeSchema(connection, tr, SchemaOf(service)));
    tr.commit();
    described_.emplace(key, schema);
    return schema;
}

// Drops the entries of one account set for every service. A caller still using such a schema keeps
// it through its shared pointer.
void TServerDataModule::ForgetDescribedSchemas(const std::string& accountSet) {
    const std::string upper = UpperKey(accountSet);
    std::lock_guard lock(describedMutex_);
    std::erase_if(described_, [&](const auto& entry) { return entry.first.first == upper; });
}

void TServerDataModule::AddSchemas(std::span<const data::SchemaResource> resources) {
    for (const auto& r : resources)
        schemas_.add(data::Schema::load(std::string_view(reinterpret_cast<const char*>(r.data), r.size), r.file));
}

// The pools' listeners pass no count on, because the message carries the sum of both: 12 and 1
// give "13".
void TServerDataModule::NotifyPoolCount() {
    ServerObject().PostMessage(kv::server::WM_DB_CONNECTIONS,
                               std::to_string(connections_.connectionCount() + roundConnections_.connectionCount()));
}

void TServerDataModule::NotifyClientCount() {
    ServerObject().PostMessage(kv::server::WM_CHANNEL_CONNECTIONS, std::to_string(channel_->connectionCount()));
}

// A lost connection ends its session at once instead of leaving it to the idle timeout. A nil id
// means the connection carried no session, and then just the displays are refreshed.
void TServerDataModule::OnClientDisconnected(const rm::ConnectionInfo& info) {
    if (!info.sessionId.isNil()) {
        sessions_.destroy(info.sessionId);
        SessionObjectList().Delete(ToKvGuid(info.sessionId));
    }
    ServerObject().PostMessage(kv::server::WM_SESSIONS_CHANGED);
    NotifyClientCount();
}

void TServerDataModule::OnBeforeDeleteSession(const std::shared_ptr<rm::Session>& session) {
    const kv::Guid id = ToKvGuid(session->id());
    // The object is needed to learn the account set whose list of terminals changes. It may
    // already be gone, and then there is nothing to take offline.
    if (auto object = SessionObjectList().GetSessionObject(id)) {
        ServerObject().PosList(object->ConnectionName()).RemovePos(id.toString());  // its terminals go offline
        SessionObjectList().Delete(id);
    }
    // Outside the condition above, so that subscriptions go even when the session object was
    // deleted earlier.
    std::lock_guard lock(changeMutex_);
    changeListeners_.erase(session->id());
}

void TServerDataModule::RegisterForDataChange(const rm::Guid& session, const std::string& service, const std::string& dataset,
                                              const std::string& table) {
    std::lock_guard lock(changeMutex_);
    auto& subscriptions = changeListeners_[session];
    // A session has one subscription per service and dataset. The old one is erased first, so
    // registering the pair with another table replaces it.
    std::erase_if(subscriptions, [&](const Subscription& s) { return s.service == service && s.dataset == dataset; });
    // The table is upper-cased to match the key that DataChangeListeners compares with.
    subscriptions.insert({service, dataset, UpperCaseAscii(table)});
}

void TServerDataModule::UnregisterForDataChange(const rm::Guid& session, const std::string& service, const std::string& dataset) {
    std::lock_guard lock(changeMutex_);
    auto it = changeListeners_.find(session);
    if (it == changeListeners_.end()) return;
    std::erase_if(it->second, [&](const Subscription& s) { return s.service == service && s.dataset == dataset; });
    // Empty entries are removed, so that an empty map keeps meaning that nobody listens.
    if (it->second.empty()) changeListeners_.erase(it);
}

// Gathers the subscriptions to the table, leaving out the writer's own session, and then drops
// those from other account sets. If a session of DEMO changes GOODS, another DEMO session
// listening to GOODS is told and one of TEST is not. The session objects are looked up after
// changeMutex_ is released, so the two locks are not nested.
std::vector<TServerDataModule::DataChangeListener> TServerDataModule::DataChangeListeners(const rm::Guid& writer, const std::string& table) {
    // A change reaches only the sessions of the writer's own account set.
    auto accountSetOf = [](const rm::Guid& session) -> std::optional<std::string> {
        auto object = SessionObjectList().GetSessionObject(ToKvGuid(session));
        if (!object) return std::nullopt;
        return UpperCaseAscii(object->ConnectionName());
    };
    std::vector<DataChangeListener> listeners;
    const std::string key = UpperCaseAscii(table);
    {
        std::lock_guard lock(changeMutex_);
        if (changeListeners_.empty() || key.empty()) return listeners;
        for (const auto& [session, subscriptions] : changeListeners_)
            if (session != writer)
                for (const auto& s : subscriptions)
                    if (s.table == key) listeners.push_back({session, s.service, s.dataset});
    }
    if (listeners.empty()) return listeners;
    const auto accountSet = accountSetOf(writer);
    // If the writer's session object is gone, its account set is unknown and nobody is told. A
    // listener without an object gives no value, which differs from the writer's, and is dropped
    // too.
    std::erase_if(listeners, [&](const DataChangeListener& l) { return !accountSet || accountSetOf(l.session) != accountSet; });
    return listeners;
}

// Addresses a single session, so a change for several listeners is posted once for each.
void TServerDataModule::PostDataChange(const rm::Guid& session, const std::string& dataset, const rm::Binary& delta) {
    events_.post(::kvLibrary::TDataChangeNotification_Writer::OnDataTableChanged(dataset, delta), std::span<const rm::Guid>(&session, 1));
}

namespace {
// The transport of a call the server makes as a session of its own accord: no peer to lose.
class NoPeer final : public rm::ServerTransport {
public:
    std::string clientAddress() const override { return {}; }
    rm::Guid clientId() const override { return {}; }
    std::string_view kind() const override { return "server"; }
};
} // namespace

// Runs the work on a service bound to the given session, as though its client had called GetData.
// False covers an unknown session or service, a service of another kind and any standard
// exception. It therefore does not tell whether part of the work was already done.
bool TServerDataModule::ServeAs(const rm::Guid& session, const std::string& service, const std::function<void(TkvSuperService&)>& work) {
    auto live = sessions_.peek(session);
    auto registration = registry_.find(service);
    if (!live || !registration) return false;
    rm::Message request;
    request.kind = rm::MessageKind::Request;
    request.sessionId = session;
    request.library = std::string(::kvLibrary::library().name);
    request.interfaceName = service;
    request.messageName = "GetData";
    const NoPeer transport;
    rm::CallContext context(request, transport, sessions_);
    context.bindSession(std::move(live));
    // Must exist before the service is acquired, as binding it to the session depends on the
    // current call. The service is declared inside the try block, so it is released while the
    // scope still stands.
    rm::CallScope scope(context);
    try {
        std::shared_ptr<rm::IService> lent = registration->factory->acquire();  // his session bound, a barred user refused
        auto* reader = dynamic_cast<TkvSuperService*>(lent.get());
        if (!reader) return false;
        work(*reader);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kv::app
