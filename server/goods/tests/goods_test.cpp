// The goods service: the goods editor's load and save, deletion, codes, class change, the
// questions put to the database, preset prices, the price manager, the stock, batch and serial
// reads, and the rights of the writes; each answer checked against plain SQL.
#include "goods_fixture.hpp"

#include "kv/server/SessionObjectList.hpp"

#include <functional>

namespace {

using namespace goodstest;
using zembra::data::Dataset;
namespace data = zembra::data;

// The SQL texts in the tests repeat these ids as plain literals (30010, 30090, 30310, 10301,
// 10302), so a changed constant needs the same change in the queries.
constexpr std::int64_t kWater = 30010;      // 矿泉水: 瓶 and 箱 of 24, in stock, on posted bills
constexpr std::int64_t kBatchGoods = 30090; // kept in batches in both storehouses
constexpr std::int64_t kPhone = 30310;      // serial numbers
constexpr std::int64_t kStore = 10301, kShopStore = 10302;

// Returns a reference into the caller's vector, so edits made through it are what makeDelta later
// sees, and it is valid only as long as the vector is neither resized nor destroyed. A missing
// name throws, which ends the test at once instead of letting it go on with the wrong dataset.
Dataset& Named(std::vector<Dataset>& sets, const std::string& name) {
    for (auto& d : sets)
        if (data::equalsNoCase(d.name(), name)) return d;
    throw std::runtime_error("no dataset " + name);
}

// A goods that no bill uses, with two units, made by plain SQL.
void MakeFreeGoods(const std::function<void(const std::string&)>& execute, std::int64_t id) {
    // Takes two ids: the base row gets id itself, the second unit id + 1. For 883000 that is row
    // 883000 with code T883000 and rate 1, and row 883001 with code T883000-10 and rate 10, both
    // with BASEGOODSID 883000. Callers therefore leave gaps between the ids they ask for.
    const auto s = std::to_string(id);
    execute("INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, UNIT, GOODSCLASS_ID, COSTECC, SEQUENCEMANAGE) VALUES (" + s +
            ", '测试商品" + s + "', 'T" + s + "', " + s + ", 1, '个', 10705, 2, 0)");
    execute("INSERT INTO GOODS (ID_, NAME_, CODE_, BASEGOODSID, RATE, UNIT, GOODSCLASS_ID, COSTECC, SEQUENCEMANAGE) VALUES (" +
            std::to_string(id + 1) + ", '测试商品" + s + "', 'T" + s + "-10', " + s + ", 10, '盒', 10705, 2, 0)");
}

class GoodsServiceTest : public GoodsTest {
protected:
    // Execute belongs to the fixture, so the free function receives it wrapped in a lambda.
    void FreeGoods(std::int64_t id) {
        MakeFreeGoods([this](const std::string& sql) { Execute(sql); }, id);
    }
};

// Loads goods 30010, adds a unit with its price and changes an existing price in the loaded
// datasets, then sends both deltas in one save and reads the outcome with SQL. The second half
// offers a price row of goods 30020 under the id of 30010 and expects a refusal.
TEST_F(GoodsServiceTest, TheEditorLoadsItsDatasetsAndASaveWritesPricesAndUnitsInOneGo) {
    auto sets = Read(admin_->goods.GetGoodsInfoById(kWater, kvl::StringArray{"whatever"}));
    // The order is part of what is tested, and the checks below pick datasets by position, such as
    // sets[3] for GOODSUNITS. The size is asserted first because those accesses are unchecked.
    const std::vector<std::string> order = {"GOODS",      "GOODSPRICES", "GOODSDISCS", "GOODSUNITS", "GOODSPUSHMONEYPLAN",
                                            "GOODSCODES", "GOODSCOLOS",  "COLORS",     "GOODSSIZES", "SIZES",
                                            "GOODSMATRIX", "MATRIXGOODS", "MATRIXPRICES"};
    ASSERT_EQ(sets.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(data::equalsNoCase(sets[i].name(), order[i])) << i;
    EXPECT_EQ(Column(sets[0], "ID_"), (std::multiset<std::int64_t>{kWater}));
    EXPECT_EQ(Column(sets[3], "ID_"), Ids("SELECT ID_ FROM GOODS WHERE BASEGOODSID = 30010"));
    // One base row and one other unit: the multiset also fails when a value occurs twice, so the
    // goods must have exactly two units at this point.
    EXPECT_EQ(Column(sets[3], "ISBASEGOODS"), (std::multiset<std::int64_t>{0, 1}));
    // The price rows are those of all units of the goods, found through BASEGOODSID, but of shop 2
    // alone.
    EXPECT_EQ(Column(sets[1], "ID_"), Ids("SELECT P.ID_ FROM GOODSPRICES P JOIN GOODS G ON G.ID_ = P.GOODSID "
                                         "WHERE G.BASEGOODSID = 30010 AND P.SHOPID = 2"));
    // Unlike the goods' own rows, the colour and size lists come back as whole tables to choose
    // from.
    EXPECT_EQ(Column(sets[7], "ID_"), Ids("SELECT ID_ FROM COLORS"));
    EXPECT_EQ(Column(sets[9], "ID_"), Ids("SELECT ID_ FROM SIZES"));

    // A third unit (a pack of 6) with its own retail price, and the bottle's retail price raised.
    Dataset& units = Named(sets, "GOODSUNITS");
    Dataset& prices = Named(sets, "GOODSPRICES");
    // The ids are drawn before the save because the new price row has to name the new unit in the
    // same call.
    const std::int64_t pack = NewId(), packPrice = NewId();
    units.first();
    units.append();
    units.setValue("ID_", pack);
    units.setValue("BASEGOODSID", kWater);
    units.setValue("NAME_", std::string("矿泉水"));
    units.setValue("CODE_", std::string("100101-6"));
    units.setValue("UNIT", std::string("提"));
    units.setValue("RATE", 6.0);
    units.post();
    prices.append();
    prices.setValue("ID_", packPrice);
    prices.setValue("GOODSID", pack);
    prices.setValue("PRICEID", std::int64_t(5));
    prices.setValue("PRICE", 11.5);
    prices.setValue("SHOPID", std::int64_t(2));
    prices.post();
    // The appended row also carries price list 5 but names the pack, so the goods is compared as
    // well. Here the bottle's row is the one that gets 2.2, and the pack keeps 11.5.
    for (prices.first(); !prices.eof(); prices.next())
        if (prices.value("GOODSID").asInt64() == kWater && prices.value("PRICEID").asInt64() == 5) {
            prices.edit();
            prices.setValue("PRICE", 2.2);
            prices.post();
            break;
        }
    const std::vector<data::Delta> deltas{data::makeDelta(units), data::makeDelta(prices)};
    admin_->goods.SaveGoodsInfo(kWater, data::writeDeltas(deltas));
    EXPECT_EQ(Scalar("SELECT UNIT || '/' || CAST(RATE AS INTEGER) || '/' || BASEGOODSID FROM GOODS WHERE ID_ = " + std::to_string(pack)),
              "提/6/30010");
    EXPECT_EQ(Number("SELECT PRICE FROM GOODSPRICES WHERE ID_ = " + std::to_string(packPrice)), 11.5);
    EXPECT_EQ(Number("SELECT PRICE FROM GOODSPRICES WHERE GOODSID = 30010 AND PRICEID = 5 AND SHOPID = 2"), 2.2);
    // The test never fills CD_, so a value found there was supplied while the row was being
    // stored.
    EXPECT_NE(Scalar("SELECT CD_ FROM GOODS WHERE ID_ = " + std::to_string(pack)), "<null>");

    // Rows of another goods are no part of this goods' save.
    auto other = Read(admin_->goods.GetGoodsInfoById(30020, std::nullopt));
    Dataset& otherPrices = Named(other, "GOODSPRICES");
    otherPrices.first();
    otherPrices.edit();
    otherPrices.setValue("PRICE", 99.0);
    otherPrices.post();
    const std::vector<data::Delta> foreign{data::makeDelta(otherPrices)};
    EXPECT_EQ(Refusal([&] { admin_->goods.SaveGoodsInfo(kWater, data::writeDeltas(foreign)); }), "保存的数据不属于这个商品！");
    // The 99.0 exists only in the local copy. The id is taken from the row just edited, which is
    // still the current one, so the query looks at the very price the refused delta tried to
    // change.
    EXPECT_NE(Number("SELECT PRICE FROM GOODSPRICES WHERE ID_ = " + std::to_string(otherPrices.value("ID_").asInt64())), 99.0);
}

// A style's colour and size matrix as the editor sends it: colours and sizes of the style, one
// goods row per cell and the links between them.
struct Matrix {
    // Holds the datasets of one load. The accessors look them up by name on each call and hand out
    // references into this vector, so every change stays in this object until Deltas collects it.
    std::vector<Dataset> sets;
    Dataset& colours() { return Named(sets, "GOODSCOLOS"); }
    Dataset& sizes() { return Named(sets, "GOODSSIZES"); }
    Dataset& links() { return Named(sets, "GOODSMATRIX"); }
    Dataset& cells() { return Named(sets, "MATRIXGOODS"); }
    Dataset& prices() { return Named(sets, "MATRIXPRICES"); }
    // Writes the price for shop 2, the shop the SQL checks ask for. The cell is not compared with
    // the matrix here, which lets the refusal cases pass a goods from outside it.
    void Price(std::int64_t id, std::int64_t cell, std::int64_t priceId, double price) {
        auto& p = prices();
        p.append();
        p.setValue("ID_", id);
        p.setValue("GOODSID", cell);
        p.setValue("PRICEID", priceId);
        p.setValue("PRICE", price);
        p.setValue("SHOPID", std::int64_t(2));
        p.post();
    }
    // Serves colours and sizes alike; field names the bar code column, COLORSBARCODE or
    // SIZESBARCODE. The id comes back so that the caller can keep it for the links.
    std::int64_t Add(Dataset& d, std::int64_t id, std::int64_t style, const char* field, const std::string& barcode) {
        d.append();
        d.setValue("ID_", id);
        d.setValue("GOODSID", style);
        d.setValue(field, barcode);
        d.post();
        return id;
    }
    // A regular cell passes its own id as base too, so it is a goods of its own and not a further
    // unit of the style. One refusal case passes another base on purpose.
    std::int64_t Cell(std::int64_t id, std::int64_t base, const std::string& code, const std::string& barcode) {
        auto& c = cells();
        c.append();
        c.setValue("ID_", id);
        c.setValue("BASEGOODSID", base);
        c.setValue("NAME_", std::string("测试款"));
        c.setValue("CODE_", code);
        c.setValue("BARCODE", barcode);
        c.setValue("UNIT", std::string("件"));
        c.setValue("RATE", 1.0);
        c.setValue("GOODSCLASS_ID", std::int64_t(10705));
        c.post();
        return id;
    }
    // Ties one colour and one size of the style to the goods row of their cell. All four
    // references are taken as given, so a test can build a link that does not fit.
    void Link(std::int64_t id, std::int64_t style, std::int64_t colour, std::int64_t size, std::int64_t cell) {
        auto& l = links();
        l.append();
        l.setValue("ID_", id);
        l.setValue("STYLEID", style);
        l.setValue("COLORID", colour);
        l.setValue("SIZEID", size);
        l.setValue("GOODSID", cell);
        l.post();
    }
    // Changes the cell that the server happened to send first. To provoke a duplicate, the value
    // must belong to a different cell; writing a row's own value back would leave the matrix
    // unchanged.
    void SetFirstCell(const char* field, const std::string& value) {
        cells().first();
        cells().edit();
        cells().setValue(field, value);
        cells().post();
    }
    // Datasets without changes are left out of the message. The list puts colours, sizes and cells
    // ahead of the links and prices that name them; a save that deletes rows is sent in this same
    // order.
    zembra::remoting::Binary Deltas() {
        std::vector<data::Delta> out;
        for (auto* d : {&colours(), &sizes(), &cells(), &links(), &prices()})
            if (d->hasChanges()) out.push_back(data::makeDelta(*d));
        return data::writeDeltas(out);
    }
};

// Builds a matrix of two colours by two sizes, saves it, and checks it through SQL and through a
// fresh load. It then tries changes that must be refused, drops a colour and finally deletes the
// style. The parts build on each other: the number of stored links goes from 4 to 2 to 0, so they
// cannot be reordered.
TEST_F(GoodsServiceTest, AStylesColourAndSizeMatrixIsStoredAsGoodsRowsOfItsOwn) {
    constexpr std::int64_t kStyle = 884000;
    FreeGoods(kStyle);
    // Each call reads the stored state anew and returns a Matrix without pending changes.
    const auto load = [&] { return Matrix{Read(admin_->goods.GetGoodsInfoById(kStyle, std::nullopt))}; };
    // two colours by two sizes
    Matrix m = load();
    std::int64_t colours[2], sizes[2];
    for (int i = 0; i < 2; ++i) {
        // The bar codes are 01 and 02 for the colours and again for the sizes. The arrays keep the
        // ids, which the links need further down.
        colours[i] = m.Add(m.colours(), NewId(), kStyle, "COLORSBARCODE", "0" + std::to_string(i + 1));
        sizes[i] = m.Add(m.sizes(), NewId(), kStyle, "SIZESBARCODE", "0" + std::to_string(i + 1));
    }
    // Filled colour by colour, so the index is 2 * c + s: cells[0] and cells[1] have the first
    // colour, cells[2] and cells[3] the second. The steps that drop a colour and delete the style
    // rely on this.
    std::vector<std::int64_t> cells;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s) {
            // For c = 1 and s = 0 the tail is 21, which gives the code K1-21, the bar code 6910021
            // and the price 100 + 10 * 1 + 0 = 110.
            const std::string tail = std::to_string(c + 1) + std::to_string(s + 1);
            const std::int64_t cell = NewId();
            cells.push_back(m.Cell(cell, cell, "K1-" + tail, "69100" + tail));
            m.Link(NewId(), kStyle, colours[c], sizes[s], cell);
            // each cell its own retail price
            m.Price(NewId(), cell, 1, 100 + 10 * c + s);
        }
    admin_->goods.SaveGoodsInfo(kStyle, m.Deltas());
    // The goods rows are reached through GOODSMATRIX, so a cell without a stored link would be
    // missing from the result. As the four prices differ, a price attached to the wrong cell would
    // show too.
    EXPECT_EQ(Rows("SELECT G.CODE_, CAST(P.PRICE AS INTEGER) FROM GOODSMATRIX M JOIN GOODS G ON G.ID_ = M.GOODSID "
                   "JOIN GOODSPRICES P ON P.GOODSID = G.ID_ AND P.PRICEID = 1 AND P.SHOPID = 2 WHERE M.STYLEID = 884000 ORDER BY G.CODE_"),
              (std::vector<std::vector<std::string>>{{"K1-11", "100"}, {"K1-12", "101"}, {"K1-21", "110"}, {"K1-22", "111"}}));
    // The last column is BASEGOODSID minus ID_; 0 means that each cell is its own base goods.
    EXPECT_EQ(Rows("SELECT G.CODE_, G.BARCODE, CAST(G.RATE AS INTEGER), G.BASEGOODSID - G.ID_ FROM GOODSMATRIX M JOIN GOODS G ON G.ID_ = M.GOODSID "
                   "WHERE M.STYLEID = 884000 ORDER BY G.CODE_"),
              (std::vector<std::vector<std::string>>{{"K1-11", "6910011", "1", "0"}, {"K1-12", "6910012", "1", "0"},
                                                     {"K1-21", "6910021", "1", "0"}, {"K1-22", "6910022", "1", "0"}}));
    // the editor loads them back
    m = load();
    // Two by two gives four cells, four links and, with one price per cell, four price rows. Cell
    // prices come in MATRIXPRICES, apart from the style's own in GOODSPRICES.
    EXPECT_EQ(m.cells().recordCount(), 4u);
    EXPECT_EQ(m.links().recordCount(), 4u);
    EXPECT_EQ(m.prices().recordCount(), 4u);

    // What a save may not do; each refusal leaves the stored matrix as it was.
    const std::int64_t otherColour = std::stoll(Scalar("SELECT FIRST 1 ID_ FROM GOODSCOLOS WHERE GOODSID = 30430"));
    // One refused change: what labels it in a failure, change alters a freshly loaded matrix, and
    // refusal is the exact message expected.
    struct Case {
        const char* what;
        std::function<void(Matrix&)> change;
        std::string refusal;
    };
    const std::string foreign = "保存的数据不属于这个商品！";
    const Case cases[] = {
        {"a cell of another goods' colour",
         [&](Matrix& x) {
             // The cell has its own id as base and the size belongs to the style. The colour is a
             // stored row as well, but of goods 30430, so it is the ownership that is wrong and
             // not a missing record.
             const std::int64_t cell = NewId();
             x.Cell(cell, cell, "K1-X", "6910099");
             x.Link(NewId(), kStyle, otherColour, sizes[0], cell);
         },
         foreign},
        {"a new cell whose base goods is another goods",
         [&](Matrix& x) {
             // The link is made with a colour and a size of the style, so the case turns on the
             // base goods 30010.
             const std::int64_t cell = NewId();
             x.Cell(cell, kWater, "K1-X", "6910099");
             x.Link(NewId(), kStyle, colours[0], sizes[0], cell);
         },
         foreign},
        {"a new cell without its link", [&](Matrix& x) { const std::int64_t cell = NewId(); x.Cell(cell, cell, "K1-X", "6910099"); }, foreign},
        {"a link naming a goods that is no cell of the style",
         [&](Matrix& x) {
             // The colour and the size are the style's own; the goods named is a stored one that
             // is not among its cells.
             x.Link(NewId(), kStyle, colours[1], sizes[1], kWater);
         },
         foreign},
        {"a cell price row naming a goods that is no cell of the style", [&](Matrix& x) { x.Price(NewId(), kWater, 1, 1); }, foreign},
        {"a cell price row moved to another goods",
         [&](Matrix& x) {
             // An update instead of an insert: the row belongs to a cell of the style when loaded
             // and would leave it through the new GOODSID. Checking the old owner alone would let
             // this pass.
             x.prices().first();
             x.prices().edit();
             x.prices().setValue("GOODSID", kWater);
             x.prices().post();
         },
         foreign},
        {"two cells with one bar code", [&](Matrix& x) { x.SetFirstCell("BARCODE", "6910022"); }, "颜色尺码商品的条码重复：6910022"},
        {"two cells with one code", [&](Matrix& x) { x.SetFirstCell("CODE_", "K1-22"); }, "颜色尺码商品的编码重复：K1-22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded again for each case, so that a refused change is not carried into the next one.
        Matrix x = load();
        c.change(x);
        EXPECT_EQ(Refusal([&] { admin_->goods.SaveGoodsInfo(kStyle, x.Deltas()); }), c.refusal);
        // The count alone would miss an altered cell, so the next query also compares the bar code
        // and code of all four, ordered by code to make the text comparable.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODSMATRIX WHERE STYLEID = 884000"), "4");
        EXPECT_EQ(Scalar("SELECT LIST(BARCODE || CODE_, ',') FROM (SELECT G.BARCODE, G.CODE_ FROM GOODSMATRIX M JOIN GOODS G "
                         "ON G.ID_ = M.GOODSID WHERE M.STYLEID = 884000 ORDER BY G.CODE_)"),
                  "6910011K1-11,6910012K1-12,6910021K1-21,6910022K1-22");
    }
    // this style's cells are no part of another goods' save
    Matrix x = load();
    // 123 repeats no bar code of the matrix, so the refusal comes from saving under goods 883000
    // and not from the duplicate check.
    x.SetFirstCell("BARCODE", "123");
    EXPECT_EQ(Refusal([&] { admin_->goods.SaveGoodsInfo(883000, x.Deltas()); }), foreign);

    // Dropping a colour drops its cells: links first, then the goods rows, then the colour.
    x = load();
    // Links are recognised by GOODSID and cells by ID_, hence the choice of field. The rows are
    // walked from last to first because a removal shifts the ones behind it; r-- > 0 visits index
    // 0 and stops without wrapping below zero. The price rows of these cells are not touched here.
    for (auto* d : {&x.links(), &x.cells()})
        for (std::size_t r = d->recordCount(); r-- > 0;) {
            d->moveTo(r);
            const std::int64_t cell = d->value(d == &x.links() ? "GOODSID" : "ID_").asInt64();
            if (cell == cells[0] || cell == cells[1]) d->remove();
        }
    // remove works on the current row, so the colour is located first. It is the colour of
    // cells[0] and cells[1], whose rows have just been taken out.
    x.colours().locate("ID_", data::Value(colours[0]));
    x.colours().remove();
    admin_->goods.SaveGoodsInfo(kStyle, x.Deltas());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE ID_ IN (" + std::to_string(cells[0]) + ", " + std::to_string(cells[1]) + ")"), "0");
    // One of the two colours is left, the one used by cells[2] and cells[3].
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODSCOLOS WHERE GOODSID = 884000"), "1");

    // A style goes with its cells, unless a bill uses one of them.
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID) SELECT FIRST 1 GEN_ID(GEN_KESTREL_ID, 1), BILL_ID, " +
            std::to_string(cells[2]) + ", " + std::to_string(cells[2]) + " FROM BILLDETAIL");
    // The message carries 测试款, the name Cell gives to a matrix cell, while the style itself is
    // called 测试商品884000. The style is thus refused on account of the cell that the inserted bill
    // line uses.
    EXPECT_EQ(Refusal([&] { admin_->goods.DeleteGoods(kStyle); }), "商品“测试款”已被单据使用，不能删除！");
    // The batch call does not raise an error for a goods in use; it returns how many it left
    // standing, here the style. The two links still stored show that its cells were kept as well.
    EXPECT_EQ(admin_->goods.BatchDeleteGoods(kvl::LargeIntArray{kStyle}), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODSMATRIX WHERE STYLEID = 884000"), "2");
    // With the bill line gone nothing uses the cell any more, and the same call that was refused
    // above goes through.
    Execute("DELETE FROM BILLDETAIL WHERE GOODS_ID = " + std::to_string(cells[2]));
    admin_->goods.DeleteGoods(kStyle);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE ID_ IN (884000, " + std::to_string(cells[2]) + ", " + std::to_string(cells[3]) + ")"),
              "0");
}

