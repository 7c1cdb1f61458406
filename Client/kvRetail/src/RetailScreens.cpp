/*
 * Supplies what the member list screens share, a live row count and a date-only birthday column,
 * and hands the record editors to the framework's factory. Editors are collected by type in one
 * map, which registering and unregistering both walk.
 */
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
    // Reset, insertion and removal are the changes that alter the row count; the direct call below
    // sets the first text.
    connect(&Model(), &QAbstractItemModel::modelReset, this, count);
    connect(&Model(), &QAbstractItemModel::rowsInserted, this, count);
    connect(&Model(), &QAbstractItemModel::rowsRemoved, this, count);
    count();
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
    // Runs after the screen registrations because it sees only entries already in the map.
    for (const auto& [type, entry] : RetailEditors())
        BaseInfoEditorFactory().RegisterEditor(type, QString::fromLatin1(entry.editorClass), QString::fromLatin1(entry.actionClass), entry.maker);
}

void UnregisterMemberEditors() {
    // The map keeps its entries, so a later registration can use them again.
    for (const auto& [type, entry] : RetailEditors()) BaseInfoEditorFactory().Unregister(type);
}

} // namespace kv::retail
