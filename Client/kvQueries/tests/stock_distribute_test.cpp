// "库存分布查询": each storehouse's pair of columns equals STOCK of that storehouse, the totals add
// the chosen storehouses up, the columns follow the choice at the next query, a search narrows every
// storehouse's rows alike, a printout lists each row once per storehouse, a goods opened from
// elsewhere is listed alone in its class, and a clerk is offered the storehouses of the session's
// shop he may use.
#include "QueriesFixture.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/Progress.hpp"
#include "zembra/report/data.hpp"
#include "zembra/report/report.hpp"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>

#include <map>

namespace kvqueriestest {
namespace {

using zembra::db::report::Fixture;

class StockDistribute : public QueriesClient {
protected:
    TfmTreeQuery* OpenDistribute() { return dynamic_cast<TfmTreeQuery*>(Open(QStringLiteral("库存分布查询"), {1366, 700})); }
    static QComboBox* Stores(TfmQueryAction& form) { return form.findChild<QComboBox*>(QStringLiteral("cbStoreHouse")); }
    static QCheckBox* All(TfmQueryAction& form) { return form.findChild<QCheckBox*>(QStringLiteral("ckAllStoreHouse")); }
    static QStandardItem* Item(QComboBox* box, const QString& name) {
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->item(r)->text() == name) return model->item(r);
        return nullptr;
    }
    // The storehouse names in the list's order.
    static QStringList StoreNames(QComboBox* box) {
        QStringList names;
        for (int r = 0; r < box->count(); ++r) names << box->itemText(r);
        return names;
    }
    // The grid's shown columns' fields, in order.
    static QStringList ShownFields(TfmQueryAction& form) {
        QStringList fields;
        auto* model = form.gdQuery->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (!form.gdQuery->isColumnHidden(c)) fields << form.gdQuery->model()->headerData(c, Qt::Horizontal).toString();
        return fields;
    }
    // Per goods row of the screen: the goods' quantity and value in the fields given.
    static std::map<std::int64_t, std::pair<double, double>> Figures(TfmQueryAction& form, const char* qty, const char* sum) {
        std::map<std::int64_t, std::pair<double, double>> out;
        auto& ds = form.Rows();
        const int type = ds.fieldIndex("ISTYPE"), id = ds.fieldIndex("OBJECTID"), q = ds.fieldIndex(qty), s = ds.fieldIndex(sum);
        EXPECT_GE(q, 0) << qty;
        EXPECT_GE(s, 0) << sum;
        if (q < 0 || s < 0) return out;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            if (row[static_cast<std::size_t>(type)].asString() == "类") continue;
            const auto number = [&row](int f) { return row[static_cast<std::size_t>(f)].isNull() ? 0.0 : row[static_cast<std::size_t>(f)].asDouble(); };
            out[row[static_cast<std::size_t>(id)].asInt64()] = {number(q), number(s)};
        }
        return out;
    }
    // STOCK of the goods in the storehouses named, by goods (every goods of the screen, 0 without stock).
    std::map<std::int64_t, std::pair<double, double>> Expected(const std::map<std::int64_t, std::pair<double, double>>& goods,
                                                               const std::string& stores) {
        std::map<std::int64_t, std::pair<double, double>> out;
        for (const auto& [id, _] : goods) out[id] = {0, 0};
        for (const auto& r : Sql("SELECT S.GOODSID, SUM(S.QTY), SUM(S.COSTSUM) FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID "
                                 "WHERE H.SHOP_ID = 2 AND S.STOREHOUSE_ID IN (" + stores + ") GROUP BY S.GOODSID")) {
            const auto a = r.find('|'), b = r.rfind('|');
            const std::int64_t id = std::stoll(r.substr(0, a));
            if (out.count(id)) out[id] = {std::stod(r.substr(a + 1, b - a - 1)), std::stod(r.substr(b + 1))};
        }
        return out;
    }
    static void ExpectNear(const std::map<std::int64_t, std::pair<double, double>>& shown,
                           const std::map<std::int64_t, std::pair<double, double>>& expected) {
        ASSERT_EQ(shown.size(), expected.size());
        for (const auto& [id, figures] : expected) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(shown.count(id));
            EXPECT_NEAR(shown.at(id).first, figures.first, 1e-4);
            EXPECT_NEAR(shown.at(id).second, figures.second, 1e-4);
        }
    }
};