// Plan 882001 runs from 1 to 31 January and plan 882002 from 15 January to 15 February, so they
// share 15 to 31 January. The goods already has the first plan; adding the second in the editor
// must be refused together with everything else in the save.
TEST_F(GoodsServiceTest, OverlappingCommissionPlansRefuseTheSaveWhole) {
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID) VALUES "
            "(882001, '一月提成', 10101, '2026-01-01', '2026-01-31', 0, 2)");
    Execute("INSERT INTO PUSHMONEYPLAN (ID_, NAME_, MAKERID, BEGINDATE, ENDDATE, \"TYPE\", SHOPID) VALUES "
            "(882002, '月中提成', 10101, '2026-01-15', '2026-02-15', 0, 2)");
    Execute("INSERT INTO GOODSPUSHMONEYPLAN (ID_, GOODSID, PLANID) VALUES (882003, 30010, 882001)");
    auto sets = Read(admin_->goods.GetGoodsInfoById(kWater, std::nullopt));
    Dataset& plans = Named(sets, "GOODSPUSHMONEYPLAN");
    ASSERT_EQ(plans.recordCount(), 1u);
    // The plan row inserted above holds a TYPE and dates but neither of these texts, so the load
    // supplies them.
    EXPECT_EQ(plans.value("TYPENAME").asString(), "商品销售数量提成");
    EXPECT_EQ(plans.value("STATE").asString(), "已过期");
    plans.append();
    plans.setValue("ID_", NewId());
    plans.setValue("GOODSID", kWater);
    plans.setValue("PLANID", std::int64_t(882002));
    plans.post();
    // An unrelated change sent along in the same save. The remark must still be empty afterwards,
    // which shows that a refusal over the plans does not leave the goods row half saved.
    Dataset& goods = Named(sets, "GOODS");
    goods.edit();
    goods.setValue("REMARK", std::string("改过"));
    goods.post();
    const std::vector<data::Delta> deltas{data::makeDelta(goods), data::makeDelta(plans)};
    EXPECT_EQ(Refusal([&] { admin_->goods.SaveGoodsInfo(kWater, data::writeDeltas(deltas)); }), "商品所选的提成方案的起止日期有重叠!");
    // Just the row 882003 that the test inserted itself is left.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODSPUSHMONEYPLAN WHERE GOODSID = 30010"), "1");
    EXPECT_EQ(Scalar("SELECT COALESCE(REMARK, '') FROM GOODS WHERE ID_ = 30010"), "");
}

