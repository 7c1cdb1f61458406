/*
 * Creates one remote service component per row of kServices, finds them by name, sets their
 * channel and answers their requests for the service definition. The definition comes from memory,
 * else from the file of this client version, else from the server, and what is found is kept for
 * the next request. Fetching it is itself a call through kvService, so a channel has to be set
 * before that.
 */
#include "duServices.hpp"

#include "kv/client/Framework.hpp"

#include <QCoreApplication>

#include <fstream>
#include <sstream>

namespace kv::sysmodule {

using namespace kv::client;
namespace fs = std::filesystem;

// Looks at direct children only and returns the first match.
QObject* TkvDataModule::AnyComponent(const QString& name) const {
    for (QObject* child : children())
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
    return nullptr;
}

TdmServices::TdmServices(QObject* parent) : TkvDataModule(QStringLiteral("dmServices"), parent) {
    for (const auto& row : kServices) {
        auto* service = new TkvRemoteService(QString::fromLatin1(row.component), QString::fromLatin1(row.service), this);
        AttachServiceDefinition(*service);
        services_.push_back(service);
    }
    DataAdapter = new TkvRemoteDataAdapter(QStringLiteral("DataAdapter"), this);
    // Has to follow the loop: GetServiceByName searches services_ and throws if kvService is not
    // there yet.
    DataAdapter->SetRemoteService(&GetServiceByName(QStringLiteral("kvService")));
    cdsSysConfig = new TkvDataTable(QStringLiteral("cdsSysConfig"), QStringLiteral("sysconfig"), this);
}

TkvRemoteService* TdmServices::FindServiceByName(const QString& name) {
    for (auto* s : services_)
        if (s->ServiceName().compare(name, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

TkvRemoteService& TdmServices::GetServiceByName(const QString& name) {
    if (auto* s = FindServiceByName(name)) return *s;
    throw TkvRemoteCallError("没有名为 " + name.toStdString() + " 的远程服务");
}

void TdmServices::SetChannel(zembra::remoting::IClientChannel* channel) {
    for (auto* s : services_) s->SetChannel(channel);
}

void TdmServices::SetChannelOfServices() { SetChannel(&Framework().Channel()); }

void TdmServices::AttachServiceDefinition(TkvRemoteService& service) {
    service.CacheRODL = true;
    // Once the registry is destroyed, a service that still asks gets a null definition.
    QPointer<TdmServices> self(this);
    service.SetOnGetRODL([self]() -> std::shared_ptr<const TkvServiceDefinition> {
        return self ? self->LoadServiceDefinition() : nullptr;
    });
}

QString TdmServices::ClientVersion() {
    const QString v = QCoreApplication::applicationVersion();
    // Without an application version the definition file is kvLibrary.1.0.0.0.rodl.
    return v.isEmpty() ? QStringLiteral("1.0.0.0") : v;
}

fs::path TdmServices::DefinitionFile() {
    return TkvClientConfig::DataFolder() / "rodl" / ("kvLibrary." + ClientVersion().toStdString() + ".rodl");
}

std::shared_ptr<const TkvServiceDefinition> TdmServices::LoadServiceDefinition() {
    if (definition_) return definition_;
    const fs::path file = DefinitionFile();
    fs::create_directories(file.parent_path());
    if (fs::exists(file)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        try {
            definition_ = std::make_shared<const TkvServiceDefinition>(text.str());
            return definition_;
        } catch (const std::exception& e) {
            // A damaged file must not block every start: it is fetched anew below.
            WriteLog(QStringLiteral("服务定义文件无效，重新取得：%1").arg(QString::fromUtf8(e.what())));
        }
    }
    std::shared_ptr<const TkvServiceDefinition> fetched;
    std::string text;
    try {
        const zembra::remoting::Binary bytes = GetServiceByName(QStringLiteral("kvService")).As<::kvLibrary::IkvService>().GetServerRODL();
        text.assign(bytes.begin(), bytes.end());
        // Parsed before anything is written, so text that does not parse never replaces the file.
        fetched = std::make_shared<const TkvServiceDefinition>(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("取得RODL失败！") + e.what());
    }
    // Written beside and renamed over, so that a broken write never leaves half a file.
    const fs::path part = fs::path(file).concat(".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) throw std::runtime_error("取得RODL失败！无法写入 " + file.filename().string());
    }
    // The block above has closed the stream by now, as Windows would refuse to rename an open
    // file. An existing damaged file is replaced.
    fs::rename(part, file);
    // Assigned last: if writing or renaming throws, definition_ stays null and the next call
    // starts over.
    definition_ = fetched;
    return definition_;
}

} // namespace kv::sysmodule