TEST_F(StockDistribute, EachStorehouseEqualsItsStockAndTheTotalsAddTheChosenOnesUp) {
    auto* form = OpenDistribute();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    auto* stores = Stores(*form);
    ASSERT_NE(stores, nullptr);
    EXPECT_TRUE(All(*form)->isChecked());
    EXPECT_FALSE(stores->isEnabled());
    EXPECT_FALSE(form->plDateInput->isVisible());
    const QStringList names = StoreNames(stores);
    ASSERT_GE(names.size(), 3);
    form->SetLineMode(1);
    ASSERT_TRUE(form->Result().Active()) << tips.join(' ').toStdString();

    // every storehouse: a pair of columns each, in the list's order, the totals after them
    QStringList expectedHeaders{QStringLiteral("类标识"), QStringLiteral("商品编码/类编码"), QStringLiteral("条码"), QStringLiteral("商品名称/类名称"),
                                QStringLiteral("规格"), QStringLiteral("单位"), QStringLiteral("产地")};
    for (const auto& n : names) expectedHeaders << n + QStringLiteral("\n数量") << n + QStringLiteral("\n金额");
    expectedHeaders << QStringLiteral("合计数量") << QStringLiteral("合计金额");
    EXPECT_EQ(ShownFields(*form), expectedHeaders);
    // the first storehouse in the main result's fields, the others in fields of their own
    auto* model = qobject_cast<QStandardItemModel*>(stores->model());
    std::vector<std::int64_t> ids;
    for (int r = 0; r < model->rowCount(); ++r) ids.push_back(model->item(r)->data(Qt::UserRole).toLongLong());
    const auto first = Figures(*form, "ASTOCK_COUNT", "ACOSTSUM");
    EXPECT_FALSE(first.empty());
    ExpectNear(first, Expected(first, std::to_string(ids[0])));
    std::string all = std::to_string(ids[0]);
    bool someStock = false;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const std::string id = std::to_string(ids[i]);
        const auto shown = Figures(*form, ("Qty" + id).c_str(), ("Sum" + id).c_str());
        const auto expected = Expected(first, id);
        ExpectNear(shown, expected);
        for (const auto& [_, f] : expected) someStock = someStock || f.first != 0;
        all += "," + id;
    }
    EXPECT_TRUE(someStock) << "a storehouse after the first holds stock";
    ExpectNear(Figures(*form, "TotalQty", "TotalMoney"), Expected(first, all));
    // the footers: "合计:" before each storehouse's sum; the totals' sums
    double total = 0;
    for (const auto& [_, f] : Expected(first, all)) total += f.first;
    EXPECT_NEAR(form->FooterText(QStringLiteral("TotalQty")).toDouble(), total, 0.01);
    EXPECT_TRUE(form->FooterText(QStringLiteral("ASTOCK_COUNT")).startsWith(QStringLiteral("合计:"))) << [form] { std::string t; for (int c = 0; c < form->gdQuery->model()->columnCount(); ++c) t += form->footer->Text(c).toStdString() + "/"; return t; }();
    EXPECT_EQ(form->FooterText(QStringLiteral("OBJECTCODE")), QStringLiteral("共计%1条明细").arg(form->Rows().recordCount()));

    // two storehouses chosen, the second and the third: the columns change at the next query only;
    // the query runs under its progress window, a step per storehouse and one for the merge
    QStringList steps;
    const auto previous = kv::client::TkvProgress::SetHook([&](const kv::client::TkvProgress& p) {
        steps << QStringLiteral("%1 %2/%3").arg(p.Title()).arg(p.Position()).arg(p.Steps());
    });
    All(*form)->setChecked(false);
    EXPECT_TRUE(stores->isEnabled());
    Item(stores, names[2])->setCheckState(Qt::Checked);
    Item(stores, names[1])->setCheckState(Qt::Checked);
    EXPECT_EQ(ShownFields(*form), expectedHeaders);
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(ShownFields(*form).mid(7, 4), (QStringList{names[1] + QStringLiteral("\n数量"), names[1] + QStringLiteral("\n金额"),
                                                          names[2] + QStringLiteral("\n数量"), names[2] + QStringLiteral("\n金额")}));
    kv::client::TkvProgress::SetHook(previous);
    EXPECT_EQ(steps, (QStringList{"正在查询数据，请稍候... 0/3", "正在查询数据，请稍候... 1/3", "正在查询数据，请稍候... 2/3",
                                  "正在查询数据，请稍候... 3/3"}));
    EXPECT_FALSE(kv::client::TkvProgress::Active());
    EXPECT_EQ(form->ParamObject().Find(QStringLiteral("ASTOREHOUSE_ID"))->value.toLongLong(), ids[1]);
    ExpectNear(Figures(*form, "ASTOCK_COUNT", "ACOSTSUM"), Expected(first, std::to_string(ids[1])));
    ExpectNear(Figures(*form, "TotalQty", "TotalMoney"), Expected(first, std::to_string(ids[1]) + "," + std::to_string(ids[2])));
    // the printout: every row once per storehouse, named by the storehouse
    const auto& printed = *form->Printer().Sources().dataset(QStringLiteral("frdsQuery"));
    ASSERT_EQ(printed.rowCount(), static_cast<int>(form->Rows().recordCount()) * 2);
    const int storeField = printed.fields().indexOf(QStringLiteral("StorehouseName")), qtyField = printed.fields().indexOf(QStringLiteral("Qty"));
    EXPECT_EQ(printed.value(0, storeField).toString(), names[1]);
    EXPECT_EQ(printed.value(1, storeField).toString(), names[2]);
    EXPECT_NEAR(printed.value(0, qtyField).toDouble(), form->Rows().visibleRow(0).values[static_cast<std::size_t>(form->Rows().fieldIndex("ASTOCK_COUNT"))].asDouble(), 1e-6);
    // the designer lists the printed fields by the names the clerk reads
    QStringList aliases;
    for (const auto& f : form->Printer().Sources().shownFields(QStringLiteral("frdsQuery"))) aliases << f.alias;
    EXPECT_EQ(aliases.mid(0, 8), (QStringList{"类标识", "商品编码/类编码", "条码", "商品名称/类名称", "单位", "仓库名称", "数量", "金额"}));
    EXPECT_FALSE(aliases.contains(QStringLiteral("RecId")));

    // none chosen: refused, the columns as they were
    tips.clear();
    Item(stores, names[1])->setCheckState(Qt::Unchecked);
    Item(stores, names[2])->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->RunQuery());
    EXPECT_TRUE(tips.contains(QStringLiteral("请至少选择一个仓库！"))) << tips.join(' ').toStdString();
    EXPECT_EQ(ShownFields(*form).mid(7, 1), QStringList{names[1] + QStringLiteral("\n数量")});
    Screenshot(form, QStringLiteral("kvQueries-stock-distribute-two"));
}

