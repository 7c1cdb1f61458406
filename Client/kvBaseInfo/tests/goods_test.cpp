// "商品信息" and the goods editor: a goods made in the window with units, prices and a photo, the
// window's and the editor's refusals, the server's checks of the serial and cost switches, the lock
// of a goods another client edits, copy and new, the list's search, sort mode, batch delete and the
// spreadsheet import.
#include "BaseInfoFixture.hpp"

#include "GoodsImport.hpp"
#include "fuGoodsEdit.hpp"
#include "fuGoodsMatrix.hpp"
#include "fuGoodsInfo.hpp"
#include "fuPushMoneyPlanSelect.hpp"
#include "kvGoodsInfoEditor.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/RunCommand.hpp"
#include "zembra/data/stream.hpp"

#include "zembra/report/report.hpp"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <xlsxwriter.h>
#include "zembra/testing/TestPaths.hpp"

namespace kvbaseinfotest {
namespace {

// Several queries in this file repeat this number as text, and so do the expected rows, so both
// have to change together.
constexpr std::int64_t kDrinks = 10702;      // the demo's goods class of the drinks
// The queries on this goods also spell out 30010 and 30011, the second being the box unit's own
// row in GOODS.
constexpr std::int64_t kWater = 30010;       // 矿泉水: in stock, with a box of 24 (30011)

class Goods : public BaseInfoClient {
protected:
    void SetUp() override {
        BaseInfoClient::SetUp();
        // A failed assertion in the base set-up returns from that method only, so this one has to
        // stop by itself before it reads the configuration of a client that may not be logged in.
        if (HasFatalFailure()) return;
        shop = std::to_string(ClientConfig().ShopId);
    }
    // The control must exist and be a QLineEdit: the cast gives null otherwise, and the tests use
    // the result directly.
    static QLineEdit* Line(TfmBaseInfoEdit& form, const char* name) { return qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(name))); }
    // Sets a cell of a grid as the clerk's typing does.
    static void SetCell(QTableView* grid, int row, const char* field, const QVariant& value) {
        auto* model = dynamic_cast<TkvGridModel*>(grid->model());
        ASSERT_NE(model, nullptr);
        // The column is looked up by field name, so the tests do not depend on the order of the
        // grid's columns. A failed assertion ends only this helper; the calling test goes on and
        // is marked as failed.
        const int column = model->ColumnOfField(QString::fromLatin1(field));
        ASSERT_GE(column, 0) << field;
        // A check box column takes its value under the check state role, as with Qt::Checked for
        // ISDEFAULTUNIT; the other columns take theirs under the edit role.
        const int role = model->Column(column).editor == TkvColumnEditor::Check ? Qt::CheckStateRole : Qt::EditRole;
        ASSERT_TRUE(model->setData(model->index(row, column), value, role)) << field;
    }
    // Writes a plain square picture in the given format. The lower-case format name is the
    // extension, so PNG gives photo.png, and a second call with the same format overwrites the
    // file.
    QString PhotoFile(const char* format, int side) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(QStringLiteral("photo.%1").arg(QString::fromLatin1(format).toLower()));
        image.save(path, format);
        return path;
    }
    // The content is a run of one letter and no picture, so the file is good for testing the size
    // limit but not for showing. The size is part of the name, which keeps two files of different
    // size apart.
    QString FileOfSize(qint64 size) {
        const QString path = dir.filePath(QStringLiteral("big%1.jpg").arg(size));
        // The file is closed when this object goes out of scope, so its bytes are on disk by the
        // time the caller opens the path.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(static_cast<int>(size), 'x'));
        return path;
    }
    // The shop's id as text, filled in by SetUp, for joining into the queries.
    std::string shop;
    // The directory and the files the tests put in it are removed together with the fixture.
    QTemporaryDir dir;
};

// Follows one goods from the empty form to the database and on into the two ways of finding it.
// Each unit becomes a row of its own in GOODS, tied to the others by BASEGOODSID, and the prices
// hang on the unit rows.
TEST_F(Goods, AGoodsWithThreeUnitsTwoPricesAndAPhotoIsStoredAndFoundByNamePinyinAndBarCode) {
    const auto priceIds = Sql("SELECT ID_ FROM PRICENAMES ORDER BY ID_");
    // The base unit is priced in two lists further down, so fewer than two would leave the test
    // without its second price.
    ASSERT_GE(priceIds.size(), 2u);
    TkvGoodsEditor editor;
    // Set before Open, since opening with -1 makes the new goods; the class shows up as 10702 in
    // the rows checked after the save.
    editor.ClassPreset = kDrinks;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(-1));
    form.show();
    // a new goods: one base row of the default unit, moving average, not stopped
    ASSERT_EQ(editor.Units().recordCount(), 1u);
    EXPECT_EQ(form.edGoodsUnit->currentText(), QStringLiteral("个"));
    EXPECT_EQ(editor.Units().value("RATE").asDouble(), 1.0);
    // The item's data is compared and not its position: the full choice runs 0, 1, 3, 2, so the
    // method with the value 2 stands last.
    EXPECT_EQ(form.cbCostECC->currentData().toInt(), 2);
    EXPECT_EQ(editor.Table().value("STOPED").asInt64(), 0);

    Line(form, "edFullName")->setText(QStringLiteral("测试挂耳咖啡"));
    // The code is made of the first letters of the syllables as soon as the name is set: 测试挂耳咖啡
    // gives CSGEKF.
    EXPECT_EQ(Line(form, "edPYCode")->text(), QStringLiteral("CSGEKF"));
    Line(form, "edCode")->setText(QStringLiteral("T-9001"));
    Line(form, "edBarCode")->setText(QStringLiteral("6909990001"));
    form.edGoodsUnit->setCurrentText(QStringLiteral("袋"));
    // two further units: a box of 6 and a case of 24
    for (const auto& [unit, rate, barcode] : {std::tuple{"盒", 6, "6909990006"}, std::tuple{"箱", 24, "6909990024"}}) {
        form.actAddUnit->trigger();
        // The added unit is the last row: 1 for the box of 6 and 2 for the case of 24, with the
        // base unit in row 0.
        const int row = static_cast<int>(editor.Units().recordCount()) - 1;
        SetCell(form.cvUnits, row, "UNIT", QString::fromUtf8(unit));
        SetCell(form.cvUnits, row, "RATE", rate);
        SetCell(form.cvUnits, row, "BARCODE", QString::fromLatin1(barcode));
    }
    // the base row took the goods' unit and bar code; the others kept their own
    EXPECT_EQ(ValueText(editor.Units().visibleRow(0).values[editor.Units().requireField("UNIT")]), QStringLiteral("袋"));
    // prices: two lists for the bag, one for the case
    form.cvUnits->setCurrentIndex(form.cvUnits->model()->index(0, 2));
    // The price page shows the prices of the unit that is current on the unit page, so the unit is
    // chosen first and the page changed after it.
    form.pcUnits->setCurrentIndex(1);
    // There is a row for each price list even though none has a price yet.
    ASSERT_EQ(editor.PriceGrid().recordCount(), priceIds.size());
    SetCell(form.cvPriceLists, 0, "PRICE", QStringLiteral("12.5"));
    SetCell(form.cvPriceLists, 1, "PRICE", QStringLiteral("15"));
    // Back to the unit page to make row 2, the case, current; the price page then has to show the
    // case's prices and not the bag's.
    form.pcUnits->setCurrentIndex(0);
    form.cvUnits->setCurrentIndex(form.cvUnits->model()->index(2, 2));
    form.pcUnits->setCurrentIndex(1);
    // The second list stays empty for the case, and the box gets no price at all, so three price
    // rows are expected in the database and not six.
    SetCell(form.cvPriceLists, 0, "PRICE", QStringLiteral("280"));
    form.pcUnits->setCurrentIndex(0);
    form.LoadPhotoFile(PhotoFile("PNG", 64));
    EXPECT_FALSE(form.edPhoto->pixmap().isNull());
    Shots(&form, QStringLiteral("kvBaseInfo-goods-editor"));

    // The id is taken while the editor is still open. It is that of the base unit's row, and the
    // other unit rows carry it as BASEGOODSID.
    const std::string id = std::to_string(editor.GoodsId());
    form.actSaveAndClose->trigger();
    ASSERT_EQ(form.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    // Sorting by rate gives bag, box and case. Name, pinyin code, class and cost method repeat in
    // each row, while unit, rate and bar code are its own.
    EXPECT_EQ(Sql("SELECT UNIT, CAST(RATE AS INTEGER), BARCODE, NAME_, PY_, GOODSCLASS_ID, COSTECC FROM GOODS WHERE BASEGOODSID = " + id +
                  " ORDER BY RATE"),
              (std::vector<std::string>{"袋|1|6909990001|测试挂耳咖啡|CSGEKF|10702|2", "盒|6|6909990006|测试挂耳咖啡|CSGEKF|10702|2",
                                        "箱|24|6909990024|测试挂耳咖啡|CSGEKF|10702|2"}));
    // The inner join leaves out a unit without prices, so the box does not appear. The cast fixes
    // two decimals, which turns the typed 12.5 into 12.50.
    EXPECT_EQ(Sql("SELECT G.UNIT, P.PRICEID, CAST(P.PRICE AS NUMERIC(18,2)), P.SHOPID FROM GOODSPRICES P JOIN GOODS G ON G.ID_ = P.GOODSID "
                  "WHERE G.BASEGOODSID = " + id + " ORDER BY G.RATE, P.PRICEID"),
              (std::vector<std::string>{"袋|" + priceIds[0] + "|12.50|" + shop, "袋|" + priceIds[1] + "|15.00|" + shop,
                                        "箱|" + priceIds[0] + "|280.00|" + shop}));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPHOTO WHERE GOODSID = " + id + " AND PHOTO IS NOT NULL"), std::vector<std::string>{"1"});
    // The test sets no position, so the saved goods must have been given one on the way.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODS WHERE ID_ = " + id + " AND POSINDEX IS NOT NULL"), std::vector<std::string>{"1"});

    // found in the list by name, pinyin and bar code
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    list->pcIndexMode->setCurrentIndex(1);
    // The pinyin code is stored in capitals and typed here in small letters, so the search must
    // not depend on case; the name is only a part of the full one.
    for (const char* typed : {"挂耳咖啡", "csgekf", "6909990001"}) {
        SCOPED_TRACE(typed);
        list->edQueryAny->setText(QString::fromUtf8(typed));
        list->btnQueryAny->click();
        auto& ds = list->Action().MainTable().Data();
        // All three unit rows carry the name, yet the list must show the goods once, by its base
        // row.
        ASSERT_EQ(ds.recordCount(), 1u);
        EXPECT_EQ(ds.visibleRow(0).values[ds.requireField("ID_")].asString(), id);
        // and by the goods picker of the lookup service
        const auto found = zembra::data::readDatasets(
            ServiceProxy().GetLookupService().GetGoodsByName(typed, false, -1, false));
        ASSERT_FALSE(found.empty());
        bool hit = false;
        // Looks for the id in every column of every row, so the check does not depend on how the
        // lookup names its columns.
        for (std::size_t r = 0; r < found[0].recordCount(); ++r)
            for (const auto& v : found[0].visibleRow(r).values) hit = hit || v.asString() == id;
        EXPECT_TRUE(hit);
    }
}

