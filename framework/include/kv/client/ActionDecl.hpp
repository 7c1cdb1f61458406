// Who a screen is, held once by its declaration: the caption (also the action's name), the classes,
// the 64-bit action id, the action type and the rights it asks. A report declaration gives one
// (TkvQueryScreen::Action()), a screen of its own writes one where it is made known; the module's
// registration table holds captions and order only (TkvActionRow) and registers each caption whose
// screen is built from that screen's declaration.
#pragma once

#include "kv/client/Actions.hpp"
#include "kv/client/Framework.hpp"

#include <cstdint>
#include <source_location>

namespace kv::client {

// The rights a screen checks, which the rights editor offers on it: a dialog only whether it opens;
// a list window, a report and a bill theirs (kListPermitTypes, kReportPermitTypes, kBillPermitTypes).
enum class TkvPermitSet { OpenOnly, ListWindow, Report, Bill };

struct TkvActionDecl {
    const char* caption = "";
    const char* actionClass = "";
    const char* formClass = "";
    std::int64_t actionId = 0;
    int actionType = 0;
    TkvPermitSet permits = TkvPermitSet::OpenOnly;
    TkvScreenKind kind = TkvScreenKind::Screen;
    // Where the screen is declared: a declaration type that makes one (Action()) passes its own.
    std::source_location where = std::source_location::current();

    // The row of the list of every screen for a built screen of this declaration.
    TkvScreenListing Listing() const;
};

// One row of a module's registration table: a caption in registration order and the group the module
// registers it in (kvRetail: 1 the screens, 2 the queries; kvSystem 1 to 4; 0 in a module of one
// group); kvBaseInfo's goods screens belong to one goods series (-1 any).
struct TkvActionRow {
    const char* caption;
    int group = 0;
    int series = -1;
};

// A source file's path from the repository's top folder ("Client/kvQueries/src/TradeReports.cpp").
inline QString SourceFileOf(const std::source_location& where) {
    const QString path = QString::fromUtf8(where.file_name());
    for (const char* top : {"Client/", "framework/"}) {
        const qsizetype at = path.lastIndexOf(QLatin1String(top));
        if (at >= 0 && (at == 0 || path.at(at - 1) == QLatin1Char('/'))) return path.mid(at);
    }
    return path;
}

inline TkvScreenListing TkvActionDecl::Listing() const {
    return {.caption = QString::fromUtf8(caption), .kind = kind, .declaredIn = SourceFileOf(where), .built = true};
}

// The rows of `table` in order, each built when `find` gives its declaration (a pointer or an
// optional; empty: waiting).
template <class Table, class Find>
std::vector<TkvScreenListing> ListTable(const Table& table, Find find) {
    std::vector<TkvScreenListing> rows;
    for (const auto& row : table) {
        if (const auto decl = find(row)) rows.push_back(decl->Listing());
        else rows.push_back({.caption = QString::fromUtf8(row.caption)});
    }
    return rows;
}

// Registers the screen `decl` names, made by `factory`, with the rights of its kind.
inline TkvActionInfo& RegisterDeclaredAction(const TkvActionDecl& decl, TkvActionFactory factory) {
    auto& info = ActionRepository().RegisterAction(decl.actionId, QString::fromUtf8(decl.caption), QString::fromLatin1(decl.actionClass),
                                                   QString::fromLatin1(decl.formClass), decl.actionType, std::move(factory));
    switch (decl.permits) {
    case TkvPermitSet::OpenOnly: info.RegisterPermitTypes({ptOpen}); break;
    case TkvPermitSet::ListWindow: info.RegisterPermitTypes(kListPermitTypes); break;
    case TkvPermitSet::Report: info.RegisterPermitTypes(kReportPermitTypes); break;
    case TkvPermitSet::Bill: info.RegisterPermitTypes(kBillPermitTypes); break;
    }
    return info;
}

} // namespace kv::client
