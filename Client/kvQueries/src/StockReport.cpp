// "库存数量查询": the stock of the goods of a class, now or over a date range, at the average cost
// or at a price list, for one storehouse (or a storehouse class) or all. Declared like every report;
// its form adds the query mode, the price modes, hiding zero stock, the F8 price peek and the
// serial-number dialog.
#include "QueryScreen.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

// Shows the stock of goods in one query form with two helper dialogs, and registers that form with
// the query framework. DeclareStockReport describes conditions, parameters, columns and
// drill-downs, and its factory creates the form. The form changes what the declaration sends: the
// radio buttons choose between two logical names, the price box answers the price-mode source, and
// the dates are dropped when the current stock is asked. After a query the zero-stock filter is
// put back before the grid is drawn. Both dialogs read their data in their constructors, so they
// are complete before they are shown.
TfmSequenceView::TfmSequenceView(std::int64_t goodsId, std::int64_t storehouseId, QWidget* parent)
    : QDialog(parent), codes_(QStringLiteral("cdsMain"), QString(), this) {
    setObjectName(QStringLiteral("TfmSequenceView"));
    setWindowTitle(QStringLiteral("查看序列号"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QTableView;
    layout->addWidget(grid, 1);
    auto* count = new QLabel;
    layout->addWidget(count);
    auto* buttons = new QHBoxLayout;
    auto* track = new QPushButton(QStringLiteral("序列号跟踪"));
    track->setObjectName(QStringLiteral("actSequenceTrack"));
    auto* close = new QPushButton(QStringLiteral("退出"));
    buttons->addWidget(track);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // the history of the chosen number, by caption
    connect(track, &QPushButton::clicked, this, [this, grid] {
        const auto current = grid->currentIndex();
        // With no current cell, as in an empty grid, there is no number to track and the click
        // does nothing.
        if (!current.isValid()) return;
        TkvParams list;
        // Column 0 is the serial number because the model below lists SequenceCode first; another
        // field put first would be sent as the number to track.
        list.AddParam(QStringLiteral("p1"), grid->model()->index(current.row(), 0).data(Qt::EditRole));
        ActionController().ExecuteWithParams(QStringLiteral("序列号跟踪查询"), list);
    });
    resize(420, 360);
    auto sets = zd::readDatasets(ServiceProxy().GetQueryService().GetSequenceCode(goodsId, storehouseId));
    // Only the first dataset of the reply is used; an empty reply leaves codes_ as it was built.
    if (!sets.empty()) codes_.Fill(std::move(sets.front()));
    grid->setModel(new TkvDatasetModel(codes_.Data(), {QStringLiteral("SequenceCode"), QStringLiteral("Remark")},
                                       {QStringLiteral("序列号"), QStringLiteral("备注")}, this));
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FitColumnsToContent(grid);
    count->setText(QStringLiteral("总共%1个序列号").arg(codes_.Data().recordCount()));
}

// Needs no exec(): the constructor has already loaded the numbers, which is how
// ShowSequences(false) returns the count without showing anything.
int TfmSequenceView::Count() const { return static_cast<int>(codes_.Data().recordCount()); }

// Loads the stock of one goods by storehouse into a read-only grid and sums it in the footer. An
// exception from the service call leaves through this constructor, so ShowStockDetail builds the
// dialog inside RunCommand.
TfmStockDetail::TfmStockDetail(std::int64_t goodsId, QWidget* parent)
    : QDialog(parent), cdsStockDetail_(QStringLiteral("cdsStockDetail"), QStringLiteral("GoodsStockDetail"), this) {
    setObjectName(QStringLiteral("TfmStockDetail"));
    setWindowTitle(QStringLiteral("分仓库存"));
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableView;
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    footer_ = new TkvFooterBar(grid_, this);
    // No spacing, so that the footer sits directly under the grid it totals; addSpacing(6) further
    // down gives back a gap above the buttons.
    layout->setSpacing(0);
    layout->addWidget(grid_, 1);
    layout->addWidget(footer_);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(QStringLiteral("关闭"));
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 320);

    ::kvLibrary::TableRequestInfo request;
    request.MaxRecords = -1;
    request.Parameters = ::kvLibrary::DataParameterArray{{"GoodsId", rm::Variant(goodsId)}};
    auto sets = zd::readDatasets(ServiceProxy().GetGoodsService().GetData(::kvLibrary::StringArray{"GoodsStockDetail"},
                                                                          ::kvLibrary::TableRequestInfoArray{request}));
    if (!sets.empty()) cdsStockDetail_.Fill(std::move(sets.front()));
    // The order counts: the footer loop addresses these fields by position, where 2, 3 and 5 are
    // INIQTY, QTY and COSTSUM. A field inserted before them needs the captions and that loop
    // changed as well.
    const QStringList fields{QStringLiteral("STOREHOUSENAME"), QStringLiteral("GOODSUNIT"), QStringLiteral("INIQTY"),
                             QStringLiteral("QTY"), QStringLiteral("COSTPRICE"), QStringLiteral("COSTSUM")};
    grid_->setModel(new TkvDatasetModel(cdsStockDetail_.Data(), fields,
                                        {QStringLiteral("仓库"), QStringLiteral("单位"), QStringLiteral("期初数量"), QStringLiteral("库存数量"),
                                         QStringLiteral("成本均价"), QStringLiteral("成本金额")},
                                        this));
    FitColumnsToContent(grid_);
    // the sums of the quantities and of the cost; none where every row's cost is withheld
    std::map<int, QString> sums;
    const auto& ds = cdsStockDetail_.Data();
    // COSTPRICE at position 4 is left out because unit prices do not add up: 10 pieces at 2 and 30
    // at 4 cost 140, an average of 3.5, not 6.
    for (const int column : {2, 3, 5}) {
        const int f = ds.fieldIndex(fields[column].toStdString());
        if (f < 0) continue;
        double sum = 0;
        // Tells a column without values from one that sums to zero: 5, null and 7 give 12, 0 and
        // null give 0, and nulls alone set no footer text.
        bool any = false;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)];
            if (v.isNull()) continue;
            sum += v.asDouble();
            any = true;
        }
        if (any) sums[column] = DisplayText(zd::Value(sum), NumberKindOf(fields[column].toStdString()));
    }
    footer_->SetTexts(std::move(sums));
}

