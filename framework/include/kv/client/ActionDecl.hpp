// Who a screen is, held once by its declaration: the caption (also the action's name), the classes,
// the 64-bit action id, the action type and the rights it asks. A report declaration gives one
// (TkvQueryScreen::Action()), a screen of its own writes one where it is made known; the module's
// registration table holds captions and order only (TkvActionRow) and registers each caption whose
// screen is built from that screen's declaration.
#pragma once

#include "kv/client/Actions.hpp"
#include "kv/client/Framework.hpp"

#include <cstdint>

namespace kv::client {

// The rights the rights editor offers on a screen: a dialog only whether it opens; a list window also
// new, modify, delete, print, preview and quick export.
enum class TkvPermitSet { OpenOnly, ListWindow };

struct TkvActionDecl {
    const char* caption = "";
    const char* actionClass = "";
    const char* formClass = "";
    std::int64_t actionId = 0;
    int actionType = 0;
    TkvPermitSet permits = TkvPermitSet::OpenOnly;
};

// One row of a module's registration table: a caption in registration order and the group the module
// registers it in (kvRetail: 1 the screens, 2 the queries; 0 in a module of one group).
struct TkvActionRow {
    const char* caption;
    int group = 0;
};

// Registers the screen `decl` names, made by `factory`. A list window asks new, modify, delete, print,
// preview and quick export; a dialog only whether it opens.
inline TkvActionInfo& RegisterDeclaredAction(const TkvActionDecl& decl, TkvActionFactory factory) {
    auto& info = ActionRepository().RegisterAction(decl.actionId, QString::fromUtf8(decl.caption), QString::fromLatin1(decl.actionClass),
                                                   QString::fromLatin1(decl.formClass), decl.actionType, std::move(factory));
    if (decl.permits == TkvPermitSet::ListWindow) info.RegisterPermitTypes({ptOpen, ptNew, ptModify, ptDelete, ptPrint, ptExport, 9});
    return info;
}

} // namespace kv::client
