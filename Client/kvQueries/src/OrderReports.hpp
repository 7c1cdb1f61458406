// The order screens' own behaviour beyond the engine: the show modes of the order statistics and
// execution analyses, the ticked orders built into purchase or sale bills ("生成单据" with its
// dialog "生成单据选项"), the partners whose ordering cycle has run out with their recent sales, and
// the quotation query's choice of quotations.
#pragma once

#include "fuQueryAction.hpp"

#include <QDialog>

class QDateEdit;
class QPushButton;
class QRadioButton;

namespace kv::queries {

// "生成单据选项": what the ticked orders become and whether they go into one bill.
class TfmBuildBillOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfmBuildBillOptions(QWidget* parent = nullptr);
    QRadioButton* rbPurchaseType;  // 采购入库单
    QRadioButton* rbSaleType;      // 销售出库单
    QRadioButton* rbUnMerge;       // 一张订单生成一张单据
    QRadioButton* rbMerge;         // 多张订单合并成一张单据
    QPushButton* btnOK;
    QPushButton* btnExit;
    // The bill type to build: 41 a purchase, 109 a sale, else -1.
    int DestBillType() const;
    bool IsMerge() const;
};

// The order statistics and the execution analyses: "显示方式" shows every row, the completed ones or
// the open ones (a filter on `completedField` that holds for the next query too).
class TfmOrderQuery : public TfmQueryAction {
    Q_OBJECT
public:
    enum class TkvShowMode { All, Completed, UnCompleted };
    TfmOrderQuery(TkvQueryAction& action, const TkvQueryScreen& screen, QString completedField);
    QAction* actShowAll;
    QAction* actShowCompleted;
    QAction* actShowUnCompleted;
    void SetShowMode(TkvShowMode mode);
    TkvShowMode ShowMode() const { return mode_; }

protected:
    void InitToolBar() override;
    void DoAfterQueryData() override;
    // The buttons between "显示方式" and "定位" (the analyses' own commands).
    virtual void AddOwnButtons() {}
    void ApplyShowMode();

private:
    QString completedField_;
    TkvShowMode mode_ = TkvShowMode::All;
};

// "采购订单执行分析" and "销售订单执行分析": posted orders with what was received or delivered; the
// clerk ticks open orders and builds bills from them.
class TfmOrderBillQuery : public TfmOrderQuery {
    Q_OBJECT
public:
    TfmOrderBillQuery(TkvQueryAction& action, const TkvQueryScreen& screen, bool purchase);
    QDateEdit* edHopeDate;  // 到货日期: orders expected on that day or before; empty: any
    QAction* actBuildBill;  // 生成单据
    bool IsPurchase() const { return purchase_; }
    // A completed order is never ticked.
    bool TickRow(int row, const QString& field, bool on) override;
    // "生成单据": the ticked orders built into bills as the dialog chooses; the number of orders
    // built (0 when none was ticked, the dialog was left or the first build failed).
    int BuildBills();
    void UpdateActions() override;

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override;
    void AddOwnButtons() override;

private:
    bool purchase_;
};

// "往来单位订货超期提醒": partners whose ordering cycle has run out; from a row their latest sale, or
// their sales of the last three, six or twelve months in "单据查询".
class TfmOrderOverDaysQuery : public TfmQueryAction {
    Q_OBJECT
public:
    TfmOrderOverDaysQuery(TkvQueryAction& action, const TkvQueryScreen& screen);
    QAction* actOpenRecentSaleBill;
    QAction* actThreeMonthSaleBill;
    QAction* actSixMonthSaleBill;
    QAction* actTwelveMonthSaleBill;
    // "打开最近销售单": false when the partner has no sale (the clerk is told).
    bool OpenRecentSaleBill();
    // The row's sales of the period (0: 90 days, 1: 180 days, 2: 365 days up to today) in "单据查询".
    bool OpenSales(int mode);
    void UpdateActions() override;

protected:
    void GridDoubleClicked(const QModelIndex& index) override;
};

// "报价单查询": the lines of purchase quotations, sale quotations or both, of a partner or a goods
// when one is chosen.
class TfmBillPriceQuery : public TfmQueryAction {
    Q_OBJECT
public:
    TfmBillPriceQuery(TkvQueryAction& action, const TkvQueryScreen& screen);
    QRadioButton* rbAllPrice;       // 所有报价单
    QRadioButton* rbPurchasePrice;  // 采购报价单
    QRadioButton* rbSalePrice;      // 销售报价单

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override;
};

} // namespace kv::queries
