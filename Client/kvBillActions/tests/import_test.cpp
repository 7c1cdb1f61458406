// Bills from files: the sale's sheet of orders against goods (data/orders.xls, written by
// python3-xlwt: orders in rows, goods named across the first row from column D, one of them twice
// and one unknown to the demo account set; a row without order number, a non-numeric and a zero
// cell), and the exchange file a bill is exported to and another draft imports.
#include "BillFixture.hpp"

#include "BillImport.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/Spreadsheet.hpp"

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include "zembra/testing/TestPaths.hpp"

namespace {

using namespace kvbilltest;

// Joined once at namespace scope, so both sale import tests read the same workbook. The counts
// they expect (three names, five cells) change with that file.
const QString kOrders = QString::fromUtf8(zembra::testing::TestPath("TestData")) + QStringLiteral("/orders.xls");

TEST(OrderSheet, TheCellsOfTheSheetBecomeOrdersRowByRowLeftToRight) {
    const auto sheet = ReadOrderSheet(ReadSpreadsheet(kOrders));
    // A goods name heading two columns is listed once, at its first place from the left, so this
    // list is what the import looks up, not one entry per column.
    EXPECT_EQ(sheet.GoodsNames, (QStringList{QStringLiteral("矿泉水"), QStringLiteral("绿茶饮料"), QStringLiteral("导入测试新品")}));
    std::vector<std::string> cells;
    for (const auto& c : sheet.Cells) cells.push_back((c.OrderNo + "|" + c.GoodsName + "|").toStdString() + c.Qty.toString());
    // The repeated column is not merged: A-001 takes 矿泉水 twice, 2 and then 1, with the third goods
    // between them as in the row. The cells that are no number or zero, and the row without an
    // order number, leave no entry at all.
    EXPECT_EQ(cells, (std::vector<std::string>{"A-001|矿泉水|2.0000", "A-001|导入测试新品|3.0000", "A-001|矿泉水|1.0000",
                                               "A-002|绿茶饮料|4.0000", "1003|矿泉水|1.5000"}));
}

// An .xlsx of one worksheet whose sheetData is `rows` (the <row> elements).
void WriteXlsx(const QString& file, const std::string& rows) {
    // Only the parts this reader needs to find a sheet: the workbook names the sheet by rId1, and
    // the relationships resolve rId1 to worksheets/sheet1.xml, the name under which the sheet is
    // added below. The three must agree.
    static const std::string parts[][2] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0"?><workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
    };
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the file exists, as it does when one
    // test writes several sheets to the same path.
    zip_t* z = zip_open(file.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    auto add = [&](const std::string& name, const std::string& text) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it, so the text passed in has to live until zip_close.
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    };
    for (const auto& p : parts) add(p[0], p[1]);
    // A named local on purpose: built as a temporary in the call to add, the text would be gone
    // before zip_close reads it.
    const std::string sheet = R"(<?xml version="1.0"?><worksheet><sheetData>)" + rows + "</sheetData></worksheet>";
    add("xl/worksheets/sheet1.xml", sheet);
    ASSERT_EQ(zip_close(z), 0);   // the buffers are read here
}

// Reads a sheet in a child process whose address space may grow by `bound` bytes at most: "rows N"
// when read, "refused <message>" when refused, "out of memory" when the bound was hit.
std::string ReadWithin(const QString& file, std::size_t bound) {
    // The child sends its answer through this pipe: out[1] is written by the child, out[0] read by
    // the parent.
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string answer;
#if !defined(__SANITIZE_ADDRESS__)
        // The first number of statm is the whole address space in pages, so the limit is what the
        // forked process already has mapped plus the bound. An absolute limit would depend on how
        // much Qt and the test had loaded. AddressSanitizer reserves a huge address range of its
        // own, hence no limit in such a build.
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // Set in the child alone, so the limit ends with it and the test process keeps its own.
        const rlimit limit{now + bound, now + bound};
        setrlimit(RLIMIT_AS, &limit);
#endif
        // bad_alloc is caught ahead of std::exception, its base class; the other way round,
        // running out of memory would be reported as a refusal.
        try {
            answer = "rows " + std::to_string(ReadSpreadsheet(file).size());
        } catch (const std::bad_alloc&) {
            answer = "out of memory";
        } catch (const std::exception& e) {
            answer = std::string("refused ") + e.what();
        }
        [[maybe_unused]] const auto written = write(out[1], answer.data(), answer.size());
        // _exit ends the child here, without destructors or exit handlers. Returning would let a
        // second copy of the test run on, and its QTemporaryDir would remove the directory the
        // parent still uses.
        _exit(0);
    }
    // While the parent holds its own copy of the write end, read never reports the end of the data
    // and the loop below would not finish.
    close(out[1]);
    std::string answer;
    char buffer[512];
    // Read to the end before waiting for the child: waiting first could hang both if an answer
    // ever filled the pipe.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives this fixed text instead of whatever part of an answer had
    // arrived.
    return WIFEXITED(status) ? answer : "the reader died";
}

