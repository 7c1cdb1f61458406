// The server's remoting and database plumbing: the TCP channel with its dispatcher, the session
// manager, the event repository, the connection pools of the account sets, the schemas of the
// data services, the class factories of the sixteen services, the 120-second timer and the filing
// of goods lines.
#pragma once

#include "kv/app/CallWatchdog.hpp"
#include "kv/app/GoodsLineFiling.hpp"
#include "kv/app/LoginThrottle.hpp"
#include "kv/server/ServerConfig.hpp"

#include "zembra/data/connection_pool.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/remoting/class_factory.hpp"
#include "zembra/remoting/dispatcher.hpp"
#include "zembra/remoting/event_repository.hpp"
#include "zembra/remoting/session.hpp"
#include "zembra/remoting/tcp_server.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv::app {

struct TServerDataModuleOptions {
    std::string listenAddress;  // empty: the configuration's ListenAddress; tests listen on 127.0.0.1 only
    std::size_t servicePoolSize = 500;       // instances of each pooled service
    std::chrono::milliseconds timerInterval{120000};
    // How often the account sets' goods lines are filed (GoodsLineFiling); none: the configuration's
    // GoodsLineFilingSeconds (15 by default).
    std::optional<std::chrono::milliseconds> goodsLineFilingInterval;
    // Told of every request the channel serves, with its answer and the server's own time for it
    // (zembra::remoting::ServerChannelSettings::served): for benchmarks; nothing when empty.
    std::function<void(const zembra::remoting::Message& request, const zembra::remoting::Message& answer,
                       std::chrono::nanoseconds serverTime)>
        callServed;
};

// The order in which the class factories are registered, with their kind.
struct ServiceFactoryEntry {
    const char* name;
    bool perCall;  // a new instance for each call; otherwise pooled
};
std::span<const ServiceFactoryEntry> ServiceFactoryOrder();

class TServerDataModule;
class TkvSuperService;

// The text with every absolute file path ("/srv/zembra/Data/Demo.QDB") cut to its file name
// ("Demo.QDB"): what the server tells a client of an error.
std::string WithoutFilePaths(const std::string& text);

// A service whose class lives in a service library of the server (the bill services, kvService): how
// to make an instance, and its compiled-in schema files. Registered before the data module is made;
// the data module then serves it in place of the "not available" stand-in. A service that lends its
// instances itself (kvService, per call) gives its own class factory instead, and the operations it
// serves before login.
struct ServiceClass {
    std::function<std::unique_ptr<zembra::remoting::IService>(TServerDataModule&)> create{};
    std::span<const zembra::data::SchemaResource> schemas{};
    std::function<std::shared_ptr<zembra::remoting::ClassFactory>(TServerDataModule&)> factory{};
    std::vector<std::string> anonymousOperations{};
};
void RegisterServiceClass(const std::string& name, ServiceClass entry);
const ServiceClass* FindServiceClass(const std::string& name);
std::map<std::string, ServiceClass>& ServiceClasses();

// The class of a data service that the data module makes: Service(TServerDataModule&), with the
// schema files it reads (none where it reads another service's). A service library registers each of
// its services in one function, which its tests call too:
//   void RegisterBillServices() {
//       RegisterServiceClass("kvBillService", ServiceClassOf<TkvBillService>(kvPostingSchemas()));
//   }
//   KV_REGISTER_AT_START(RegisterBillServices)
template <class Service>
ServiceClass ServiceClassOf(std::span<const zembra::data::SchemaResource> schemas = {}) {
    return {[](TServerDataModule& module) { return std::unique_ptr<zembra::remoting::IService>(std::make_unique<Service>(module)); },
            schemas};
}

// Runs a service library's registration when the program starts: kvServer links every service library
// whole (zembra_service_group, cmake/ZembraServices.cmake), so its services are registered before
// main() makes the data module.
#define KV_REGISTER_AT_START(registration) \
    namespace {                              \
    const bool registeredAtStart##registration = (registration(), true); \
    }