// Each case starts from a new goods that has a name and a unit, then spoils one thing, so the
// message can be traced to that one rule. The number of goods before and after shows that none of
// the saves got through.
TEST_F(Goods, TheWindowAndTheEditorRefuseBadUnitsAndMissingFieldsBeforeAnythingIsStored) {
    struct Case {
        const char* message;
        // Applied to the filled form just before the save.
        std::function<void(TfmGoodsEdit&, TkvGoodsEditor&)> make;
    };
    // Adds a row and names it. An invalid QVariant as the rate means that the rate cell is not
    // touched, which gives the case of a unit without any rate.
    const auto addUnit = [](TfmGoodsEdit& f, TkvGoodsEditor& e, const char* unit, QVariant rate) {
        f.actAddUnit->trigger();
        const int row = static_cast<int>(e.Units().recordCount()) - 1;
        SetCell(f.cvUnits, row, "UNIT", QString::fromUtf8(unit));
        if (rate.isValid()) SetCell(f.cvUnits, row, "RATE", rate);
    };
    const Case cases[] = {
        {"请输入商品全称！", [](TfmGoodsEdit& f, TkvGoodsEditor&) { Line(f, "edFullName")->setText(QStringLiteral("  ")); }},
        {"请输入单位！", [](TfmGoodsEdit& f, TkvGoodsEditor&) { f.edGoodsUnit->setCurrentText(QString()); }},
        {"转换比率必须大于“0”且不等于“1”", [&](TfmGoodsEdit& f, TkvGoodsEditor& e) { addUnit(f, e, "盒", 1); }},
        {"转换比率必须大于“0”且不等于“1”", [&](TfmGoodsEdit& f, TkvGoodsEditor& e) { addUnit(f, e, "盒", QVariant()); }},
        {"请录入单位名称", [&](TfmGoodsEdit& f, TkvGoodsEditor& e) { addUnit(f, e, "", 6); }},
        {"同一商品的单位之间的转换比率不能重复, 请检查!", [&](TfmGoodsEdit& f, TkvGoodsEditor& e) {
             // The two units differ in name but share the rate 6, so only the repeated rate can be
             // at fault.
             addUnit(f, e, "盒", 6);
             addUnit(f, e, "包", 6);
         }},
        {"不能选择多个默认业务单位，请只选择一个！", [&](TfmGoodsEdit& f, TkvGoodsEditor& e) {
             addUnit(f, e, "盒", 6);
             // Row 0 is the base unit and row 1 the added box; both are ticked, where one default
             // is the most allowed.
             SetCell(f.cvUnits, 0, "ISDEFAULTUNIT", Qt::Checked);
             SetCell(f.cvUnits, 1, "ISDEFAULTUNIT", Qt::Checked);
         }},
        {"系统不允许设置重复的名称，请检查！", [](TfmGoodsEdit& f, TkvGoodsEditor&) { Line(f, "edFullName")->setText(QStringLiteral("矿泉水")); }},
    };
    const auto before = Sql("SELECT COUNT(*) FROM GOODS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        dialogs.tips.clear();
        // A new editor for each case, so the extra units and ticks of the previous one cannot
        // reach it.
        TkvGoodsEditor editor;
        editor.ClassPreset = kDrinks;
        auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(-1));
        // These are the valid values; a case that needs a bad name or unit overwrites them in
        // make.
        Line(form, "edFullName")->setText(QStringLiteral("新商品甲"));
        form.edGoodsUnit->setCurrentText(QStringLiteral("个"));
        c.make(form, editor);
        form.actSave->trigger();
        ASSERT_FALSE(dialogs.tips.isEmpty());
        // Only the last tip is compared, so an earlier one in the same case would not matter.
        EXPECT_EQ(dialogs.tips.last(), QString::fromUtf8(c.message));
        // A refused save must leave the goods new, so that a later save would still insert it.
        EXPECT_TRUE(editor.IsNew());
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODS"), before);

    // the base unit is never deleted; a serial-managed goods takes no second unit
    dialogs.tips.clear();
    TkvGoodsEditor editor;
    editor.ClassPreset = kDrinks;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(-1));
    form.show();
    // Makes the base row current, since the delete command works on the current unit.
    form.cvUnits->setCurrentIndex(form.cvUnits->model()->index(0, 2));
    form.actDeleteUnit->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("基本单位不能删除"));
    EXPECT_EQ(editor.Units().recordCount(), 1u);
    // The rule is enforced from both sides. Here serial numbers come first and adding a unit is
    // closed; further down the unit comes first and ticking the box is refused.
    form.ckSequenceManage->setChecked(true);
    EXPECT_FALSE(form.actAddUnit->isEnabled());
    // switching serial numbers on leaves only the moving average; off gives the four back in order
    ASSERT_EQ(form.cbCostECC->count(), 1);
    EXPECT_EQ(form.cbCostECC->itemData(0).toInt(), 2);
    EXPECT_FALSE(form.cbCostECC->isEnabled());
    form.ckSequenceManage->setChecked(false);
    // Collects the values in the order shown: 0, 1, 3, 2 is the order expected, so the items must
    // not be put back sorted by value.
    QList<int> order;
    for (int i = 0; i < form.cbCostECC->count(); ++i) order << form.cbCostECC->itemData(i).toInt();
    EXPECT_EQ(order, (QList<int>{0, 1, 3, 2}));
    form.actAddUnit->trigger();
    ASSERT_EQ(editor.Units().recordCount(), 2u);
    // Setting the box from code runs the same check as a click; the refusal gives its message and
    // takes the tick away again.
    form.ckSequenceManage->setChecked(true);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("多单位商品不能进行序列号管理！"));
    EXPECT_FALSE(form.ckSequenceManage->isChecked());
}

