/*
 * Hooks the sink for master-data changes to the framework's event receiver and passes a changed
 * table's name on, first to the selector set up for that table, then to the lookup module, which
 * puts its reload off to the event loop.
 */
#include "duMessage.hpp"

#include "duLookup.hpp"

#include "kv/client/Framework.hpp"

namespace kv::sysmodule {

using namespace kv::client;

TdmMessage::TdmMessage(TdmLookup& lookup, QObject* parent) : TkvDataModule(QStringLiteral("dmMessage"), parent), lookup_(lookup) {}

void TdmMessage::RegisterSinks() {
    // An event that arrives after this module is destroyed finds the pointer null and is dropped.
    QPointer<TdmMessage> self(this);
    Framework().AddEventHandler("BaseInfoChangedSink", [self](const zembra::remoting::Message& event) {
        if (self) ::kvLibrary::TBaseInfoChangedSink_Invoker::dispatch(event, *self);
    });
}

void TdmMessage::BaseInfoChanged(const std::string& ATableName) {
    const QString table = QString::fromStdString(ATableName);
    WriteLog(QStringLiteral("BaseInfoChanged:") + table);
    if (TkvSelectorSetup* setup = BaseInfoSelectController().FindSelectorSetupByTableName(table))
        if (setup->Refresh) setup->Refresh(true);
    lookup_.ScheduleReload(table);
}

void TdmMessage::BaseInfoListChanged(const std::optional<::kvLibrary::StringArray>&) {}

} // namespace kv::sysmodule