// The printout's line "仓库：" names the chosen storehouse as it is called, however the name reads:
// brackets in it are no expression of the report.
TEST_F(StockDistribute, AStorehouseNamedLikeAnExpressionIsPrintedByItsName) {
    const QString odd = QStringLiteral("[Sum(frdsQuery.GoodsSum)]");
    Execute("UPDATE STOREHOUSE SET NAME_ = '" + odd.toStdString() + "' WHERE ID_ = (SELECT MIN(ID_) FROM STOREHOUSE WHERE ID_ > 0)");
    Framework().GetLookupInterface().LoadAllLookups();   // the storehouse list as the database has it now
    auto* form = OpenDistribute();
    ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
    All(*form)->setChecked(false);
    ASSERT_NE(Item(Stores(*form), odd), nullptr);
    Item(Stores(*form), odd)->setCheckState(Qt::Checked);
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    QStringList lines;
    for (const auto& row : form->Printer().Prepare()->rows()) {
        QStringList cells;
        for (const auto& cell : row) cells << cell.text;
        lines << cells.join(u'|');
    }
    EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("仓库：") + odd + u'|')) << lines.mid(0, 4).join(u'/').toStdString();
}

// The exact search narrows the first storehouse's rows; every further storehouse's query carries the
// same search, so its figures stay beside their own goods.
TEST_F(StockDistribute, ASearchNarrowsEveryStorehouseAlike) {
    auto* form = OpenDistribute();
    ASSERT_NE(form, nullptr);
    auto* stores = Stores(*form);
    auto* model = qobject_cast<QStandardItemModel*>(stores->model());
    std::string all;
    for (int r = 0; r < model->rowCount(); ++r) all += (r ? "," : "") + std::to_string(model->item(r)->data(Qt::UserRole).toLongLong());
    form->SetLineMode(1);
    const std::string code = Sql("SELECT CODE_ FROM GOODS WHERE ID_ = " + std::to_string(fix.z)).at(0);
    form->pcType->setCurrentIndex(2);
    form->edQueryCode->setText(QString::fromStdString(code));
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    const auto shown = Figures(*form, "TotalQty", "TotalMoney");
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.count(fix.z));
    EXPECT_LT(shown.size(), 10u);
    ExpectNear(shown, Expected(shown, all));
}

