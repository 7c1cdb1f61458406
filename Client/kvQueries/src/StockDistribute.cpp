// "库存分布查询": the stock of the goods of a class side by side across storehouses. For every
// sub-class and goods of the class it shows, per chosen storehouse, the quantity and the value, and
// at the right the totals. The storehouses offered, and those "所有仓库" takes, are the ones of the
// session's shop the clerk may use (the reports read that shop's stock). The storehouse columns follow the choice: the first
// storehouse comes with the main query (the stock report's procedure), each further one with a
// query of its own, and the rows are put together into one table before the grid shows them.
// A printout turns the wide table into a long one, one row per goods and storehouse. Opened with a
// goods (库存分布 of a bill line, the goods list or the stock report), it lists that goods alone.
#include "FieldControls.hpp"
#include "QueryScreen.hpp"
#include "SessionShop.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/report/defaults.hpp"

#include <QAbstractItemView>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <deque>
#include <map>
#include <optional>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;
namespace zr = zembra::report;

namespace {

constexpr const char* kPerStorehouseProcedure = "P_REPORT_STOCK_DISTTRIBUTE";

// A row's key in every storehouse's result: a class and a goods may share an id.
std::string RowKey(const zd::Dataset& ds, std::size_t row, int type, int object) {
    const auto& values = ds.visibleRow(row).values;
    return (type >= 0 ? values[static_cast<std::size_t>(type)].asString() : std::string()) + "|" +
           (object >= 0 ? values[static_cast<std::size_t>(object)].asString() : std::string());
}

} // namespace

