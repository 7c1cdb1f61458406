// The promotion set-up wizard "促销单信息": name, kind and remark; storehouses; partners (wholesale
// only); the period with its days and hours; the goods with promotion price, discount and the
// member-only mark. The header and goods controls write straight into the promotion data module's
// tables, the storehouse and partner choices into the promotion's lists.
#pragma once

#include "fuWizard.hpp"

#include "kv/client/DataTable.hpp"
#include "kv/client/DatasetModel.hpp"

#include <QString>

#include <cstdint>
#include <vector>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::queries {
class TkvFooterBar;
}

namespace kv::billactions {

class TkvPromotion;

// A list of ticked days as the header keeps it: "@" and each ticked item's number followed by "@"
// ("@0@3@"), empty when none is ticked. Item i has the number i + `first`.
QString DaysText(const std::vector<bool>& ticked, int first);
// The items a day list ticks (`count` items numbered from `first`); numbers outside are ignored.
std::vector<bool> DaysTicked(const QString& text, int count, int first);

// The goods grid's model: price and discount editable, the member-only mark a check box; each change
// is posted at once.
class TkvPromotionGoodsModel : public kv::client::TkvDatasetModel {
    Q_OBJECT
public:
    TkvPromotionGoodsModel(kv::client::TkvDataTable& table, QObject* parent);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Writes a value into a field of a row of the goods shown and posts it.
    void WriteCell(int row, const char* field, const zembra::data::Value& value);
    QString PriceCaption = QStringLiteral("促销价");
    enum Column { Id, GoodsId, Code, BarCode, Name, Unit, Price, Discount, VipOnly };

private:
    kv::client::TkvDataTable& table_;
};

class TfmPromotionWizard : public kv::baseforms::TfmWizard {
    Q_OBJECT
public:
    TfmPromotionWizard();

    enum PageIndex { tsBaseInfo, tsStorehouse, tsPartner, tsDateTime, tsGoods };

    // 促销基本信息
    QLineEdit* edPromotionName;
    QPlainTextEdit* edRemark;
    QGroupBox* rgPromotionType;
    QRadioButton* rbWholesale;
    QRadioButton* rbRetail;
    // 促销仓库, 促销往来单位
    QTreeWidget* StorehouseTree;
    QListWidget* lbSelectedStorehouse;
    QPushButton* Button1;
    QPushButton* Button3;
    QTreeWidget* PartnerTree;
    QListWidget* lbSelectedPartners;
    QPushButton* Button5;
    QPushButton* Button7;
    // 促销时间段
    QDateEdit* edStartDate;
    QDateEdit* edEndDate;
    QGroupBox* rgDateKind;
    std::vector<QRadioButton*> DateKinds;  // 每天, 每周, 每月
    QStackedWidget* pcPromotionDays;
    QTimeEdit* edStartTime;
    QTimeEdit* edEndTime;
    std::vector<QCheckBox*> cgWeekDays;
    std::vector<QCheckBox*> cgMonthDays;
    // 促销商品
    QTableView* GoodsGrid;
    kv::queries::TkvFooterBar* GoodsFooter;
    QPushButton* btnSelect;
    QPushButton* btnDelete;
    QPushButton* btnDeleteAll;

    // Shows the promotion: its header, lists, days page and kind.
    void SetPromotion(TkvPromotion& promotion);
    TkvPromotion* Promotion() const { return promotion_; }
    void SetWizardMode(int mode) override;
    // The kind: the goods columns, the partner page and the promotion's PromotionType.
    void SetPromotionType(int type);
    int PromotionTypeItem() const;
    int DateKindItem() const;
    void ShowDaysPage(int kind);
    void AddSelectedStorehouses();
    void RemoveSelectedStorehouses();
    void AddSelectedPartners();
    void RemoveSelectedPartners();
    void RefreshStorehouseList();
    void RefreshPartnerList();
    // A double click on a price or discount cell: the goods' preset prices or discounts to pick from.
    void PickPreset(const QModelIndex& index);
    QString WeekDaysValue() const;
    QString MonthDaysValue() const;
    // The finish: every page checked, the conflict check, the header written; false keeps the dialog.
    bool SavePages();
    TkvPromotionGoodsModel* GoodsModel() const { return goodsModel_; }

private:
    void BuildBaseInfo(QWidget* page);
    void BuildTreePage(QWidget* page, const QString& prompt, QTreeWidget*& tree, QPushButton*& add, QPushButton*& remove,
                       QListWidget*& list, const char* names[4]);
    void BuildDateTime(QWidget* page);
    void BuildGoods(QWidget* page);
    void WriteHeader(const char* field, const zembra::data::Value& value);
    void ShowHeader();
    void UpdateGoodsFooter();
    void AddFromTree(QTreeWidget* tree, bool storehouses);
    TkvPromotion* promotion_ = nullptr;
    TkvPromotionGoodsModel* goodsModel_ = nullptr;
    bool showing_ = false;  // values being shown: the controls write nothing back
};

class TkvPromotionWizard : public kv::baseforms::TkvWizard {
public:
    explicit TkvPromotionWizard(int mode);
    TfmPromotionWizard& WizardForm() const;
    void SetPromotion(TkvPromotion& promotion);
    bool DoFinish() override;
    int GetNextPage(int page) const override;
    int GetPrevPage(int page) const override;
};

} // namespace kv::billactions