TEST(SpreadsheetBounds, ASheetReachingFarColumnsIsRefusedBeforeItTakesMemory) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("far.xlsx"));
    // Each row holds its own number in column A, followed by what cellsOf adds: row 2 starts with
    // A2 = 2. Added cells must lie to the right of A to keep the row in column order.
    auto sheet = [](int rows, const std::function<std::string(int row)>& cellsOf) {
        std::string xml;
        for (int r = 1; r <= rows; ++r)
            xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>" + cellsOf(r) + "</row>";
        return xml;
    };
    // Makes a cellsOf that puts the text x in the given column: at("XFD") yields cell XFD7 for row
    // 7. The pointer is kept, not the text, so pass a literal.
    auto at = [](const char* column) {
        return [column](int r) { return "<c r=\"" + std::string(column) + std::to_string(r) + "\" t=\"inlineStr\"><is><t>x</t></is></c>"; };
    };
    // XFD is column 24×676 + 6×26 + 4 = 16384, the last one of an .xlsx. Rows times the furthest
    // filled column decides, not the number of cells: a single far cell is refused just like 2,000
    // of them, while far cells carrying only a style do not widen the sheet. The last case shows
    // that a sheet of ordinary width still passes.
    const struct {
        const char* what;
        std::string rows;
        const char* answer;   // how the answer starts
    } cases[] = {
        {"a cell at XFD in every one of 2,000 rows", sheet(2000, at("XFD")), "refused 无法读取电子表格文件“far.xlsx”：工作表太大"},
        {"one cell at XFD under 2,000 rows", sheet(2000, [](int r) { return r == 2000 ? "<c r=\"XFD2000\"><v>1</v></c>" : ""; }),
         "refused 无法读取电子表格文件“far.xlsx”：工作表太大（2000 行 × 16384 列）"},
        {"cells at XFD kept only for their format", sheet(2000, [](int r) { return "<c r=\"XFD" + std::to_string(r) + "\" s=\"1\"/>"; }),
         "rows 2000"},
        {"2,000 rows of twenty columns", sheet(2000, [](int r) {
             // B to T are 19 cells, twenty with column A, so 40,000 cells in all.
             std::string cells;
             for (char c = 'B'; c <= 'T'; ++c) cells += "<c r=\"" + std::string(1, c) + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
             return cells;
         }),
         "rows 2000"},
    };
    for (const auto& c : cases) {
        WriteXlsx(file, c.rows);
        // 64 MiB over 2000 × 16384 = 32,768,000 cells is about two bytes a cell, so a reader that
        // laid out the full grid before checking would answer "out of memory" instead of refusing.
        const std::string answer = ReadWithin(file, 64u << 20);
        // rfind from position 0 matches only at the start, so an expected answer may leave out the
        // rest of the message, such as the size of the sheet.
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.what << ": " << answer;
    }
}

