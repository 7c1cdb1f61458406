/*
 * Keeps the client's lookup tables filled. The constructor makes them from kLookupTables,
 * LoadAllLookups fetches those with Tag 0 in one call, and ReloadLookupByLogicalName or
 * RefreshTable later renews a single one. These loads share one DataAdapter, so each sets the
 * method and parameters anew before Fill. ScheduleReload gathers reload requests, and
 * RunScheduledReloads works them off once control returns to the event loop. The bill type table
 * also gets a filter built from the loaded features.
 */
#include "duLookup.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include <QTimer>

namespace kv::sysmodule {

using namespace kv::client;

// Starting from the always true 1=1 lets each fragment be appended as it is, so a fragment must
// bring its own leading operator. When every switch's feature is loaded the result stays 1=1.
QString BillTypeFilter(const TkvLoadedFeatures& features) {
    QString filter = QStringLiteral("1=1");
    for (const auto& s : kBillTypeSwitches)
        if (!(features.*s.loaded)) filter += QString::fromLatin1(s.hidden);
    return filter;
}

TdmLookup::TdmLookup(QObject* parent) : TkvDataModule(QStringLiteral("dmLookup"), parent) {
    DataAdapter = new TkvRemoteDataAdapter(QStringLiteral("DataAdapter"), this);
    for (const auto& row : kLookupTables) {
        auto* t = new TkvDataTable(QString::fromLatin1(row.component), QString::fromLatin1(row.logicalName), this);
        t->Tag = row.tag;
        tables_.push_back(t);
        // tables_ and types_ grow in step; RefreshTable relies on the same index meaning the same
        // row in both.
        types_.push_back(row.baseInfoType);
    }
    // Evaluated at each filter build, so modules loaded after this constructor still count. Until
    // the framework is initialized the default TkvLoadedFeatures is returned and ModuleManager is
    // left alone.
    Features = [] {
        TkvLoadedFeatures f;
        if (!TkvFramework::Initialized()) return f;
        f.Retail = ModuleManager().RetailLoaded();
        f.Sequence = ModuleManager().SequenceLoaded();
        f.MaterialFlow = ModuleManager().MaterialFlowLoaded();
        return f;
    };
}

TkvDataTable* TdmLookup::GetTableByLogicalName(const QString& name) const {
    for (auto* t : tables_)
        if (t->LogicalName().compare(name, Qt::CaseInsensitive) == 0) return t;
    return nullptr;
}

TkvDataTable* TdmLookup::GetTableByName(const QString& name) const {
    for (auto* t : tables_)
        if (t->Name().compare(name, Qt::CaseInsensitive) == 0) return t;
    return nullptr;
}

TkvDatasetModel* TdmLookup::GetDataSourceByName(const QString& name) const {
    for (auto* t : tables_)
        if (t->Source().objectName().compare(name, Qt::CaseInsensitive) == 0) return &t->Source();
    return nullptr;
}

// Runs after each Fill, because fresh or merged rows need not come in Id_ order; tables other than
// these two keep the order they have.
void TdmLookup::SortIfList(TkvDataTable& table) {
    if (table.LogicalName().compare(QLatin1String("PriceNames"), Qt::CaseInsensitive) == 0 ||
        table.LogicalName().compare(QLatin1String("DiscNames"), Qt::CaseInsensitive) == 0)
        table.SortBy(QStringLiteral("Id_"));
}

void TdmLookup::LoadAllLookups() {
    std::vector<TkvDataTable*> loaded;
    std::vector<rm::Variant> names;
    for (auto* t : tables_)
        if (t->Tag == 0) {
            loaded.push_back(t);
            names.emplace_back(t->LogicalName().toStdString());
        }
    DataAdapter->DataRequest.MethodName = QStringLiteral("GetLookups");
    DataAdapter->DataRequest.RefreshParams();
    DataAdapter->DataRequest.SetParam("ADataSetNames", names);
    // One call; the tables change only when every one of them came.
    DataAdapter->Fill(loaded);
    TkvDataTable* billTypes = GetTableByName(QStringLiteral("tbl_BILLTYPE"));
    billTypes->SetFilter(BillTypeFilter(Features()));
    for (auto* t : loaded) SortIfList(*t);
}

void TdmLookup::ReloadLookupByLogicalName(const QString& name) {
    TkvDataTable* table = GetTableByLogicalName(name);
    if (!table) return;
    DataAdapter->DataRequest.MethodName = QStringLiteral("GetLookupByLogicalName");
    DataAdapter->DataRequest.RefreshParams();
    DataAdapter->DataRequest.SetParam("ALogicalName", rm::Variant(table->LogicalName().toStdString()));
    DataAdapter->Fill({table});
    SortIfList(*table);
}

void TdmLookup::RefreshTable(int baseInfoType, const rm::DateTime& lastUpdate) {
    TkvDataTable* table = nullptr;
    // A negative type matches nothing, even a row that holds the same negative number. The loop
    // has no break, so if several rows shared a type the last one would win.
    for (std::size_t i = 0; i < tables_.size(); ++i)
        if (types_[i] == baseInfoType && baseInfoType >= 0) table = tables_[i];
    if (!table) return;
    const bool incremental = lastUpdate.toDays() > 0;
    DataAdapter->DataRequest.RefreshParams();
    if (incremental) {
        DataAdapter->DataRequest.MethodName = QStringLiteral("GetLookupIncremental");
        DataAdapter->DataRequest.SetParam("ALogicalName", rm::Variant(table->LogicalName().toStdString()));
        DataAdapter->DataRequest.SetParam("ALastUpdateTime", rm::Variant(lastUpdate));
    } else {
        DataAdapter->DataRequest.MethodName = QStringLiteral("GetData");
    }
    // The changed rows replace their old ones by id; the unchanged rows stay.
    DataAdapter->Fill({table}, incremental);
    SortIfList(*table);
}

rm::Binary TdmLookup::GetPartnerIncremental(const rm::DateTime& lastUpdate) {
    return DataAdapter->Service().As<::kvLibrary::IkvLookupService>().GetPartnerIncremental(lastUpdate);
}

// Loads the bill types first if they are not active yet. The code is compared case-sensitively; an
// unknown code, a missing field or a NULL name all give an empty string.
QString TdmLookup::GetBillTypeName(const QString& code) {
    TkvDataTable* billTypes = GetTableByName(QStringLiteral("tbl_BILLTYPE"));
    if (!billTypes->Active()) {
        ReloadLookupByLogicalName(billTypes->LogicalName());
        billTypes->SetFilter(BillTypeFilter(Features()));
    }
    auto& data = billTypes->Data();
    const int codeField = data.fieldIndex("code_");
    const int nameField = data.fieldIndex("Name_");
    if (codeField < 0 || nameField < 0) return QString();
    const std::string wanted = code.toStdString();
    for (std::size_t i = 0; i < data.recordCount(); ++i) {
        const auto& row = data.visibleRow(i);
        const auto& c = row.values[static_cast<std::size_t>(codeField)];
        if (!c.isNull() && c.asString() == wanted) {
            const auto& n = row.values[static_cast<std::size_t>(nameField)];
            return n.isNull() ? QString() : QString::fromStdString(n.asString());
        }
    }
    return QString();
}

bool TdmLookup::ScheduleReload(const QString& logicalName) {
    TkvDataTable* table = GetTableByLogicalName(logicalName);
    // A table that is not active yet has nothing to renew, so no reload is scheduled, but the
    // answer is still true because the name is known.
    if (!table || !table->Active()) return table != nullptr;
    if (!scheduled_.contains(table->LogicalName())) scheduled_ << table->LogicalName();
    // The first name starts the timer and later ones join its run: PriceNames, DiscNames,
    // PriceNames in a row, both tables active, end as two reloads.
    if (scheduled_.size() == 1) QTimer::singleShot(0, this, [this] { RunScheduledReloads(); });
    return true;
}

void TdmLookup::RunScheduledReloads() {
    // The list is emptied before the loop, so a name scheduled while a reload is running starts a
    // new timer instead of being lost.
    const QStringList names = std::exchange(scheduled_, {});
    for (const QString& name : names) {
        try {
            ReloadLookupByLogicalName(name);
        } catch (const std::exception& e) {
            // The table keeps its rows; the next change event tries again.
            const QString text = QStringLiteral("重新载入 %1 失败：%2").arg(name, QString::fromUtf8(e.what()));
            WriteLog(text);
            emit ReloadFailed(text);
        }
    }
}

} // namespace kv::sysmodule
