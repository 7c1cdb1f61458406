// The connection data module of kvClient: the module manager, the shortcut list of actions and the
// load notices for the splash window. The channel, the event receiver and the proxies are the
// framework's (one of each in the process).
#pragma once

#include "kv/client/DatasetModel.hpp"
#include "fuSplash.hpp"

#include "kv/client/ModuleManager.hpp"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>

namespace kv::host {

using kv::client::TkvDatasetModel;

// The pinyin initials the shortcut search finds a caption by: letters and digits only, upper-case, so
// that "xstjadj" finds 销售统计(按单据).
QString ShortcutInitials(const QString& caption);

class TdmClient : public QObject {
    Q_OBJECT
public:
    explicit TdmClient(std::filesystem::path moduleFolder, QObject* parent = nullptr);
    ~TdmClient() override;

    kv::client::TkvModuleManager pcmmMain;
    // One row per listed action: ActionName, ActionPy (upper-case pinyin initials), ActionId.
    zembra::data::Dataset& mdsActions() { return *actions_; }
    TkvDatasetModel& ActionsModel() { return *actionsModel_; }

    void SetSplash(TfmSplash* splash) { splash_ = splash; }
    // Refills mdsActions from the framework's action list: every action a clerk opens (ShowInList),
    // drill-down lists too, in the framework's order.
    void FillShortcutList();

private:
    QPointer<TfmSplash> splash_;
    std::unique_ptr<zembra::data::Dataset> actions_;
    std::unique_ptr<TkvDatasetModel> actionsModel_;
};

} // namespace kv::host