// Opened by a bill line, the stock report or the goods list with a goods and its class: every
// storehouse, the class focused, that goods alone listed and current. 查询 again keeps it alone;
// another class lists its rows, and so does the goods' class chosen again.
TEST_F(StockDistribute, AGoodsOpenedFromElsewhereIsListedAloneInItsClass) {
    auto* form = OpenDistribute();
    ASSERT_NE(form, nullptr);
    // C holds the classes C1 and C2 and the goods Z itself
    const auto listed = [form] {
        std::vector<std::int64_t> ids;
        auto& ds = form->Rows();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) ids.push_back(ds.visibleRow(r).values[ds.requireField("OBJECTID")].asInt64());
        return ids;
    };
    ASSERT_TRUE(form->FocusClass(fix.classC));
    const std::vector<std::int64_t> wholeClass{fix.classC1, fix.classC2, fix.z};
    ASSERT_EQ(listed().size(), wholeClass.size());
    TkvParams alone;
    alone.AddParam(QStringLiteral("ObjectId"), QVariant(qint64(fix.z)));
    alone.AddParam(QStringLiteral("TreeId"), QVariant(qint64(fix.classC)));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("库存分布查询"), alone));
    EXPECT_EQ(form->GetCurrentClassId().toLongLong(), fix.classC);
    EXPECT_EQ(listed(), std::vector<std::int64_t>{fix.z});
    EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTID")).toLongLong(), fix.z);
    // Z's stock in the main storehouse, by plain SQL
    EXPECT_NEAR(form->RowValue(QStringLiteral("ASTOCK_COUNT")).toDouble(),
                std::stod(Sql("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE STOREHOUSE_ID = " + std::to_string(Fixture::kMainStore) +
                              " AND GOODSID = " + std::to_string(fix.z)).at(0)),
                1e-4);
    EXPECT_EQ(form->FooterText(QStringLiteral("OBJECTCODE")), QStringLiteral("共计1条明细"));
    ASSERT_TRUE(form->RunQuery());
    EXPECT_EQ(listed(), std::vector<std::int64_t>{fix.z});
    ASSERT_TRUE(form->FocusClass(fix.classC1));
    EXPECT_EQ(listed(), std::vector<std::int64_t>{fix.x});
    ASSERT_TRUE(form->FocusClass(fix.classC));
    EXPECT_EQ(listed().size(), wholeClass.size());

    All(*form)->setChecked(false);
    TkvParams list;
    list.AddParam(QStringLiteral("ObjectId"), QVariant(qint64(fix.x)));
    list.AddParam(QStringLiteral("StorehouseId"), QVariant(qint64(Fixture::kMainStore)));
    list.AddParam(QStringLiteral("TreeId"), QVariant(qint64(fix.classC1)));
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("库存分布查询"), list));
    EXPECT_TRUE(All(*form)->isChecked());
    EXPECT_EQ(form->GetCurrentClassId().toLongLong(), fix.classC1);
    EXPECT_EQ(form->RowValue(QStringLiteral("OBJECTID")).toLongLong(), fix.x);
    // the detail is offered on the goods row
    form->UpdateActions();
    EXPECT_TRUE(form->DrillAction(QStringLiteral("actShowDetail"))->isEnabled());
    // from the stock report's 库存分布 command
    ActionController().CloseAction(QStringLiteral("库存分布查询"), false);
    auto* stock = dynamic_cast<TfmTreeQuery*>(Open(QStringLiteral("库存数量查询")));
    ASSERT_NE(stock, nullptr);
    ASSERT_TRUE(stock->FocusClass(fix.classC1));
    ASSERT_TRUE(stock->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(fix.x))));
    ASSERT_TRUE(stock->RunDrill(QStringLiteral("actStockDistribute")));
    auto* opened = dynamic_cast<TfmTreeQuery*>(Shown(QStringLiteral("库存分布查询")));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetCurrentClassId().toLongLong(), fix.classC1);
    EXPECT_EQ(opened->RowValue(QStringLiteral("OBJECTID")).toLongLong(), fix.x);
    ScreenshotsAtBothSizes(opened, QStringLiteral("kvQueries-stock-distribute"));
}

