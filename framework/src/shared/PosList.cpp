/*
 * Keeps the list of online terminals, shared between threads under one mutex. Both add methods
 * search by PosId before appending, so a terminal has one entry, while a session may hold several.
 * Lookups and listings hand out copies, which stay valid after the lock is released but may be
 * outdated by then.
 */
#include "kv/shared/PosList.hpp"

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

namespace kv {

std::optional<TkvOnlinePos> TkvPosList::FindPos(std::int64_t posId) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : items_)
        if (p.PosId == posId) return p;
    return std::nullopt;
}

// Replaces an existing entry whichever session holds it; AddPosIfFree is the variant that respects
// the holder.
void TkvPosList::AddPos(const TkvOnlinePos& pos) {
    std::lock_guard lock(mutex_);
    for (auto& p : items_)
        if (p.PosId == pos.PosId) {
            p = pos;
            return;
        }
    items_.push_back(pos);
}

// Drops all terminals of the session and returns how many there were.
std::size_t TkvPosList::RemovePos(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    return std::erase_if(items_, [&](const TkvOnlinePos& p) { return p.SessionId == sessionId; });
}

bool TkvPosList::RemovePosById(std::int64_t posId) {
    std::lock_guard lock(mutex_);
    return std::erase_if(items_, [&](const TkvOnlinePos& p) { return p.PosId == posId; }) > 0;
}

// An empty result means success. Otherwise the current holder's entry comes back and the list is
// unchanged. Check and insertion share one lock, so two sessions cannot both obtain the same
// terminal.
std::optional<TkvOnlinePos> TkvPosList::AddPosIfFree(const TkvOnlinePos& pos) {
    std::lock_guard lock(mutex_);
    for (auto& p : items_)
        if (p.PosId == pos.PosId) {
            // The same session may register again, which refreshes its entry.
            if (p.SessionId != pos.SessionId) return p;
            p = pos;
            return std::nullopt;
        }
    items_.push_back(pos);
    return std::nullopt;
}

std::optional<TkvOnlinePos> TkvPosList::RemovePosOfSession(std::int64_t posId, const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->PosId == posId) {
            // A terminal taken over by another session stays, so a late sign-off cannot remove the
            // new holder.
            if (it->SessionId != sessionId) return std::nullopt;
            TkvOnlinePos removed = *it;
            items_.erase(it);
            return removed;
        }
    return std::nullopt;
}

std::vector<TkvOnlinePos> TkvPosList::Items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::size_t TkvPosList::Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::string TkvPosList::ToXML(const std::string& viewerSessionId) const {
    pugi::xml_document doc;
    auto root = doc.append_child("PosList");
    // Works on a snapshot from Items(), so the mutex is not held while the XML is built.
    for (const auto& p : Items()) {
        auto node = root.append_child("Pos");
        node.append_attribute("PosId") = static_cast<long long>(p.PosId);
        node.append_attribute("UserId") = static_cast<long long>(p.UserId);
        node.append_attribute("UserCode") = p.UserCode.c_str();
        node.append_attribute("UserName") = p.UserName.c_str();
        // Only the viewer's own session id is written; other entries carry an empty attribute.
        node.append_attribute("SessionId") = p.SessionId == viewerSessionId ? p.SessionId.c_str() : "";
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

} // namespace kv
