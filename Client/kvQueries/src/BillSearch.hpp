// "单据查询": the bill headers of every kind over a period, narrowed by partner, kind, people or
// code, with a local filter on the status; a row opens its bill, selected bills are copied into new
// drafts or, drafts only, deleted; the advanced search builds its conditions from a grid of rows
// (field, comparison, value), the header's as entries and the lines' as one EXISTS sub-query.
// Amounts of the kinds whose money is a purchase price or a cost read "***" for a user who may not
// see cost (the server sends them null).
#pragma once

#include "fuQueryAction.hpp"

#include <QDialog>

#include <stdexcept>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QLineEdit;
class QRadioButton;
class QTableWidget;

namespace kv::queries {

// The kinds of bill whose money only a user who may see cost reads, by bill type code.
bool HasCostPermitByBillType(const QString& billTypeCode);

// How a condition row's value is edited.
enum class TkvBSQValueKind { Date, Status, Lookup, Text, Currency, Spin };

// One row of the advanced search: what it compares, the comparisons it allows (";"-separated), the
// chosen one (empty: the row sets no condition) and the value.
struct TkvBSQCondition {
    QString FieldCaption;
    QString FieldName;
    QString Operators;
    QString Operator;
    QVariant Value;
    TkvBSQValueKind Kind = TkvBSQValueKind::Text;
    TkvControlKind SelectType = TkvControlKind::Partner;  // a lookup row's kind of record
    bool IsDetailField = false;                            // a field of the bill's lines
    bool IsStringField = false;
};

class TkvBSQError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The condition rows and how they become the query's entries.
class TkvBSQConditionBuilder {
public:
    TkvBSQConditionBuilder();
    std::vector<TkvBSQCondition>& Rows() { return rows_; }
    TkvBSQCondition* Row(const QString& caption);
    // "起始时间" from `begin` (>=), "结束时间" up to the day after `end` (<=).
    void SetDateRange(const QDate& begin, const QDate& end);
    // The row of that caption compares "=" with the value; a caption without a row changes nothing.
    void SetConditionValue(const QString& caption, const QVariant& value);
    // The dialog over the rows, modal; the rows take its values on OK (true).
    bool ShowConditions(QWidget* parent);
    // The entries of the chosen rows: header fields as entries, line fields as one text condition
    // "and exists (select 1 from billdetail z where z.bill_id = a.id_ and ...)". An unknown
    // comparison throws TkvBSQError("非法的比较符！").
    void BuildParams(TkvQueryParamObject& params) const;
    static TkvCondition OperatorToCondition(const QString& op);
    static QString OperatorToSql(const QString& op);

private:
    void AddConditionRow(const char* caption, const char* field, const char* operators, TkvBSQValueKind kind, bool detail = false,
                         bool string = false);
    void AddLookupConditionRow(const char* caption, const char* field, TkvControlKind selectType, bool detail = false);
    std::vector<TkvBSQCondition> rows_;
};

// "单据查询（高级条件）": a grid of the rows with the comparison and value of each.
class TfmBillSearchConditions : public QDialog {
    Q_OBJECT
public:
    TfmBillSearchConditions(std::vector<TkvBSQCondition>& rows, QWidget* parent);
    QTableWidget* cvConditions;
    // The comparison and value editors of a row.
    QComboBox* OperatorEditor(int row) const;
    QWidget* ValueEditor(int row) const;
    // Writes the editors' values into the rows (what OK does before it closes).
    void PostEdits();

private:
    std::vector<TkvBSQCondition>& rows_;
};

// "自定义过滤" of the "补单" column: a comparison ("等于", "不等于") with "是" or "否".
class TfmBackFilledFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfmBackFilledFilter(QWidget* parent);
    QComboBox* cbOperator;
    QComboBox* cbValue;
};

class TfmBillSearch : public TfmQueryAction {
    Q_OBJECT
public:
    TfmBillSearch(TkvQueryAction& action, const TkvQueryScreen& screen);

    kv::client::TdgBaseInfoEdit *PPartner, *PBillType, *PAuditor, *PBillMaker, *POperator, *PInstorehouse, *POutStorehouse;
    QLineEdit* edBillCode;
    QRadioButton *rbAll, *rbAudited, *rbDraft;
    QAction* actAdvancedQuery;
    QAction* actCopyToDraft;
    QAction* actBatchDelete;

    // "高级查询": the dialog pre-set from the screen; on OK the query with its conditions alone.
    bool AdvancedQuery();
    // The query with the builder's conditions alone, as OK of the dialog runs it.
    bool QueryWithConditions(const TkvBSQConditionBuilder& builder);
    // "复制草稿": the selected bills that may be copied become new drafts; false when nothing was copied.
    bool CopyToDraft();
    // "删除选中单据": after the question, the selected drafts that may be deleted; false when none was.
    bool BatchDelete();
    // The rows of the grid's selection (positions of the view), in the order they were selected.
    std::vector<int> SelectedRows() const;
    void SelectRows(const std::vector<int>& rows);

    // The filter list of the "补单" column (the header's menu): "(全部显示)" shows every row,
    // "(定制过滤)" asks for a comparison, "是" and "否" show those rows; the row filter of the status
    // buttons holds beside it. False when the custom filter was cancelled.
    static QStringList BackFilledFilterItems();
    bool ChooseBackFilledFilter(const QString& item);
    // The filter as the clerk reads it under the grid ("补单 = 是"), empty without one.
    QString BackFilledFilterText() const;
    QMenu* BackFilledFilterMenu();
    QLabel* lblColumnFilter;

    void UpdateActions() override;
    std::vector<PagerField> FillPagerFields(const QString& file) const override;

protected:
    bool BindQueryParams(TkvQueryParamObject& params) override;
    std::string RowFilterText() override;
    zembra::data::Dataset FetchRows(const TkvQueryParamObject& params) override;
    void DoAfterQueryData() override;
    void FillPrintSources() override;
    void InitToolBar() override;

private:
    QVariant ValueAt(int row, const char* field) const;
    bool MayCopy(int row) const;
    std::optional<TkvQueryParamObject> conditions_;  // the advanced search's entries for the next query
    QVariant remembered_;                            // the Y_ID to find again after a query
    QString backFilledOperator_, backFilledValue_;   // the "补单" column's filter: "=" or "<>" with "是"/"否"
    QMenu* backFilledMenu_ = nullptr;
};

} // namespace kv::queries