TEST_F(Goods, TheServerRefusesSerialNumbersAndAnotherCostMethodForAGoodsInStock) {
    // Both columns are read first and compared at the end, which shows that neither refusal let
    // anything through.
    const auto stored = Sql("SELECT SEQUENCEMANAGE, COSTECC FROM GOODS WHERE ID_ = " + std::to_string(kWater));
    TkvGoodsEditor editor;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
    form.show();
    // a goods with two units cannot switch: the window's rule comes before the server's
    form.ckSequenceManage->setChecked(true);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("多单位商品不能进行序列号管理！"));
    EXPECT_FALSE(form.ckSequenceManage->isChecked());
    // a base goods alone asks the server, which names the stock
    Execute("DELETE FROM GOODSPRICES WHERE GOODSID = 30011");
    // Makes the box a base goods of its own, which leaves the water with one unit. Its prices were
    // deleted first, so that nothing is left hanging on it as a unit.
    Execute("UPDATE GOODS SET BASEGOODSID = ID_ WHERE ID_ = 30011");
    // A second editor is opened because the first loaded the water while it still had two units.
    TkvGoodsEditor single;
    auto& alone = dynamic_cast<TfmGoodsEdit&>(single.Open(kWater));
    alone.show();
    alone.ckSequenceManage->setChecked(true);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("商品“矿泉水”还有库存，不能更改序列号管理！"));
    // The box goes back to the stored state after the refusal, so the form does not show a setting
    // that was not taken.
    EXPECT_FALSE(alone.ckSequenceManage->isChecked());
    // batches by hand: the cost method change is refused at save and set back
    alone.cbCostECC->setCurrentIndex(alone.cbCostECC->findData(3));
    // The serial number rule answered at the tick. The cost method is accepted in the form at
    // first and meets its refusal here, when the save reaches it.
    alone.actSave->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("商品“矿泉水”还有库存，不能更改成本计算方法！"));
    EXPECT_EQ(alone.cbCostECC->currentData().toInt(), 2);
    EXPECT_EQ(Sql("SELECT SEQUENCEMANAGE, COSTECC FROM GOODS WHERE ID_ = " + std::to_string(kWater)), stored);
}

// Tests the limit from both sides: one byte more is refused and leaves the record untouched,
// exactly the limit is taken. Then a real picture is stored, loaded in a second editor and
// removed.
TEST_F(Goods, APhotoUpTo512KIsTakenShownAndRemoved) {
    TkvGoodsEditor editor;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
    form.show();
    form.LoadPhotoFile(FileOfSize(kv::baseinfo::kMaxPhotoBytes + 1));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("图片文件太大,请选择低于512K字节的图片文件!"));
    EXPECT_TRUE(editor.PhotoBytes().isEmpty());
    // A refused file must not count as a change, or the form would ask to save when it is closed.
    EXPECT_FALSE(editor.Modified());
    form.LoadPhotoFile(FileOfSize(kv::baseinfo::kMaxPhotoBytes));
    // The bytes are kept as they were read, even though this content is no picture that could be
    // shown.
    EXPECT_EQ(editor.PhotoBytes().size(), kv::baseinfo::kMaxPhotoBytes);
    // A real JPEG replaces the bytes before it, so the check on the shown picture means something.
    form.LoadPhotoFile(PhotoFile("JPEG", 80));
    EXPECT_FALSE(form.edPhoto->pixmap().isNull());
    form.actSave->trigger();
    const std::string water = std::to_string(kWater);
    // Two files were accepted one after the other, yet the goods has one photo row.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPHOTO WHERE GOODSID = " + water), std::vector<std::string>{"1"});
    // loaded again, shown, then removed
    TkvGoodsEditor again;
    auto& second = dynamic_cast<TfmGoodsEdit&>(again.Open(kWater));
    second.show();
    EXPECT_FALSE(second.edPhoto->pixmap().isNull());
    second.btnClearPhoto->click();
    // Removing the photo counts as a change, without which the save after it would have nothing to
    // do.
    EXPECT_TRUE(again.Modified());
    second.actSave->trigger();
    // The row itself has to be gone; an empty photo left behind would still be counted.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPHOTO WHERE GOODSID = " + water), std::vector<std::string>{"0"});
}

TEST_F(Goods, AGoodsAnotherClientEditsOpensLockedAndTakesNoChange) {
    // The other client has to stay connected for the whole test, because it holds the lock the
    // form is checked against.
    kvsystemtest::OtherClient other(port);
    std::string holder;
    // The lock is taken before the editor opens, so the form meets it from the start. The
    // assertion makes sure that it was granted.
    ASSERT_TRUE(other.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService").LockBaseInfoEditing(7, kWater, holder));
    TkvGoodsEditor editor;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
    form.show();
    // Brings the title and the status line up to date now, so both can be read at once.
    form.UpdateLockStatus();
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("(已被其他用户锁定)")));
    EXPECT_TRUE(form.dbsStatus->text().startsWith(QStringLiteral("用户<")));
    // The text is set from code, which makes a changed field for the checks after it: saving must
    // stay closed all the same.
    Line(form, "edSpecial")->setText(QStringLiteral("600ml"));
    form.UpdateActions();
    EXPECT_FALSE(form.actSave->isEnabled());
    EXPECT_FALSE(form.actAddUnit->isEnabled());
    EXPECT_FALSE(form.btnLoadPhoto->isEnabled());
    Shots(&form, QStringLiteral("kvBaseInfo-goods-editor-locked"));
    // Answers the question about unsaved changes, should closing the form ask it.
    dialogs.answers = {TkvAnswer::No};
    form.actClose->trigger();
    // The text typed above, 600ml, must not have reached the database.
    EXPECT_EQ(Sql("SELECT SPECIAL FROM GOODS WHERE ID_ = " + std::to_string(kWater)), std::vector<std::string>{"550ml"});
}

// A value typed into a grid cell reaches the table only when the cell is left. Both runs type a
// price, leave the cell open and close the form, once discarding and once saving, so the form has
// to take the open cell into account by itself.
TEST_F(Goods, APriceStillInItsCellEditorCountsForSaveAndForTheCloseQuestion) {
    const std::string water = std::to_string(kWater);
    // Returns no entry when the goods has no price in that list, so a missing price can be
    // compared like a stored one.
    const auto price = [&](const std::string& list) {
        return Sql("SELECT CAST(PRICE AS NUMERIC(18,2)) FROM GOODSPRICES WHERE GOODSID = " + water + " AND PRICEID = " + list + " AND SHOPID = " + shop);
    };
    struct Case {
        const char* name;
        TkvAnswer answer;
        // Written with two decimals because the text is compared directly with the stored price,
        // which the query casts to two decimals.
        const char* typed;
        bool stored;
    };
    // The discarding run comes first and must leave the price alone, so both runs begin from the
    // same stored value.
    for (const Case c : {Case{"no discards", TkvAnswer::No, "7.70", false}, Case{"yes saves", TkvAnswer::Yes, "8.80", true}}) {
        SCOPED_TRACE(c.name);
        TkvGoodsEditor editor;
        auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
        form.show();
        form.cvUnits->setCurrentIndex(form.cvUnits->model()->index(0, 2));
        form.pcUnits->setCurrentIndex(1);
        ASSERT_FALSE(editor.PriceGrid().empty());
        // The list's id is taken from the row that is shown, so the query looks at the very price
        // that is typed.
        const std::string list = std::to_string(editor.PriceGrid().visibleRow(0).values[editor.PriceGrid().requireField("PRICEID")].asInt64());
        const auto before = price(list);
        // the price typed into its cell, the cell not left
        auto* model = dynamic_cast<TkvGridModel*>(form.cvPriceLists->model());
        const QModelIndex cell = model->index(0, model->ColumnOfField(QStringLiteral("PRICE")));
        form.cvPriceLists->setFocus();
        form.cvPriceLists->setCurrentIndex(cell);
        // Opens the cell's own editor as a click would, and the events are then processed so that
        // the widget is ready.
        form.cvPriceLists->edit(cell);
        QCoreApplication::processEvents();
        QWidget* editorWidget = form.cvPriceLists->indexWidget(cell);
        ASSERT_NE(editorWidget, nullptr);
        // The cell may be edited in a spin box or in a plain line. Either way only the widget gets
        // the value here; nothing passes it on to the model.
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(editorWidget)) spin->setValue(QString::fromLatin1(c.typed).toDouble());
        else if (auto* line = qobject_cast<QLineEdit*>(editorWidget)) line->setText(QString::fromLatin1(c.typed));
        else FAIL() << editorWidget->metaObject()->className();
        form.UpdateActions();
        // Saving is open although the table has not changed yet, so the form has noticed the text
        // in the cell.
        EXPECT_TRUE(form.actSave->isEnabled());
        dialogs.questions.clear();
        dialogs.answers = {c.answer};
        form.actClose->trigger();
        EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("基本信息数据已经被修改，要保存吗？")});
        EXPECT_FALSE(form.isVisible());
        // After a yes the stored price is the typed one, as with 8.80. After a no it is what was
        // read before, including no price at all.
        EXPECT_EQ(price(list), c.stored ? std::vector<std::string>{c.typed} : before) << dialogs.LastTip().toStdString();
    }
}