// Drives the bill engine directly, without a screen, and reads the stored result back by SQL.
class BillImport : public BillClient {
protected:
    // A new draft with its partner already set, a supplier for goods coming in and a customer
    // otherwise. The storehouse is left empty, so each test sets it or checks the refusal. NewBill
    // comes first because the header belongs to the draft it starts.
    std::unique_ptr<TkvBillActionHandler> Bill(const TkvBillDeclaration& d) {
        auto e = std::make_unique<TkvBillActionHandler>(d, TkvBillServices::FromFramework(), TkvBillUser::FromFramework(d.ActionId));
        e->NewBill();
        e->SetHeader("PARTNER_ID", d.Options.InOut == 1 ? kSupplier : kCustomer);
        return e;
    }
    // Reads stored lines, so the bill must be saved first. COALESCE is needed because joining a
    // NULL remark with || would turn the whole row into NULL.
    std::vector<std::string> Lines(std::int64_t bill) {
        return Sql("SELECT G.NAME_ || '|' || D.QTY || '|' || COALESCE(D.REMARK, '') FROM BILLDETAIL D JOIN GOODS G ON G.ID_ = D.GOODS_ID "
                   "WHERE D.BILL_ID = " + std::to_string(bill) + " ORDER BY D.ID_");
    }
};

// The refusals are met one after another on the same draft, each cause removed before the next
// call, so the order of the checks is tested too: storehouse, file, rights. The draft must still
// be usable for the import that succeeds.
TEST_F(BillImport, ASaleTakesTheOrdersOfASheetAndMakesAGoodsItDoesNotKnowOnce) {
    auto e = Bill(SaleBill());
    // the storehouse comes first
    EXPECT_EQ(RefusalOf([&] { ImportSaleSpreadsheet(*e, kOrders); }), QStringLiteral("请先选择出库仓库！"));
    EXPECT_EQ(e->LineCount(), 0);
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    EXPECT_EQ(RefusalOf([&] { ImportSaleSpreadsheet(*e, QStringLiteral("/nonexistent/orders.xls")); }),
              QStringLiteral("无法打开文件，可能有其它程序正在使用此文件！"));
    // making the unknown goods needs the rights of "商品类别" and "商品信息", which the server asks
    EXPECT_EQ(RefusalOf([&] { ImportSaleSpreadsheet(*e, kOrders); }), QStringLiteral("您没有“商品类别”的新建权限！"));
    // The first goods of the sheet is known, yet no line was added for it: the names are settled
    // before any line is made.
    EXPECT_EQ(e->LineCount(), 0);
    SetPermit(kClerk, 0x367A66D801049F8C, 3);  // 商品类别: open, new
    SetPermit(kClerk, 0x2E58BAA801049F8C, 3);  // 商品信息: open, new
    ASSERT_TRUE(ImportSaleSpreadsheet(*e, kOrders));
    // One line for each of the five cells; equal goods under the same order stay separate lines.
    ASSERT_EQ(e->LineCount(), 5);
    e->SaveBill();
    // The order number survives only in the line's remark, behind "内单号：".
    EXPECT_EQ(Lines(e->BillId()), (std::vector<std::string>{"矿泉水|2.0000|内单号：A-001", "导入测试新品|3.0000|内单号：A-001",
                                                            "矿泉水|1.0000|内单号：A-001", "绿茶饮料|4.0000|内单号：A-002",
                                                            "矿泉水|1.5000|内单号：1003"}));
    // What a goods made by the import gets: the default unit, itself as base goods (the IIF gives
    // 1) at rate 1, and the class 导入商品. The initials are stored in capitals for the goods and in
    // small letters for the class.
    EXPECT_EQ(Sql("SELECT G.UNIT || '|' || G.COSTECC || '|' || G.RATE || '|' || IIF(G.BASEGOODSID = G.ID_, 1, 0) || '|' || G.PY_ || '|' || "
                  "C.NAME_ || '|' || C.PY_ FROM GOODS G JOIN SYSCLASSES C ON C.ID_ = G.GOODSCLASS_ID WHERE G.NAME_ = '导入测试新品'"),
              (std::vector<std::string>{"默认单位|2|1.00000000|1|DRCSXP|导入商品|drsp"}));

    // a second import finds what the first made; the clerk watches the goods looked up, then the
    // lines filled, each window to its last step
    QStringList windows;
    // Overwritten at every step, so what remains for a title is the last position its window
    // reported.
    std::map<QString, QString> reached;
    // SetHook returns the hook it replaces. This one refers to locals of the test, so the former
    // is put back right after the import.
    const auto previous = TkvProgress::SetHook([&](const TkvProgress& p) {
        if (!windows.contains(p.Title())) windows << p.Title();
        reached[p.Title()] = QStringLiteral("%1/%2").arg(p.Position()).arg(p.Steps());
    });
    auto again = Bill(SaleBill());
    again->SetHeader("DESTSTOREHOUSE_ID", kStore);
    ASSERT_TRUE(ImportSaleSpreadsheet(*again, kOrders));
    TkvProgress::SetHook(previous);
    EXPECT_EQ(windows, (QStringList{"正在建立基本信息，请稍等......", "正在导入数据，请稍等......"}));
    // Three steps for the three different goods names; the lines below take five, one for each
    // cell.
    EXPECT_EQ(reached[QStringLiteral("正在建立基本信息，请稍等......")], QStringLiteral("3/3"));
    EXPECT_EQ(reached[QStringLiteral("正在导入数据，请稍等......")], QStringLiteral("5/5"));
    EXPECT_EQ(again->LineCount(), 5);
    EXPECT_EQ(One("SELECT COUNT(*) FROM GOODS WHERE NAME_ = '导入测试新品'"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'GOODSCLASS' AND NAME_ = '导入商品'"), "1");
}

TEST_F(BillImport, AGoodsNameTwoGoodsCarryStopsTheSaleImportWithNoLineAdded) {
    // A second goods under the second name of the sheet. The first name is still unique, so a
    // count of 0 below shows that nothing is added before every name has been checked.
    Execute("INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, GOODSCLASS_ID, COSTECC, UNIT, BASEGOODSID, RATE, STOPED, SEQUENCEMANAGE) "
            "VALUES (9700001, '绿茶饮料', 'LCYL', 'DUP-LCYL', 10702, 2, '瓶', 9700001, 1, 0, 0)");
    auto e = Bill(SaleBill());
    e->SetHeader("DESTSTOREHOUSE_ID", kStore);
    EXPECT_EQ(RefusalOf([&] { ImportSaleSpreadsheet(*e, kOrders); }), QStringLiteral("商品<绿茶饮料>存在多条信息！"));
    EXPECT_EQ(e->LineCount(), 0);
}

class BillExchange : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the option is written.
        if (HasFatalFailure()) return;
        SetOption(kClerk, "查看成本", "1");  // a purchase's prices go out with it only to one who sees them
    }
    // Opens the screen and gives its form, or null when the action does not execute. The action
    // keeps the form; the events are run so that it is laid out before use.
    TfmBillWithGoodsActionForm* Open(const char* caption) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* form = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QString::fromUtf8(caption)))->BillForm();
        form->resize(1024, 768);
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // The actions are refreshed first, so the enabled state tested belongs to the bill as it is
    // now. A disabled command fails the test and is not run.
    void Click(TfmBillWithGoodsActionForm* form, const char* command) {
        form->UpdateActions();
        ASSERT_TRUE(form->CommandAction(command)->isEnabled()) << command;
        form->Run(command);
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
};