// A clerk is offered the storehouses of the session's shop he may use, and "所有仓库" takes those
// alone: beside the demo's main shop stands the branch "城东分店" with its storehouse "分店仓", and a
// storehouse of no shop ("无店仓", the main shop's by the storehouse rule), each holding stock. The
// reports read the session's shop, so a storehouse of another shop is not offered even to the
// administrator, whom the rule lets use it: its column would be zeros. The drafts-only clerk and the
// administrator, logged into the main shop, are offered its storehouses and "无店仓", the branch's
// clerk nothing but "分店仓"; each list is the rule's of the session's shop (plain SQL), every
// storehouse of it answers with STOCK's quantities (the values too for the administrator, who sees
// cost).
TEST_F(StockDistribute, AClerkIsOfferedTheStorehousesHeMayUseAndAllOfThemAnswer) {
    AddBranchShop();
    constexpr std::int64_t kDistribute = 0x0E0CB86800C7974C, kStockReport = 0x7BCE6FAC0119BD20, kBranchStore = 17301, kNoShopStore = 17302, kBranchClerk = 17101;
    for (const char* sql : {
             "INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
             "SELECT 17302, '72', '无店仓', NULL, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301",
             // what the main storehouse holds of its first two goods, the branch holds twice over
             // and the storehouse of no shop three times
             "INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTPRICE, COSTSUM) SELECT GEN_ID(GEN_KESTREL_ID, 1), GOODSID, 17301, "
             "QTY * 2, COSTPRICE, COSTSUM * 2 FROM STOCK WHERE STOREHOUSE_ID = 10301 AND QTY > 0 ROWS 2",
             "INSERT INTO STOCK (ID_, GOODSID, STOREHOUSE_ID, QTY, COSTPRICE, COSTSUM) SELECT GEN_ID(GEN_KESTREL_ID, 1), GOODSID, 17302, "
             "QTY * 3, COSTPRICE, COSTSUM * 3 FROM STOCK WHERE STOREHOUSE_ID = 10301 AND QTY > 0 ROWS 2"}) {
        Execute(sql);
    }
    const struct {
        std::int64_t user;
        int shop;
    } roles[] = {{0, 2}, {10106, 2}, {kBranchClerk, 7}};
    for (const auto& role : roles) {
        const std::string user = std::to_string(role.user);
        SCOPED_TRACE(user);
        if (role.user == 0) {
            ModuleClient::LoginAs("0", "admin");
            Framework().GetLookupInterface().LoadAllLookups();
        } else {
            LoginAs(role.user, {kDistribute, kStockReport});
        }
        ASSERT_FALSE(HasFatalFailure());
        tips.clear();
        auto* form = OpenDistribute();
        ASSERT_NE(form, nullptr) << tips.join(' ').toStdString();
        auto* model = qobject_cast<QStandardItemModel*>(Stores(*form)->model());
        std::vector<std::string> offered;
        for (int r = 0; r < model->rowCount(); ++r) offered.push_back(std::to_string(model->item(r)->data(Qt::UserRole).toLongLong()));
        const std::string shop = std::to_string(role.shop);
        const auto usable = Sql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND F_USER_MAY_USE_STOREHOUSE(" + user + ", " + shop +
                                ", ID_) = 1 AND F_STOREHOUSE_SHOP(ID_) = " + shop + " ORDER BY ID_");
        EXPECT_EQ(offered, usable);
        const auto has = [&offered](std::int64_t store) { return std::find(offered.begin(), offered.end(), std::to_string(store)) != offered.end(); };
        EXPECT_EQ(has(kBranchStore), role.user == kBranchClerk) << "分店仓 is the branch's alone";
        EXPECT_EQ(has(kNoShopStore), role.shop == 2) << "无店仓 is the main shop's";
        if (role.user == kBranchClerk) EXPECT_EQ(offered, std::vector<std::string>{std::to_string(kBranchStore)});
        else EXPECT_GE(offered.size(), 4u);

        // every storehouse offered, as "所有仓库" takes them: each answers with STOCK's figures
        ASSERT_TRUE(All(*form)->isChecked());
        form->SetLineMode(1);
        ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
        EXPECT_TRUE(tips.isEmpty()) << tips.join(' ').toStdString();
        // a pair of columns per storehouse between the goods' seven and the two totals
        ASSERT_EQ(ShownFields(*form).size(), 7 + 2 * static_cast<qsizetype>(offered.size()) + 2);
        double stocked = 0;
        for (std::size_t i = 0; i < offered.size(); ++i) {
            SCOPED_TRACE(offered[i]);
            const auto shown = i == 0 ? Figures(*form, "ASTOCK_COUNT", "ACOSTSUM")
                                      : Figures(*form, ("Qty" + offered[i]).c_str(), ("Sum" + offered[i]).c_str());
            ASSERT_FALSE(shown.empty());
            for (const auto& [goods, figures] : shown) {
                const auto stock = Sql("SELECT COALESCE(SUM(QTY), 0), COALESCE(SUM(COSTSUM), 0) FROM STOCK WHERE STOREHOUSE_ID = " +
                                       offered[i] + " AND GOODSID = " + std::to_string(goods)).at(0);
                const auto bar = stock.find('|');
                EXPECT_NEAR(figures.first, std::stod(stock.substr(0, bar)), 1e-4) << goods;
                if (role.user == 0) EXPECT_NEAR(figures.second, std::stod(stock.substr(bar + 1)), 1e-4) << goods;
                if (offered[i] == std::to_string(kBranchStore) || offered[i] == std::to_string(kNoShopStore)) stocked += figures.first;
            }
        }
        EXPECT_GT(stocked, 0) << "the stock of 分店仓 or 无店仓 is shown";
        if (role.user == 10106) ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-stock-distribute-drafts-clerk"));
        if (role.user == kBranchClerk) ScreenshotsAtBothSizes(form, QStringLiteral("kvQueries-stock-distribute-branch-clerk"));
        CloseScreens();

        // "库存数量查询" reads the same shop: its storehouse field offers the same storehouses (and
        // the storehouse classes)
        auto* stock = Open(QStringLiteral("库存数量查询"));
        ASSERT_NE(stock, nullptr) << tips.join(' ').toStdString();
        auto* field = stock->findChild<TdgBaseInfoEdit*>(QStringLiteral("edStoreHouse"));
        ASSERT_TRUE(field);
        const auto storehouses = Sql("SELECT ID_ FROM STOREHOUSE");
        std::vector<std::string> choices;
        for (const auto& item : field->Matching(QString()))
            if (std::find(storehouses.begin(), storehouses.end(), std::to_string(item.Id)) != storehouses.end())
                choices.push_back(std::to_string(item.Id));
        std::sort(choices.begin(), choices.end());
        auto expected = usable;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(choices, expected);
        CloseScreens();
    }
}

} // namespace
} // namespace kvqueriestest