// A check list of the storehouses: a combo box whose rows are ticked and which shows the ticked
// names; a click on a row ticks it and leaves the list open.
class TkvCheckComboBox : public QComboBox {
public:
    explicit TkvCheckComboBox(QWidget* parent = nullptr) : QComboBox(parent), items_(new QStandardItemModel(this)) {
        setModel(items_);
        setEditable(true);
        lineEdit()->setReadOnly(true);
        lineEdit()->setPlaceholderText(QStringLiteral(" "));
        view()->viewport()->installEventFilter(this);
        connect(items_, &QStandardItemModel::itemChanged, this, [this] {
            ShowChecked();
            if (OnChange) OnChange();
        });
        // picking a row by the keyboard leaves the ticked names shown
        connect(this, &QComboBox::currentIndexChanged, this, [this] { ShowChecked(); });
    }
    void AddItem(const QString& name, std::int64_t id) {
        auto* item = new QStandardItem(name);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        item->setData(QVariant(qint64(id)), Qt::UserRole);
        items_->appendRow(item);
    }
    int Count() const { return items_->rowCount(); }
    QString Name(int row) const { return items_->item(row)->text(); }
    std::int64_t Id(int row) const { return items_->item(row)->data(Qt::UserRole).toLongLong(); }
    bool Checked(int row) const { return items_->item(row)->checkState() == Qt::Checked; }
    void SetChecked(int row, bool on) { items_->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    int CheckedCount() const {
        int n = 0;
        for (int r = 0; r < Count(); ++r) n += Checked(r) ? 1 : 0;
        return n;
    }
    // The ticked names as the box shows them.
    QString Text() const { return lineEdit()->text(); }
    std::function<void()> OnChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
            const QModelIndex index = view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (index.isValid()) SetChecked(index.row(), !Checked(index.row()));
            return true;  // the list stays open
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    void ShowChecked() {
        QStringList names;
        for (int r = 0; r < Count(); ++r)
            if (Checked(r)) names << Name(r);
        lineEdit()->setText(names.join(QLatin1Char(',')));
    }
    QStandardItemModel* items_;
};

class TfmStockDistributeReport : public TfmTreeQuery {
public:
    TfmStockDistributeReport(TkvQueryAction& action, const TkvQueryScreen& screen) : TfmTreeQuery(action, screen) {
        // no dates: the stock now
        plDateInput->hide();
        cbStoreHouse = new TkvCheckComboBox;
        cbStoreHouse->setObjectName(QStringLiteral("cbStoreHouse"));
        cbStoreHouse->setMinimumWidth(260);
        cbStoreHouse->setMaximumWidth(420);
        ckAllStoreHouse = new QCheckBox(QStringLiteral("所有仓库"));
        ckAllStoreHouse->setObjectName(QStringLiteral("ckAllStoreHouse"));
        auto* grid = ConditionsLayout();
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("仓库列表")), row, 0);
        grid->addWidget(cbStoreHouse, row, 1, 1, 3);
        grid->addWidget(ckAllStoreHouse, row, 4);
        cbStoreHouse->OnChange = [this] {
            if (!filling_) columnsDirty_ = true;
        };
        connect(ckAllStoreHouse, &QCheckBox::toggled, this, [this](bool all) {
            // every storehouse: none ticked in the list, which waits
            filling_ = true;
            if (all)
                for (int r = 0; r < cbStoreHouse->Count(); ++r) cbStoreHouse->SetChecked(r, false);
            filling_ = false;
            cbStoreHouse->setEnabled(!all);
            columnsDirty_ = true;
        });
    }

    TkvCheckComboBox* cbStoreHouse;
    QCheckBox* ckAllStoreHouse;

    // One storehouse's pair of columns: the first storehouse's shows the main result's fields.
    struct StoreHouseColumn {
        std::int64_t id = 0;
        QString caption;
        bool isMain = false;
        QByteArray qtyField, sumField, qtyCaption, sumCaption;
    };
    const std::deque<StoreHouseColumn>& StoreHouseColumns() const { return columns_; }
    bool ColumnsDirty() const { return columnsDirty_; }

    // What a printout lists: one row per row of the grid and storehouse.
    std::shared_ptr<zr::TableData> ReportRows() {
        auto rows = std::make_shared<zr::TableData>(QStringList{QStringLiteral("IsClassType"), QStringLiteral("Code"), QStringLiteral("Barcode"),
                                                                QStringLiteral("GoodsName"), QStringLiteral("GoodsUnit"),
                                                                QStringLiteral("StorehouseName"), QStringLiteral("Qty"), QStringLiteral("GoodsSum")});
        if (!Result().Active()) return rows;
        const auto& ds = Rows();
        const auto value = [&ds](std::size_t r, const QByteArray& field) -> QVariant {
            const int f = ds.fieldIndex(field.toStdString());
            if (f < 0) return {};
            const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)];
            if (v.isNull()) return {};
            if (v.kind() == zembra::fb::ValueKind::Numeric || v.kind() == zembra::fb::ValueKind::Double) return v.asDouble();
            return QString::fromStdString(v.asString());
        };
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            for (const auto& c : columns_)
                rows->addRow({value(r, "ISTYPE"), value(r, "OBJECTCODE"), value(r, "ABARCODE"), value(r, "OBJECTNAME"),
                              value(r, "AGOODS_UNIT"), c.caption, value(r, c.qtyField), value(r, c.sumField)});
        return rows;
    }

    // The storehouses chosen as the report variable "StorehouseName" takes them.
    QString StorehouseNames() const { return ckAllStoreHouse->isChecked() ? QStringLiteral("全部仓库") : cbStoreHouse->Text(); }

    // Opened with a goods (a bill line's, the goods list's or the stock report's current one): every
    // storehouse, the goods' class, that goods alone. Another class, a search, or Backspace to the
    // class above lists the rows of what is chosen again.
    void ApplyIncoming(const TkvParams& params) override {
        ckAllStoreHouse->setChecked(true);
        columnsDirty_ = true;
        goods_ = params.HasParam(QStringLiteral("ObjectId")) ? params.Value(QStringLiteral("ObjectId")).toLongLong() : 0;
        goodsClass_.reset();
        TfmTreeQuery::ApplyIncoming(params);
    }

    QVariant SourceValue(const QString& source) const override {
        if (source == QLatin1String("@mainstore")) return columns_.empty() ? QVariant() : QVariant(qint64(columns_.front().id));
        return TfmTreeQuery::SourceValue(source);
    }