// Uses the goods series 1 and runs in two parts: a style is made with its colours, sizes and cells
// and saved, then opened again, edited, renamed and copied. The cells are ordinary goods tied to
// the style through GOODSMATRIX.
TEST_F(Goods, AClothingGoodsOf3ColoursBy4SizesMakes12GoodsEditedThroughTheMatrix) {
    // Set before an editor is opened, because the form shows the page for colours and sizes in
    // this series.
    Framework().SetGoodsSeries(1);
    struct SeriesBack {
        // Puts the series back even when an assertion ends the test early; later tests expect
        // series 0. Being declared before the editors, it is destroyed after them.
        ~SeriesBack() { Framework().SetGoodsSeries(0); }
    } back;
    // Describes each cell in one text of code, bar code, specification, unit and name, sorted by
    // code, so a single comparison covers all of them. The condition on BASEGOODSID keeps to base
    // rows.
    const auto cells = [&](const std::string& style) {
        return Sql("SELECT G.CODE_ || ' ' || G.BARCODE || ' ' || G.SPECIAL || ' ' || G.UNIT || ' ' || G.NAME_ FROM GOODSMATRIX M "
                   "JOIN GOODS G ON G.ID_ = M.GOODSID AND G.BASEGOODSID = G.ID_ WHERE M.STYLEID = " + style + " ORDER BY G.CODE_");
    };
    // Declared outside the block because they are needed after the first editor is gone: the style
    // to open it again, the price list for the query.
    std::string style, priceId;
    {
        TkvGoodsEditor editor;
        editor.ClassPreset = kDrinks;
        auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(-1));
        form.show();
        auto* page = form.tsColorSize;
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(form.pcUnits->isTabVisible(form.pcUnits->indexOf(page)));
        Line(form, "edFullName")->setText(QStringLiteral("测试衬衫"));
        form.edGoodsUnit->setCurrentText(QStringLiteral("件"));
        form.pcUnits->setCurrentWidget(page);
        // no code yet: no cells
        page->cbColor->setCurrentIndex(0);
        // The first colour and the first size are added before the refusal and stay chosen, which
        // is why the loops further down start at 1.
        page->btnAddColor->click();
        page->cbSize->setCurrentIndex(0);
        page->btnAddSize->click();
        page->btnMakeGoods->click();
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先输入商品编码，再生成颜色尺码商品！"));
        // The refusal must leave no half-made cells behind.
        EXPECT_TRUE(editor.Matrix().Cells().empty());
        Line(form, "edCode")->setText(QStringLiteral("CS01"));
        // the style's first price list: its cells start with it
        form.pcUnits->setCurrentIndex(0);
        // Makes the base unit current before the price page is shown, since that page follows the
        // current unit.
        form.cvUnits->setCurrentIndex(form.cvUnits->model()->index(0, 2));
        form.pcUnits->setCurrentIndex(1);
        ASSERT_FALSE(editor.PriceGrid().empty());
        // The price has to be typed before the cells are made, because each takes it over at that
        // moment.
        SetCell(form.cvPriceLists, 0, "PRICE", QStringLiteral("99"));
        const auto& names = editor.PriceGrid();
        // The name is compared with the entry in the matrix's field choice, and the id picks this
        // list's prices in the database.
        const QString priceName = ValueText(names.visibleRow(0).values[names.requireField("NAME_")]);
        priceId = std::to_string(names.visibleRow(0).values[names.requireField("PRICEID")].asInt64());
        form.pcUnits->setCurrentWidget(page);
        // black, white and red by S, M, L and XL: the catalogues are ordered by their bar code parts
        for (int c = 1; c < 3; ++c) {
            page->cbColor->setCurrentIndex(c);
            page->btnAddColor->click();
        }
        page->btnAddColor->click();  // red again: taken once
        // With the size added before the refusal this makes four.
        for (int z = 1; z < 4; ++z) {
            page->cbSize->setCurrentIndex(z);
            page->btnAddSize->click();
        }
        page->btnMakeGoods->click();
        auto* matrix = page->Model();
        // Three colours down and four sizes across, which makes 12 cells.
        ASSERT_EQ(matrix->rowCount(), 3);
        ASSERT_EQ(matrix->columnCount(), 4);
        EXPECT_EQ(matrix->headerData(2, Qt::Vertical).toString(), QStringLiteral("红色"));
        EXPECT_EQ(matrix->headerData(3, Qt::Horizontal).toString(), QStringLiteral("XL"));
        // The code of a cell is the style's code followed by the colour's part and the size's
        // part: CS01, 03 and 04 give CS010304 for red XL. The matrix starts on the bar code field,
        // and a new cell's bar code is the same as its code.
        EXPECT_EQ(matrix->data(matrix->index(2, 3)).toString(), QStringLiteral("CS010304"));
        page->cbMatrixField->setCurrentIndex(1);
        // Field 1 shows the codes; black M is CS01, 01 and 02.
        EXPECT_EQ(matrix->data(matrix->index(0, 1)).toString(), QStringLiteral("CS010102"));
        // each cell has the style's price of its own; red XL costs more
        page->cbMatrixField->setCurrentIndex(2);
        EXPECT_EQ(page->cbMatrixField->currentText(), priceName);
        EXPECT_EQ(matrix->data(matrix->index(0, 0)).toDouble(), 99.0);
        // Changes the price of one cell only; the others keep the 99 they took from the style.
        ASSERT_TRUE(matrix->setData(matrix->index(2, 3), QStringLiteral("109")));
        // A text that is no number is turned down by the model itself, so it does not wait for the
        // save.
        EXPECT_FALSE(matrix->setData(matrix->index(2, 2), QStringLiteral("九十")));
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入正确的价格！"));
        Shots(&form, QStringLiteral("kvBaseInfo-goods-editor-matrix-prices"));
        // Back to the bar codes, so that the next value goes into that field and not into the
        // price.
        page->cbMatrixField->setCurrentIndex(0);
        ASSERT_TRUE(matrix->setData(matrix->index(1, 2), QStringLiteral("6920000000213")));
        EXPECT_TRUE(form.actSave->isEnabled());
        Shots(&form, QStringLiteral("kvBaseInfo-goods-editor-matrix"));
        style = std::to_string(editor.GoodsId());
        form.actSaveAndClose->trigger();
        ASSERT_EQ(form.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    }
    auto stored = cells(style);
    // The count is settled first, because single entries are picked by position next.
    ASSERT_EQ(stored.size(), 12u);
    EXPECT_EQ(stored.front(), "CS010101 CS010101 黑色/S 件 测试衬衫");
    // Sorted by code, the four black cells fill 0 to 3 and the white ones follow, so 6 is white L.
    // It has the bar code typed for it and keeps its own code.
    EXPECT_EQ(stored[6], "CS010203 6920000000213 白色/L 件 测试衬衫");
    // Neither a code nor a bar code may occur twice: 12 cells, 12 of each.
    EXPECT_EQ(Sql("SELECT COUNT(DISTINCT G.CODE_) || '/' || COUNT(DISTINCT G.BARCODE) FROM GOODSMATRIX M JOIN GOODS G ON G.ID_ = M.GOODSID "
                  "WHERE M.STYLEID = " + style),
              std::vector<std::string>{"12/12"});
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSCOLOS WHERE GOODSID = " + style), std::vector<std::string>{"3"});
    // 11 cells at 99 and one at 109 make up the 12. The smallest code in the group of one is
    // CS010304, which shows that the dearer cell is red XL.
    EXPECT_EQ(Sql("SELECT CAST(P.PRICE AS INTEGER), COUNT(*), MIN(G.CODE_) FROM GOODSMATRIX M JOIN GOODSPRICES P ON P.GOODSID = M.GOODSID "
                  "JOIN GOODS G ON G.ID_ = M.GOODSID WHERE P.PRICEID = " + priceId + " AND M.STYLEID = " + style + " GROUP BY 1 ORDER BY 1"),
              (std::vector<std::string>{"99|11|CS010101", "109|1|CS010304"}));

    // Opened again: the matrix shows the stored cells; a renamed style reaches every cell, a cell's
    // code is edited, a bar code repeated in two cells is refused and nothing is stored.
    TkvGoodsEditor editor;
    // The style is opened by the id of its own row, not by that of a cell.
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(std::stoll(style)));
    form.show();
    auto* matrix = form.tsColorSize->Model();
    ASSERT_EQ(matrix->rowCount(), 3);
    EXPECT_EQ(matrix->data(matrix->index(1, 2)).toString(), QStringLiteral("6920000000213"));
    // The model takes the repeated bar code without complaint; the clash with white L is found
    // when the form is saved.
    ASSERT_TRUE(matrix->setData(matrix->index(0, 0), QStringLiteral("6920000000213")));
    form.actSave->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("颜色尺码商品的条码重复：6920000000213"));
    // All the cells are compared with those read after the first save, so a refused save must not
    // have written even one of them.
    EXPECT_EQ(cells(style), stored);
    // Puts the old bar code back, without which the next save would be refused again.
    ASSERT_TRUE(matrix->setData(matrix->index(0, 0), QStringLiteral("CS010101")));
    form.tsColorSize->cbMatrixField->setCurrentIndex(1);
    // Changes the code only. The bar code stays CS010101, as the last query of the test confirms.
    ASSERT_TRUE(matrix->setData(matrix->index(0, 0), QStringLiteral("CS-BLACK-S")));
    Line(form, "edFullName")->setText(QStringLiteral("测试长袖衬衫"));
    form.actSave->trigger();
    ASSERT_FALSE(editor.Modified()) << dialogs.LastTip().toStdString();
    // the cells carry the style's name: saved again, that is no repeated name
    Line(form, "edSpecial")->setText(QStringLiteral("修身"));
    form.actSave->trigger();
    ASSERT_FALSE(editor.Modified()) << dialogs.LastTip().toStdString();
    // a copy takes the colours and sizes, but makes its own cells
    form.actCopyAndNew->trigger();
    ASSERT_TRUE(editor.IsNew());
    EXPECT_EQ(editor.Matrix().Colours().recordCount(), 3u);
    EXPECT_EQ(editor.Matrix().Sizes().recordCount(), 4u);
    EXPECT_TRUE(editor.Matrix().Cells().empty());
    Line(form, "edFullName")->setText(QStringLiteral("测试短袖衬衫"));
    Line(form, "edCode")->setText(QStringLiteral("CS02"));
    // The copy has its own code by now, so the cells are made from CS02 and start at CS020101. The
    // codes of the first style are not used again.
    form.tsColorSize->btnMakeGoods->click();
    const std::string copy = std::to_string(editor.GoodsId());
    form.actSaveAndClose->trigger();
    ASSERT_EQ(form.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT COUNT(*) || '/' || MIN(G.CODE_) FROM GOODSMATRIX M JOIN GOODS G ON G.ID_ = M.GOODSID WHERE M.STYLEID = " + copy),
              std::vector<std::string>{"12/CS020101"});
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSCOLOS WHERE GOODSID = " + copy), std::vector<std::string>{"3"});
    // The renamed style must have passed its name to all 12 cells, while the copy saved just
    // before leaves them alone.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSMATRIX M JOIN GOODS G ON G.ID_ = M.GOODSID WHERE G.NAME_ = '测试长袖衬衫' AND M.STYLEID = " + style),
              std::vector<std::string>{"12"});
    EXPECT_EQ(Sql("SELECT G.BARCODE FROM GOODSMATRIX M JOIN GOODS G ON G.ID_ = M.GOODSID WHERE G.CODE_ = 'CS-BLACK-S' AND M.STYLEID = " +
                  style),
              std::vector<std::string>{"CS010101"});
}