// The form of the stock query. Two things must keep in step with its controls: the logical name
// follows the radio buttons (SetQueryMode), and the row filter follows the check box
// (ApplyZeroFilter).
class TfmStockReport : public TfmTreeQuery {
public:
    TfmStockReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmTreeQuery(action, screen) {
        auto* modes = new QWidget;
        auto* modesLayout = new QHBoxLayout(modes);
        modesLayout->setContentsMargins(0, 0, 0, 0);
        rbCurrent = new QRadioButton(QStringLiteral("当前库存"));
        rbHistory = new QRadioButton(QStringLiteral("历史库存"));
        rbCurrent->setObjectName(QStringLiteral("rbCurrentStock"));
        rbHistory->setObjectName(QStringLiteral("rbHistoryStock"));
        rbCurrent->setChecked(true);
        // Once in this layout both buttons share the parent modes, so Qt makes them exclusive.
        // Checking one unchecks the other, and watching rbHistory alone is enough.
        modesLayout->addWidget(rbCurrent);
        modesLayout->addWidget(rbHistory);
        cbxHideZeroStock = new QCheckBox(QStringLiteral("隐藏零库存"));
        cbxHideZeroStock->setObjectName(QStringLiteral("cbxHideZeroStock"));
        edPriceMode = new QComboBox;
        edPriceMode->setObjectName(QStringLiteral("edPriceMode"));
        // The value 0 is the average cost; InitOnShow adds the price lists behind it with their
        // ids as values.
        edPriceMode->addItem(QStringLiteral("成本均价"), QVariant(qint64(0)));
        edPriceMode->setMinimumWidth(110);
        // A child of the form but in no layout, so keyPressEvent can place it freely over the
        // grid.
        lbPriceInfo = new QLabel(this);
        lbPriceInfo->setObjectName(QStringLiteral("lbPriceInfo"));
        lbPriceInfo->setStyleSheet(QStringLiteral("QLabel { color: maroon; background: #ffffe0; border: 1px solid gray; padding: 3px; }"));
        lbPriceInfo->hide();
        auto* grid = ConditionsLayout();
        const int row = grid->rowCount();
        grid->addWidget(modes, row, 0, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("价格方式")), row, 2);
        grid->addWidget(edPriceMode, row, 3);
        grid->addWidget(cbxHideZeroStock, row, 4, 1, 2);
        // Sets by hand what SetQueryMode(0) would set, since checking rbCurrent above ran no
        // handler.
        plDateInput->hide();
        connect(rbHistory, &QRadioButton::toggled, this, [this](bool history) { SetQueryMode(history ? 1 : 0); });
        connect(cbxHideZeroStock, &QCheckBox::toggled, this, [this] { ApplyZeroFilter(); });
        // Qt emits activated only for the user's own choice, so filling the list in InitOnShow
        // does not rerun the query.
        connect(edPriceMode, &QComboBox::activated, this, [this] { PriceModeChanged(); });
        auto* popup = GridPopupMenu();
        popup->addSeparator();
        for (const char* name : {"actStockBatch", "actShowDetail", "actStockDistribute"}) popup->addAction(DrillAction(QString::fromLatin1(name)));
        popup->addAction(actSequence);
        connect(actSequence, &QAction::triggered, this, [this] { ShowSequences(); });
        actStockDetail = NewAction(QStringLiteral("actStockDetail"), QStringLiteral("分仓库存"));
        connect(actStockDetail, &QAction::triggered, this, [this] { ShowStockDetail(); });
    }

    // Made by the constructor and not declared as a drill, so UpdateActions has to enable it
    // itself.
    QAction* actStockDetail;

    // "分仓库存" of the current goods, shown modally unless `show` is false; nullptr when the command
    // is not enabled.
    std::unique_ptr<TfmStockDetail> ShowStockDetail(bool show = true) {
        // Brings the enabled states up to the current row, since the next check relies on them.
        UpdateActions();
        // Stricter than the action's state: UpdateActions refuses only the mark 类, while here any
        // mark in ISTYPE refuses.
        if (!actStockDetail->isEnabled() || !RowValue(QStringLiteral("ISTYPE")).toString().isEmpty()) return nullptr;
        std::unique_ptr<TfmStockDetail> dialog;
        RunCommand([&] { dialog = std::make_unique<TfmStockDetail>(RowValue(QStringLiteral("OBJECTID")).toLongLong(), this); });
        // The pointer is still null if the construction did not finish. Otherwise the caller owns
        // the dialog; the menu handler drops the result, which destroys it once it is closed.
        if (dialog && show) dialog->exec();
        return dialog;
    }

    QRadioButton* rbCurrent;
    QRadioButton* rbHistory;
    QCheckBox* cbxHideZeroStock;
    QComboBox* edPriceMode;
    QLabel* lbPriceInfo;

    int QueryMode() const { return rbHistory->isChecked() ? 1 : 0; }

    // Puts the form into one of its two modes, reached from rbHistory's signal or by a direct
    // call. The mode must be 0 or 1, as it indexes LogicalNames().
    void SetQueryMode(int mode) {
        // On a direct call with the other mode, setChecked emits toggled and runs this method once
        // inside itself. There the button already agrees, so it goes no deeper, and the outer call
        // then repeats the same settings.
        if ((mode == 1) != rbHistory->isChecked()) (mode == 1 ? rbHistory : rbCurrent)->setChecked(true);
        plDateInput->setVisible(mode == 1);
        // The open rows came from the other mode's query, so they go before the caption and the
        // logical name change.
        Result().Close();
        RefreshGrid();
        SetColumnCaption(QStringLiteral("INIQTY"), mode == 1 ? QStringLiteral("此前数量") : QStringLiteral("期初数量"));
        SetLogicalName(LogicalNames().at(mode));
    }

    // The stock now, and over the date range (历史库存).
    QStringList LogicalNames() const override { return {QString::fromLatin1(Screen().logicalName), QStringLiteral("P_REPORT_STOCK_HISTORY")}; }

    // Chooses a price mode by its position (0 the average cost) as the clerk does.
    void ChoosePriceMode(int index) {
        // setCurrentIndex does not emit activated, so the handler has to be called by hand.
        edPriceMode->setCurrentIndex(index);
        PriceModeChanged();
    }

    // Answers the source of APRICEMODE with the value of the chosen item, 0 or a price list's id.
    // Other sources go to the base class.
    QVariant SourceValue(const QString& source) const override {
        if (source == QLatin1String("@pricemode")) return edPriceMode->currentData();
        return TfmTreeQuery::SourceValue(source);
    }

    // The F8 price text of the current row, or empty when F8 shows nothing there.
    QString PricePeek() {
        if (!Result().Active() || Rows().recordCount() == 0 || !RowValue(QStringLiteral("ISTYPE")).toString().isEmpty()) return {};
        // Asked before the service call, so a user who may not see cost causes no request for it.
        if (!MayViewCost()) return {};
        rm::Currency recent, cost;
        auto* store = LookupEdit(QStringLiteral("edStoreHouse"));
        const std::int64_t storehouse = store && store->Value() ? *store->Value() : 0;
        ServiceProxy().GetGoodsService().GetCostPriceInfo(RowValue(QStringLiteral("OBJECTID")).toLongLong(), storehouse, recent, cost);
        // Each price is padded to seven characters with four decimals: 12.5 gives 12.5000, and 3.5
        // gives 3.5000 after one space.
        return QString::asprintf("近：%7.4f 均：%7.4f", recent.toDouble(), cost.toDouble());
    }

    // The serial numbers of the current goods in the chosen storehouse (0 all); the dialog shown
    // modally unless `show` is false. -1 when the command is not enabled.
    int ShowSequences(bool show = true) {
        UpdateActions();
        // The -1 keeps a refused command apart from 0, which means that no serial numbers were
        // found.
        if (!actSequence->isEnabled()) return -1;
        auto* store = LookupEdit(QStringLiteral("edStoreHouse"));
        TfmSequenceView view(RowValue(QStringLiteral("OBJECTID")).toLongLong(), store && store->Value() ? *store->Value() : 0, this);
        if (show) view.exec();
        return view.Count();
    }

    // The base class goes first because the serial-number action below reads the state it leaves
    // on actShowDetail.
    void UpdateActions() override {
        TfmTreeQuery::UpdateActions();
        const bool rows = Result().Active() && Rows().recordCount() > 0;
        // Empty when there are no rows, just as on a goods row, so each test on type has to be
        // joined with rows.
        const QString type = rows ? RowValue(QStringLiteral("ISTYPE")).toString() : QString();
        // the batch query: a goods row of a goods costed by layers (not the moving average)
        if (auto* batch = DrillAction(QStringLiteral("actStockBatch")))
            batch->setEnabled(rows && type != QStringLiteral("类") && RowValue(QStringLiteral("COSTECC")).toInt() != 2);
        // Class rows will do as well, in keeping with objectRowsOnly = false in the declaration.
        if (auto* distribute = DrillAction(QStringLiteral("actStockDistribute"))) distribute->setEnabled(rows);
        actStockDetail->setEnabled(rows && type != QStringLiteral("类"));
        const bool detail = DrillAction(QStringLiteral("actShowDetail"))->isEnabled();
        actSequence->setEnabled(detail && RowValue(QStringLiteral("SEQUENCEMANAGE")).toInt() == 1);
        actSequence->setVisible(ModuleManager().SequenceLoaded());
    }

    // "StorehouseId" (or none) sets the storehouse; "GoodsId" locates the goods in the class "TreeId".
    void ApplyIncoming(const TkvParams& params) override {
        auto* store = LookupEdit(QStringLiteral("edStoreHouse"));
        const QVariant id = params.Value(QStringLiteral("StorehouseId"));
        // A missing or null id clears the lookup, so a storehouse left from earlier use does not
        // narrow the new query.
        store->SetValue(id.isValid() && !id.isNull() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt);
        if (params.HasParam(QStringLiteral("GoodsId")))
            LocateClassAndObject(params.Value(QStringLiteral("TreeId")).toLongLong(), params.Value(QStringLiteral("GoodsId")).toLongLong());
    }