protected:
    void InitOnShow() override {
        TfmTreeQuery::InitOnShow();
        FillStoreHouses();
        ckAllStoreHouse->setChecked(true);
        cbStoreHouse->setEnabled(false);
        columnsDirty_ = true;
    }

    bool BindQueryParams(TkvQueryParamObject& params) override {
        // opened with a goods, the screen queries before it is first shown
        FillStoreHouses();
        if (cbStoreHouse->Count() == 0) {
            ShowTip(QStringLiteral("请先在基本信息中添加仓库信息"));
            return false;
        }
        if (columnsDirty_) {
            if (!ckAllStoreHouse->isChecked() && cbStoreHouse->CheckedCount() == 0) {
                ShowTip(QStringLiteral("请至少选择一个仓库！"));
                return false;
            }
            BuildStoreHouseColumns();
            columnsDirty_ = false;
        }
        if (goods_ > 0) {
            // the class the goods was opened in, searched by class: still that goods alone
            const std::int64_t shown = GetCurrentClassId().toLongLong();
            if (!goodsClass_) goodsClass_ = shown;
            else if (*goodsClass_ != shown || pcType->currentIndex() != 0) goods_ = 0;
        }
        return TfmTreeQuery::BindQueryParams(params);
    }

    // The first storehouse with the main query, each further one with its own query under the same
    // class, searches and line mode; then one table of them all.
    zd::Dataset FetchRows(const TkvQueryParamObject& params) override {
        // a step for the first storehouse's query, one for each further storehouse's, one for the merge
        const int further = static_cast<int>(columns_.size() > 1 ? columns_.size() - 1 : 0);
        kv::client::TkvProgress progress(QStringLiteral("正在查询数据，请稍候..."), further + 2);
        zd::Dataset main = TfmTreeQuery::FetchRows(params);
        progress.Step();
        std::vector<zd::Dataset> others;
        auto& service = ServiceProxy().GetQueryService();
        for (std::size_t i = 1; i < columns_.size(); ++i) {
            TkvQueryParamObject own;
            for (const auto& e : params.Entries())
                own.AddParamMap(e.name, e.condition,
                                e.name.compare(QLatin1String("ASTOREHOUSE_ID"), Qt::CaseInsensitive) == 0 ? QVariant(qint64(columns_[i].id)) : e.value,
                                e.endDate);
            auto sets = zd::readDatasets(service.ExecuteQueryBySP(kPerStorehouseProcedure, own.BuildParamList()));
            if (sets.empty()) throw std::runtime_error("查询没有返回数据");
            others.push_back(std::move(sets.front()));
            progress.Step();
        }
        zd::Dataset merged = Merge(main, others);
        progress.Step();
        return merged;
    }

    void FillPrintSources() override {
        TfmTreeQuery::FillPrintSources();
        auto& printer = PrinterObject();
        const auto rows = ReportRows();
        printer.Sources().add(QStringLiteral("frdsQuery"), rows);
        printer.Sources().variables.insert(QStringLiteral("StorehouseName"), StorehouseNames());
        // the printed rows' fields under the names the designer shows
        printer.Sources().setAliases(QStringLiteral("frdsQuery"),
                                     {QStringLiteral("-RecId=RecId"), QStringLiteral("IsClassType=类标识"), QStringLiteral("Code=商品编码/类编码"),
                                      QStringLiteral("Barcode=条码"), QStringLiteral("GoodsName=商品名称/类名称"), QStringLiteral("GoodsUnit=单位"),
                                      QStringLiteral("StorehouseName=仓库名称"), QStringLiteral("Qty=数量"), QStringLiteral("GoodsSum=金额")});
        std::vector<zr::HeaderLine> lines{{QStringLiteral("仓库"), QStringLiteral("StorehouseName")}};
        for (const auto& f : FillPagerFields(PagerFile())) lines.push_back({f.caption, f.name});
        std::vector<zr::ListColumn> columns{{.field = QStringLiteral("IsClassType"), .caption = QStringLiteral("类标识"), .width = 40},
                                            {.field = QStringLiteral("Code"), .caption = QStringLiteral("商品编码/类编码"), .width = 90},
                                            {.field = QStringLiteral("Barcode"), .caption = QStringLiteral("条码"), .width = 90},
                                            {.field = QStringLiteral("GoodsName"), .caption = QStringLiteral("商品名称/类名称"), .width = 140},
                                            {.field = QStringLiteral("GoodsUnit"), .caption = QStringLiteral("单位"), .width = 40},
                                            {.field = QStringLiteral("StorehouseName"), .caption = QStringLiteral("仓库名称"), .width = 90},
                                            {.field = QStringLiteral("Qty"), .caption = QStringLiteral("数量"), .width = 70, .align = zr::HAlign::Right, .format = DisplayFormatOf(TkvNumberKind::Qty), .sum = true},
                                            {.field = QStringLiteral("GoodsSum"), .caption = QStringLiteral("金额"), .width = 80, .align = zr::HAlign::Right, .format = DisplayFormatOf(TkvNumberKind::Money), .sum = true}};
        printer.SetDefaultTemplate([title = GetActionName(), columns, lines, rows] {
            return zr::listTemplate(title, QStringLiteral("frdsQuery"), columns, lines, rows.get());
        });
    }

