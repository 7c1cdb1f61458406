// Printing bills through kvSystem: a posted demo sale to PDF through its default style, the print
// log and count, print styles kept on the server, and a style changed in the designer.
#include "SystemFixture.hpp"

#include "PdfText.hpp"

#include "kv/client/MoneyWords.hpp"
#include "kv/client/Printing.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/report/designer.hpp"
#include "zembra/report/limits.hpp"
#include "zembra/report/preview.hpp"

#include <QInputDialog>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include "zembra/testing/TestPaths.hpp"

namespace kvsystemtest {
namespace {

namespace zr = zembra::report;
using zembra::report::testing::pdfText;

// Fixture for printing one posted demo sale. SetUp picks the bill and the screen it belongs to;
// the helpers below then put a style in by one of three routes (the client's Save, the server's
// UpdateData, plain SQL), which differ in the checks a style passes, and read the outcome back
// from the database or from the text of a PDF.
class Printing : public SystemClient {
protected:
    // The base set-up has to come first, as the queries go through its server. ORDER BY ID_ with
    // FIRST 1 settles on the posted sale with the lowest id, so repeated runs use the same bill;
    // COALESCE turns a bill type without an action into 0, which std::stoll can still read.
    void SetUp() override {
        SystemClient::SetUp();
        auto att = server.Attach();
        bill = std::stoll(FirstValue(att, "SELECT FIRST 1 ID_ FROM BILL WHERE BILLSTATUS = 1 AND BILLTYPE_ID = 109 ORDER BY ID_"));
        action = std::stoll(FirstValue(att, "SELECT COALESCE(ACTIONID, 0) FROM BILLTYPE WHERE ID_ = 109"));
    }
    // Prints into the fixture's data directory and returns the path for pdfText. The format and
    // file name are set before PrintTo, so the job goes to a file and needs no printer; two prints
    // under one name in a test would share a path.
    QString PrintToPdf(TkvPrinter& printer, const QString& name) {
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        const QString file = QString::fromStdString((data.Path() / name.toStdString()).string());
        pdf.setOutputFileName(file);
        printer.PrintTo(pdf);
        return file;
    }
    // Gives the first value of the result as text, so counts are compared with strings such as
    // "1". It attaches anew on each call and therefore sees committed data only.
    std::string Sql(const std::string& sql) {
        auto att = server.Attach();
        return FirstValue(att, sql);
    }
    // A style of the sale screen sent to the server as any client may send it, past the client's checks.
    void SendStyle(std::int64_t id, const std::string& name, const QString& xml, bool isDefault) {
        // The new row is appended to the dataset the server itself returned, so the delta has the
        // columns the server uses. ASSERT_FALSE leaves just this helper: a caller carries on after
        // it.
        auto sets = zembra::data::readDatasets(ServiceProxy().GetSystemService().GetStyles(action));
        ASSERT_FALSE(sets.empty());
        zembra::data::Dataset& styles = sets.front();
        styles.append();
        styles.setValue("ID_", zembra::data::Value(id));
        styles.setValue("OWNER", zembra::data::Value(action));
        styles.setValue("NAME_", zembra::data::Value(name));
        styles.setValue("ISDEFAULT", zembra::data::Value(isDefault ? 1 : 0));
        const QByteArray bytes = xml.toUtf8();
        styles.setValue("STYLE", zembra::data::Value(zembra::fb::Bytes(bytes.begin(), bytes.end())));
        styles.post();
        // The delta is taken after post(), when the appended row is part of the dataset's changes,
        // and is then given the name of the table it is meant for.
        zembra::data::Delta delta = zembra::data::makeDelta(styles);
        delta.name = "PRINTSTYLES";
        ServiceProxy().GetSystemService().UpdateData(zembra::data::writeDeltas(std::span<const zembra::data::Delta>(&delta, 1)));
    }
    // A style stored by other means than the programs, as the screen's default.
    void PlantStyle(std::int64_t id, const std::string& name, const QString& xml) {
        // Goes straight to the table, so neither the check in Save nor the one behind UpdateData
        // sees the XML. ISDEFAULT is fixed at 1, and the commit is what makes the row visible to
        // the other attachments.
        auto att = server.Attach();
        zembra::fb::Transaction tr(att);
        zembra::fb::Statement st(att, tr, "INSERT INTO PRINTSTYLES (ID_, OWNER, NAME_, ISDEFAULT, STYLE) VALUES (:I, :O, :N, 1, :S)");
        const QByteArray bytes = xml.toUtf8();
        st.set("I", id).set("O", action).set("N", name).set("S", zembra::fb::Bytes(bytes.begin(), bytes.end())).execute(tr);
        tr.commit();
    }
    // A style of the sale screen saved through the client, and sent to the server past the client's
    // checks: refused by both ("打印样式不能保存：" and `refusal` from the server) and not stored, or,
    // with no refusal, stored.
    void SaveOrRefuse(TkvPrinter& printer, std::int64_t id, const char* name, const QString& xml, const char* refusal) {
        // Counts by name within the screen, so the names used in one test must differ: a second
        // accepted style of the same name would give 2 and fail the comparison with "1".
        const std::string stored =
            "SELECT COUNT(*) FROM PRINTSTYLES WHERE OWNER = " + std::to_string(action) + " AND NAME_ = '" + name + "'";
        // An empty refusal marks a style that must be accepted. It goes through the server route
        // alone and returns before the checks for exceptions.
        if (!*refusal) {
            SendStyle(id, name, xml, false);
            EXPECT_EQ(Sql(stored), "1") << name;
            return;
        }
        EXPECT_THROW(printer.Styles().Save({0, QString::fromUtf8(name), false, xml}), std::runtime_error) << name;
        // ADD_FAILURE records a failure without throwing, so a style wrongly accepted is not
        // caught below and mistaken for a refusal. The message has to hold both the general prefix
        // and the particular reason, so a refusal on other grounds fails too.
        try {
            SendStyle(id, name, xml, false);
            ADD_FAILURE() << name << ": the server stored the style";
        } catch (const std::exception& e) {
            const std::string said = e.what();
            EXPECT_TRUE(said.find("打印样式不能保存：") != std::string::npos && said.find(refusal) != std::string::npos) << said;
        }
        // One count covers both attempts: neither the client's Save nor the direct send may have
        // left a row.
        EXPECT_EQ(Sql(stored), "0") << name;
    }
    // A style planted by SQL as the screen's default: the preview shows the bill without the item
    // beyond the bounds and says why in one message.
    void PlantedPreviewsWithoutIt(TkvPrinter& printer, std::int64_t id, const char* name, const QString& xml, const QString& why) {
        PlantStyle(id, name, xml);
        Recorder recorder;
        int pages = 0;
        // The step is set up before Preview is called because it acts on the window while that is
        // open. Closing is put off with Later, so the handler finishes its work on the window
        // first.
        ModalSteps steps({[&](QWidget* top) {
            auto* preview = qobject_cast<zr::PreviewWindow*>(top);
            ASSERT_NE(preview, nullptr);
            // pages starts at 0, so a preview that never opened fails the page check below as well
            // as the count of steps.
            pages = preview->pageCount();
            ModalSteps::Later([preview] { preview->close(); });
        }});
        printer.Preview(nullptr);
        EXPECT_EQ(steps.Done(), 1u);
        EXPECT_GE(pages, 1) << "the rest of the bill previews";
        // Exactly one message is expected, however many pages the bill has. Being an ASSERT, it
        // also keeps front() from running on an empty list.
        ASSERT_EQ(recorder.tips.size(), 1) << recorder.tips.join(u'\n').toStdString();
        EXPECT_TRUE(recorder.tips.front().contains(QStringLiteral("打印样式“%1”有项目无法打印").arg(QString::fromUtf8(name))) &&
                    recorder.tips.front().contains(why))
            << recorder.tips.front().toStdString();
    }
    // The sale screen's style as made, with one more text in its first band.
    QString MadeStyleWith(TkvPrinter& printer, const QString& text) {
        // Works on a parsed copy of the current style and returns new XML; nothing is stored. The
        // item is pushed to the end of the first band, and the display format test relies on that
        // when it reaches for items.back(). A template without bands comes back without the extra
        // text.
        zr::ReportTemplate t = zr::parseTemplate(printer.CurrentStyle().Template);
        zr::Item item;
        item.x = 150;
        item.width = 40;
        item.height = 6;
        item.text = text;
        if (!t.bands.empty()) t.bands.front().items.push_back(item);
        return zr::writeTemplate(t);
    }
    std::int64_t bill = 0, action = 0;
};

TEST_F(Printing, APostedSalePrintsThroughItsDefaultStyleWithEveryLineAndTheTotalInWordsAndIsLogged) {
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    TkvPrinter& printer = print.BillPrinter(action, QStringLiteral("销售出库单"));
    EXPECT_EQ(printer.CurrentStyle().Id, 0) << "no stored style: the one made from the print tables";
    // Read before printing, because the demo bill may already have been printed; the test then
    // checks for one more than this, not for a fixed count.
    const int before = print.PrintCount(bill);

    const QString pdf = PrintToPdf(printer, QStringLiteral("sale.pdf"));
    // simplified() reduces each run of white space to one blank, so line breaks in the extracted
    // text do not get in the way of the searches.
    const QString text = pdfText(pdf).simplified();
    const std::string id = std::to_string(bill);
    EXPECT_TRUE(text.contains(QString::fromStdString(Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + id)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("销售出库单")));
    const int lines = std::stoi(Sql("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + id));
    // Without this a bill with no lines would pass the loop below with nothing checked.
    ASSERT_GT(lines, 0);
    auto att = server.Attach();
    for (int n = 0; n < lines; ++n) {
        // Picks a single detail line by position: n = 0 gives ROWS 1 TO 1, n = 1 gives ROWS 2 TO
        // 2. Ordering by D.ID_ keeps the positions stable between queries, so the name and the
        // amount come from the same line.
        const std::string where = " FROM BILLDETAIL D JOIN GOODS G ON G.ID_ = D.GOODS_ID WHERE D.BILL_ID = " + id + " ORDER BY D.ID_ ROWS " +
                                  std::to_string(n + 1) + " TO " + std::to_string(n + 1);
        const QString goods = QString::fromStdString(FirstValue(att, "SELECT G.NAME_" + where));
        // The database value is brought to two decimals before the search, so 12.5 is looked for
        // as 12.50.
        const QString amount = QString::number(std::stod(FirstValue(att, "SELECT D.TOTALMONEY" + where)), 'f', 2);
        EXPECT_TRUE(text.contains(goods)) << goods.toStdString();
        EXPECT_TRUE(text.contains(amount)) << amount.toStdString();
    }
    const double total = std::stod(Sql("SELECT TOTALMONEY FROM BILL WHERE ID_ = " + id));
    const QString words = MoneyToChinese(zembra::remoting::Currency::fromDouble(total));
    EXPECT_TRUE(text.contains(words)) << words.toStdString() << " in " << text.toStdString();

    // The bill's counter and the log must agree: one print adds one to the count, and the log rows
    // for this bill, operator and title come to the same number.
    EXPECT_EQ(print.PrintCount(bill), before + 1);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRINTLOG WHERE BILL_ID = " + id + " AND OPERATOR_ID = 0 AND ACTIONNAME = '销售出库单'"),
              std::to_string(before + 1));

    // Leaves a picture of the first page at 80 dpi among the screenshots; -singlefile keeps the
    // page number out of the file name. The exit code is not looked at, so the test's result does
    // not depend on pdftoppm being installed.
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"),
                                                   pdf, QString::fromUtf8(zembra::testing::TestPath("Screenshots")) + QStringLiteral("/kvSystem-sale-print")});
}

TEST_F(Printing, AStyleChangedInTheDesignerIsKeptOnTheServerAndPrintsWithTheChange) {
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    TkvPrinter& printer = print.BillPrinter(action, QStringLiteral("销售出库单"));
    const zr::ReportTemplate made = zr::parseTemplate(printer.CurrentStyle().Template);
    // Index of the detail band, the last one if there are several; -1 means none was found and
    // stops the test before it is used as a subscript.
    int detail = -1;
    for (int b = 0; b < static_cast<int>(made.bands.size()); ++b)
        if (made.bands[b].kind == zr::BandKind::Detail) detail = b;
    ASSERT_GE(detail, 0);

    ModalSteps steps({[&](QWidget* top) {
        auto* designer = qobject_cast<zr::ReportDesigner*>(top);
        ASSERT_NE(designer, nullptr);
        // Moves the first item of the detail band to x = 5, the value looked for in the stored
        // style later. That check uses the same band index, so the page footer added below must
        // not shift the detail band.
        designer->selectItem(detail, 0);
        designer->placeSelected(5, 0, 40, 6);
        designer->addBand(zr::BandKind::PageFooter);
        designer->addItem(zr::ItemKind::Text);
        // The part in square brackets is worked out when printing and the rest stays as typed: a
        // bill of 3 lines prints 本单共 3 行.
        designer->setSelectedText(QStringLiteral("本单共 [Count(单据明细.GOODSNAME)] 行"));
        Screenshot(designer, "kvSystem-report-designer");
        EXPECT_TRUE(designer->save());
        ModalSteps::Later([designer] { designer->close(); });
    }});
    printer.Design(nullptr);
    EXPECT_EQ(steps.Done(), 1u);

    const std::string owner = std::to_string(action);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRINTSTYLES WHERE OWNER = " + owner), "1");
    EXPECT_EQ(Sql("SELECT ISDEFAULT FROM PRINTSTYLES WHERE OWNER = " + owner), "1") << "the screen's only style is its default";
    // The cast turns the stored blob into text that can be parsed again. It holds 8000 characters,
    // and Firebird raises an error for a longer style instead of cutting it short.
    const zr::ReportTemplate stored = zr::parseTemplate(QString::fromStdString(Sql("SELECT CAST(STYLE AS VARCHAR(8000)) FROM PRINTSTYLES WHERE OWNER = " + owner)));
    EXPECT_EQ(stored.bands[detail].items[0].x, 5);

    // The same printer object is used without loading the bill again, so this shows that the style
    // saved in the designer is the one it now prints with.
    const QString text = pdfText(PrintToPdf(printer, QStringLiteral("designed.pdf")));
    const std::string lines = Sql("SELECT COUNT(*) FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(bill));
    EXPECT_TRUE(text.contains(QStringLiteral("本单共 %1 行").arg(QString::fromStdString(lines)))) << text.toStdString();

    // a new login prints with the stored style too
    TkvPrinter again(action, QStringLiteral("销售出库单"));
    EXPECT_EQ(again.CurrentStyle().Id, printer.CurrentStyle().Id);
}

TEST_F(Printing, TheStyleChoiceMakesNamesDefaultsAndDeletesOnTheServer) {
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    TkvPrinter& printer = print.BillPrinter(action, QStringLiteral("销售出库单"));
    const std::string owner = std::to_string(action);
    TfmPrintStyles dialog(printer);
    // With nothing stored for the screen the list still has one entry, the style made from the
    // print tables, shown as 默认样式.
    ASSERT_EQ(dialog.List()->count(), 1);
    EXPECT_EQ(dialog.List()->item(0)->text(), QStringLiteral("默认样式"));

    for (const char* name : {"两联单", "三联单"}) {
        // NewStyle asks for the name in an input dialog, so a fresh step is set up in each round,
        // before the call that opens it.
        ModalSteps steps({[name](QWidget* top) {
            auto* input = qobject_cast<QInputDialog*>(top);
            ASSERT_NE(input, nullptr);
            input->setTextValue(QString::fromUtf8(name));
            input->accept();
        }});
        dialog.NewStyle();
    }
    // Two rows, not three: the made style that was listed at first is not written to the table.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRINTSTYLES WHERE OWNER = " + owner), "2");
    EXPECT_EQ(Sql("SELECT NAME_ FROM PRINTSTYLES WHERE OWNER = " + owner + " AND ISDEFAULT = 1"), "两联单") << "the first is the default";
    Screenshot(&dialog, "kvSystem-print-styles");

    dialog.List()->setCurrentRow(1);
    ASSERT_EQ(dialog.List()->currentItem()->text(), QStringLiteral("三联单"));
    dialog.MakeDefault();
    // Both rows are folded into one string because Sql returns a single value. It shows that
    // MakeDefault also took the mark away from the former default. The inner ORDER BY fixes the
    // sequence; 三 (U+4E09) comes before 两 (U+4E24) by code point.
    EXPECT_EQ(Sql("SELECT LIST(NAME_ || ':' || ISDEFAULT, ',') FROM (SELECT NAME_, ISDEFAULT FROM PRINTSTYLES WHERE OWNER = " + owner +
                  " ORDER BY NAME_)"),
              "三联单:1,两联单:0");
    // The client's own list of styles must have followed the change, not just the table.
    EXPECT_EQ(printer.Styles().Default()->Name, QStringLiteral("三联单"));

    // The row is looked up by its text, not by a fixed position, and by its beginning, so anything
    // shown after the name does not matter.
    for (int r = 0; r < dialog.List()->count(); ++r)
        if (dialog.List()->item(r)->text().startsWith(QStringLiteral("两联单"))) dialog.List()->setCurrentRow(r);
    // Answers Yes to the question that deleting may raise, so no message box holds up the test;
    // the former hook is put back straight afterwards.
    const auto previous = SetMessageHook([](const TkvMessage&) { return TkvAnswer::Yes; });
    dialog.DeleteStyle();
    SetMessageHook(previous);
    EXPECT_EQ(Sql("SELECT LIST(NAME_) FROM PRINTSTYLES WHERE OWNER = " + owner), "三联单");
}

TEST_F(Printing, AStyleNestedTwentyThousandParenthesesDeepIsRefusedAtSaveAndPrintsTheRestOfThePageWhenPlanted) {
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    TkvPrinter& printer = print.BillPrinter(action, QStringLiteral("销售出库单"));
    // The text comes to 40,003 characters: 20,000 opening and 20,000 closing parentheses, the 1
    // and the two square brackets. It is built before anything is planted, so it rests on the made
    // style.
    const QString xml = MadeStyleWith(printer, u'[' + QString(20000, u'(') + u'1' + QString(20000, u')') + u']');
    const std::string owner = std::to_string(action);

    // the client checks before it sends
    EXPECT_THROW(printer.Styles().Save({0, QStringLiteral("深"), true, xml}), std::runtime_error);
    // and the server whatever a client sends
    try {
        SendStyle(990001, "深", xml, true);
        ADD_FAILURE() << "the server stored the style";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("打印样式不能保存"), std::string::npos) << e.what();
    }
    // Has to come before PlantStyle, which adds a row for this same screen.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRINTSTYLES WHERE OWNER = " + owner), "0");

    // planted by SQL, it prints without that item, says so, and prints the rest of the page
    PlantStyle(990002, "深", xml);
    QStringList messages;
    // The hook collects the messages and answers Ok. The printer was created before the style was
    // planted, so finding the name 深 in the message shows that it took up the new default when
    // printing.
    const auto previous = SetMessageHook([&](const TkvMessage& m) {
        messages << m.text;
        return TkvAnswer::Ok;
    });
    const QString text = pdfText(PrintToPdf(printer, QStringLiteral("deep.pdf")));
    SetMessageHook(previous);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().contains(QStringLiteral("深")) && messages.front().contains(QStringLiteral("太长"))) << messages.front().toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(bill))))) << text.toStdString();
    // The bill's code and the name of a goods line are both looked for, so the header and the
    // detail part must have survived the loss of the one item.
    EXPECT_TRUE(text.contains(QString::fromStdString(
        Sql("SELECT FIRST 1 G.NAME_ FROM BILLDETAIL D JOIN GOODS G ON G.ID_ = D.GOODS_ID WHERE D.BILL_ID = " + std::to_string(bill)))));
}