// Uses one goods for each outcome: 30010 is on bills, 883020 is held in another session's editor,
// 883000 goes in the batch and 883010 on its own. Single deletion reports the reason as an error,
// batch deletion skips such goods and counts them.
TEST_F(GoodsServiceTest, DeletionKeepsGoodsInUseOrEditedElsewhereAndCountsWhatItLeft) {
    FreeGoods(883000);
    FreeGoods(883010);
    FreeGoods(883020);
    // another session of the account set holds 883020 in its editor
    auto editor = As("10102");
    // The server runs inside the test process, so its session list can be searched directly. The
    // client must be logged in before this, otherwise there is no session of user 10102 to find.
    std::shared_ptr<kv::server::TkvSessionObject> editing;
    for (const auto& s : kv::server::SessionObjectList().Items())
        if (s->UserId() == 10102) editing = s;
    // Asserted because the pointer is dereferenced in the next step.
    ASSERT_TRUE(editing);
    std::string holder;
    // The lock is taken in the name of user 10102's session, so the administrator's deletion meets
    // a lock that is not its own. It is not released in this test, and the batch call below runs
    // into it as well.
    ASSERT_TRUE(kv::server::SessionObjectList().LockBaseInfoEditing(*editing, 7, 883020, holder));

    EXPECT_EQ(Refusal([&] { admin_->goods.DeleteGoods(883020); }), "此商品正在被编辑，不能删除！");
    EXPECT_EQ(Refusal([&] { admin_->goods.DeleteGoods(kWater); }), "商品“矿泉水”已被单据使用，不能删除！");
    // Of the three, 30010 is in use and 883020 is being edited, so 2 remain and 883000 is deleted
    // even though it stands between them.
    EXPECT_EQ(admin_->goods.BatchDeleteGoods(kvl::LargeIntArray{kWater, 883000, 883020}), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE BASEGOODSID = 883000"), "0");
    // Two goods with two unit rows each make 4; a deletion that took only one unit would show
    // here.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE BASEGOODSID IN (30010, 883020)"), "4");
    // An empty list is allowed and leaves nothing behind to count.
    EXPECT_EQ(admin_->goods.BatchDeleteGoods(kvl::LargeIntArray{}), 0);
    admin_->goods.DeleteGoods(883010);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE BASEGOODSID = 883010"), "0");
    EXPECT_TRUE(admin_->goods.IsGoodsUsed(30011));  // a unit row counts by its goods
    // 883021 is the second unit of 883020, which no bill uses. Being open in an editor does not
    // count as use.
    EXPECT_FALSE(admin_->goods.IsGoodsUsed(883021));
}

// Covers the code lookup, the next position number, the search by name and the class change. The
// codes and id lists contain quotes, tildes and a bad entry to show how the text is taken apart.
TEST_F(GoodsServiceTest, CodesPositionsAndClassChangesAnswerByValue) {
    // The doubled quote is SQL's way of writing one, so the stored code is A'B-1.
    Execute("UPDATE GOODS SET CODE_ = 'A''B-1' WHERE ID_ = 30020");
    EXPECT_EQ(admin_->goods.HasCode("A'B-1"), 1.0);
    // Pasted into a query this would read CODE_ = 'A' OR ''='' and hold for all rows. The answer 0
    // shows that the text is compared as a value.
    EXPECT_EQ(admin_->goods.HasCode("A' OR ''='"), 0.0);
    EXPECT_EQ(admin_->goods.HasCode("100101"), 1.0);
    // An empty code counts as not taken.
    EXPECT_EQ(admin_->goods.HasCode(""), 0.0);

    EXPECT_EQ(admin_->goods.GetNewGoodsPosIndex(), Number("SELECT MAX(POSINDEX) + 1 FROM GOODS"));
    auto byName = Read(admin_->goods.GetGoodsByName("矿泉水")).at(0);
    EXPECT_EQ(Column(byName, "ID_"), (std::multiset<std::int64_t>{kWater}));

    FreeGoods(884000);
    // The list is separated by semicolons, and an id may be wrapped in tildes: both 884000 and
    // 30020 are moved.
    admin_->goods.ChangeGoodsClass("884000;~30020~", 10703);
    // Compares all unit rows of both goods, not just the two ids named, so units that stayed in
    // the old class would make the sets differ.
    EXPECT_EQ(Ids("SELECT ID_ FROM GOODS WHERE GOODSCLASS_ID = 10703 AND BASEGOODSID IN (884000, 30020)"),
              Ids("SELECT ID_ FROM GOODS WHERE BASEGOODSID IN (884000, 30020)"));
    // An entry that is not a number refuses the call, and the message repeats that entry.
    EXPECT_EQ(Refusal([&] { admin_->goods.ChangeGoodsClass("884000;x", 10703); }), "商品编号有误：x");
    // The id list is fine here; the class 10401 is what is refused.
    EXPECT_EQ(Refusal([&] { admin_->goods.ChangeGoodsClass("884000", 10401); }), "指定的商品类别不存在！");
}

// The two questions return their answer as a bool and the reason through message. One string is
// used for all calls, so each refusal is compared right after its own call, before the next one
// overwrites it.
TEST_F(GoodsServiceTest, SettingsOfAGoodsChangeOnlyWhileItsLedgersAreEmpty) {
    FreeGoods(885000);
    std::string message;
    // a goods with stock keeps its cost method and serial numbers
    EXPECT_FALSE(admin_->goods.CanChangeCostEcc(kWater, message));
    EXPECT_EQ(message, "商品“矿泉水”还有库存，不能更改成本计算方法！");
    // 30011 is another unit of 30010. The answer is about the goods as a whole, which is why the
    // stock of the goods blocks the unit too.
    EXPECT_FALSE(admin_->goods.CanChangeSequenceFlag(30011, true, message));
    EXPECT_EQ(message, "商品“矿泉水”还有库存，不能更改序列号管理！");
    // serial-number goods stay on moving average
    EXPECT_FALSE(admin_->goods.CanChangeCostEcc(kPhone, message));
    EXPECT_EQ(message, "序列号管理的商品只能按移动加权平均法计算成本，不能更改成本计算方法！");
    // a free goods may change both; on a draft line it may not
    EXPECT_TRUE(admin_->goods.CanChangeCostEcc(885000, message));
    // An allowed change clears the text left by the refusal before it.
    EXPECT_EQ(message, "");
    EXPECT_TRUE(admin_->goods.CanChangeSequenceFlag(885000, true, message));
    // FreeGoods writes COSTECC 2, with which the switch to serial numbers was just allowed. With 0
    // the same question is refused, because serial numbers require the moving average method.
    Execute("UPDATE GOODS SET COSTECC = 0 WHERE BASEGOODSID = 885000");
    EXPECT_FALSE(admin_->goods.CanChangeSequenceFlag(885000, true, message));
    EXPECT_EQ(message, "序列号管理的商品只能按移动加权平均法计算成本，请先更改成本计算方法！");
    EXPECT_TRUE(admin_->goods.CanChangeSequenceFlag(885000, false, message));  // no change asked
    Execute("INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, BILLSTATUS) VALUES (885100, 'D1', '2026-01-12', 41, 2, 0)");
    // The draft line names the unit 885001 and carries 885000 as base goods. The question is asked
    // for 885000, so the check has to find lines of any unit of the goods.
    Execute("INSERT INTO BILLDETAIL (ID_, BILL_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, INOUT) VALUES (885101, 885100, 885001, 885000, 10, 1, 1)");
    EXPECT_FALSE(admin_->goods.CanChangeCostEcc(885000, message));
    EXPECT_EQ(message, "商品“测试商品885000”已用在未审核的单据中，不能更改成本计算方法！");
}

// Compares the preset prices and discounts for the administrator and for user 10102, who is given
// price lists 1 and 5 and no discount list. The administrator sees all rows of shop 2, the user
// just those in the permitted lists.
TEST_F(GoodsServiceTest, PresetPricesAndDiscountsAreTheShopsRowsInTheUsersLists) {
    Execute("DELETE FROM PRICEPERMIT WHERE USERID = 10102");
    Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) VALUES (886001, 10102, 1)");
    Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) VALUES (886002, 10102, 5)");
    Execute("DELETE FROM DISCPERMIT WHERE USERID = 10102");
    // Without these two rows the administrator's answer could be empty as well, and the user's
    // empty answer would prove nothing.
    Execute("INSERT INTO GOODSDISCS (ID_, GOODSID, DISCID, DISCRATE, SHOPID) VALUES (886003, 30010, 1, 95, 2)");
    Execute("INSERT INTO GOODSDISCS (ID_, GOODSID, DISCID, DISCRATE, SHOPID) VALUES (886004, 30010, 2, 90, 2)");
    // Logged in after the permits are written, so the result does not hinge on whether they are
    // read at login or at the call.
    auto user = As("10102");
    struct Case {
        GoodsClient* client;
        std::int64_t goods;
        const char* prices;  // SQL of the expected PRICEIDs
        const char* discs;
    };
    // A query on RDB$DATABASE with WHERE 1 = 0 stands for an empty result. The user gets no
    // discounts because no list is permitted, unit 30011 gets none because the two rows belong to
    // 30010, and an unknown goods gives empty datasets rather than an error.
    const Case cases[] = {
        {admin_.get(), kWater, "SELECT PRICEID FROM GOODSPRICES WHERE GOODSID = 30010 AND SHOPID = 2",
         "SELECT DISCID FROM GOODSDISCS WHERE GOODSID = 30010 AND SHOPID = 2"},
        {user.get(), kWater, "SELECT PRICEID FROM GOODSPRICES WHERE GOODSID = 30010 AND SHOPID = 2 AND PRICEID IN (1, 5)",
         "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0"},
        {admin_.get(), 30011, "SELECT PRICEID FROM GOODSPRICES WHERE GOODSID = 30011 AND SHOPID = 2",
         "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0"},
        {admin_.get(), 999999999, "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0", "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0"},
    };
    for (const auto& c : cases) {
        auto prices = Read(c.client->goods.GetPrePrices(c.goods)).at(0);
        EXPECT_EQ(Column(prices, "PRICEID"), Ids(c.prices)) << c.goods;
        auto discs = Read(c.client->goods.GetPreDiscs(c.goods)).at(0);
        EXPECT_EQ(Column(discs, "DISCID"), Ids(c.discs)) << c.goods;
    }
    auto withNames = Read(admin_->goods.GetPrePrices(kWater)).at(0);
    withNames.first();
    EXPECT_EQ(withNames.value("PRICENAME").asString(), Scalar("SELECT NAME_ FROM PRICENAMES WHERE ID_ = " +
                                                               std::to_string(withNames.value("PRICEID").asInt64())));
    // the price and discount rows of a goods with their list names
    auto dict = Read(admin_->goods.GetGoodsPriceInfo(kWater, 2)).at(0);
    // Prices and discounts come back in one dataset, so the expected ids are the union of both
    // tables.
    EXPECT_EQ(Column(dict, "ID_"), Ids("SELECT ID_ FROM GOODSPRICES WHERE GOODSID = 30010 AND SHOPID = 2 "
                                       "UNION ALL SELECT ID_ FROM GOODSDISCS WHERE GOODSID = 30010 AND SHOPID = 2"));
    EXPECT_EQ(Column(Read(admin_->goods.GetAllGoodsPrices()).at(0), "ID_"), Ids("SELECT ID_ FROM GOODSPRICES WHERE SHOPID = 2"));
}

