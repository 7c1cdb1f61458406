/*
 * Builds a tree from the flat rows of a dataset and keeps folder pictures on its nodes.
 * FillDatasetTree makes the items first and hangs them up afterwards, asking IsValidParent so that
 * a loop in the data cannot cut items off from the tree. The id stored in column 0 under
 * Qt::UserRole ties an item to its row, and ItemId and FindItem read it from there.
 */
#include "DatasetTree.hpp"

#include "kv/client/Framework.hpp"

#include <QStyle>
#include <QTreeWidgetItemIterator>

#include <map>
#include <set>

namespace kv::baseforms {

namespace zd = zembra::data;

// With 3 under 2 and 2 under 1, moving 1 under 3 climbs 3, 2, 1, meets `own` and answers false.
bool IsValidParent(std::int64_t parent, std::int64_t own, const TkvParentOf& parentOf) {
    std::set<std::int64_t> visited;
    while (parent >= 0) {
        if (parent == own) return false;
        // An id met twice means a loop that does not contain `own`; without this test the climb
        // would never end.
        if (!visited.insert(parent).second) return true;
        const auto next = parentOf(parent);
        if (!next) return true;
        parent = *next;
    }
    return true;
}

std::int64_t ItemId(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toLongLong() : -1;
}

QTreeWidgetItem* FindItem(QTreeWidget* tree, std::int64_t id) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (ItemId(*it) == id) return *it;
    return nullptr;
}

// Takes two passes because a child's row may come before its parent's. The tree is emptied even
// when the id field is missing. If an id occurs twice both rows get an item, and children go under
// the later one.
void FillDatasetTree(QTreeWidget* tree, const zd::Dataset& ds, const char* idField, const char* parentField,
                     const std::function<void(QTreeWidgetItem&, const std::vector<zd::Value>&)>& fill) {
    tree->clear();
    const int id = ds.fieldIndex(idField), parentAt = ds.fieldIndex(parentField);
    if (id < 0) return;
    std::map<std::int64_t, std::int64_t> parents;
    std::map<std::int64_t, QTreeWidgetItem*> items;
    std::vector<std::pair<std::int64_t, QTreeWidgetItem*>> order;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r).values;
        const auto& key = row[static_cast<std::size_t>(id)];
        if (key.isNull()) continue;
        const std::int64_t rowId = key.asInt64();
        const zd::Value none;
        const auto& parent = parentAt < 0 ? none : row[static_cast<std::size_t>(parentAt)];
        // Null becomes -1, which ends a climb in IsValidParent.
        parents[rowId] = parent.isNull() ? -1 : parent.asInt64();
        auto* item = new QTreeWidgetItem;
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(rowId));
        fill(*item, row);
        items[rowId] = item;
        order.emplace_back(rowId, item);
    }
    const TkvParentOf parentOf = [&](std::int64_t of) -> std::optional<std::int64_t> {
        const auto it = parents.find(of);
        if (it == parents.end()) return std::nullopt;
        return it->second;
    };
    for (auto& [rowId, item] : order) {
        const std::int64_t parent = parents[rowId];
        const auto it = items.find(parent);
        // If 1 and 2 name each other, both go to the top. A row 3 under 1 still hangs below 1, as
        // the loop does not contain it.
        if (it != items.end() && IsValidParent(parent, rowId, parentOf)) it->second->addChild(item);
        else tree->addTopLevelItem(item);
    }
}

int ClassNodeImage(const QTreeWidget& tree, const QTreeWidgetItem* item) {
    return item && (item == tree.currentItem() || item->isExpanded()) ? kOpenFolderImage : kClosedFolderImage;
}

void UpdateClassNodeIcon(const QTreeWidget& tree, QTreeWidgetItem* item) {
    if (!item) return;
    const int image = ClassNodeImage(tree, item);
    // An item not yet given a picture reads as 0 here, which matches neither image, so its first
    // call goes through; later calls skip a needless icon change.
    if (item->data(0, kClassImageRole).toInt() == image) return;
    item->setData(0, kClassImageRole, image);
    using kv::client::TkvFramework;
    // Before the framework is initialized, or without a host, the style's own folder icons serve.
    auto* host = TkvFramework::Initialized() ? kv::client::Framework().GetAppHost() : nullptr;
    item->setIcon(0, host ? host->Image(image)
                          : tree.style()->standardIcon(image == kOpenFolderImage ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
}

void FollowClassNodeIcons(QTreeWidget* tree) {
    const auto update = [tree](QTreeWidgetItem* item) { UpdateClassNodeIcon(*tree, item); };
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, update);
    QObject::connect(tree, &QTreeWidget::itemCollapsed, tree, update);
    // The node that lost the focus may have to close its folder, so both are updated; either may
    // be null, which UpdateClassNodeIcon accepts.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [update](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
        update(previous);
        update(current);
    });
    // Covers the items present now; one added later has no picture until a signal names it or
    // UpdateClassNodeIcon is called.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) update(*it);
}

} // namespace kv::baseforms