protected:
    void InitToolBar() override {
        AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
        AddActionButtons({actExport, actQuery}, true);
        AddActionButtons({DrillAction(QStringLiteral("actShowDetail")), DrillAction(QStringLiteral("actStockDistribute")), actStockDetail}, true);
        AddActionButtons({actLocate, actGridColumnCustomize}, true);
        AddActionButton(actSequence, true);
        AddActionButton(DrillAction(QStringLiteral("actStockBatch")));
        AddActionButton(actExit, true);
    }

    // The base class binds into a separate object, from which the parameters that apply are
    // copied. When it refuses, params stays untouched.
    bool BindQueryParams(TkvQueryParamObject& params) override {
        TkvQueryParamObject all;
        if (!TfmTreeQuery::BindQueryParams(all)) return false;
        // The names are compared exactly, so they must keep the declaration's spelling: ABeginDate
        // in mixed case, AENDDATE in capitals.
        for (const auto& e : all.Entries()) {
            // the dates belong to the historical mode only
            if (QueryMode() == 0 && (e.name == QLatin1String("ABeginDate") || e.name == QLatin1String("AENDDATE"))) continue;
            params.AddParamMap(e.name, e.condition, e.value, e.endDate);
        }
        return true;
    }

    // the hide-zero filter again, which fills the grid once
    void DoAfterQueryData() override { ApplyZeroFilter(); }

    void keyPressEvent(QKeyEvent* event) override {
        // While a price is on show, the next key press that arrives here only hides it and is not
        // passed to the base class.
        if (lbPriceInfo->isVisible()) {
            lbPriceInfo->hide();
            return;
        }
        if (event->key() != Qt::Key_F8) return TfmTreeQuery::keyPressEvent(event);
        const QString text = PricePeek();
        if (text.isEmpty()) return;
        lbPriceInfo->setText(text);
        // No layout manages the label, so it has to be fitted to the new text here before it is
        // placed.
        lbPriceInfo->adjustSize();
        lbPriceInfo->move(gdQuery->mapTo(this, gdQuery->visualRect(gdQuery->currentIndex()).bottomLeft()) + QPoint(20, 24));
        lbPriceInfo->raise();
        lbPriceInfo->show();
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        // Letting go of F8 ends the peek; the releases that key repeat makes while F8 is held do
        // not.
        if (event->key() == Qt::Key_F8 && !event->isAutoRepeat()) lbPriceInfo->hide();
        TfmTreeQuery::keyReleaseEvent(event);
    }

    // The count is 1 only while the box holds nothing but the average cost, so the price lists are
    // added once however often this runs. If their table was not there, the next run tries again.
    void InitOnShow() override {
        TfmTreeQuery::InitOnShow();
        // the price lists of the shop follow the average cost
        if (edPriceMode->count() == 1 && TkvFramework::Initialized())
            if (auto* prices = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("PriceNames"))) {
                const auto& ds = prices->Data();
                const int id = ds.fieldIndex("Id_"), name = ds.fieldIndex("Name_");
                if (id >= 0 && name >= 0)
                    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
                        const auto& row = ds.visibleRow(r).values;
                        edPriceMode->addItem(QString::fromStdString(row[static_cast<std::size_t>(name)].asString()),
                                             QVariant(qint64(row[static_cast<std::size_t>(id)].asInt64())));
                    }
            }
    }