// The generic promotion dataset asks the promotion rule: the demo's weekend drinks discount (storehouse
// 10302, Saturdays and Sundays of 2026) holds only on its days, in its year and its storehouse.
TEST_F(GoodsServiceTest, ThePromotionDatasetAnswersThePromotionRuleForAGoodsAndAMoment) {
    // The moment is passed to the server as a parameter, so the outcome does not depend on the day
    // the test runs.
    struct Case {
        std::int64_t storehouse;
        rm::DateTime moment;
        const char* promotion;  // APROMOTIONID as text, "<null>" for none
    };
    // The first row is the hit. The others keep the goods and leave the promotion by one condition
    // each: the weekday, the year or the storehouse.
    const Case cases[] = {
        {10302, rm::DateTime::fromCivil(2026, 3, 7, 10), "10961"},  // a Saturday morning
        {10302, rm::DateTime::fromCivil(2026, 3, 9, 10), "<null>"},  // a Monday
        {10302, rm::DateTime::fromCivil(2027, 1, 2, 10), "<null>"},  // a Saturday after its end date
        {10301, rm::DateTime::fromCivil(2026, 3, 7, 10), "<null>"},  // another storehouse
    };
    for (const auto& c : cases) {
        kvl::TableRequestInfo request;
        request.MaxRecords = -1;
        request.Parameters = kvl::DataParameterArray{{"AGOODSID", rm::Variant(kWater)},
                                                     {"ASHOPID", rm::Variant(std::int64_t{2})},
                                                     {"ASTOREHOUSEID", rm::Variant(c.storehouse)},
                                                     {"APARTNERID", rm::Variant(std::int64_t{-1})},
                                                     {"ABILLDATE", rm::Variant(c.moment)}};
        auto info = Read(admin_->goods.GetData(kvl::StringArray{"P_GETPROMOTIONINFO"}, kvl::TableRequestInfoArray{request})).at(0);
        const std::string label = c.moment.toString() + " in " + std::to_string(c.storehouse);
        std::string got = "<null>";
        // The absence of a promotion may arrive as no row or as a row with a null APROMOTIONID;
        // both become the text <null>.
        if (info.recordCount() > 0) {
            info.first();
            if (!info.isNull("APROMOTIONID")) got = std::to_string(info.value("APROMOTIONID").asInt64());
        }
        EXPECT_EQ(got, c.promotion) << label;
        // The discount is read just on a hit, when the dataset stands on its first row; otherwise
        // there may be no row to read.
        if (got == "10961") {
            EXPECT_DOUBLE_EQ(info.value("ADISCOUNT").asDouble(), 90.0) << label;
        }
    }
}

