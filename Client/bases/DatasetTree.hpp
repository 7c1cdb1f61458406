// A tree of the rows of a dataset, each under the row its parent field names (classes, departments,
// accounts), and the climb from a row to the top that a change of parent must pass.
#pragma once

#include "zembra/data/dataset.hpp"

#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv::baseforms {

// The parent of an id; nullopt when the id is not there.
using TkvParentOf = std::function<std::optional<std::int64_t>(std::int64_t)>;

// Whether `parent` may be the parent of `own`: climbing from it to the top (a negative id) never
// meets `own`. A cycle in the data, or a parent that is not there, ends the climb.
bool IsValidParent(std::int64_t parent, std::int64_t own, const TkvParentOf& parentOf);

// The id a tree item stands for; -1 for none.
std::int64_t ItemId(const QTreeWidgetItem* item);
// The item of an id; nullptr when the tree has none.
QTreeWidgetItem* FindItem(QTreeWidget* tree, std::int64_t id);

// Fills the tree with one item per row of the dataset's view, in the view's order, each keeping its
// id (ItemId) and filled with its texts by `fill`. A row goes under its parent's item; a row whose
// parent is empty, negative, not in the view, or in a cycle of parents, is at the top.
void FillDatasetTree(QTreeWidget* tree, const zembra::data::Dataset& ds, const char* idField, const char* parentField,
                     const std::function<void(QTreeWidgetItem&, const std::vector<zembra::data::Value>&)>& fill);

// The pictures of a class tree's nodes: the open folder (12 of the host's shared images) on the
// focused or an expanded node, the closed one (11) on the others, kept in the node's kClassImageRole.
inline constexpr int kClassImageRole = Qt::UserRole + 2;
inline constexpr int kOpenFolderImage = 12, kClosedFolderImage = 11;
int ClassNodeImage(const QTreeWidget& tree, const QTreeWidgetItem* item);
// Gives a node the picture it should have now.
void UpdateClassNodeIcon(const QTreeWidget& tree, QTreeWidgetItem* item);
// Gives every node its picture now and whenever a node is expanded, collapsed or focused.
void FollowClassNodeIcons(QTreeWidget* tree);

} // namespace kv::baseforms