TEST_F(Printing, AStyleWhoseSumsNestInsideEachOtherBeyondTheWorkBudgetIsRefusedAtSaveAndPreviewsWithoutThatItemWhenPlanted) {
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    TkvPrinter& printer = print.BillPrinter(action, QStringLiteral("销售出库单"));
    // 158 characters, 30 brackets deep: within the bounds of size and nesting
    const QString thirty = QStringLiteral("[") + QStringLiteral("Sum(").repeated(30) + QStringLiteral("单据明细.QTY") + QString(30, u')') + u']';
    // The cases mark out the limit from both sides. Three sums inside each other are too many, and
    // so are two when the inner one adds up 61 terms, so depth and width both count. A share of a
    // total, one sum inside a Max, passes, as do totals standing side by side.
    const struct {
        const char* name;
        QString text;
        bool refused;
    } cases[] = {
        {"三十层", thirty, true},
        {"三层", QStringLiteral("[Sum(Sum(Sum(单据明细.QTY)))]"), true},
        {"宽", QStringLiteral("[Sum(单据明细.QTY * Sum(") + QStringLiteral("单据明细.QTY + ").repeated(60) + QStringLiteral("1))]"), true},
        {"占比", QStringLiteral("[Max(单据明细.TOTALMONEY / Sum(单据明细.TOTALMONEY) * 100)]"), false},
        {"合计", QStringLiteral("[MoneyToChinese(Sum(单据明细.TOTALMONEY))] [Count(单据明细.QTY)]"), false},
    };
    // Raised before each use, so the cases get 990011 to 990015 and stay clear of the planted
    // style's 990002.
    std::int64_t id = 990010;
    for (const auto& c : cases) SaveOrRefuse(printer, ++id, c.name, MadeStyleWith(printer, c.text), c.refused ? "计算量" : "");

    // planted by SQL as the screen's default: the preview shows the bill without that item and says why
    PlantedPreviewsWithoutIt(printer, 990002, "三十层", MadeStyleWith(printer, thirty), QStringLiteral("计算量"));
}