// Takes user 10101 through the writes, first without any right and then with one right after
// another. Each refusal message names the missing right, which shows which flag a write asks for.
// The grants replace each other, so the order of the steps matters.
TEST_F(GoodsServiceTest, TheWritesAskTheRightsOfTheirScreens) {
    // The keys under which the rights of the two screens are stored in PERMIT; they must match the
    // ids the service checks.
    constexpr std::int64_t goodsScreen = 0x2E58BAA801049F8C, priceManager = 0x5C66486B01135078;
    FreeGoods(887000);
    FreeGoods(887010);
    // Logged in before any grant is written, and the same session is used to the end. The grants
    // below therefore have to take effect without a new login.
    auto user = As("10101");
    // Deletes the old row before inserting, so a grant replaces the flags instead of adding to
    // them. As the steps below show, bit 1 stands for creating, bit 2 for modifying and bit 3 for
    // deleting; for the price manager the value 1 is the right of use.
    const auto grant = [&](std::int64_t action, int flags) {
        Execute("DELETE FROM PERMIT WHERE USER_ID = 10101 AND ACTIONID = " + std::to_string(action));
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (" + std::to_string(NewId()) +
                ", 10101, " + std::to_string(action) + ", 0, " + std::to_string(flags) + ")");
    };
    // Loads the goods again for each call, so the delta is made against the row as it is stored at
    // that moment.
    const auto renamed = [&](const std::string& name) {
        auto sets = Read(user->goods.GetGoodsInfoById(887000, std::nullopt));
        Dataset& goods = Named(sets, "GOODS");
        goods.edit();
        goods.setValue("NAME_", name);
        goods.post();
        const std::vector<data::Delta> deltas{data::makeDelta(goods)};
        return data::writeDeltas(deltas);
    };
    // The loop stops on the first row of the wanted price list and the edit applies to that row,
    // so the list needs at least one price. The price 123 serves as a marker for the counts below.
    const auto adjusted = [&](std::int64_t priceList) {
        auto all = Read(user->goods.GetAllGoodsPrices()).at(0);
        for (all.first(); !all.eof(); all.next())
            if (all.value("PRICEID").asInt64() == priceList) break;
        all.edit();
        all.setValue("PRICE", 123.0);
        all.post();
        data::Delta delta = data::makeDelta(all);
        // The delta is renamed after it is made, so it is sent under this name whatever the
        // dataset was called when read.
        delta.name = "GoodsPrices";
        return data::writeDeltas(std::vector<data::Delta>{delta});
    };
    Execute("DELETE FROM PRICEPERMIT WHERE USERID = 10101");
    // List 5 is the one price list this user may use; it comes into play once the right to the
    // price manager is granted.
    Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) VALUES (887100, 10101, 5)");

    EXPECT_EQ(Refusal([&] { user->goods.SaveGoodsInfo(887000, renamed("甲")); }), "您没有商品信息的修改权限！");
    EXPECT_EQ(Refusal([&] { user->goods.DeleteGoods(887010); }), "您没有商品信息的删除权限！");
    EXPECT_EQ(Refusal([&] { user->goods.ChangeGoodsClass("887000", 10703); }), "您没有商品信息的修改权限！");
    EXPECT_EQ(Refusal([&] { user->goods.SaveAdjustedPrices(adjusted(5)); }), "您没有物价管理的使用权限！");
    // The refused rename must not have reached the table.
    EXPECT_EQ(Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = 887000"), "测试商品887000");

    grant(goodsScreen, 1 << 2);  // modify only
    user->goods.SaveGoodsInfo(887000, renamed("乙"));
    {
        // Nothing is stored under 887500 yet. The load still returns the datasets, and the new
        // goods row is appended to them.
        auto fresh = Read(user->goods.GetGoodsInfoById(887500, std::nullopt));
        Dataset& goods = Named(fresh, "GOODS");
        goods.append();
        goods.setValue("ID_", std::int64_t(887500));
        goods.setValue("BASEGOODSID", std::int64_t(887500));
        goods.setValue("NAME_", std::string("新商品"));
        goods.setValue("RATE", 1.0);
        goods.post();
        const std::vector<data::Delta> deltas{data::makeDelta(goods)};
        // The user holds the right to modify at this point, which is not enough to store a new
        // goods.
        EXPECT_EQ(Refusal([&] { user->goods.SaveGoodsInfo(887500, data::writeDeltas(deltas)); }), "您没有商品信息的新建权限！");
        grant(goodsScreen, (1 << 1) | (1 << 2));
        // The deltas refused a moment ago are sent again unchanged; that the same id can now be
        // stored shows that the first attempt left nothing behind.
        user->goods.SaveGoodsInfo(887500, data::writeDeltas(deltas));
        EXPECT_EQ(Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = 887500"), "新商品");
    }
    EXPECT_EQ(Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = 887000"), "乙");
    // Creating and modifying together still do not include deleting.
    EXPECT_EQ(Refusal([&] { user->goods.DeleteGoods(887010); }), "您没有商品信息的删除权限！");
    // From here the user may delete but no longer create or modify, because the grant replaces the
    // row.
    grant(goodsScreen, 1 << 3);
    user->goods.DeleteGoods(887010);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE BASEGOODSID = 887010"), "0");

    grant(priceManager, 1);
    // The right to the screen and the right to a price list are checked separately: list 1 is
    // refused with its own message although the price manager is now open to the user.
    EXPECT_EQ(Refusal([&] { user->goods.SaveAdjustedPrices(adjusted(1)); }), "您没有使用此价格的权限！");
    user->goods.SaveAdjustedPrices(adjusted(5));
    // Exactly one price carries the marker, the edited one of list 5, and none of list 1 does.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODSPRICES WHERE PRICE = 123 AND PRICEID = 5"), "1");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODSPRICES WHERE PRICE = 123 AND PRICEID = 1"), "0");

    // the generic writes: only the price and discount lists and the photo
    auto shops = Read(admin_->goods.GetData(kvl::StringArray{"GOODS"}, std::nullopt)).at(0);
    shops.first();
    shops.edit();
    shops.setValue("NAME_", std::string("改名"));
    shops.post();
    const std::vector<data::Delta> direct{data::makeDelta(shops)};
    // The text of the refusal is left open; the point is that the call does not succeed, even for
    // the administrator. The count after it confirms that no goods was renamed.
    EXPECT_NE(Refusal([&] { admin_->goods.UpdateData(data::writeDeltas(direct)); }), "<no error>");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GOODS WHERE NAME_ = '改名'"), "0");
}

// "分仓库存": a goods' stock in each storehouse of the shop, its cost figures only for a user who may
// see cost; the user and shop are the session's whatever the caller names.
TEST_F(GoodsServiceTest, TheStockPerStorehouseHandsCostOnlyToWhoMaySeeIt) {
    // Sets the right 查看成本 to 0 for user 10101 and to 1 for user 10102, the two users compared
    // below.
    for (const auto& [user, value] : {std::pair{"10101", "0"}, std::pair{"10102", "1"}})
        Execute(std::string("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), ") + user +
                ", '查看成本', '" + value + "')");
    // numbers with four decimals, so that the stream's and the SQL text's forms compare
    const auto norm = [](const std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Text that strtod does not consume to the end is returned as it is, such as a unit name
        // or <null>, and so is an empty string. A number like 12.5 becomes 12.5000.
        if (text.empty() || *end != 0) return text;
        char out[64];
        std::snprintf(out, sizeof out, "%.4f", v);
        return std::string(out);
    };
    // Turns the service's answer into one text line per storehouse, sorted so that the order of
    // the rows plays no part.
    const auto read = [&norm](GoodsClient& c, kvl::DataParameterArray params) {
        kvl::TableRequestInfo all;
        all.MaxRecords = -1;
        all.Parameters = std::move(params);
        auto sets = Read(c.goods.GetData(kvl::StringArray{"GOODSSTOCKDETAIL"}, kvl::TableRequestInfoArray{all}));
        std::vector<std::string> rows;
        for (auto& d = sets.at(0); !d.eof(); d.next()) {
            std::string row;
            // The fields must stand in the same order as the columns selected in expected, since
            // the lines are compared as text.
            for (const char* f : {"STOREHOUSE_ID", "STOREHOUSENAME", "GOODSUNIT", "INIQTY", "QTY", "COSTPRICE", "COSTSUM"})
                row += (d.isNull(f) ? std::string("<null>") : norm(d.value(f).asString())) + "|";
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Without the right to see cost the rows remain and just the two cost columns turn to null, so
    // a service that dropped the rows would fail as well.
    const auto expected = [this, &norm](bool cost) {
        std::vector<std::string> rows;
        for (const auto& r : Rows(std::string("SELECT S.STOREHOUSE_ID, H.NAME_, G.UNIT, S.INIQTY, S.QTY, ") +
                                  (cost ? "S.COSTPRICE, S.COSTSUM" : "NULL, NULL") +
                                  " FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID JOIN GOODS G ON G.ID_ = S.GOODSID "
                                  "WHERE S.GOODSID = 30090 AND H.SHOP_ID = 2 AND H.ID_ > 0")) {
            std::string row;
            for (const auto& v : r) row += norm(v) + "|";
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const kvl::DataParameterArray goods{{"GoodsId", zembra::remoting::Variant(kBatchGoods)}};
    auto blind = As("10101");
    auto seeing = As("10102");
    struct Case {
        const char* who;
        GoodsClient& client;
        kvl::DataParameterArray params;
        bool cost;
    };
    // Adds a session user of 0, the administrator's id, to the caller's own parameters. The answer
    // has to stay the same as without it.
    kvl::DataParameterArray forged = goods;
    forged.push_back({"SESSIONUSERID", zembra::remoting::Variant(std::int64_t{0})});
    const Case cases[] = {
        {"the administrator", *admin_, goods, true},
        {"a user who may see cost", *seeing, goods, true},
        {"a user who may not", *blind, goods, false},
        {"a user who may not, naming the administrator", *blind, forged, false},
    };
    // With fewer than two rows the test would not show that stock is kept apart by storehouse.
    ASSERT_GE(expected(true).size(), 2u) << "the goods lies in two storehouses";
    for (const auto& c : cases) EXPECT_EQ(read(c.client, c.params), expected(c.cost)) << c.who;
}

// The batches a line picks from carry their cost only for a user who may see cost; their
// codes, dates and quantities are everyone's.
TEST_F(GoodsServiceTest, TheBatchesToPickFromHandCostOnlyToWhoMaySeeIt) {
    // The same two settings as in the stock test: cost hidden from 10101 and shown to 10102.
    for (const auto& [user, value] : {std::pair{"10101", "0"}, std::pair{"10102", "1"}})
        Execute(std::string("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), ") + user +
                ", '查看成本', '" + value + "')");
    const auto read = [](GoodsClient& c) {
        auto d = Read(c.goods.GetGoodsBatchForSelect(kBatchGoods, kStore)).at(0);
        std::vector<std::string> rows;
        for (d.first(); !d.eof(); d.next()) {
            std::string row;
            for (const char* f : {"ID_", "BATCH_CODE", "QTY", "COSTPRICE", "COSTSUM"}) {
                char number[64];
                // The buffer is filled just for numeric fields that are not null, and the
                // expression below reads it in those cases alone. ID_ and BATCH_CODE stay text,
                // because a batch code made of digits would otherwise gain decimals.
                if (!d.isNull(f) && std::string(f) != "ID_" && std::string(f) != "BATCH_CODE")
                    std::snprintf(number, sizeof number, "%.4f", d.value(f).asDouble());
                row += (d.isNull(f) ? std::string("<null>") : std::string(f) == "ID_" || std::string(f) == "BATCH_CODE" ? d.value(f).asString()
                                                                                                                      : std::string(number)) +
                       "|";
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Builds the same lines in SQL; the cast to four decimals matches the %.4f used for the
    // service's answer. Joining a NULL makes the whole text NULL, hence the COALESCE around the
    // batch code.
    const auto expected = [this](bool cost) {
        std::vector<std::string> rows;
        for (const auto& r : Rows(std::string("SELECT ID_ || '|' || COALESCE(BATCH_CODE, '<null>') || '|' || CAST(QTY AS NUMERIC(18,4)) || '|' || ") +
                                  (cost ? "CAST(COSTPRICE AS NUMERIC(18,4)) || '|' || CAST(COSTSUM AS NUMERIC(18,4))" : "'<null>|<null>'") +
                                  " || '|' FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10301 AND QTY > 0"))
            rows.push_back(r.at(0));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Two empty lists would compare as equal, so there must be batches to begin with.
    ASSERT_FALSE(expected(true).empty());
    auto blind = As("10101");
    auto seeing = As("10102");
    EXPECT_EQ(read(*admin_), expected(true)) << "the administrator";
    EXPECT_EQ(read(*seeing), expected(true)) << "a user who may see cost";
    EXPECT_EQ(read(*blind), expected(false)) << "a user who may not";
}

// Most reads are put in a table that pairs a call with a query giving one number; the structures
// and joined lists are checked one by one after it. What storehouse 0 means differs between the
// calls and is part of what the table pins down.
TEST_F(GoodsServiceTest, StockBatchAndSerialReadsEqualTheirLedgers) {
    auto& g = admin_->goods;
    const auto sum = [&](const std::string& sql) { return Number(sql); };
    struct Case {
        const char* label;
        // Wrapped in a function so that the call runs in the loop below and not while the table is
        // being built.
        std::function<double()> got;
        std::string expected;
    };
    // Reduces an answer to the number of its rows, so that row counts and quantities can share one
    // comparison.
    const auto rows = [](const zembra::remoting::Binary& b, std::size_t i = 0) { return double(Read(b).at(i).recordCount()); };
    // For GetGoodsStock, GetGoodsBatch and GetGoodsBatchCodes storehouse 0 means all storehouses;
    // for GetGoodsBatchForSelect and GetGoodsSeqFromStock it is an ordinary id that has no rows.
    // COUNT(DISTINCT) leaves out nulls, so the query for all batch codes adds 1 when there are
    // batches without a code: codes A, B and null give 2 + 1 = 3.
    const std::vector<Case> cases = {
        {"stock, one storehouse", [&] { return g.GetGoodsStock(kWater, kStore); },
         "SELECT SUM(QTY) FROM STOCK WHERE GOODSID = 30010 AND STOREHOUSE_ID = 10301"},
        {"stock, storehouse 0", [&] { return g.GetGoodsStock(kWater, 0); }, "SELECT SUM(QTY) FROM STOCK WHERE GOODSID = 30010"},
        {"stock, none", [&] { return g.GetGoodsStock(999999999, 0); }, "SELECT 0 FROM RDB$DATABASE"},
        {"batches, one storehouse", [&] { return rows(g.GetGoodsBatch(kBatchGoods, kShopStore, false)); },
         "SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10302 AND QTY > 0"},
        {"batches, storehouse 0, empty ones too", [&] { return rows(g.GetGoodsBatch(kBatchGoods, 0, true)); },
         "SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = 30090"},
        {"batches for picking", [&] { return rows(g.GetGoodsBatchForSelect(kBatchGoods, kStore)); },
         "SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10301 AND QTY > 0"},
        {"batches for picking, storehouse 0 is a storehouse", [&] { return rows(g.GetGoodsBatchForSelect(kBatchGoods, 0)); },
         "SELECT 0 FROM RDB$DATABASE"},
        {"batches of a stock take", [&] { return rows(g.GetGoodsBatchForStockCheck(kBatchGoods, kStore)); },
         "SELECT COUNT(*) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10301"},
        {"batch codes, storehouse 0", [&] { return rows(g.GetGoodsBatchCodes(kBatchGoods, 0)); },
         "SELECT COUNT(DISTINCT BATCH_CODE) + MAX(IIF(BATCH_CODE IS NULL, 1, 0)) FROM STOCK_BATCH WHERE GOODSID = 30090"},
        {"batch codes, one storehouse", [&] { return rows(g.GetGoodsBatchCodes(kBatchGoods, kShopStore)); },
         "SELECT COUNT(DISTINCT BATCH_CODE) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10302"},
        {"serial numbers in stock", [&] { return rows(g.GetGoodsSeqFromStock(kPhone, kStore)); },
         "SELECT COUNT(*) FROM SEQUENCESTOCK WHERE GOODSID = 30310 AND STOREHOUSEID = 10301"},
        {"serial numbers, storehouse 0 is a storehouse", [&] { return rows(g.GetGoodsSeqFromStock(kPhone, 0)); },
         "SELECT 0 FROM RDB$DATABASE"},
        {"serial numbers of any batch", [&] { return rows(g.GetSequenceBatch(kPhone, kStore, 0)); },
         "SELECT COUNT(*) FROM SEQUENCESTOCK WHERE GOODSID = 30310 AND STOREHOUSEID = 10301"},
        {"serial numbers of a line", [&] { return rows(g.GetSeqDetail(kPhone, 41200, 41201)); },
         "SELECT COUNT(*) FROM SEQUENCEDETAIL WHERE GOODSID = 30310 AND BILLID = 41200 AND BILLDETAILID = 41201"},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.got(), sum(c.expected), 1e-6) << c.label;

    // cost price over the sums, in one storehouse and in all
    for (const std::int64_t store : {kStore, kShopStore, std::int64_t(0)}) {
        zembra::remoting::Currency recent, cost;
        g.GetCostPriceInfo(kBatchGoods, store, recent, cost);
        // For storehouse 0 the condition stays empty and the sums run over all storehouses.
        const std::string cond = store > 0 ? " AND STOREHOUSE_ID = " + std::to_string(store) : "";
        // The cost price is weighted by quantity. Stocks of 10 pieces for 20 and 30 pieces for 90
        // would give 110 / 40 = 2.75, not the 2.5 that averaging 2 and 3 would yield.
        EXPECT_NEAR(cost.toDouble(), sum("SELECT SUM(COSTSUM) / SUM(QTY) FROM STOCK WHERE GOODSID = 30090" + cond), 1e-4) << store;
        // The recent price comes from the goods row, so it is the same for each storehouse in the
        // loop.
        EXPECT_NEAR(recent.toDouble(), sum("SELECT RECENTPRICE FROM GOODS WHERE ID_ = 30090"), 1e-4);
    }

    // the lists of one storehouse's batches, dates as yyyy-mm-dd
    std::string codes, areas, dates;
    g.GetGoodsBatchInfos(kBatchGoods, kStore, codes, areas, dates);
    // Joins the codes with semicolons and none at the end. The lists are compared as text, so the
    // order of the codes counts too.
    std::string want;
    for (const auto& r : Rows("SELECT DISTINCT BATCH_CODE FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10301"))
        want += (want.empty() ? "" : ";") + r.at(0);
    EXPECT_EQ(codes, want);
    // Looks for one known date in its expected form; the absence of any slash then rules out the
    // other common way of writing dates.
    EXPECT_NE(dates.find("2025-11-21"), std::string::npos) << dates;
    EXPECT_EQ(dates.find('/'), std::string::npos) << dates;

    // one batch, one serial number: structures, or none at all
    const auto batchId = std::stoll(Scalar("SELECT MIN(ID_) FROM STOCK_BATCH WHERE GOODSID = 30090 AND STOREHOUSE_ID = 10301"));
    auto batch = g.GetGoodsBatchInfoById(batchId);
    // The result is optional and is dereferenced right after this.
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->goodsid, kBatchGoods);
    EXPECT_EQ(batch->storehouseid, kStore);
    EXPECT_NEAR(batch->qty, sum("SELECT QTY FROM STOCK_BATCH WHERE ID_ = " + std::to_string(batchId)), 1e-6);
    EXPECT_EQ(batch->GoodsName, Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = 30090"));
    // An unknown batch id gives an empty result, not an error.
    EXPECT_FALSE(g.GetGoodsBatchInfoById(999999999));
    const std::string serial = Scalar("SELECT MIN(SEQUENCECODE) FROM SEQUENCESTOCK WHERE GOODSID = 30310 AND STOREHOUSEID = 10301");
    auto info = g.GetGoodsInfoBySeqCode(serial, kStore);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, kPhone);
    EXPECT_TRUE(info->SequenceManage);
    // The serial number exists, but in the other storehouse, so the search has to respect the
    // storehouse it is given.
    EXPECT_FALSE(g.GetGoodsInfoBySeqCode(serial, kShopStore));
    // An unknown goods is an error here, whereas a known goods in a storehouse without batches, as
    // in the table above, gives zero rows.
    EXPECT_EQ(Refusal([&] { g.GetGoodsBatchForSelect(999999999, kStore); }), "指定商品不存在！");
}

} // namespace
