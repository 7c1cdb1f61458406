// "拆装模板": the shop's split templates, each a stored recipe of a split bill: the goods consumed
// ("拆装前", INOUT −1) with their quantities and the goods produced ("拆装后", INOUT 1) with their
// quantities and prices. The clerk keeps the list (new, deleted, goods added and deleted, a template
// built from the open split bill, saved) and ticks templates; OK copies the ticked ones into the
// split bill, every quantity times "倍数". Edits stay on the screen until "保存[&S]" sends them all
// in one call, and the ticks are never saved.
#pragma once

#include "fuBillWithGoods.hpp"

#include "zembra/data/dataset.hpp"

#include <QAbstractTableModel>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kv::billactions {

class TfmSplitTemplate;

// The template list: "选中" and "模板名称".
class TkvSplitTemplateListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TkvSplitTemplateListModel(TfmSplitTemplate& dialog);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void Reset();

private:
    TfmSplitTemplate& dialog_;
};

// One side of the current template's lines: the goods, "数量", on the produced side "单价", "备注".
class TkvSplitTemplateLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TkvSplitTemplateLinesModel(TfmSplitTemplate& dialog, int inOut);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // After the current template or its lines changed.
    void Refresh();
    int InOut() const { return inOut_; }
    // The position in the template's line table of a row.
    std::size_t PositionOf(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    int ColumnOf(const char* field) const;
    // "总计N种商品" and "合计：quantity".
    QString Footer() const;

private:
    struct Column {
        const char* Field;
        const char* Caption;
        bool Editable;
    };
    TfmSplitTemplate& dialog_;
    int inOut_;
    std::vector<Column> columns_;
    std::vector<std::size_t> rows_;
};

class TfmSplitTemplate : public QDialog {
    Q_OBJECT
public:
    // Over the split bill of that form; OK fills its lines.
    explicit TfmSplitTemplate(TfmBillWithGoodsActionForm& bill, QWidget* parent = nullptr);

    // The templates of the session's shop read anew, the ticks cleared; shown: the template of the
    // bill's current line when it came from one, else the first.
    void LoadTemplates();
    zembra::data::Dataset& Templates() { return templates_; }
    // The lines of the current template; nullptr without one.
    zembra::data::Dataset* Lines();
    // The row of the current template in the list (-1: none).
    int CurrentTemplate() const { return current_; }
    void ShowTemplate(int row);
    bool Ticked(int row) const;
    void SetTicked(int row, bool on);

    // "添加模板": a new template, its name to be typed.
    void AddTemplate();
    // "删除模板": the current template, after a question, deleted on the server at once.
    void DeleteTemplate();
    // "从单据载入": the split bill's lines with goods become lines of the current template (a new one
    // when there is none).
    void LoadFromBill();
    // "添加商品": the goods chosen in the goods selector, on the side last worked in.
    void AddGoods();
    void AddGoodsIds(const std::vector<std::int64_t>& goodsIds);
    // "删除商品": the current line of the side last worked in; "删除全部": every line of the template.
    void DeleteGoods();
    void DeleteAllGoods();
    // "保存[&S]": every changed template checked and sent in one call; false (nothing lost) when a
    // check or the server refused.
    bool Save();
    // Whether something is not saved yet.
    bool Pending() const;
    // OK: the ticked templates into the split bill.
    void accept() override;

    QTableView* TemplateGrid() const { return list_; }
    QTableView* BeforeGrid() const { return before_; }
    QTableView* AfterGrid() const { return after_; }
    TkvSplitTemplateLinesModel* Before() const { return beforeLines_; }
    TkvSplitTemplateLinesModel* After() const { return afterLines_; }
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* RemarkEdit() const { return remark_; }
    QSpinBox* Multiple() const { return multiple_; }
    QLabel* BeforeFooter() const { return beforeFooter_; }
    QLabel* AfterFooter() const { return afterFooter_; }
    // The side new lines go to: −1 "拆装前", 1 "拆装后" (the grid last entered).
    int Direction() const { return direction_; }
    void SetDirection(int inOut) { direction_ = inOut; }
    // A line's field changed in a grid.
    void LineEdited(std::size_t position, const char* field, const zembra::data::Value& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::int64_t TemplateId(int row) const;
    // The lines of a template, read once.
    zembra::data::Dataset& LinesOf(std::int64_t templateId);
    void AppendLine(std::int64_t id, const ::kvLibrary::GoodsInfo& goods, int inOut, const zembra::data::Value& qty,
                    const zembra::data::Value& price);
    void TemplateEdited(const char* field, const QString& text);
    // The checks of one template before it is saved; false (shown, the template on screen) when one fails.
    bool CheckTemplate(int row);
    void ApplyTemplate(std::int64_t templateId, const QString& name, double factor);
    void RefreshLines();
    void UpdateButtons();

    TfmBillWithGoodsActionForm& bill_;
    zembra::data::Dataset templates_;
    std::map<std::int64_t, zembra::data::Dataset> lines_;
    std::set<std::int64_t> ticked_;
    int current_ = -1;
    int direction_ = -1;
    bool showing_ = false;
    TkvSplitTemplateListModel* listModel_ = nullptr;
    TkvSplitTemplateLinesModel* beforeLines_ = nullptr;
    TkvSplitTemplateLinesModel* afterLines_ = nullptr;
    QTableView* list_ = nullptr;
    QTableView* before_ = nullptr;
    QTableView* after_ = nullptr;
    QLabel* beforeFooter_ = nullptr;
    QLabel* afterFooter_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* remark_ = nullptr;
    QSpinBox* multiple_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Opens "拆装模板" over the split bill of that form.
void RunSplitTemplate(TfmBillWithGoodsActionForm& bill);

} // namespace kv::billactions