private:
    // Makes the filter match the check box and redraws, after a change of the box and after a
    // query. With no open result only the grid is refreshed.
    void ApplyZeroFilter() {
        if (!Result().Active()) return RefreshGrid();
        auto& ds = Rows();
        ds.setFiltered(false);
        // Class rows stay even at zero, so goods keep their classes. A goods row with astock_count
        // 0 goes, one with -3 stays.
        ds.setFilter(cbxHideZeroStock->isChecked() ? "istype = '类' or astock_count <> 0" : "");
        ds.setFiltered(cbxHideZeroStock->isChecked());
        RefreshGrid();
    }

    // The prices depend on the APRICEMODE sent with the query, so an open result has to be queried
    // again and not just captioned anew.
    void PriceModeChanged() {
        SetColumnCaption(QStringLiteral("ACOSTPRICE"), edPriceMode->currentText());
        if (!Result().Active()) return;
        // Read before RunQuery replaces the rows, so that the cursor can return to the same
        // object.
        const QVariant object = RowValue(QStringLiteral("OBJECTID"));
        RunQuery();
        LocateRow(QStringLiteral("OBJECTID"), object);
    }
};

// Describes the screen as data and registers it. The form shares control, field and action names
// with it as plain text, so a renamed one has to be changed in both places; the compiler will not
// notice.
void DeclareStockReport() {
    using F = TkvFooterKind;
    // LogicalNames() takes its first entry from this logicalName, the query for the current stock;
    // the one for the history is named in the form.
    TkvQueryScreen s{.caption = "库存数量查询", .actionClass = "TkvStockReportAction", .formClass = "TfmStockReport", .actionType = 8, .id = 0x7BCE6FAC0119BD20, .logicalName = "P_REPORT_STOCK"};
    s.treeKind = 1;
    s.controls = {{.name = "edStoreHouse", .caption = "仓库:", .kind = TkvControlKind::StorehouseOrClass}};
    // The dates are declared for both modes, and BindQueryParams takes them out for the current
    // stock.
    s.params = {{.name = "ABeginDate", .source = "@begin"},
                {.name = "AENDDATE", .source = "@end"},
                {.name = "AGOODSCLASS_ID", .source = "@tree"},
                {.name = "ASTOREHOUSE_ID", .source = "edStoreHouse"},
                {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"},
                {.name = "APRICEMODE", .source = "@pricemode"},
                {.name = "QueryAvailStock", .source = "@visible:AAVAILSTOCKQTY"}};
    // The captions of INIQTY and ACOSTPRICE are only the first ones; SetQueryMode and
    // PriceModeChanged replace them. The form also reads OBJECTID, COSTECC and SEQUENCEMANAGE from
    // the rows, though no column here shows them.
    s.columns = {{.field = "ISTYPE", .caption = "类标识"},
                 {.field = "OBJECTCODE", .caption = "商品编码/类编码", .footer = F::Count, .footerText = "共计0条明细"},
                 {.field = "ABARCODE"},
                 {.field = "OBJECTNAME", .caption = "商品名称/类名称"},
                 {.field = "SPECIAL"},
                 {.field = "AGOODS_UNIT"},
                 {.field = "INIQTY", .caption = "期初数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "ASTOCK_COUNT", .caption = "库存数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "AAVAILSTOCKQTY", .caption = "可用库存", .style = "StyleQty"},
                 {.field = "ACOSTPRICE", .caption = "成本均价", .style = "StyleCostPrice"},
                 {.field = "ACOSTSUM", .caption = "库存金额", .style = "StyleCostSum", .footer = F::Sum},
                 // the stock and its money first, so that a narrow screen shows them beside the goods
                 {.field = "ARECENTPRICE", .caption = "最近进价", .style = "StyleCostPrice"},
                 {.field = "AREA"},
                 {.field = "MULTIUNITDESCRIPT", .caption = "辅助单位"},
                 {.field = "MULTIUNITQTY", .caption = "辅助单位数量"},
                 {.field = "P6"},
                 {.field = "P7"},
                 {.field = "P8"},
                 {.field = "P9"},
                 {.field = "HELPUNIT", .caption = "辅助计量单位"},
                 {.field = "INIHELPQTY", .caption = "期初辅助数量", .style = "StyleQty", .footer = F::Sum},
                 {.field = "HELPQTY", .caption = "辅助计量数量", .style = "StyleQty", .footer = F::Sum}};
    s.toolbar = TkvToolbarLayout::B;
    // The detail query gets its values by position, the other two by name. The form fetches these
    // actions by name for its menu, tool bar and UpdateActions.
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "库存明细查询", .params = {"@row:OBJECTID", "edStoreHouse"}},
                {.action = "actStockDistribute", .caption = "库存分布", .target = "库存分布查询",
                 .params = {"ObjectId=@row:OBJECTID", "StorehouseId=edStoreHouse", "TreeId=@tree"}, .objectRowsOnly = false},
                {.action = "actStockBatch", .caption = "库存批次", .target = "库存批次查询", .params = {"StorehouseId?=edStoreHouse", "GoodsId=@row:OBJECTID"}, .objectRowsOnly = false}};
    s.showChart = true;
    s.chartLabel = "OBJECTNAME";
    s.chartValues = {{.caption = "库存数量", .field = "ASTOCK_COUNT"}, {.caption = "可用库存", .field = "AAVAILSTOCKQTY"}, {.caption = "库存金额", .field = "ACOSTSUM"}};
    s.firstFocus = "edStoreHouse";
    // The same incoming parameter that ApplyIncoming looks for.
    s.locateObject = "GoodsId";
    // Has the framework build the form above for this screen; the form comes from new as a bare
    // pointer.
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* { return new TfmStockReport(action, screen); };
    AddQueryScreen(std::move(s));
}

} // namespace kv::queries