TEST_F(BillExchange, APurchaseExportedIsImportedIntoAnotherDraftWithItsHeaderLinesAndBatches) {
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("purchase.xlsx"));
    // Both file dialogs answer with the same path, so the import reads exactly what the export
    // wrote.
    auto previousSave = SetSaveFileHook([&](const QString&, const QString&, const QString&) { return file; });
    auto previousOpen = SetOpenFileHook([&](const QString&, const QString&, const QString&) { return file; });
    const auto goods = SaleGoods(2);
    const auto batch = std::stoll(One("SELECT FIRST 1 ID_ FROM GOODS WHERE COSTECC = 0 AND GUARANTEEDAYS > 0 AND ID_ = BASEGOODSID ORDER BY ID_"));
    auto* form = Open("采购入库单");
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.SetHeader("PARTNER_ID", kSupplier);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    e.SetHeader("REMARK", std::string("月初进货"));
    // The lines follow the order of the ids: rows 0 and 1 are the plain goods, row 2 the one kept
    // by batch.
    e.AddGoods({goods[0].Id, goods[1].Id, batch});
    // Each line gets different values, so a field lost or put on the wrong line shows in the
    // comparison. Row 1 keeps its quantity of 1.
    e.SetLine(0, "QTY", billmath::Num(6.0));
    e.SetLine(0, "PRICE", billmath::Num(4.5));
    e.SetLine(1, "PRICE", billmath::Num(2.0));
    e.SetLine(1, "TAXRATE", billmath::Num(13.0));
    e.SetLine(1, "REMARK", std::string("样品"));
    e.SetBatch(2, QStringLiteral("B-EXP-01"), QDate(2026, 11, 2));
    Click(form, "actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    // Taken now because e stays the engine of this form: after actNewBill its BillId is that of
    // the new draft.
    const std::int64_t source = e.BillId();
    // the commands sit in "导入导出" of the tool bar
    bool menu = false;
    for (auto* b : form->ToolBar()->findChildren<QToolButton*>()) menu = menu || b->text() == QStringLiteral("导入导出");
    EXPECT_TRUE(menu);
    Click(form, "actExportBill");
    ASSERT_TRUE(QFile::exists(file)) << dialogs.LastTip().toStdString();
    const auto rows = ReadSpreadsheet(file);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("单据类型"), QStringLiteral("采购入库单")}));

    // the file into a new draft: the same header and lines as the bill it came from
    Click(form, "actNewBill");
    Click(form, "actImportBill");
    ASSERT_EQ(e.LineCount(), 3) << dialogs.LastTip().toStdString();
    Screenshot(form, QStringLiteral("kvBillActions-purchase-imported-1024"));
    Click(form, "actSave");
    ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
    // Without a new id the comparison below would set the purchase against itself and prove
    // nothing.
    ASSERT_NE(e.BillId(), source);
    // The bill as text: entry 0 is the header, then one entry per line in the order stored, so
    // at(2) is row 1 and at(3) the batch line. Bill and line ids are left out, since they differ
    // between the two bills. COALESCE keeps a NULL field from blanking its whole entry.
    const auto stored = [&](std::int64_t bill) {
        auto out = Sql("SELECT PARTNER_ID || '|' || DESTSTOREHOUSE_ID || '|' || COALESCE(REMARK, '') || '|' || TOTALMONEY || '|' || "
                       "TAXMONEY FROM BILL WHERE ID_ = " + std::to_string(bill));
        for (const auto& r : Sql("SELECT GOODS_ID || '|' || QTY || '|' || PRICE || '|' || DISCRATE || '|' || TAXRATE || '|' || "
                                 "COALESCE(REMARK, '') || '|' || COALESCE(BATCH_CODE, '') || '|' || COALESCE(CAST(MADE_DATE AS DATE), '') "
                                 "FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill) + " ORDER BY ID_"))
            out.push_back(r);
        return out;
    };
    EXPECT_EQ(stored(e.BillId()), stored(source));
    // Equality alone would also hold if both bills had lost a field, so the source is checked
    // against the values typed. Only its two totals are read back from the table.
    EXPECT_EQ(stored(source).at(0), std::to_string(kSupplier) + "|" + std::to_string(kStore) + "|月初进货|" +
                                        One("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + std::to_string(source)) + "|" +
                                        One("SELECT TAXMONEY FROM BILL WHERE ID_ = " + std::to_string(source)));
    // Quantity 1, price 2, discount rate 100, tax rate 13, the remark, then an empty batch code
    // and made date, which leave the two closing bars.
    EXPECT_EQ(stored(source).at(2), std::to_string(goods[1].Id) + "|1.0000|2.0000|100.0000|13.0000|样品||");
    // The empty remark stands between the two bars before the batch code.
    EXPECT_TRUE(QString::fromStdString(stored(source).at(3)).endsWith(QStringLiteral("||B-EXP-01|2026-11-02")));

    // a file whose goods this account set lacks changes nothing
    Click(form, "actNewBill");
    // The file still carries the former code, so the second goods can no longer be found by it,
    // while the first one can. The draft must stay empty all the same.
    Execute("UPDATE GOODS SET CODE_ = 'GONE-' || CODE_ WHERE ID_ = " + std::to_string(goods[1].Id));
    Click(form, "actImportBill");
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("没有找到编码为"))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(e.LineCount(), 0);
    // The header is not taken over either: the partner is empty or at least not the one in the
    // file.
    EXPECT_TRUE(e.Header("PARTNER_ID").isNull() || e.Header("PARTNER_ID").asInt64() != kSupplier);
    SetSaveFileHook(previousSave);
    SetOpenFileHook(previousOpen);
}

} // namespace