// Starts from the water with its two units and adds an extra code, so the test can tell what a
// copy takes along, units and prices, from what stays with the original, namely the codes, the bar
// codes and the position.
TEST_F(Goods, CopyAndNewGivesNewUnitRowsWithTheirPricesButNoBarCodes) {
    TkvGoodsEditor editor;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
    form.show();
    form.pcUnits->setCurrentIndex(3);
    form.edGoodsCodes->setText(QStringLiteral("EXTRA-1"));
    // The first time the code goes in by the Enter key and the second time by the button, so both
    // ways are tried and both must keep codes unique.
    QTest::keyClick(form.edGoodsCodes, Qt::Key_Return);
    form.edGoodsCodes->setText(QStringLiteral("EXTRA-1"));
    form.btnAddCode->click();
    EXPECT_EQ(editor.Codes().recordCount(), 1u);  // a code added twice is one row
    // Saved before copying, so that the extra code belongs to the water in the database, where it
    // is looked up at the end.
    form.actSave->trigger();
    form.actCopyAndNew->trigger();
    ASSERT_TRUE(editor.IsNew());
    EXPECT_EQ(editor.Units().recordCount(), 2u);
    EXPECT_TRUE(editor.Codes().empty());
    // The position is empty, so the copy does not claim the original's place in the list.
    EXPECT_TRUE(editor.Table().isNull("POSINDEX"));
    Line(form, "edFullName")->setText(QStringLiteral("矿泉水（复制）"));
    Line(form, "edCode")->setText(QStringLiteral("100101C"));
    Line(form, "edBarCode")->setText(QStringLiteral("6900001001019"));
    // Row 1 is the box; each unit of the copy is given a bar code of its own here.
    SetCell(form.cvUnits, 1, "BARCODE", QStringLiteral("6900001001018"));
    const std::string id = std::to_string(editor.GoodsId());
    form.actSave->trigger();
    ASSERT_FALSE(editor.IsNew()) << dialogs.LastTip().toStdString();
    // Both unit rows carry the new name, although it was typed once.
    EXPECT_EQ(Sql("SELECT UNIT, CAST(RATE AS INTEGER), NAME_ FROM GOODS WHERE BASEGOODSID = " + id + " ORDER BY RATE"),
              (std::vector<std::string>{"瓶|1|矿泉水（复制）", "箱|24|矿泉水（复制）"}));
    // each copied price follows its unit
    EXPECT_EQ(Sql("SELECT G.UNIT, P.PRICEID, CAST(P.PRICE AS NUMERIC(18,2)) FROM GOODSPRICES P JOIN GOODS G ON G.ID_ = P.GOODSID "
                  "WHERE G.BASEGOODSID = " + id + " ORDER BY G.RATE, P.PRICEID"),
              Sql("SELECT G.UNIT, P.PRICEID, CAST(P.PRICE AS NUMERIC(18,2)) FROM GOODSPRICES P JOIN GOODS G ON G.ID_ = P.GOODSID "
                  "WHERE G.BASEGOODSID = 30010 AND P.SHOPID = " + shop + " ORDER BY G.RATE, P.PRICEID"));
    // The copy must not take the extra code, since one code would then stand for two goods.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSCODES WHERE GOODSID = " + id), std::vector<std::string>{"0"});
    // The original still has it, and once only.
    EXPECT_EQ(Sql("SELECT GOODSCODE FROM GOODSCODES WHERE GOODSID = 30010"), std::vector<std::string>{"EXTRA-1"});
}

