// "商品信息" (and "服装商品信息" of the clothing series): the goods of a class or of a search in
// the class tree's list, batch delete, moving goods to another class, the order of the goods kept
// by hand in sort mode or numbered at once, and goods imported from a spreadsheet.
#pragma once

#include "fuBaseInfo.hpp"

namespace kv::baseinfo {

const kv::baseforms::TkvBaseInfoScreen& GoodsScreen();
const kv::baseforms::TkvBaseInfoScreen& DressGoodsScreen();

// The goods list action: reads through the goods reads of the master-data service (unit rows of
// rate 1 by class, base goods by free text), sorted by their position.
class TkvGoodsInfoAction : public kv::client::TkvBaseInfoAction {
public:
    using TkvBaseInfoAction::TkvBaseInfoAction;
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    void LoadBaseInfoByClassId(std::int64_t classId) override;
    void QueryAny(const QString& where = QString()) override;
    // One goods, the current row, after the question: deleted by the goods service (every unit row
    // with it) and taken out of the list; a goods in use stays with the clerk told why.
    bool DeleteCurrent(const QString& question = QString()) override;
    bool ShowPhoto = false;

private:
    void SortByPosition();
};

class TfmGoodsInfo : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    TfmGoodsInfo(kv::client::TkvBaseInfoAction& action, const kv::baseforms::TkvBaseInfoScreen& screen);

    QAction *actSortMode, *actAutoSort, *actMoveUp, *actMoveDown, *actImport;
    bool SortMode() const { return sortMode_; }

    void DeleteExecute() override;
    void ModifyExecute() override;
    void RefreshExecute() override;
    void UpdateActions() override;
    // The selected goods, with all their unit rows, into the class.
    void MoveSelectionToClass(std::int64_t classId, const QString& className) override;
    // Sort mode: on, the list reloads and keeps its position order; off, changed positions are sent.
    void SetSortMode(bool on);
    void AutoSort();
    // The dragged row placed before the target row (positions as the grid shows them).
    void DropRowOn(int draggedRow, int targetRow);
    void MoveRowUp();
    void MoveRowDown();
    // Reads the spreadsheet and stores its goods in the current class; tells which rows were left.
    void ImportGoods(const QString& path);

protected:
    void InitToolBar() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SwapPositions(int a, int b);
    // Gives the goods (by id) their new list positions, sorts the list on them and keeps `current`
    // the current row: what a drop and a move up or down share.
    void PlaceRows(const std::vector<std::pair<zembra::data::Value, double>>& positions, const zembra::data::Value& current);
    double Position(int row) const;
    void SetPosition(int row, double position);
    int dragRow_ = -1;
    bool sortMode_ = false;
};

void RegisterGoodsScreen();
// The goods editor's list row learns whether its goods has a photo.
void MarkListPhoto(kv::client::TkvBaseInfoAction& action, std::int64_t goodsId, bool hasPhoto);

} // namespace kv::baseinfo
