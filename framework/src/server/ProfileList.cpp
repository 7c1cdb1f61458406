/*
 * Keeps the server's account sets in memory and mirrors them in an XML file in the data folder.
 * Load fills the list from that file, or seeds and saves a first list when there is none. Put,
 * Update, Delete and Refresh change memory only, so a caller that wants the change kept has to
 * call Save afterwards. Version and State are not worked out here: Refresh asks the reader given
 * to the constructor and compares its answer with the program's version. mutex_ guards the items,
 * and lookups hand out copies, so no caller holds a reference into the list.
 */
#include "kv/server/ProfileList.hpp"

#include "kv/shared/Files.hpp"
#include "kv/shared/Text.hpp"

#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace kv::server {

namespace {
constexpr const char* kListFile = "Profile.xml";
}

TkvProfileList::TkvProfileList(std::filesystem::path dataFolder, VersionReader readVersion, std::string programVersion)
    : dataFolder_(std::move(dataFolder)), readVersion_(std::move(readVersion)), programVersion_(std::move(programVersion)) {}

void TkvProfileList::Load() {
    const auto file = dataFolder_ / kListFile;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        // The master entry is listed even when its database file does not exist yet; the demo
        // entry only when its file already lies in the data folder.
        std::vector<TkvProfile> items{TkvProfile{kMasterProfileName, "Data/Kovra.QDB", {}, {}, false}};
        if (std::filesystem::exists(dataFolder_ / kDemoDatabaseFile, ec))
            items.push_back(TkvProfile{kDemoProfileName, kDemoDatabaseFile, {}, {}, true});
        {
            // The block ends the lock before Save, which takes mutex_ again through Items().
            std::lock_guard lock(mutex_);
            items_ = std::move(items);
        }
        Save();
        return;
    }
    pugi::xml_document doc;
    const auto parsed = doc.load_file(file.c_str());
    const auto root = doc.child("Profiles");
    if (!parsed || !root)
        throw std::runtime_error("账套列表文件 " + file.string() + " 无法读取：" +
                                 (parsed ? std::string("没有 Profiles 元素") : std::string(parsed.description())));
    // Collected in a local list first: a nameless or duplicate entry throws before items_ is
    // touched, so a failed Load leaves the earlier list as it was.
    std::vector<TkvProfile> items;
    for (const auto node : root.children("Profile")) {
        TkvProfile p;
        p.Name = Trim(node.attribute("Name").as_string());
        p.DatabaseFile = node.attribute("DatabaseFile").as_string();
        p.Version = node.attribute("Version").as_string();
        p.State = node.attribute("State").as_string();
        p.IsDemo = node.attribute("Demo").as_bool();
        if (p.Name.empty()) throw std::runtime_error("账套列表文件 " + file.string() + " 中有无名账套");
        // Names must be unique under SameText because findLocked stops at the first match; a
        // second entry of the same name could never be reached.
        for (const auto& other : items)
            if (SameText(other.Name, p.Name))
                throw std::runtime_error("账套列表文件 " + file.string() + " 中账套重名：" + p.Name);
        items.push_back(std::move(p));
    }
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
}