// Three fields of the goods and one of a unit are changed together in one save, and the two unit
// rows are compared afterwards to see which change went where.
TEST_F(Goods, TheGoodsFieldsReachEveryUnitRowAndTheUnitsOwnFieldsOnlyTheBaseRow) {
    TkvGoodsEditor editor;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
    form.show();
    Line(form, "edFullName")->setText(QStringLiteral("天然矿泉水"));
    Line(form, "edBarCode")->setText(QStringLiteral("6900001001099"));
    form.ckStoped->setChecked(true);
    // Row 1 is the box, so the change from 24 to 12 must be found at 30011 and not at the base
    // row.
    SetCell(form.cvUnits, 1, "RATE", 12);
    // Stopping a goods that is still in stock asks first; with a yes the save goes on.
    dialogs.answers = {TkvAnswer::Yes};
    form.actSave->trigger();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("该商品还有库存，是否确认要停用？")});
    // Name, pinyin code and the stop reach both rows. The new bar code is found only at 30010, the
    // box keeps 6900001001011, and the base rate is still 1.
    EXPECT_EQ(Sql("SELECT ID_, NAME_, PY_, BARCODE, CAST(RATE AS INTEGER), STOPED FROM GOODS WHERE BASEGOODSID = 30010 ORDER BY ID_"),
              (std::vector<std::string>{"30010|天然矿泉水|TRKQS|6900001001099|1|1", "30011|天然矿泉水|TRKQS|6900001001011|12|1"}));
}

// "选择提成方案": the picker lists the goods plans of the clerk's shop (not the employee plans, not
// another shop's); the plan picked joins the goods once, a cancel adds nothing, and the save stores it.
TEST_F(Goods, AGoodsPlanPickedFromTheShopsGoodsPlansJoinsTheGoodsOnceAndIsStored) {
    // Of the three plans only this one belongs in the picker: the second has type 3, and the third
    // has a goods type but another shop.
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID, REMARK) VALUES "
            "(39101, '饮料数量提成', 0, '2026-01-01', '2026-12-31', 0, " + shop + ", '按数量')");
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID, REMARK) VALUES "
            "(39102, '职员回款提成', 0, '2026-01-01', '2026-12-31', 3, " + shop + ", '')");
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID, REMARK) VALUES "
            "(39103, '别店金额提成', 0, '2026-01-01', '2026-12-31', 1, 99999, '')");
    TkvGoodsEditor editor;
    auto& form = dynamic_cast<TfmGoodsEdit&>(editor.Open(kWater));
    form.show();
    // The water may have plans already, so the test counts from here and not from zero.
    const std::size_t before = editor.Plans().recordCount();
    // The expected names come from the database by shop and type, so plans the demo brings along
    // are covered too.
    const auto expected = Sql("SELECT NAME_ FROM PUSHMONEYPLAN WHERE SHOPID = " + shop + " AND \"TYPE\" <= 1 ORDER BY NAME_");
    // picks the plan named `name` (or cancels without one)
    const auto pick = [&](const char* name) {
        // Queued before the command is triggered, because the modal picker does not return until
        // it is closed; the timer then fires inside the picker's own event loop. The name is
        // captured by value, the rest by reference.
        QTimer::singleShot(0, [&, name] {
            auto* d = qobject_cast<TfmPushMoneyPlanSelect*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("选择提成方案"));
            std::vector<std::string> names;
            int row = -1;
            auto& plans = d->Plans();
            for (std::size_t r = 0; r < plans.recordCount(); ++r) {
                const auto n = plans.visibleRow(r).values[plans.requireField("NAME_")].asString();
                names.push_back(n);
                // The row stays at -1 when no plan has the name, and the check before the
                // selection catches that.
                if (name && n == name) row = static_cast<int>(r);
            }
            // Put in order because the picker's own order is not under test, only which plans it
            // offers.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, expected);
            EXPECT_EQ(d->lblCount->text(), QStringLiteral("总共%1条方案").arg(expected.size()));
            // The cancelling run has checked the list and the count like the others, and leaves
            // here by the exit button.
            if (!name) return d->btnExit->click();
            ASSERT_GE(row, 0);
            d->cvPushMoneyPlan->selectRow(row);
            Shots(d, QStringLiteral("kvBaseInfo-push-money-plan-select"));
            d->btnOK->click();
        });
        form.actSelectPushMoneyPlan->trigger();
    };
    ASSERT_TRUE(form.actSelectPushMoneyPlan->isEnabled());
    pick(nullptr);
    EXPECT_EQ(editor.Plans().recordCount(), before) << "cancelled";
    // Picked twice on purpose: the second time must find the plan already there and add no row.
    pick("饮料数量提成");
    pick("饮料数量提成");
    ASSERT_EQ(editor.Plans().recordCount(), before + 1) << "the same plan once";
    // The number of plans before the pick is also the position of the new row, since it is added
    // at the end.
    EXPECT_EQ(ValueText(editor.Plans().visibleRow(before).values[editor.Plans().requireField("NAME_")]), QStringLiteral("饮料数量提成"));
    form.actSave->trigger();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODSPUSHMONEYPLAN WHERE GOODSID = 30010 AND PLANID = 39101"), std::vector<std::string>{"1"})
        << dialogs.LastTip().toStdString();
}

// The plan picker's keys: Enter picks nothing (the list keeps it), a double click picks the plan
// under the mouse, Esc leaves without one; the buttons stay in the order the clerk knows.
TEST_F(Goods, ThePlanPickerTakesADoubleClickedPlanIgnoresEnterAndLeavesOnEsc) {
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID, REMARK) VALUES "
            "(39111, '零食数量提成', 0, '2026-01-01', '2026-12-31', 0, " + shop + ", '')");
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID, REMARK) VALUES "
            "(39112, '日用金额提成', 0, '2026-01-01', '2026-12-31', 1, " + shop + ", '')");
    // The picker is shown by itself and not modally, so the test can send it keys and mouse events
    // directly, without a timer.
    TfmPushMoneyPlanSelect d;
    d.OpenPlans(true);
    d.show();
    // With two plans or more the last row differs from the first, so the double click cannot pass
    // by taking the row that was current already.
    ASSERT_GE(d.Plans().recordCount(), 2u);
    const int row = static_cast<int>(d.Plans().recordCount()) - 1;  // not the current first row
    d.cvPushMoneyPlan->setFocus();
    QTest::keyClick(d.cvPushMoneyPlan, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "Enter picks nothing";
    // left to right: the column setup, the editor, then OK and cancel
    const std::vector<QPushButton*> order{d.btnGridCustomize, d.btnEditPlan, d.btnOK, d.btnExit};
    // The positions are mapped to the dialog, so buttons that sit in different containers can be
    // compared.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->mapTo(&d, QPoint()).x(), order[i]->mapTo(&d, QPoint()).x()) << i;
    EXPECT_EQ(d.btnExit->text(), QStringLiteral("取消[&X]"));
    // visualRect is in the coordinates of the table's viewport, so the mouse events go to the
    // viewport and not to the table.
    const QPoint at = d.cvPushMoneyPlan->visualRect(d.cvPushMoneyPlan->model()->index(row, 0)).center();
    // A real double click begins with a single one, which is sent first.
    QTest::mouseClick(d.cvPushMoneyPlan->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(d.cvPushMoneyPlan->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.Picked().has_value());
    // The pick is handed back as the row's number in the plans, not as the plan's id.
    EXPECT_EQ(*d.Picked(), static_cast<std::size_t>(row));
    d.show();
    // The same dialog is used again after it was accepted, so Esc must also replace the accepted
    // result of the first round.
    QTest::keyClick(d.cvPushMoneyPlan, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// --- the list ----------------------------------------------------------------------------------------

TEST_F(Goods, TheListShowsAClassInPositionOrderAndMovesRowsInSortMode) {
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    list->LoadClass(kDrinks);
    // A reference to the list's own data, so the ids read later follow each move and reload.
    auto& ds = list->Action().MainTable().Data();
    const auto shownIds = [&] {
        std::vector<std::string> ids;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) ids.push_back(ds.visibleRow(r).values[ds.requireField("ID_")].asString());
        return ids;
    };
    // Rate 1 keeps to the base units, since the list has one row per goods. Goods with the same
    // position fall back on their ids, which makes the order definite.
    EXPECT_EQ(shownIds(), Sql("SELECT ID_ FROM GOODS WHERE GOODSCLASS_ID = 10702 AND RATE = 1 ORDER BY POSINDEX, ID_"));
    Shots(list, QStringLiteral("kvBaseInfo-goods"));
    // With fewer than three rows the moves below could not be told apart from one another.
    ASSERT_GE(ds.recordCount(), 3u);
    // printed as shown: the captions, then one line per goods with its class's name
    {
        const auto report = list->ListReport();
        const auto rows = report->rows();
        QStringList lines;
        for (const auto& row : rows) {
            QStringList cells;
            for (const auto& cell : row) cells << cell.text;
            lines << cells.join(QLatin1Char('|'));
        }
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("商品全称"))) << lines.join(QLatin1Char('\n')).toStdString();
        // Counts the lines in which a cell begins with the class's name; there must be as many as
        // there are goods in the list.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(QStringLiteral("|饮料")); }),
                  static_cast<long>(ds.recordCount()));
        EXPECT_GE(report->pageCount(), 1);
    }

    // Gives the list a current row, so the edit tried below is refused because of the sort mode
    // and not for want of a goods.
    list->Grid()->setCurrentIndex(list->Model().index(0, 1));
    list->SetSortMode(true);
    EXPECT_FALSE(list->aiNew->isEnabled());
    dialogs.tips.clear();
    list->ModifyExecute();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("当前处于排序模式，不能编辑商品信息！"));
    const auto before = shownIds();
    // the first row dropped on the last goes 10000 after it; moving down the first row swaps two
    list->DropRowOn(0, static_cast<int>(ds.recordCount()) - 1);
    auto expected = before;
    // The first goes to the end and the others move up by one, so a, b, c becomes b, c, a.
    std::rotate(expected.begin(), expected.begin() + 1, expected.end());
    EXPECT_EQ(shownIds(), expected);
    list->Grid()->setCurrentIndex(list->Model().index(0, 1));
    // Works on the current row, which was set to the first one again just before.
    list->MoveRowDown();
    // Applied on top of the first move: b, c, a becomes c, b, a.
    std::swap(expected[0], expected[1]);
    EXPECT_EQ(shownIds(), expected);
    // nothing went to the server until sort mode ends
    EXPECT_EQ(Sql("SELECT ID_ FROM GOODS WHERE GOODSCLASS_ID = 10702 AND RATE = 1 ORDER BY POSINDEX, ID_"), before);
    // Leaving sort mode is the step that writes the new positions, all moves at once.
    list->SetSortMode(false);
    EXPECT_EQ(Sql("SELECT ID_ FROM GOODS WHERE GOODSCLASS_ID = 10702 AND RATE = 1 ORDER BY POSINDEX, ID_"), expected);

    // automatic numbering asks first, then numbers every goods anew
    list->SetSortMode(true);
    // The answer has to be waiting before the command runs, since the question comes up inside it.
    dialogs.answers = {TkvAnswer::Yes};
    list->AutoSort();
    list->SetSortMode(false);
    // The condition names no class, so every base goods must have a position, including those the
    // list did not show.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODS WHERE POSINDEX IS NULL AND ID_ = BASEGOODSID"), std::vector<std::string>{"0"});
}

