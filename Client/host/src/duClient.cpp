/*
 * Keeps the action list behind the shortcut search in an in-memory dataset with a table model over
 * it, and passes module loading progress to the splash window. FillShortcutList rebuilds the rows
 * from the framework's actions and then resets the model, so views on it follow.
 */
#include "duClient.hpp"

#include "fuSplash.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/data/dataset.hpp"

namespace kv::host {

namespace zd = zembra::data;

TdmClient::TdmClient(std::filesystem::path moduleFolder, QObject* parent)
    : QObject(parent), pcmmMain(std::move(moduleFolder)),
      actions_(std::make_unique<zd::Dataset>(
          "mdsActions", std::vector<zd::Field>{zd::Field{"ActionName", zd::FieldType::String, 100},
                                              zd::Field{"ActionPy", zd::FieldType::String, 100},
                                              zd::Field{"ActionId", zd::FieldType::BigInt}})) {
    actionsModel_ = std::make_unique<TkvDatasetModel>(*actions_, QStringList{"ActionName", "ActionPy"},
                                                       QStringList{QStringLiteral("功能"), QStringLiteral("拼音")}, this);
    pcmmMain.OnBeforeLoadModule = [this](const QString& module, bool& goOn) {
        // Without a splash window goOn is left as the caller set it. The QPointer turns null when
        // the window is destroyed, so a late notice finds no dangling pointer.
        if (!splash_) return;
        splash_->SetStatus(QStringLiteral("正在载入 ") + module + QStringLiteral("..."));
        goOn = true;
    };
    pcmmMain.OnAfterLoadModule = [this](const QString& module) {
        if (splash_) splash_->SetStatus(QStringLiteral("模块 ") + module + QStringLiteral("载入完成"));
    };
}

TdmClient::~TdmClient() = default;

QString ShortcutInitials(const QString& caption) {
    QString initials;
    // Brackets, spaces and other signs are dropped, so they need not be typed in a search.
    for (const QChar c : kv::client::GetPYCode(caption).toUpper())
        if (c.isLetterOrNumber()) initials += c;
    return initials;
}

void TdmClient::FillShortcutList() {
    zd::Dataset& mdsActions = *actions_;
    // Assigning an empty dataset with the same fields clears the rows but keeps the object, which
    // the model refers to.
    mdsActions = zd::Dataset(mdsActions.name(), mdsActions.fields());
    try {
        for (const auto& a : kv::client::ActionRepository().GetFullActionList()) {
            if (!a.ShowInList) continue;
            mdsActions.append();
            mdsActions.setValue("ActionId", zd::Value(a.Id));
            mdsActions.setValue("ActionName", zd::Value(a.Caption.toStdString()));
            mdsActions.setValue("ActionPy", zd::Value(ShortcutInitials(a.Caption).toStdString()));
            mdsActions.post();
        }
    } catch (...) {
        // The views must learn of the rows already replaced before the error goes on to the
        // caller.
        actionsModel_->Reset();
        throw;
    }
    mdsActions.first();
    actionsModel_->Reset();
}

} // namespace kv::host