// A server that runs beside the service channel and shares the data module's account sets and
// pools (the web stock page). Its factory runs when the channel is switched on and may answer
// null (switched off in the settings); the companion ends before the channel stops.
class ServerCompanion {
public:
    virtual ~ServerCompanion() = default;
};
using ServerCompanionFactory = std::function<std::unique_ptr<ServerCompanion>(TServerDataModule&)>;
void RegisterServerCompanion(const std::string& name, ServerCompanionFactory factory);

class TServerDataModule {
public:
    // Initialises the server framework with `config` (account-set list, profile manager, locks),
    // builds the plumbing and registers the class factories. The channel stays off until Activate.
    explicit TServerDataModule(const kv::server::TkvServerConfig& config, TServerDataModuleOptions options = {});
    // Empties the connection pools, then switches the channel off.
    ~TServerDataModule();
    TServerDataModule(const TServerDataModule&) = delete;
    TServerDataModule& operator=(const TServerDataModule&) = delete;

    // Switches the channel on (throws std::system_error when the port cannot be bound), starts
    // the timer (with the filing of goods lines) and the registered companions (one that fails to
    // start is logged and left out); Deactivate switches them all off, the timer after the run it is
    // in.
    void Activate();
    void Deactivate();
    bool Active() const;
    // The port the channel listens on (the bound one while active).
    std::uint16_t Port() const;

    zembra::remoting::SessionManager& SessionManager() { return sessions_; }
    zembra::remoting::EventRepository& EventRepository() { return events_; }
    zembra::remoting::ServiceRegistry& Registry() { return registry_; }
    zembra::remoting::TcpServerChannel& Channel() { return *channel_; }
    const kv::server::TkvServerConfig& Config() const { return config_; }
    TLoginThrottle& LoginThrottle() { return loginThrottle_; }
    // Watches the statements of the calls being served (time-out, client gone, server stopping).
    TCallWatchdog& CallWatchdog() { return *watchdog_; }

    // A pooled connection to the account set's database; the connection definition of an account
    // set is made on its first use. Throws when the account set is unknown. A call of a user names
    // him as the holder: his calls hold at most MaxConnectionsPerUser connections at once.
    zembra::data::Lease AcquireConnection(const std::string& accountSet, const std::string& holder = {});
    // The pooled connections of every account set (what is lent, idle and held by whom).
    const zembra::data::ConnectionManager& Connections() const { return connections_; }
    // The holder that names a user's calls in the pool.
    static std::string ConnectionHolder(std::int64_t userId) { return "user " + std::to_string(userId); }
    // The account set's connection for rounds (postings made together, kv::posting::RoundLine): one
    // per account set, apart from the pool and lent to one round at a time. A round's transaction
    // runs the posting procedures and triggers for many bills, and the engine keeps what an
    // attachment compiled and the memory its largest transaction took until the attachment closes;
    // were rounds led on pooled connections, every one of them would in turn grow to that size.
    // Waits for it as AcquireConnection waits for a pooled one.
    zembra::data::Lease AcquireRoundConnection(const std::string& accountSet);
    // Drops the account set's connection definitions (the account set was renamed, moved or
    // removed): connections lent now are closed when they come back, the next use defines them anew.
    void RemoveConnections(const std::string& accountSet);

    // The schema of a data service as its files declare it; an empty schema for a service that
    // has none.
    const zembra::data::Schema& SchemaOf(std::string_view service) const;
    // The schema of a data service with its datasets described by the account set's database
    // (zembra::data::describeSchema), described through `connection` on first use and kept until
    // the account set's connections are released (restore, upgrade).
    std::shared_ptr<const zembra::data::Schema> DescribedSchemaOf(std::string_view service, const std::string& accountSet,
                                                                  zembra::fb::Attachment& connection);
    // Forgets the described schemas of an account set.
    void ForgetDescribedSchemas(const std::string& accountSet);
    // Every service's schema as its files declare it.
    const zembra::data::SchemaSet& Schemas() const { return schemas_; }
    // Adds the schemas of compiled-in schema files; called at start-up, before Activate.
    void AddSchemas(std::span<const zembra::data::SchemaResource> resources);

