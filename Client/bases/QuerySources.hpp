// What the value sources of a report declaration name (QueryScreen.hpp lists the forms a source
// takes): a source that names no control of the screen, or a form the engine does not read, would
// send a null without a word, so the module refuses to register a screen with one (and the
// declaration tests open every screen and check its sources against the form it builds).
#pragma once

#include "QueryScreen.hpp"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::queries {

namespace detail {

// A source with its "??N" fallback and its "!" negation taken off.
inline std::string_view BareSource(std::string_view source) {
    if (const auto fallback = source.find("??"); fallback != std::string_view::npos && fallback > 0) source = source.substr(0, fallback);
    if (!source.empty() && source.front() == '!') source.remove_prefix(1);
    return source;
}

// Whether `source` resolves: a form the engine reads, or a control that `isControl` knows. Unknown
// ones are added to `unknown` as "where: source".
inline void CheckSource(std::string_view where, std::string_view source, const std::function<bool(std::string_view)>& isControl,
                        std::vector<std::string>& unknown) {
    const std::string_view bare = BareSource(source);
    static constexpr std::string_view kFixed[] = {"@begin", "@end", "@range", "@tree", "@multiunit", "@fastdate", "@shop", "@class", "@none"};
    for (auto fixed : kFixed)
        if (bare == fixed) return;
    if (bare.starts_with("@range:")) {
        const std::string_view bounds = bare.substr(7);
        const auto comma = bounds.find(',');
        if (comma == std::string_view::npos) {
            unknown.push_back(std::string(where) + ": " + std::string(source));
            return;
        }
        CheckSource(where, bounds.substr(0, comma), isControl, unknown);
        CheckSource(where, bounds.substr(comma + 1), isControl, unknown);
        return;
    }
    for (std::string_view prefix : {"@visible:", "@field:", "@row:"})
        if (bare.starts_with(prefix) && bare.size() > prefix.size()) return;
    if ((bare.starts_with("=") || bare.starts_with("#")) && bare.size() > 1) return;
    if (!bare.empty() && isControl(bare)) return;  // a form of its own may read "@name" sources of its own
    unknown.push_back(std::string(where) + ": " + std::string(source));
}

// A drill-down value or drill-in entry without its "Name=" or "Name?=".
inline std::string_view ValueOf(std::string_view entry) {
    const auto eq = entry.find('=');
    return eq == std::string_view::npos || eq == 0 ? entry : entry.substr(eq + 1);
}

} // namespace detail

// The sources of `screen` that do not resolve, each as "where: source"; `isControl` says whether a
// name is a control of the screen's form.
inline std::vector<std::string> UnknownSources(const TkvQueryScreen& screen, const std::function<bool(std::string_view)>& isControl) {
    std::vector<std::string> unknown;
    for (const auto& p : screen.params) detail::CheckSource(std::string("parameter ") + p.name, p.source, isControl, unknown);
    for (const auto& d : screen.drills)
        for (const char* value : d.params) detail::CheckSource(std::string("drill-down ") + d.action, detail::ValueOf(value), isControl, unknown);
    for (const char* entry : screen.drillIn) {
        const std::string_view target = detail::ValueOf(entry);
        if (target.starts_with("@fastdate") || target == "@pickdate") continue;
        detail::CheckSource("drill-in", target, isControl, unknown);
    }
    if (screen.ownBillsEmployee) detail::CheckSource("own-bills employee", screen.ownBillsEmployee, isControl, unknown);
    return unknown;
}

// The sources of `screen` naming none of its declared controls; a screen whose form adds controls
// of its own (`makeForm`) is checked against the form it builds instead.
inline std::vector<std::string> UnknownDeclaredSources(const TkvQueryScreen& screen) {
    if (screen.makeForm) return {};
    return UnknownSources(screen, [&screen](std::string_view name) {
        for (const auto& c : screen.controls)
            if (name == c.name) return true;
        return false;
    });
}

// Throws std::logic_error naming the sources of `screen` that name nothing it has.
inline void RefuseUnknownSources(const TkvQueryScreen& screen) {
    const auto unknown = UnknownDeclaredSources(screen);
    if (unknown.empty()) return;
    std::string names;
    for (const auto& u : unknown) names += (names.empty() ? "" : ", ") + u;
    throw std::logic_error("the report \"" + std::string(screen.caption) + "\" reads values it has no control for (" + names + ")");
}

} // namespace kv::queries