private:
    // The storehouses of the master data that the user may use, of the session's shop, once: the
    // stock reports read the session's shop, so another shop's storehouse, even one he may use,
    // would answer nothing; it is neither listed nor among "所有仓库".
    void FillStoreHouses() {
        if (cbStoreHouse->Count() > 0 || !TkvFramework::Initialized()) return;
        filling_ = true;
        for (const auto& item : kv::baseforms::UsableStorehouses(kv::baseforms::SessionShop())) cbStoreHouse->AddItem(item.Name, item.Id);
        filling_ = false;
    }

    // The storehouses chosen, in the list's order, each a pair of columns between the goods' columns
    // and the totals.
    void BuildStoreHouseColumns() {
        columns_.clear();
        for (int r = 0; r < cbStoreHouse->Count(); ++r) {
            if (!ckAllStoreHouse->isChecked() && !cbStoreHouse->Checked(r)) continue;
            StoreHouseColumn c;
            c.id = cbStoreHouse->Id(r);
            c.caption = cbStoreHouse->Name(r);
            c.isMain = columns_.empty();
            const QByteArray id = QByteArray::number(qlonglong(c.id));
            c.qtyField = c.isMain ? QByteArray("ASTOCK_COUNT") : "Qty" + id;
            c.sumField = c.isMain ? QByteArray("ACOSTSUM") : "Sum" + id;
            // the storehouse's name over its two columns
            c.qtyCaption = (c.caption + QStringLiteral("\n数量")).toUtf8();
            c.sumCaption = (c.caption + QStringLiteral("\n金额")).toUtf8();
            columns_.push_back(std::move(c));
        }
        std::vector<TkvQueryColumn> grid;
        const TkvQueryColumn* totals = nullptr;
        for (const auto& c : Screen().columns) {
            if (c.computed) {
                totals = &c;
                break;
            }
            grid.push_back(c);
        }
        for (const auto& c : columns_) {
            grid.push_back({.field = c.qtyField.constData(), .caption = c.qtyCaption.constData(), .style = "StyleQty", .footer = TkvFooterKind::Sum, .footerText = "合计:"});
            grid.push_back({.field = c.sumField.constData(), .caption = c.sumCaption.constData(), .style = "StyleCostSum", .footer = TkvFooterKind::Sum, .footerText = "合计:"});
        }
        for (const auto* c = totals; c && c != Screen().columns.data() + Screen().columns.size(); ++c) grid.push_back(*c);
        SetGridColumns(std::move(grid));
    }

    // The main result's rows with each further storehouse's quantity and value beside them, found by
    // the row's kind and id, and the totals over every storehouse.
    zd::Dataset Merge(const zd::Dataset& main, const std::vector<zd::Dataset>& others) const {
        std::vector<zd::Field> fields = main.fields();
        for (std::size_t i = 1; i < columns_.size(); ++i) {
            fields.push_back({.name = columns_[i].qtyField.toStdString(), .type = zd::FieldType::Double});
            fields.push_back({.name = columns_[i].sumField.toStdString(), .type = zd::FieldType::Double});
        }
        fields.push_back({.name = "TotalQty", .type = zd::FieldType::Double});
        fields.push_back({.name = "TotalMoney", .type = zd::FieldType::Double});
        zd::Dataset merged(main.name(), std::move(fields));
        const int type = main.fieldIndex("ISTYPE"), object = main.fieldIndex("OBJECTID");
        const int qty = main.fieldIndex("ASTOCK_COUNT"), sum = main.fieldIndex("ACOSTSUM");
        struct Figures {
            zd::Value qty, sum;
        };
        std::vector<std::map<std::string, Figures>> byKey;
        for (const auto& other : others) {
            auto& figures = byKey.emplace_back();
            const int t = other.fieldIndex("ISTYPE"), o = other.fieldIndex("OBJECTID"), q = other.fieldIndex("ASTOCK_COUNT"),
                      s = other.fieldIndex("ACOSTSUM");
            for (std::size_t r = 0; r < other.recordCount(); ++r) {
                const auto& values = other.visibleRow(r).values;
                figures[RowKey(other, r, t, o)] = {.qty = q >= 0 ? values[static_cast<std::size_t>(q)] : zd::Value(),
                                                   .sum = s >= 0 ? values[static_cast<std::size_t>(s)] : zd::Value()};
            }
        }
        const auto number = [](const zd::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); };
        // opened with a goods: its row alone (a class row may carry the same id)
        const auto kept = [&](const std::vector<zd::Value>& values) {
            if (goods_ <= 0) return true;
            const bool classRow = type >= 0 && !values[static_cast<std::size_t>(type)].isNull() &&
                                  !QString::fromStdString(values[static_cast<std::size_t>(type)].asString()).trimmed().isEmpty();
            return !classRow && object >= 0 && !values[static_cast<std::size_t>(object)].isNull() &&
                   values[static_cast<std::size_t>(object)].asInt64() == goods_;
        };
        merged.reserve(main.recordCount());
        for (std::size_t r = 0; r < main.recordCount(); ++r) {
            std::vector<zd::Value> values = main.visibleRow(r).values;
            if (!kept(values)) continue;
            double totalQty = qty >= 0 ? number(values[static_cast<std::size_t>(qty)]) : 0;
            double totalSum = sum >= 0 ? number(values[static_cast<std::size_t>(sum)]) : 0;
            // a value nobody may see (the cost without the right to it) stays empty in the total too
            bool anySum = sum >= 0 && !values[static_cast<std::size_t>(sum)].isNull();
            const std::string key = RowKey(main, r, type, object);
            for (const auto& figures : byKey) {
                auto it = figures.find(key);
                const Figures f = it == figures.end() ? Figures{} : it->second;
                values.push_back(zd::Value(number(f.qty)));
                values.push_back(f.sum.isNull() ? zd::Value() : zd::Value(f.sum.asDouble()));
                totalQty += number(f.qty);
                totalSum += number(f.sum);
                anySum = anySum || !f.sum.isNull();
            }
            values.push_back(zd::Value(totalQty));
            values.push_back(anySum ? zd::Value(totalSum) : zd::Value());
            merged.appendLoadedRow(std::move(values));
        }
        merged.loaded();
        return merged;
    }

    std::deque<StoreHouseColumn> columns_;
    bool columnsDirty_ = true;
    bool filling_ = false;
    std::int64_t goods_ = 0;                 // opened with a goods: its row alone
    std::optional<std::int64_t> goodsClass_;  // the class that goods is listed in
};

