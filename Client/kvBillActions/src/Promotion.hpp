// Promotions: the promotion being set up or changed (header, goods, storehouses and partners in the
// promotion data module's tables), its save in one call, the conflict check against the other
// promotions, and the list screen "促销设置" from which promotions are made, changed and deleted.
#pragma once

#include "fuQueryAction.hpp"

#include "kv/client/DataTable.hpp"
#include "kv/client/RemoteService.hpp"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv::billactions {

// A storehouse or partner the promotion is limited to.
struct TkvEntity {
    std::int64_t Id = 0;
    QString Name;
};

// The promotion data module's tables a promotion works on (owned by the data module).
class TkvPromotionDBObject {
public:
    // Takes the tables and reads the partner and storehouse trees again, so that both are current.
    TkvPromotionDBObject();
    kv::client::TkvRemoteDataAdapter* Adapter;
    kv::client::TkvDataTable* cdsPartner;
    kv::client::TkvDataTable* cdsStorehouse;
    kv::client::TkvDataTable* cdsPromotionPartner;
    kv::client::TkvDataTable* cdsPromotionStorehouse;
    kv::client::TkvDataTable* cdsPromotion;
    kv::client::TkvDataTable* cdsPromotionGoods;
    kv::client::TkvDataTable* cdsIds;
    kv::client::TkvDataTable* cdsPromotionCheck;
};

class TkvPromotion {
public:
    TkvPromotion();

    std::int64_t PromotionId = -1;
    std::vector<TkvEntity> StorehouseList;
    std::vector<TkvEntity> PartnerList;
    int PromotionType = 0;  // 0 wholesale, 1 retail
    TkvPromotionDBObject DBObject;

    void Clear();
    // Reads the promotion with its goods, partners and storehouses.
    void Load(std::int64_t id);
    // A new promotion set up in the wizard step by step; true when the clerk finished it (it is saved).
    bool New();
    // The promotion changed in the wizard with all pages shown; true when confirmed (it is saved).
    bool Edit(std::int64_t id);
    // Header, links and goods in one call.
    void Save();

    void AddStorehouse(const TkvEntity& e);
    void AddPartner(const TkvEntity& e);
    bool HasStorehouse(std::int64_t id) const;
    bool HasPartner(std::int64_t id) const;
    void RemoveStorehouse(std::int64_t id);
    void RemovePartner(std::int64_t id);

    void ClearGoods();
    // Deletes the goods row at that position of the goods shown.
    void DeleteGoods(int position);
    // Adds goods through the goods selector, refusing those another promotion holds.
    void SelectGoods(QWidget* parent);
    // The conflict check over the chosen goods, or over the promotion's own goods: false when another
    // promotion holds one of them in the period (the goods and promotions were shown).
    bool CheckSelectedGoods(const std::vector<std::int64_t>& goodsIds);
    bool CheckPromotionGoods();

    QDateTime GetBeginDate() const;
    QDateTime GetEndDate() const;

private:
    bool CheckGoods(const std::vector<std::int64_t>& goodsIds);
};

// A date-time value of the promotion tables; invalid for NULL.
QDateTime DateTimeOf(const zembra::data::Value& v);

// The status of a promotion at `now`: "已过期" outside its period (also before it starts), "有效" or
// "已中止" inside it by its flag, empty on a bound itself or for another flag.
QString PromotionStatus(const QDateTime& now, const QDateTime& begin, const QDateTime& end, int flag);

// The list screen's declaration and its action.
const kv::queries::TkvQueryScreen& PromotionScreen();

class TkvPromotionAction : public kv::queries::TkvQueryAction {
public:
    TkvPromotionAction() : TkvQueryAction(PromotionScreen()) {}
    // "新增", "修改", "删除": the list is read again after each.
    bool NewPromotion();
    bool EditPromotion(std::int64_t id);
    void DeletePromotion(std::int64_t id);
};

// "促销单列表": the promotions set up in the period (by when they were made), narrowed to those that
// hold a storehouse, partner or goods; "新增", "修改" (also a double click) and "删除".
class TfmPromotionList : public kv::queries::TfmQueryAction {
    Q_OBJECT
public:
    TfmPromotionList(TkvPromotionAction& action, const kv::queries::TkvQueryScreen& screen);
    QAction* actNew;
    QAction* actEdit;
    QAction* actDelete;
    void UpdateActions() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    void GridDoubleClicked(const QModelIndex& index) override;
    zembra::data::Dataset FetchRows(const kv::queries::TkvQueryParamObject& params) override;

private:
    TkvPromotionAction& promotion_;
    bool shown_ = false;
};

} // namespace kv::billactions
