// The goods record editor: one goods with its unit rows (each a goods row of its own), the preset
// prices and discounts of every unit in the logged-in shop, commission plans, extra bar codes, the
// photo, and the colour and size matrix of a clothing goods. It loads all of them in one call
// (GetGoodsInfoById), keeps the unit rows in step with the goods while the clerk edits, checks the
// record before saving and saves every change in one call (SaveGoodsInfo).
#pragma once

#include "GoodsMatrix.hpp"

#include "kv/client/BaseInfo.hpp"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

namespace kv::baseinfo {

inline constexpr std::int64_t kGoodsActionId = 0x2E58BAA801049F8C;
inline constexpr int kGoodsBaseInfoType = 7;
// The largest photo a goods takes (512 K).
inline constexpr qint64 kMaxPhotoBytes = 524288;

// The cost methods of goods (COSTECC), in the order the list offers them.
struct TkvCostMethod {
    int value;
    const char* caption;
};
inline constexpr TkvCostMethod kCostMethods[] = {
    {0, "先进先出"}, {1, "后进先出"}, {3, "手工指定"}, {2, "移动加权平均"}};
inline constexpr int kMovingAverage = 2;

// The unit names typed before, kept in the client's data folder ("GoodsUnit" cache).
class TkvGoodsUnitCache {
public:
    static QStringList Units();
    static void AddUnit(const QString& unit);
};

class TkvGoodsEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvGoodsEditor();

    zembra::data::Dataset& Units() { return units_; }
    zembra::data::Dataset& Prices() { return prices_; }
    zembra::data::Dataset& Discs() { return discs_; }
    zembra::data::Dataset& Plans() { return plans_; }
    zembra::data::Dataset& Codes() { return codes_; }
    zembra::data::Dataset& Photo() { return photo_; }
    TkvGoodsMatrix& Matrix() { return matrix_; }
    // The prices and discounts of one unit row: one row per price (discount) name.
    zembra::data::Dataset& PriceGrid() { return priceGrid_; }
    zembra::data::Dataset& DiscGrid() { return discGrid_; }

    std::int64_t GoodsId() const;
    bool WasSerialManaged() const { return wasSerialManaged_; }
    int LoadedCostMethod() const { return loadedCostEcc_; }
    bool UnitsChanged() const { return unitsChanged_; }
    bool PhotoChanged = false;
    bool ReadOnly() const { return LockedByOther(); }

    // A new auxiliary unit row: the goods' fields, a new id, rate 0 and no unit, code, bar code or
    // size description (规格, SPEC) of its own.
    void AddUnitRow();
    // The current unit row, after its checks and the question; false when refused.
    bool DeleteUnitRow();
    // Shows the prices and discounts of the unit row.
    void LoadUnitPriceGrids(std::int64_t unitId);
    std::int64_t ShownUnitId() const { return shownUnit_; }
    // A price (discount) grid row was changed: its value goes into the unit's price (discount) row.
    void StorePrice(std::size_t gridRow);
    void StoreDiscRate(std::size_t gridRow);
    // The configuration's default unit of new goods.
    void SetDefaultUnit(const QString& unit);
    bool CanChangeSequenceManage(bool value, QString& message);
    bool HasGoodsCode(const QString& code);
    // The photo's bytes (empty when none); a file's bytes replace them, refused above the limit.
    QByteArray PhotoBytes() const;
    void SetPhoto(const QByteArray& bytes);
    void ClearPhoto();
    // Extra bar codes: a code already there is ignored.
    bool AddCode(const QString& code);

    // Each field of the goods record that reaches every unit row; the others only the base row.
    static bool IsGoodsWideField(const QString& field);
    // Called after a save with whether the goods has a photo (the list row's HASPHOTO).
    std::function<void(bool)> OnPhotoSaved;

protected:
    void DoLoadRecord(std::int64_t id) override;
    void DoNewRecord() override;
    void StoreRecord() override;
    bool DoModified() const override;
    void DoCancel() override;
    void DoCopyRecord() override;
    void DoPasteRecord() override;
    void DoFieldChanged(const QString& field) override;
    void Validate() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;

private:
    void LoadPhoto(std::int64_t goodsId);
    void FillUnitRowFromGoods(zembra::data::Dataset& units);
    void PropagateBaseField(const QString& field);
    bool RatesAreDistinct();
    void StoreGridRow(zembra::data::Dataset& grid, std::size_t gridRow, zembra::data::Dataset& table, const char* idField,
                      const char* valueField);
    void BuildGrid(zembra::data::Dataset& grid, zembra::data::Dataset& table, const QString& namesTable, const char* idField,
                   const char* valueField, std::int64_t unitId);

    zembra::data::Dataset units_, prices_, discs_, plans_, codes_, photo_, priceGrid_, discGrid_;
    bool wasSerialManaged_ = false;
    int loadedCostEcc_ = -1;
    bool unitsChanged_ = false;
    std::int64_t shownUnit_ = -1;
    // copy and new: the copied rows of units, prices, discounts, plans and photo
    struct Copied {
        std::vector<zembra::data::Field> fields;
        std::vector<std::vector<zembra::data::Value>> rows;
    };
    std::map<std::string, Copied> copied_;
    TkvGoodsMatrix matrix_;
};

} // namespace kv::baseinfo