void TkvProfileList::Save() const {
    // Taken before the snapshot from Items(), so that two savers cannot write in the wrong order
    // and leave the older list on disk. The lock order is saveMutex_, then mutex_; do not call
    // Save while holding mutex_.
    std::lock_guard saving(saveMutex_);
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("Profiles");
    root.append_attribute("Format") = 1;
    for (const auto& p : Items()) {
        auto node = root.append_child("Profile");
        node.append_attribute("Name") = p.Name.c_str();
        node.append_attribute("DatabaseFile") = p.DatabaseFile.c_str();
        node.append_attribute("Version") = p.Version.c_str();
        node.append_attribute("State") = p.State.c_str();
        node.append_attribute("Demo") = p.IsDemo;
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    std::filesystem::create_directories(dataFolder_);
    WriteFileAtomically(dataFolder_ / kListFile, out.str(), 0600);
}

// The caller must hold mutex_, and may use the iterator only while it still does. Stored names are
// trimmed on their way in, so only the wanted name is trimmed here.
std::vector<TkvProfile>::iterator TkvProfileList::findLocked(std::string_view name) {
    const auto wanted = Trim(name);
    return std::find_if(items_.begin(), items_.end(), [&](const TkvProfile& p) { return SameText(p.Name, wanted); });
}

bool TkvProfileList::Exists(std::string_view name) const { return Find(name).has_value(); }

std::size_t TkvProfileList::Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<TkvProfile> TkvProfileList::Find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = const_cast<TkvProfileList*>(this)->findLocked(name);
    if (it == items_.end()) return std::nullopt;
    // Copied while the lock is held, so the result stays valid whatever happens to the list later.
    return *it;
}

std::vector<TkvProfile> TkvProfileList::Items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// Replaces the whole entry of that name, Version and State included, or appends a new one.
void TkvProfileList::Put(const TkvProfile& profile) {
    TkvProfile p = profile;
    p.Name = Trim(p.Name);
    if (p.Name.empty()) throw std::invalid_argument("账套名称不能为空！");
    std::lock_guard lock(mutex_);
    const auto it = findLocked(p.Name);
    if (it != items_.end()) *it = std::move(p);
    else items_.push_back(std::move(p));
}

bool TkvProfileList::Update(std::string_view oldName, const TkvProfile& profile) {
    TkvProfile p = profile;
    p.Name = Trim(p.Name);
    if (p.Name.empty()) throw std::invalid_argument("账套名称不能为空！");
    std::lock_guard lock(mutex_);
    const auto it = findLocked(oldName);
    if (it == items_.end()) return false;
    // The new name may match the entry being changed, but no other. Renaming A to B while B exists
    // finds B's entry and throws; keeping the name A finds the same entry twice and passes.
    const auto clash = findLocked(p.Name);
    if (clash != items_.end() && clash != it) throw std::invalid_argument("账套<" + p.Name + ">已经存在！");
    *it = std::move(p);
    return true;
}

bool TkvProfileList::Delete(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto it = findLocked(name);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

std::filesystem::path TkvProfileList::FullPath(const TkvProfile& profile) const {
    const std::filesystem::path file(profile.DatabaseFile);
    // With the data folder /srv/kv, "Data/Kovra.QDB" becomes /srv/kv/Data/Kovra.QDB; an absolute
    // path is used as it stands.
    return file.is_absolute() ? file : dataFolder_ / file;
}

// Turns each outcome of the reader into a state: no value means the file is missing, an exception
// means it is unreadable. One bad database therefore does not stop the refresh of the others.
void TkvProfileList::refreshOne(TkvProfile& profile) const {
    try {
        const auto version = readVersion_(FullPath(profile));
        if (!version) {
            profile.Version = kStateFileMissing;
            profile.State = kStateFileMissing;
            return;
        }
        profile.Version = *version;
        profile.State = SameText(profile.Version, programVersion_) ? kStateNormal : kStateNeedsUpgrade;
    } catch (const std::exception&) {
        profile.Version.clear();
        profile.State = kStateUnreadable;
    }
}

void TkvProfileList::Refresh(std::string_view name) {
    // Versions are read outside the lock: opening a database may take a while.
    auto items = Items();
    // An empty name refreshes every account set.
    for (auto& p : items)
        if (name.empty() || SameText(p.Name, Trim(name))) refreshOne(p);
    std::lock_guard lock(mutex_);
    // The list may have changed while the lock was free, so each entry is looked up again by name.
    // One deleted meanwhile is not brought back, and only Version and State are copied, so that
    // other fields edited meanwhile survive.
    for (const auto& fresh : items) {
        const auto it = findLocked(fresh.Name);
        if (it != items_.end()) {
            it->Version = fresh.Version;
            it->State = fresh.State;
        }
    }
}

} // namespace kv::server
