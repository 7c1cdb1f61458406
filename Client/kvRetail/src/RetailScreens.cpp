#include "RetailScreens.hpp"

namespace kv::retail {

using namespace kv::client;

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
