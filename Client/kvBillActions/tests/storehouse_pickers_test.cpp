// The storehouse pickers a clerk saves through offer the storehouses he may use and no other: a
// bill's header storehouses (a transfer's out and in), a line's "仓库" and the stock limits'
// storehouse. Beside the demo's main shop stand the branch "城东分店" with its storehouse "分店仓"
// and its clerk, and a storehouse of no shop ("无店仓", the main shop's by the storehouse rule). The
// branch's clerk is offered "分店仓" alone, the administrator every storehouse; each list is the
// rule's (plain SQL), and a storehouse not offered still shows its name.
#include "BillFixture.hpp"

#include "fuStockWarnConfig.hpp"

#include <QComboBox>
#include <QPainter>
#include <QToolButton>

namespace {

using namespace kvbilltest;

constexpr std::int64_t kBranchStore = 17301, kNoShopStore = 17302;
constexpr std::int64_t kStockLimitsScreen = 0x6BFFB944011F5488;

class StorehousePickers : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetPermit(kClerk, kStockLimitsScreen, 0xFF);
        AddBranchShop();
        Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, PY_, SHOP_ID, STOREHOUSECLASS_ID) "
                "SELECT 17302, '72', '无店仓', 'WDC', NULL, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
    }
    void TearDown() override {
        TdgBaseInfoEdit::SetPicker({});
        BillClient::TearDown();
    }
    static std::vector<std::string> Ids(const std::vector<TkvLookupItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(std::to_string(item.Id));
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> Ids(const QComboBox& box) {
        std::vector<std::string> out;
        for (int i = 0; i < box.count(); ++i) out.push_back(std::to_string(box.itemData(i).toLongLong()));
        std::sort(out.begin(), out.end());
        return out;
    }
    // What the picker of a lookup edit lists when its button is clicked.
    static std::vector<std::string> Listed(TdgBaseInfoEdit* edit) {
        std::vector<std::string> listed;
        TdgBaseInfoEdit::SetPicker([&listed](const std::vector<TkvLookupItem>& items, QWidget*) {
            listed = Ids(items);
            return std::nullopt;
        });
        auto* button = edit->findChild<QToolButton*>();
        EXPECT_TRUE(button);
        if (button) button->click();
        TdgBaseInfoEdit::SetPicker({});
        return listed;
    }
    // A storehouse a lookup edit does not offer: its name shows for a value that holds it, and its
    // name typed chooses nothing.
    void ExpectNamedNotChosen(TdgBaseInfoEdit* edit, std::int64_t store) {
        const QString name = QString::fromStdString(One("SELECT NAME_ FROM STOREHOUSE WHERE ID_ = " + std::to_string(store)));
        edit->SetValue(store);
        EXPECT_EQ(edit->Editor()->text(), name) << "the name shows";
        edit->SetValue(std::nullopt);
        edit->Editor()->setText(name);
        TdgBaseInfoEdit::SetPicker([](const std::vector<TkvLookupItem>&, QWidget*) { return std::nullopt; });
        EXPECT_FALSE(edit->ValidateText()) << "typed, it is not chosen";
        TdgBaseInfoEdit::SetPicker({});
        EXPECT_FALSE(edit->Value().has_value());
    }
    // A picture of the form with the drop-down open on it, at the form's size.
    static void ShotWithList(QWidget* form, QComboBox* box, const QString& name) {
        QCoreApplication::processEvents();
        QPixmap shot = form->grab();
        auto* list = box->view()->window();
        if (list->isVisible()) {
            QPainter painter(&shot);
            painter.drawPixmap(form->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
        }
        QDir().mkpath(zembra::testing::TestPath("Screenshots"));
        shot.save(QString(zembra::testing::TestPath("Screenshots")) + "/" + name + ".png");
    }
};

// The branch's clerk and the administrator each open a transfer ("调拨单") and the stock limits:
// the transfer's out and in storehouses, a line's "仓库" and the stock limits' storehouse offer the
// storehouses the rule lets him use in his session's shop (plain SQL): "分店仓" alone for the clerk,
// every storehouse for the administrator, "无店仓" among them. The clerk's edits still name the main
// storehouse, which a bill or a limit may hold, but typing its name does not choose it.
TEST_F(StorehousePickers, EachPickerOffersTheStorehousesTheUserMayUse) {
    const auto goods = SaleGoods(1);
    ASSERT_EQ(goods.size(), 1u);
    const struct {
        const char* user;
        const char* password;
        int shop;
    } roles[] = {{"17101", "123456", 7}, {"0", "admin", 2}};
    for (const auto& role : roles) {
        SCOPED_TRACE(role.user);
        LoginAs(role.user, role.password);
        Framework().GetLookupInterface().LoadAllLookups();
        ASSERT_EQ(ClientConfig().ShopId, role.shop);
        const auto usable = Sql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND F_USER_MAY_USE_STOREHOUSE(" + std::string(role.user) +
                                ", " + std::to_string(role.shop) + ", ID_) = 1 ORDER BY ID_");
        const bool clerk = std::string(role.user) != "0";
        if (clerk) EXPECT_EQ(usable, std::vector<std::string>{std::to_string(kBranchStore)});
        else EXPECT_EQ(usable, Sql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 ORDER BY ID_"));
        EXPECT_EQ(std::find(usable.begin(), usable.end(), std::to_string(kNoShopStore)) != usable.end(), !clerk) << "无店仓 is the main shop's";
        auto sorted = usable;
        std::sort(sorted.begin(), sorted.end());

        auto* form = OpenBillScreen("调拨单", 1366);
        ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
        for (const char* field : {"SRCSTOREHOUSE_ID", "DESTSTOREHOUSE_ID"}) {
            SCOPED_TRACE(field);
            auto* edit = qobject_cast<TdgBaseInfoEdit*>(form->HeaderEditor(QString::fromLatin1(field)));
            ASSERT_TRUE(edit);
            EXPECT_EQ(Ids(edit->Matching(QString())), sorted);
            EXPECT_EQ(Listed(edit), sorted);
            if (clerk) ExpectNamedNotChosen(edit, kStore);
        }
        auto& e = form->Engine();
        e.SetHeader("SRCSTOREHOUSE_ID", std::stoll(usable.front()));
        e.SetHeader("DESTSTOREHOUSE_ID", std::stoll(usable.back()));
        e.AddGoods({goods[0].Id});
        ASSERT_EQ(e.LineCount(), 1) << dialogs.LastTip().toStdString();
        e.SetLine(0, "QTY", billmath::Num(1.0));
        // a line's storehouses: the drop-down its cell opens
        auto* grid = form->GetDetailGrid();
        int lineColumns = 0;
        for (const char* field : {"SRCSTOREHOUSE_ID", "DESTSTOREHOUSE_ID"}) {
            SCOPED_TRACE(field);
            const int column = form->Lines()->ColumnOf(QString::fromLatin1(field));
            if (column < 0 || grid->isColumnHidden(column)) continue;
            const QModelIndex cell = form->Lines()->index(0, column);
            if (!(cell.flags() & Qt::ItemIsEditable)) continue;
            ++lineColumns;
            grid->setFocus();
            grid->setCurrentIndex(cell);
            grid->edit(cell);
            QCoreApplication::processEvents();
            auto* box = qobject_cast<QComboBox*>(grid->indexWidget(cell));
            ASSERT_TRUE(box) << "a drop-down of the storehouses";
            EXPECT_EQ(Ids(*box), sorted);
            if (clerk && lineColumns == 1) {
                box->showPopup();
                for (const int width : {1024, 1366}) {
                    form->resize(width, 768);
                    QCoreApplication::processEvents();
                    box->hidePopup();
                    box->showPopup();
                    ShotWithList(form, box, QStringLiteral("kvBillActions-transfer-line-storehouses-branch-clerk-%1").arg(width));
                }
                box->hidePopup();
            }
            grid->CommitEdit();
            QCoreApplication::processEvents();
        }
        EXPECT_GT(lineColumns, 0) << "a line names its storehouse";
        ActionController().CloseAction(QStringLiteral("调拨单"), false);

        auto* limits = Open<TfmStockWarnConfig>("商品库存上下限报警设置");
        ASSERT_NE(limits, nullptr) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Ids(limits->edStoreHouse->Matching(QString())), sorted);
        if (clerk) ExpectNamedNotChosen(limits->edStoreHouse, kStore);
        CloseScreens();
    }
}

} // namespace
