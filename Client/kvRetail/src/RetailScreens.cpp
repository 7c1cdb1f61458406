#include "RetailScreens.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include <QHeaderView>
#include <QLabel>

namespace kv::retail {

using namespace kv::client;
namespace zd = zembra::data;

TfmMemberList::TfmMemberList(TkvBaseInfoAction& action, const kv::baseforms::TkvBaseInfoScreen& screen, const char* countText,
                             const char* birthdayField)
    : TfmBaseInfoForm(action, screen) {
    Grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    if (birthdayField)
        Grid()->setItemDelegateForColumn(Model().ColumnOfField(QString::fromLatin1(birthdayField)), new TkvDateOnlyDelegate(this));
    const QString text = QString::fromUtf8(countText);
    const auto count = [this, text] { lblCount_->setText(text.arg(Model().rowCount())); };
    connect(&Model(), &QAbstractItemModel::modelReset, this, count);
    connect(&Model(), &QAbstractItemModel::rowsInserted, this, count);
    connect(&Model(), &QAbstractItemModel::rowsRemoved, this, count);
    count();
}

bool TfmMemberList::DeleteFocused(const QString& question, const QString& refused, const std::function<void(std::int64_t)>& remove) {
    auto& ds = Action().MainTable().Data();
    if (ds.empty()) return false;
    const QModelIndex current = Grid()->currentIndex();
    if (current.isValid()) ds.moveTo(static_cast<std::size_t>(current.row()));
    if (!Ask(question, QStringLiteral("确认"))) return false;
    const std::int64_t id = ds.value("Id_").asInt64();
    try {
        Framework().CheckConnection(true);
        remove(id);
    } catch (const std::exception&) {
        ShowTip(refused);
        if (ds.locate("ID_", zd::Value(id))) Grid()->selectRow(ds.recNo());
        return false;
    }
    Run([this] { Action().Refresh(); });
    return true;
}

std::map<int, TkvRetailEditorEntry>& RetailEditors() {
    static std::map<int, TkvRetailEditorEntry> editors;
    return editors;
}

void RegisterMemberScreens() {
    RegisterVIPCardTypeScreen();
    RegisterVIPManagerScreen();
    RegisterVIPScoreScreen();
    RegisterPosInfoScreen();
    for (const auto& [type, entry] : RetailEditors())
        BaseInfoEditorFactory().RegisterEditor(type, QString::fromLatin1(entry.editorClass), QString::fromLatin1(entry.actionClass), entry.maker);
}

void UnregisterMemberEditors() {
    for (const auto& [type, entry] : RetailEditors()) BaseInfoEditorFactory().Unregister(type);
}

} // namespace kv::retail