TEST_F(Printing, ADisplayFormatOfEightHundredThousandLettersIsRefusedAtSaveAndAPlantedOnePreviewsWithoutThatItem) {
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    TkvPrinter& printer = print.BillPrinter(action, QStringLiteral("销售出库单"));
    // the sale's date through a date format of 800,000 letters (a format's work grows with the
    // square of its length), and through the longest format a style may have
    const auto withFormat = [&](const QString& format) {
        // MadeStyleWith puts its text last in the first band, so items.back() is the date item
        // just added and no other item's format is touched.
        zr::ReportTemplate t = zr::parseTemplate(MadeStyleWith(printer, QStringLiteral("[单据主体.BILLDATE]")));
        t.bands.front().items.back().format = format;
        return zr::writeTemplate(t);
    };
    // The fixed part yyyy年MM月dd日 has 11 characters, so the padding brings the format to exactly
    // kMaxFormatLength: with the 64 named in the refusal, 53 more letters d. This is the longest
    // one that must be stored.
    const QString longest = QStringLiteral("yyyy年MM月dd日") + QString(zr::kMaxFormatLength - 11, u'd');
    // One case for each outcome: far too long, short but with the control character U+0001 in it,
    // and exactly at the limit. The second has just 7 characters, so its length cannot be the
    // reason for the refusal.
    const struct {
        const char* name;
        QString format;
        const char* refusal;   // empty: stored
    } cases[] = {
        {"长格式", QString(800'000, u'y'), "报表模板中 <text> 的格式太长（800000 个字符，最多 64 个）"},
        {"控制字符", QStringLiteral("yyyy\u0001MM"), "报表模板中 <text> 的格式含有控制字符"},
        {"日期", longest, ""},
    };
    std::int64_t id = 990020;
    for (const auto& c : cases) SaveOrRefuse(printer, ++id, c.name, withFormat(c.format), c.refusal);

    // planted by SQL as the screen's default: the preview shows the bill without that item and says why
    PlantedPreviewsWithoutIt(printer, 990003, "长格式", withFormat(QString(800'000, u'y')),
                             QStringLiteral("格式太长（800000 个字符，最多 64 个）"));
    // printed: the bill there, the date's item gone
    Recorder recorder;
    // The recorder above is in place before printing, since the planted style is still the default
    // and the print goes through it.
    const QString pdf = pdfText(PrintToPdf(printer, QStringLiteral("long-format.pdf")));
    EXPECT_TRUE(pdf.contains(QString::fromStdString(Sql("SELECT CODE_ FROM BILL WHERE ID_ = " + std::to_string(bill))))) << pdf.toStdString();
    EXPECT_FALSE(pdf.contains(QStringLiteral("yyyy"))) << pdf.toStdString();
}

TEST_F(Printing, AUserWhoMayNotSeeCostsDesignsWithoutThePreviewOfTheData) {
    auto att = server.Attach();
    // Taken away before the login below, so that the session starts without the permission.
    att.executeImmediate("DELETE FROM USERPERMIT WHERE USERID = 10101 AND NAME_ = '查看成本'");
    TkvLoginRequest r;
    r.ServerHost = "127.0.0.1";
    r.Port = port;
    r.AccountSet = QString::fromUtf8(kv::server::kDemoProfileName);
    r.User = "10101";
    r.Password = "123456";
    // TryLogin returns an empty optional on success and the text of the refusal otherwise, which
    // is why a value here ends the test.
    const auto refusal = LoginObject().TryLogin(r);
    ASSERT_FALSE(refusal.has_value()) << refusal->toStdString();
    IkvBillPrint& print = Framework().GetBillPrintInterface();
    print.LoadBill(bill);
    // Starts as true, the wrong answer, so the final check cannot pass unless the step has run and
    // read the designer's state.
    bool shown = true;
    ModalSteps steps({[&](QWidget* top) {
        auto* designer = qobject_cast<zr::ReportDesigner*>(top);
        ASSERT_NE(designer, nullptr);
        shown = designer->previewShown();
        EXPECT_TRUE(designer->previewImage().isNull());
        ModalSteps::Later([designer] { designer->close(); });
    }});
    print.BillPrinter(action, QStringLiteral("销售出库单")).Design(nullptr);
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_FALSE(shown);
}

} // namespace
} // namespace kvsystemtest