TEST_F(Goods, BatchDeleteRemovesTheFreeGoodsAndCountsTheUsedOnes) {
    // two goods of no bill, and the water, which bills use
    for (const char* id : {"39001", "39002"})
        Execute(std::string("INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, GOODSCLASS_ID, UNIT, BASEGOODSID, RATE, STOPED, COSTECC, POSINDEX) VALUES (") +
                id + ", '删除" + id + "', 'SC', 'D" + id + "', 10702, '个', " + id + ", 1, 0, 2, 900)");
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr);
    list->LoadClass(kDrinks);
    auto& ds = list->Action().MainTable().Data();
    // The selection is built up from nothing; a row left selected from loading would otherwise be
    // deleted with the rest.
    list->Grid()->clearSelection();
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        // The rows are found by id, so the test does not depend on where the list puts the new
        // goods.
        const auto id = ds.visibleRow(r).values[ds.requireField("ID_")].asInt64();
        if (id == 39001 || id == 39002 || id == kWater)
            list->Grid()->selectionModel()->select(list->Model().index(static_cast<int>(r), 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // One answer is given for the whole batch of three.
    dialogs.answers = {TkvAnswer::Yes};
    list->aiDelete->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("有1个商品信息未能删除，可能它们已经被使用或正被编辑！"));
    // Three goods were selected. The two free ones are gone and the water is the one the message
    // counted.
    EXPECT_EQ(Sql("SELECT ID_ FROM GOODS WHERE ID_ IN (39001, 39002, 30010)"), std::vector<std::string>{"30010"});
}

// The count under the list names the class's goods; loading a class, searching and deleting show
// their progress windows while the server works; one goods deleted alone leaves the list and the
// database, a goods in use stays in both with the clerk told why, and a "no" keeps it.
TEST_F(Goods, TheListCountsItsGoodsAndDeletesOneGoodsAloneWithProgressShown) {
    Execute("INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, GOODSCLASS_ID, UNIT, BASEGOODSID, RATE, STOPED, COSTECC, POSINDEX) VALUES "
            "(39011, '单删39011', 'DS', 'D39011', 10702, '个', 39011, 1, 0, 2, 901)");
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    QStringList windows;
    // SetHook returns the hook that was in place before. It is kept and put back at the end,
    // because this one refers to a local list.
    const auto previous = TkvProgress::SetHook([&](const TkvProgress& p) {
        // the window stands on screen, its text the clerk's, while the call runs
        bool shown = false;
        // Searches the windows on screen for a progress dialog with the same text. When none is
        // visible the recorded title gets an addition, so the comparison of titles fails and says
        // why.
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible() && d->labelText() == p.Title()) shown = true;
        windows << p.Title() + (shown ? QString() : QStringLiteral(" (not shown)"));
    });
    list->LoadClass(kDrinks);
    EXPECT_EQ(windows, QStringList{QStringLiteral("正在获取商品信息，请稍候...")});
    EXPECT_FALSE(TkvProgress::Active()) << "closed when the goods are in";
    // Asked anew at each use, so the label is compared with what the database holds at that
    // moment.
    const auto count = [&] { return Sql("SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID = 10702 AND RATE = 1").at(0); };
    auto* label = list->findChild<QLabel*>(QStringLiteral("lblCount"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("本类商品合计：%1个品种").arg(QString::fromStdString(count())));
    Shots(list, QStringLiteral("kvBaseInfo-goods-count"));

    auto& ds = list->Action().MainTable().Data();
    // Gives -1 when the goods is not in the list, which the loop below uses to tell that it was
    // removed.
    const auto rowOf = [&](std::int64_t id) {
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[ds.requireField("ID_")].asInt64() == id) return static_cast<int>(r);
        return -1;
    };
    // The order matters: goods 39011 is kept by the no in the first case, so that it is still
    // there for the third case to delete.
    const struct {
        std::int64_t id;
        TkvAnswer answer;
        bool deleted;
        const char* tip;
    } cases[] = {
        {39011, TkvAnswer::No, false, ""},
        {kWater, TkvAnswer::Yes, false, "该信息已经在业务单据或其它基本信息中使用，或者正在被编辑，不能删除！"},
        {39011, TkvAnswer::Yes, true, ""},
    };
    for (const auto& c : cases) {
        const int rows = static_cast<int>(ds.recordCount());
        ASSERT_GE(rowOf(c.id), 0) << c.id;
        // The delete works on the current row, and rows may have moved after the case before, so
        // the goods is looked up again each time.
        list->Grid()->setCurrentIndex(list->Model().index(rowOf(c.id), 1));
        dialogs.tips.clear();
        dialogs.answers = {c.answer};
        kv::client::RunCommand([&] { list->Action().DeleteCurrent(); });
        EXPECT_EQ(dialogs.questions.last(), QStringLiteral("确定要删除此条基本信息吗？")) << c.id;
        // The tips were cleared, so an empty text means that no message was shown.
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.tip)) << c.id;
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODS WHERE ID_ = " + std::to_string(c.id)).at(0), c.deleted ? "0" : "1") << c.id;
        EXPECT_EQ(rowOf(c.id) < 0, c.deleted) << c.id;
        // The number of rows shows that nothing else left the list: one fewer after a delete, the
        // same after a refusal or a no.
        EXPECT_EQ(static_cast<int>(ds.recordCount()), rows - (c.deleted ? 1 : 0));
        if (!c.deleted) EXPECT_EQ(ValueText(ds.value("ID_")), QString::number(c.id)) << "the row stays current";
        EXPECT_EQ(label->text(), QStringLiteral("本类商品合计：%1个品种").arg(QString::fromStdString(count())));
    }
    // the search and the batch delete under their windows
    windows.clear();
    list->findChild<QLineEdit*>(QStringLiteral("edQueryAny"))->setText(QStringLiteral("水"));
    list->QueryByText();
    dialogs.answers = {TkvAnswer::Yes};
    list->Grid()->selectRow(0);
    // The delete command goes through the progress window for deleting even with a single row
    // selected, and the list is then fetched again. With the search that makes the three titles
    // expected below.
    list->aiDelete->trigger();
    // Put back before the hook's local list goes out of scope.
    TkvProgress::SetHook(previous);
    EXPECT_EQ(windows, (QStringList{"正在获取商品信息，请稍候...", "正在删除商品，请稍侯......", "正在获取商品信息，请稍候..."}));
    EXPECT_FALSE(TkvProgress::Active());
}