void DeclareStockDistribute() {
    using F = TkvFooterKind;
    TkvQueryScreen s{.caption = "库存分布查询", .actionClass = "TkvStockDistributeReportReportAction", .formClass = "TfmStockDistributeReport", .actionType = 8, .id = 0x0E0CB86800C7974C, .logicalName = "P_REPORT_STOCK"};
    s.method = "ExecuteQueryBySp";
    s.treeKind = 1;
    s.params = {{.name = "AGOODSCLASS_ID", .source = "@tree"}, {.name = "ASTOREHOUSE_ID", .source = "@mainstore"}};
    // the storehouses' columns come between the goods' and the totals over them, which the form works out
    s.columns = {{.field = "ISTYPE", .caption = "类标识"},
                 {.field = "OBJECTCODE", .caption = "商品编码/类编码", .footer = F::Count, .footerText = "共计0条明细"},
                 {.field = "ABARCODE", .caption = "条码"},
                 {.field = "OBJECTNAME", .caption = "商品名称/类名称"},
                 {.field = "SPECIAL"},
                 {.field = "AGOODS_UNIT"},
                 {.field = "AREA"},
                 {.field = "P6", .visible = false},
                 {.field = "P7", .visible = false},
                 {.field = "P8", .visible = false},
                 {.field = "P9", .visible = false},
                 {.field = "TotalQty", .caption = "合计数量", .style = "StyleQty", .footer = F::Sum, .computed = true},
                 {.field = "TotalMoney", .caption = "合计金额", .style = "StyleMoney", .footer = F::Sum, .computed = true}};
    s.toolbar = TkvToolbarLayout::B;
    s.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "库存明细查询", .params = {"@row:OBJECTID", "@none"}}};
    s.showChart = true;
    s.chartLabel = "OBJECTNAME";
    s.chartValues = {{.caption = "合计数量", .field = "TotalQty"}, {.caption = "合计金额", .field = "TotalMoney"}};
    s.locateObject = "ObjectId";
    s.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) -> TfmQueryAction* {
        return new TfmStockDistributeReport(action, screen);
    };
    AddQueryScreen(std::move(s));
}

} // namespace kv::queries
