// The remote-service components of the client: one per service of the library, on a channel, with
// the service definition its by-name requests resolve against; and the remote data adapter that fills
// data tables through one of them (the data request names the operation and its parameters).
#pragma once

#include "kv/client/DataTable.hpp"
#include "kv/client/RemoteRequest.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/remoting/library.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv::client {

class TkvRemoteService : public QObject {
    Q_OBJECT
public:
    TkvRemoteService(const QString& componentName, const QString& serviceName, QObject* parent = nullptr);
    ~TkvRemoteService() override;

    const QString& ServiceName() const { return serviceName_; }
    void SetChannel(rm::IClientChannel* channel);
    // Throws TkvRemoteCallError when the service has no channel yet.
    rm::IClientChannel& Channel() const;
    bool HasChannel() const { return channel_ != nullptr; }

    // The definition cache: with it on, the definition handler gives the definition once and the
    // service keeps it.
    bool CacheRODL = false;
    using DefinitionHandler = std::function<std::shared_ptr<const TkvServiceDefinition>()>;
    void SetOnGetRODL(DefinitionHandler handler) { onGetRODL_ = std::move(handler); }
    bool HasDefinitionHandler() const { return static_cast<bool>(onGetRODL_); }
    // The definition the by-name requests resolve against; the handler's errors reach the caller.
    std::shared_ptr<const TkvServiceDefinition> Definition();

    // A by-name request; an operation or parameter the definition lacks is refused before anything
    // is sent.
    TkvRemoteAnswer Call(std::string_view operation, const std::map<std::string, TkvRemoteValue>& params = {});
    // The generated proxy of the service on its channel, as the plain service interface.
    rm::IService& Proxy();
    template <class I>
    I& As() {
        auto* typed = dynamic_cast<I*>(&Proxy());
        if (!typed) throw TkvRemoteCallError("远程服务 " + serviceName_.toStdString() + " 不支持所需接口");
        return *typed;
    }

private:
    QString serviceName_;
    rm::IClientChannel* channel_ = nullptr;
    DefinitionHandler onGetRODL_;
    std::shared_ptr<const TkvServiceDefinition> cached_;
    std::map<std::string, std::unique_ptr<TkvRemoteOperation>> operations_;
    std::shared_ptr<const TkvServiceDefinition> operationsFor_;
    std::unique_ptr<rm::IService> proxy_;
};

// Reads and writes the binary dataset streams of the adapters.
class TkvDataStreamer {
public:
    zembra::data::ReadLimits Limits;
    std::vector<zembra::data::Dataset> Read(std::span<const std::uint8_t> stream) const {
        return zembra::data::readDatasets(stream, Limits);
    }
};

// The operation and parameters of an adapter's fetch.
struct TkvDataRequest {
    QString MethodName = QStringLiteral("GetData");
    std::map<std::string, TkvRemoteValue> Params;
    // Forgets the parameters of the last operation (the definition gives the new ones).
    void RefreshParams() { Params.clear(); }
    void SetParam(const std::string& name, TkvRemoteValue value) { Params[name] = std::move(value); }
};

class TkvRemoteDataAdapter : public QObject {
    Q_OBJECT
public:
    explicit TkvRemoteDataAdapter(const QString& componentName, QObject* parent = nullptr);

    void SetRemoteService(TkvRemoteService* service) { service_ = service; }
    TkvRemoteService* RemoteService() const { return service_; }
    // Throws naming the adapter when no service is set.
    TkvRemoteService& Service() const;
    TkvDataStreamer& DataStreamer() { return streamer_; }

    TkvDataRequest DataRequest;

    // Runs the data request (the plain fetch "GetData" with the tables' LogicalNames) and gives each
    // table the dataset of its LogicalName from the answer, in one call. Nothing is changed when
    // the call or the answer fails; a table the answer lacks is refused before any table changes.
    // With `merge` the rows are merged by key into the open tables.
    void Fill(const std::vector<TkvDataTable*>& tables, bool merge = false);
    // The datasets the data request answers, decoded.
    std::vector<zembra::data::Dataset> Fetch(const std::vector<TkvDataTable*>& tables);

private:
    QPointer<TkvRemoteService> service_;
    TkvDataStreamer streamer_;
};

} // namespace kv::client
