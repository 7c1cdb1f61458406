/*
 * Calls one remote service for client components and turns its binary answers into local data
 * tables. A call by operation name goes through a service definition and a store of operation
 * objects, while typed access goes through a proxy made from the service library on first use.
 * Both need a channel set beforehand and throw without one. The data adapter picks one of these
 * ways from its request's method name, decodes the stream into datasets and hands them to the
 * tables by name.
 */
#include "kv/client/RemoteService.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/field.hpp"

namespace kv::client {

namespace zd = zembra::data;

TkvRemoteService::TkvRemoteService(const QString& componentName, const QString& serviceName, QObject* parent)
    : QObject(parent), serviceName_(serviceName) {
    setObjectName(componentName);
}

TkvRemoteService::~TkvRemoteService() = default;

// Keeps a raw pointer that nothing here deletes. A new channel drops the proxy, which was built on
// the old one; setting the same channel again keeps it.
void TkvRemoteService::SetChannel(rm::IClientChannel* channel) {
    if (channel == channel_) return;
    channel_ = channel;
    proxy_.reset();
}

rm::IClientChannel& TkvRemoteService::Channel() const {
    if (!channel_) throw TkvRemoteCallError("远程服务 " + serviceName_.toStdString() + " 还没有连接通道");
    return *channel_;
}

std::shared_ptr<const TkvServiceDefinition> TkvRemoteService::Definition() {
    if (CacheRODL && cached_) return cached_;
    std::shared_ptr<const TkvServiceDefinition> d = onGetRODL_ ? onGetRODL_() : CurrentServiceDefinition();
    // A handler that yields null falls back to the current definition.
    if (!d) d = CurrentServiceDefinition();
    if (CacheRODL) cached_ = d;
    return d;
}

TkvRemoteAnswer TkvRemoteService::Call(std::string_view operation, const std::map<std::string, TkvRemoteValue>& params) {
    const auto definition = Definition();
    // Stored operations hold only for the definition they were built from. Definitions are
    // compared by pointer, so a handler returning a new object on each uncached call also empties
    // the store each time.
    if (definition != operationsFor_) {
        operations_.clear();
        operationsFor_ = definition;
    }
    std::string key(operation);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& op = operations_[key];
    // The lower-case key lets "GetData" and "getdata" share one operation, built with the spelling
    // used first. If construction throws, the null entry stays and the next call tries again.
    if (!op) op = std::make_unique<TkvRemoteOperation>(serviceName_.toStdString(), operation, definition);
    return op->Call(Channel(), params);
}

rm::IService& TkvRemoteService::Proxy() {
    if (!proxy_) {
        const auto* info = ::kvLibrary::library().findService(serviceName_.toStdString());
        if (!info || !info->createProxy) throw TkvRemoteCallError("服务库中没有服务 " + serviceName_.toStdString());
        proxy_ = info->createProxy(Channel());
    }
    return *proxy_;
}

TkvRemoteDataAdapter::TkvRemoteDataAdapter(const QString& componentName, QObject* parent) : QObject(parent) {
    setObjectName(componentName);
}

TkvRemoteService& TkvRemoteDataAdapter::Service() const {
    if (!service_) throw TkvRemoteCallError("数据适配器 " + objectName().toStdString() + " 没有远程服务");
    return *service_;
}

std::vector<zd::Dataset> TkvRemoteDataAdapter::Fetch(const std::vector<TkvDataTable*>& tables) {
    TkvRemoteService& service = Service();
    rm::Binary stream;
    if (DataRequest.MethodName.compare(QLatin1String("GetData"), Qt::CaseInsensitive) == 0) {
        // The data framework's plain fetch: the tables by their LogicalNames.
        ::kvLibrary::StringArray names;
        for (const auto* t : tables) names.push_back(t->LogicalName().toStdString());
        stream = service.As<::kvLibrary::IDataAbstractService>().GetData(names, std::nullopt);
    } else {
        const TkvRemoteAnswer answer = service.Call(DataRequest.MethodName.toStdString(), DataRequest.Params);
        const auto* bytes = answer.Value("Result").get<rm::Binary>();
        if (!bytes) throw TkvRemoteCallError(DataRequest.MethodName.toStdString() + " 没有返回数据集");
        stream = *bytes;
    }
    return streamer_.Read(stream);
}

// Matches every table before changing the first one, so a missing dataset throws with all tables
// untouched.
void TkvRemoteDataAdapter::Fill(const std::vector<TkvDataTable*>& tables, bool merge) {
    std::vector<zd::Dataset> answer = Fetch(tables);
    // Each table takes the dataset of its LogicalName; a lone answer for a lone table is that table's.
    std::vector<zd::Dataset*> matched;
    for (auto* t : tables) {
        zd::Dataset* found = nullptr;
        for (auto& d : answer)
            if (zd::equalsNoCase(d.name(), t->LogicalName().toStdString())) found = &d;
        // With one table "Orders" and a single dataset named "Result", the names differ but the
        // pairing is clear.
        if (!found && tables.size() == 1 && answer.size() == 1) found = &answer.front();
        if (!found) throw TkvRemoteCallError("服务器的应答中没有数据表 " + t->LogicalName().toStdString());
        matched.push_back(found);
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (merge) tables[i]->Merge(*matched[i]);
        else tables[i]->Fill(std::move(*matched[i]));
    }
}

} // namespace kv::client