TEST_F(Goods, AnImportOf200RowsWithOneBadRowStores199GoodsAndNamesTheBadRow) {
    const QString path = dir.filePath(QStringLiteral("goods.xlsx"));
    {
        lxw_workbook* book = workbook_new(path.toLocal8Bit().constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        const char* header[] = {"商品名称", "商品编码", "单位", "条形码", "规格"};
        for (int c = 0; c < 5; ++c) worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
        // Rows are counted from 0 here and from 1 in the messages, with the headings in the first.
        // The unnamed goods at r = 100 is therefore reported as row 101, and its code is IMP100.
        for (int r = 1; r <= 200; ++r) {
            const std::string n = std::to_string(r);
            // row 101 of the sheet has no name
            if (r != 100) worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 0, ("导入商品" + n).c_str(), nullptr);
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 1, ("IMP" + n).c_str(), nullptr);
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 2, "件", nullptr);
            // The bar code is written as a number, so the import has to turn it back into plain
            // digits: row 7 must give 6908000000007, without a decimal point or an exponent.
            worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 3, 6908000000000.0 + r, nullptr);
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 4, "标准", nullptr);
        }
        // Closing is what writes the file, so it has to succeed before the import opens it.
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr);
    // The imported goods go into the class that is loaded, which the query below finds as 10702.
    list->LoadClass(kDrinks);
    list->ImportGoods(path);
    ASSERT_FALSE(dialogs.tips.isEmpty());
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("共导入199个商品"))) << dialogs.LastTip().toStdString();
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("第101行：商品名称不能为空"))) << dialogs.LastTip().toStdString();
    // 199 rows with 199 different codes: one row for each good line and no code taken twice.
    EXPECT_EQ(Sql("SELECT COUNT(*), COUNT(DISTINCT CODE_), MIN(UNIT), MIN(GOODSCLASS_ID) FROM GOODS WHERE CODE_ STARTING WITH 'IMP' AND ID_ = BASEGOODSID"),
              std::vector<std::string>{"199|199|件|10702"});
    // The sheet has no column for the pinyin code, so it must have been made from the name.
    EXPECT_EQ(Sql("SELECT NAME_, PY_, BARCODE, SPECIAL FROM GOODS WHERE CODE_ = 'IMP7'"),
              std::vector<std::string>{"导入商品7|" + GetPYCode(QStringLiteral("导入商品7")).toStdString() + "|6908000000007|标准"});
    // The row that was refused must not have left a goods without a name behind.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM GOODS WHERE CODE_ = 'IMP100'"), std::vector<std::string>{"0"});
    // the list shows the class with them
    EXPECT_EQ(list->Model().rowCount(), std::stoi(Sql("SELECT COUNT(*) FROM GOODS WHERE GOODSCLASS_ID = 10702 AND RATE = 1").at(0)));
}

// The reports open kvQueries' screens (its own tests drive them from this list); without that
// module the commands wait, disabled.
TEST_F(Goods, TheListsReportsWaitForTheReportModule) {
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr);
    list->LoadClass(kDrinks);
    ASSERT_EQ(list->reportActions.size(), 3u);
    ASSERT_GT(list->Action().MainTable().Data().recordCount(), 1u);
    // A goods is selected, so the commands cannot be disabled merely for want of one.
    list->Grid()->selectRow(1);
    list->UpdateActions();
    for (auto* a : list->reportActions) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(list->reportActions[0]->text(), QStringLiteral("库存查询"));
    // The commands are attached to the grid as well, so they have to be found among its own
    // actions.
    EXPECT_TRUE(list->Grid()->actions().contains(list->reportActions[2]));
}

// data/goods.xls is a BIFF8 workbook written by python3-xlwt: five goods, the third without a unit,
// bar codes and one code stored as numbers.
TEST_F(Goods, AnXlsWorkbookImportsItsGoodsAndNamesTheRowWithoutAUnit) {
    auto* list = Open<TfmGoodsInfo>("商品信息");
    ASSERT_NE(list, nullptr);
    list->LoadClass(kDrinks);
    // The file is read from the test data directory and not written by the test, so the expected
    // texts below have to match its content.
    list->ImportGoods(QString::fromUtf8(zembra::testing::TestPath("TestData")) + QStringLiteral("/goods.xls"));
    // Five goods less the one without a unit.
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("共导入4个商品"))) << dialogs.LastTip().toStdString();
    // The headings take row 1, so the third goods stands in row 4.
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("第4行：单位不能为空"))) << dialogs.LastTip().toStdString();
    // The code 5005 has no XLS in front and is asked for separately. Code and bar codes must come
    // out as whole digits although the sheet may hold them as numbers, and XLS3 must be missing
    // from the result.
    EXPECT_EQ(Sql("SELECT CODE_, NAME_, UNIT, BARCODE, COALESCE(SPECIAL, ''), PY_, GOODSCLASS_ID FROM GOODS "
                  "WHERE (CODE_ STARTING WITH 'XLS' OR CODE_ = '5005') AND ID_ = BASEGOODSID ORDER BY CODE_"),
              (std::vector<std::string>{"5005|旧表商品五|袋|6908100000005||" + GetPYCode(QStringLiteral("旧表商品五")).toStdString() + "|10702",
                                        "XLS1|旧表商品一|件|6908100000001|大号|" + GetPYCode(QStringLiteral("旧表商品一")).toStdString() + "|10702",
                                        "XLS2|旧表商品二|盒|6908100000002||JBSPE|10702",
                                        "XLS4|旧表商品四|瓶|6908100000004|500ml|" + GetPYCode(QStringLiteral("旧表商品四")).toStdString() + "|10702"}));
}

// Runs without the fixture: the parser takes rows of text and needs neither a server nor a window.
TEST(GoodsSpreadsheet, RowsAreCheckedOneByOne) {
    const std::vector<QStringList> rows{
        {QStringLiteral("编码"), QStringLiteral("商品名称"), QStringLiteral("单位"), QStringLiteral("拼音码")},
        {QStringLiteral("A1"), QStringLiteral("铅笔"), QStringLiteral("支"), QString()},
        {},
        {QStringLiteral("A2"), QStringLiteral("橡皮"), QString(), QString()},
        {QStringLiteral("A3"), QString(101, QChar(u'长')), QStringLiteral("个"), QString()},
        {QStringLiteral("A4"), QStringLiteral("尺子"), QStringLiteral("把"), QStringLiteral("CZ")},
    };
    const auto parsed = ParseGoodsRows(rows);
    // Of the five rows under the headings, those in sheet rows 2 and 6 are taken, two are refused,
    // and the empty one is passed over without a message.
    ASSERT_EQ(parsed.goods.size(), 2u);
    // The pinyin cell was left empty, so the code is made from the name: 铅笔 gives QB.
    EXPECT_EQ(parsed.goods[0].pinyin, QStringLiteral("QB"));
    // The empty row still counts for the numbering, so the last row is number 6 and a message
    // points to the place the clerk sees in the sheet.
    EXPECT_EQ(parsed.goods[1].row, 6);
    // A name of 101 characters is one over the limit of 100. A bad row gives a message with its
    // number and does not stop the rows after it.
    EXPECT_EQ(parsed.refused, (QStringList{QStringLiteral("第4行：单位不能为空"), QStringLiteral("第5行：“商品名称”超过100个字")}));
    // Headings without a name and a unit column make the whole sheet unusable, which is an
    // exception and not an entry in the list of refused rows.
    EXPECT_THROW(ParseGoodsRows({{QStringLiteral("编码")}}), std::runtime_error);
}

} // namespace
} // namespace kvbaseinfotest
