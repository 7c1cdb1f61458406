// TdmMessage: the server's events for kvSystem, on the host's one event receiver. A master-data
// change writes "BaseInfoChanged:<table>" to the diagnostic log, tells the selector of that table to
// load anew and reloads the lookup table of that LogicalName (once per turn of the event loop, so
// that a burst of events costs one reload), so that names another client changed show here too.
#pragma once

#include "DataModule.hpp"

#include "kvLibrary.hpp"

namespace kv::sysmodule {

class TdmLookup;

class TdmMessage : public TkvDataModule, public ::kvLibrary::IBaseInfoChangedSink {
    Q_OBJECT
public:
    explicit TdmMessage(TdmLookup& lookup, QObject* parent = nullptr);

    // Hangs the sink on the framework's event receiver.
    void RegisterSinks();

    void BaseInfoChanged(const std::string& ATableName) override;
    void BaseInfoListChanged(const std::optional<::kvLibrary::StringArray>& ATableNames) override;

private:
    TdmLookup& lookup_;
};

} // namespace kv::sysmodule