    // Posts message 1139 with the count of open database connections, 1141 with the client connections.
    void NotifyPoolCount();
    void NotifyClientCount();
    // Reports this server to the address directory (nothing when no address is configured).
    void RegisterDomain();

    // The SQL monitor: every statement of the pooled connections as message 1134 (time, SQL).
    void SetSqlMonitor(bool on) { sqlMonitor_->store(on); }

    // Data change notification: a session asks, through a service, to hear of the changes other
    // clients make to a dataset of that service's schema (over `table`); TChangeNotice tells him.
    struct DataChangeListener {
        zembra::remoting::Guid session;
        std::string service;
        std::string dataset;  // as the service's schema names it
    };
    void RegisterForDataChange(const zembra::remoting::Guid& session, const std::string& service, const std::string& dataset,
                               const std::string& table);
    void UnregisterForDataChange(const zembra::remoting::Guid& session, const std::string& service, const std::string& dataset);
    // The sessions of the writer's account set, the writer's own aside, registered for a dataset over
    // `table` (any case), through whichever service.
    std::vector<DataChangeListener> DataChangeListeners(const zembra::remoting::Guid& writer, const std::string& table);
    // Queues the event OnDataTableChanged(dataset, delta) for the one session.
    void PostDataChange(const zembra::remoting::Guid& session, const std::string& dataset, const zembra::remoting::Binary& delta);
    // Runs `work` on an instance of `service` bound to `session` as a call of his would be (his user,
    // shop, rights and answer mask; refused when his session is gone or his user barred), from inside
    // another call: what his own read answers. False when it could not run or `work` threw.
    bool ServeAs(const zembra::remoting::Guid& session, const std::string& service,
                 const std::function<void(TkvSuperService&)>& work);

private:
    void RegisterServices();
    void OnClientDisconnected(const zembra::remoting::ConnectionInfo& info);
    void OnBeforeDeleteSession(const std::shared_ptr<zembra::remoting::Session>& session);
    void TimerLoop();
    // Makes the account set's connection definitions on its first use.
    void DefineConnections(const std::string& accountSet);

    kv::server::TkvServerConfig config_;
    TServerDataModuleOptions options_;
    std::shared_ptr<std::atomic<bool>> sqlMonitor_ = std::make_shared<std::atomic<bool>>(false);
    zembra::remoting::SessionManager sessions_;
    zembra::remoting::EventRepository events_;
    zembra::data::ConnectionManager connections_;
    zembra::data::ConnectionManager roundConnections_;  // one connection per account set
    GoodsLineFiling goodsLineFiling_{connections_};
    zembra::remoting::ServiceRegistry registry_;
    zembra::remoting::Dispatcher dispatcher_;
    std::unique_ptr<TCallWatchdog> watchdog_;  // outlives the channel, whose calls it watches
    std::unique_ptr<zembra::remoting::TcpServerChannel> channel_;
    TLoginThrottle loginThrottle_;
    zembra::data::SchemaSet schemas_;
    const zembra::data::Schema emptySchema_{};
    std::mutex describedMutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const zembra::data::Schema>> described_;  // (ACCOUNT SET, SERVICE)
    std::mutex defineMutex_;

    struct Subscription {
        std::string service, dataset, table;  // the table in upper case
        auto operator<=>(const Subscription&) const = default;
    };
    std::mutex changeMutex_;
    std::map<zembra::remoting::Guid, std::set<Subscription>> changeListeners_;

    std::mutex timerMutex_;
    std::condition_variable timerWake_;
    bool timerStop_ = false;
    std::thread timer_;
    std::vector<std::size_t> handlerIds_;
    std::vector<std::unique_ptr<ServerCompanion>> companions_;
};

} // namespace kv::app
