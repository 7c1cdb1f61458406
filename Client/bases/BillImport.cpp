/*
 * Fills a draft bill from spreadsheets and writes a bill out as one. The sale's route runs in
 * three steps: the sheet is parsed into cells, every goods name is resolved to an id, and then one
 * line is added per cell. The exchange route writes labelled rows and finds them again by their
 * captions, so both directions share one column table. Both imports add all goods in a single
 * AddGoods call and then fill the lines counting from the row it returns, which ties the order of
 * ids to the order of lines.
 */
#include "BillImport.hpp"


#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Progress.hpp"
#include "kv/client/ServiceProxy.hpp"
#include "kv/client/Spreadsheet.hpp"

#include <xlsxwriter.h>

#include <QDate>

#include <chrono>
#include <memory>

namespace kv::billactions {

using namespace kv::client;
namespace zd = zembra::data;
using billmath::Num;

namespace {

const char* const kImportClass = "导入商品";

// The goods column from D on (column 3 counted from 0), the order number in A.
constexpr int kFirstGoodsColumn = 3;

// Rows may differ in length, so a cell past the end of its row, or past the last row, reads as
// empty text instead of failing. The column must not be negative, which is not checked.
QString Cell(const std::vector<QStringList>& rows, std::size_t r, int c) {
    return r < rows.size() && c < rows[r].size() ? rows[r][c].trimmed() : QString();
}

// The class "导入商品" of the goods, made when missing.
std::int64_t ImportClass() {
    auto classes = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetGoodsClasses());
    if (!classes.empty()) {
        auto& c = classes.front();
        // The first class of that name wins, wherever it stands among the goods classes.
        for (c.first(); !c.eof(); c.next())
            if (QString::fromStdString(c.value("NAME_").asString()) == QString::fromUtf8(kImportClass)) return c.value("ID_").asInt64();
    }
    // The record set asked for id -1 serves for its columns: it is emptied below and takes the new
    // class as its one row.
    auto rows = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetBaseInfoById("GOODSCLASS", -1, std::nullopt));
    if (rows.empty()) throw std::runtime_error("没有找到该基本信息！");
    auto& row = rows.front();
    row.clear();
    row.append();
    const std::int64_t id = Framework().GetId();
    row.setValue("ID_", id);
    row.setValue("CD_", NowStamp());
    row.setValue("MD_", NowStamp());
    row.setValue("NAME_", std::string(kImportClass));
    row.setValue("PY_", std::string("drsp"));
    row.setValue("CLASSTYPE", std::string("GOODSCLASS"));
    row.setValue("PARENTID", std::int64_t(-1));
    row.post();
    ApplyDatasetChanges(row, QStringLiteral("GOODSCLASS"));
    return id;
}

// A goods of one unit for a name the master data lacks.
std::int64_t MakeGoods(zd::Dataset& goods, const QString& name, std::int64_t classId) {
    // The caller passes the record set its search by name left without a row, so the columns
    // needed for the new goods are already there.
    const std::int64_t id = Framework().GetId();
    goods.clear();
    goods.append();
    goods.setValue("ID_", id);
    goods.setValue("CD_", NowStamp());
    goods.setValue("MD_", NowStamp());
    goods.setValue("NAME_", name.toStdString());
    goods.setValue("GOODSCLASS_ID", classId);
    goods.setValue("PY_", GetPYCode(name).left(40).toStdString());
    goods.setValue("COSTECC", std::int64_t(2));
    goods.setValue("UNIT", std::string("默认单位"));
    // The goods is its own base unit, so the base id equals its own id and the rate is 1.
    goods.setValue("BASEGOODSID", id);
    goods.setValue("RATE", Num(1.0));
    goods.setValue("STOPED", std::int64_t(0));
    goods.setValue("SEQUENCEMANAGE", std::int64_t(0));
    goods.post();
    // SaveGoodsInfo takes a span of deltas; this one is passed as a span of length one.
    const zd::Delta delta = zd::makeDelta(goods);
    ServiceProxy().GetGoodsService().SaveGoodsInfo(id, zd::writeDeltas(std::span<const zd::Delta>(&delta, 1)));
    return id;
}

// The name and the id of the lookup row of `table` whose Name_ is the text; 0 when none.
std::int64_t IdOfName(const char* table, const QString& name) {
    // 0 stands for every way of failing: empty text, no such table, a missing field or no match.
    // The comparison is exact, case included, and the first matching row wins.
    if (name.isEmpty()) return 0;
    auto* t = Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(table));
    if (!t) return 0;
    const auto& d = t->Data();
    const int nameField = d.fieldIndex("Name_");
    const int idField = d.fieldIndex("Id_");
    if (nameField < 0 || idField < 0) return 0;
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        const auto& row = d.visibleRow(r).values;
        if (!row.at(static_cast<std::size_t>(nameField)).isNull() &&
            QString::fromStdString(row.at(static_cast<std::size_t>(nameField)).asString()) == name)
            return row.at(static_cast<std::size_t>(idField)).asInt64();
    }
    return 0;
}

// A null value gives an invalid QDate, whose text is empty, so an unset date is exported as a
// blank cell.
QDate DayOf(const zd::Value& v) {
    if (v.isNull()) return {};
    const std::chrono::year_month_day ymd(v.asTimestamp().date().sysDays());
    return QDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

// Needs a valid date; ImportBill tests isValid before it calls this.
zd::Value DayValue(const QDate& d) {
    return zd::Timestamp(zd::Date(std::chrono::sys_days(std::chrono::year(d.year()) / d.month() / d.day())), zd::Time());
}

// Null becomes empty text and not "0", so that ImportBill passes the cell over instead of setting
// a zero.
QString NumberText(const zd::Value& v) { return v.isNull() ? QString() : QString::fromStdString(Num(v).toString()); }

// The text of a header field in the file.
QString HeaderText(TkvBillActionHandler& bill, const TkvBillHeaderField& f) {
    const auto& v = bill.Header(f.Field);
    if (v.isNull()) return {};
    // Lookup kinds go out as the name, not the id. ImportBill asks the same LookupTableOf and
    // turns the name back into an id, so the two must agree on the table.
    if (const char* table = LookupTableOf(f.Kind)) {
        auto* t = Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(table));
        return t ? t->NameOf(v.asInt64()) : QString();
    }
    switch (f.Kind) {
    case TkvBillFieldKind::Date: return DayOf(v).toString(QStringLiteral("yyyy-MM-dd"));
    case TkvBillFieldKind::Text:
    case TkvBillFieldKind::ReadOnlyText: return QString::fromStdString(v.asString());
    default: return NumberText(v);
    }
}

// The line columns of the file: caption and the line's field ("" for the goods' own).
struct LineColumn {
    const char* Caption;
    const char* Field;
};
// ExportBill fills the first three entries by position (code, name, unit), so they must stay in
// front. The captions are also the keys by which ImportBill finds the columns: a changed caption
// no longer matches files written before.
constexpr LineColumn kLineColumns[] = {
    {"商品编码", ""}, {"商品名称", ""}, {"单位", ""},        {"数量", "QTY"}, {"单价", "PRICE"},
    {"折扣率(%)", "DISCRATE"}, {"税率(%)", "TAXRATE"}, {"备注", "REMARK"},
};
// ImportBill takes the two together: the date is stored along with the batch code and never alone.
constexpr LineColumn kBatchColumns[] = {{"批号", "BATCH_CODE"}, {"生产日期", "MADE_DATE"}};

std::vector<LineColumn> LineColumnsOf(const TkvBillConfiguration& o) {
    std::vector<LineColumn> c(std::begin(kLineColumns), std::end(kLineColumns));
    if (o.UseBatch) c.insert(c.end(), std::begin(kBatchColumns), std::end(kBatchColumns));
    return c;
}

} // namespace

// --- the sale's order sheet ------------------------------------------------------------------

TkvOrderSheet ReadOrderSheet(const std::vector<QStringList>& rows) {
    TkvOrderSheet sheet;
    if (rows.empty()) return sheet;
    // Row 0 sets the width: cells further right in longer rows have no goods name above them and
    // are not read.
    const int columns = rows.front().size();
    for (int c = kFirstGoodsColumn; c < columns; ++c) {
        const QString name = Cell(rows, 0, c);
        if (!name.isEmpty() && !sheet.GoodsNames.contains(name)) sheet.GoodsNames << name;
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QString order = Cell(rows, r, 0);
        if (order.isEmpty()) continue;
        for (int c = kFirstGoodsColumn; c < columns; ++c) {
            // Two columns may carry the same name. It is listed once in GoodsNames, but each
            // column still gives its own cell and so its own line.
            const QString name = Cell(rows, 0, c);
            if (name.isEmpty()) continue;
            bool ok = false;
            // Empty text fails the conversion too, so blanks need no test of their own. Negative
            // quantities are kept. A row "A01", "", "", "2", "", "0" gives one cell: order A01,
            // the goods of column D, quantity 2.
            const double qty = Cell(rows, r, c).toDouble(&ok);
            if (!ok || qty == 0) continue;
            sheet.Cells.push_back({order, name, Num(qty)});
        }
    }
    return sheet;
}

std::map<QString, std::int64_t> ResolveImportGoods(const QStringList& names) {
    std::map<QString, std::int64_t> ids;
    std::int64_t classId = 0;
    auto& goodsService = ServiceProxy().GetGoodsService();
    TkvProgress progress(QStringLiteral("正在建立基本信息，请稍等......"), static_cast<int>(names.size()));
    for (const auto& name : names) {
        progress.Step();
        // The step is counted before this test, so skipped names still move the window on to its
        // full count.
        if (name.isEmpty() || ids.count(name)) continue;
        auto found = zd::readDatasets(goodsService.GetGoodsByName(name.toStdString()));
        // No record set at all is an error, unlike a set without rows: the latter means an unknown
        // name, and MakeGoods needs its columns.
        if (found.empty()) throw std::runtime_error("没有找到商品资料！");
        auto& goods = found.front();
        if (goods.recordCount() > 1) throw std::runtime_error(QStringLiteral("商品<%1>存在多条信息！").arg(name).toStdString());
        if (goods.recordCount() == 1) {
            goods.first();
            ids[name] = goods.value("ID_").asInt64();
            continue;
        }
        // The class is looked up, or made, at the first unknown name and then reused. When every
        // name is known, no class is created.
        if (classId == 0) classId = ImportClass();
        ids[name] = MakeGoods(goods, name, classId);
    }
    return ids;
}

void AddOrderLines(TkvBillActionHandler& bill, const TkvOrderSheet& sheet, const std::map<QString, std::int64_t>& goods) {
    std::vector<std::int64_t> ids;
    std::vector<const TkvOrderCell*> cells;
    for (const auto& c : sheet.Cells) {
        auto it = goods.find(c.GoodsName);
        // Cells without a usable goods are dropped here, before AddGoods, so that ids and cells
        // stay parallel and one index serves both.
        if (it == goods.end() || it->second < 0) continue;
        ids.push_back(it->second);
        cells.push_back(&c);
    }
    if (ids.empty()) return;
    TkvProgress progress(QStringLiteral("正在导入数据，请稍等......"), static_cast<int>(cells.size()));
    // AddGoods has to give one line per id in the order passed, repeated ids included, because the
    // loop computes its rows: with first = 5, the cell at index 2 goes to row 7.
    const int first = bill.AddGoods(ids);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        progress.Step();
        const int row = first + static_cast<int>(i);
        bill.SetLine(row, "QTY", cells[i]->Qty);
        bill.SetLine(row, "REMARK", (QStringLiteral("内单号：") + cells[i]->OrderNo).toStdString());
    }
}

bool ImportSaleSpreadsheet(TkvBillActionHandler& bill, const QString& path) {
    const auto& store = bill.Header("DESTSTOREHOUSE_ID");
    // An id of 0 or less counts as no storehouse. This is tested before the path, so the message
    // comes even when no file was picked.
    if (store.isNull() || store.asInt64() <= 0) throw TkvBillError(QStringLiteral("请先选择出库仓库！"), QStringLiteral("DESTSTOREHOUSE_ID"));
    if (path.isEmpty()) return false;
    std::vector<QStringList> rows;
    try {
        // Any failure to read, whatever its cause, reaches the clerk as the one message below.
        rows = ReadSpreadsheet(path);
    } catch (const std::exception&) {
        throw TkvBillError(QStringLiteral("无法打开文件，可能有其它程序正在使用此文件！"));
    }
    const TkvOrderSheet sheet = ReadOrderSheet(rows);
    // All names are resolved before the first line is added, so an ambiguous name stops the import
    // with the bill's lines as they were.
    const auto goods = ResolveImportGoods(sheet.GoodsNames);
    AddOrderLines(bill, sheet, goods);
    return true;
}

// --- the bill exchange file ------------------------------------------------------------------

bool ExportBill(TkvBillActionHandler& bill, const QString& path) {
    const QByteArray file = path.toUtf8();
    // The deleter closes the workbook if an exception leaves the function early; the normal way
    // out releases it and closes it by hand.
    std::unique_ptr<lxw_workbook, decltype(&workbook_close)> book(workbook_new(file.constData()), &workbook_close);
    if (!book) return false;
    const QByteArray sheetName = bill.Declaration().Caption.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), sheetName.constData());
    lxw_row_t r = 0;
    // Captures r by reference, so it writes to whichever row the code has reached. Everything is
    // stored as text, numbers and dates included, and ImportBill parses it back.
    const auto put = [&](lxw_col_t c, const QString& text) {
        worksheet_write_string(sheet, r, c, text.toUtf8().constData(), nullptr);
    };
    put(0, QStringLiteral("单据类型"));
    put(1, bill.Declaration().Caption);
    ++r;
    for (const auto& f : bill.Declaration().Header) {
        put(0, f.Caption);
        put(1, HeaderText(bill, f));
        ++r;
    }
    // Leaves one blank row, which ImportBill skips. With three header fields the type is in row 0,
    // the fields in rows 1 to 3, "明细" in row 5, the captions in row 6 and the first line in row 7.
    ++r;
    put(0, QStringLiteral("明细"));
    ++r;
    const auto columns = LineColumnsOf(bill.Config());
    for (std::size_t c = 0; c < columns.size(); ++c) put(static_cast<lxw_col_t>(c), QString::fromUtf8(columns[c].Caption));
    ++r;
    for (int line = 0; line < bill.LineCount(); ++line, ++r) {
        const auto& goodsId = bill.Line(line, "GOODS_ID");
        // A line without goods, or whose goods is not found, keeps its row; its code, name and
        // unit stay blank.
        const auto* g = goodsId.isNull() ? nullptr : bill.Goods().Find(goodsId.asInt64());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const QString field = QString::fromLatin1(columns[c].Field);
            QString text;
            if (c == 0) text = g ? QString::fromStdString(g->code) : QString();
            else if (c == 1) text = g ? QString::fromStdString(g->name) : QString();
            else if (c == 2) text = g ? QString::fromStdString(g->unitname) : QString();
            else if (field == QLatin1String("MADE_DATE")) text = DayOf(bill.Line(line, columns[c].Field)).toString(QStringLiteral("yyyy-MM-dd"));
            else if (field == QLatin1String("REMARK") || field == QLatin1String("BATCH_CODE"))
                text = QString::fromStdString(bill.Line(line, columns[c].Field).asString());
            else text = NumberText(bill.Line(line, columns[c].Field));
            put(static_cast<lxw_col_t>(c), text);
        }
    }
    // release() keeps the deleter from closing the workbook a second time. The file is written on
    // closing, so this result is what tells whether the export succeeded.
    return workbook_close(book.release()) == LXW_NO_ERROR;
}

void ImportBill(TkvBillActionHandler& bill, const QString& path) {
    const auto rows = ReadSpreadsheet(path);
    const auto& decl = bill.Declaration();
    if (Cell(rows, 0, 0) != QStringLiteral("单据类型")) throw TkvBillError(QStringLiteral("此文件不是导出的单据，不能导入！"));
    // the header values by caption, up to "明细"
    std::size_t r = 1;
    std::map<QString, QString> header;
    // Rows with a blank label are skipped, and if a caption occurs twice the later value stands.
    for (; r < rows.size() && Cell(rows, r, 0) != QStringLiteral("明细"); ++r)
        if (!Cell(rows, r, 0).isEmpty()) header[Cell(rows, r, 0)] = Cell(rows, r, 1);
    if (r >= rows.size()) throw TkvBillError(QStringLiteral("此文件没有单据明细，不能导入！"));
    ++r;
    // the line columns by caption
    std::map<QString, int> at;
    // When "明细" is the last row this loop does not run, the map stays empty and the next test
    // rejects the file. Columns may stand in any order.
    for (int c = 0; r < rows.size() && c < rows[r].size(); ++c) at[Cell(rows, r, c)] = c;
    if (!at.count(QStringLiteral("商品编码"))) throw TkvBillError(QStringLiteral("此文件没有“商品编码”列，不能导入！"));
    ++r;
    // A column the file lacks reads as empty text, the same as a blank cell, so only "商品编码" is
    // required.
    const auto text = [&](std::size_t row, const char* caption) {
        auto it = at.find(QString::fromUtf8(caption));
        return it == at.end() ? QString() : Cell(rows, row, it->second);
    };
    // every line's goods found before anything changes
    struct Line {
        // The file's row is kept because rows without a code are skipped, so a line's place in the
        // list need not match its place in the file.
        std::size_t row;
        std::int64_t goods;
    };
    std::vector<Line> lines;
    for (; r < rows.size(); ++r) {
        const QString code = text(r, "商品编码");
        if (code.isEmpty()) continue;
        const QString unit = text(r, "单位");
        std::int64_t goods = 0;
        // The first goods with this code is taken, and a later one replaces it only if its unit is
        // the file's. With id 10 in 个 and id 11 in 箱, "箱" gives 11, while a unit neither has
        // leaves 10.
        for (const auto& m : bill.FindGoods(code))
            if (m.Code.compare(code, Qt::CaseInsensitive) == 0 && (goods == 0 || m.Unit == unit)) goods = m.Id;
        // r counts from 0 and the message from 1, so index 7 is reported as row 8.
        if (goods == 0)
            throw TkvBillError(QStringLiteral("第%1行：没有找到编码为“%2”的商品，不能导入！").arg(r + 1).arg(code));
        lines.push_back({r, goods});
    }
    // the header: what the clerk may set on a draft
    for (const auto& f : decl.Header) {
        auto it = header.find(f.Caption);
        // A field that is absent or blank in the file leaves the draft's own value alone.
        if (it == header.end() || it->second.isEmpty()) continue;
        const QString field = QString::fromLatin1(f.Field);
        // The draft keeps its own number, maker and date, whatever the file says.
        if (field == QLatin1String("CODE_") || field == QLatin1String("BILLMAKER_ID") || field == QLatin1String("BILLDATE")) continue;
        if (f.Kind == TkvBillFieldKind::ReadOnlyMoney || f.Kind == TkvBillFieldKind::ReadOnlyText) continue;
        if (const char* table = LookupTableOf(f.Kind)) {
            // A name not found here is passed over without an error, and the draft's value stays.
            if (const std::int64_t id = IdOfName(table, it->second)) bill.SetHeader(f.Field, id);
        } else if (f.Kind == TkvBillFieldKind::Date) {
            const QDate d = QDate::fromString(it->second, QStringLiteral("yyyy-MM-dd"));
            if (d.isValid()) bill.SetHeader(f.Field, DayValue(d));
        } else if (f.Kind == TkvBillFieldKind::Text) {
            bill.SetHeader(f.Field, it->second.toStdString());
        } else if (f.Kind != TkvBillFieldKind::Payment) {
            // The kinds left over are numeric; text that is no number is ignored.
            bool ok = false;
            const double v = it->second.toDouble(&ok);
            if (ok) bill.SetHeader(f.Field, Num(v));
        }
    }
    // A file without lines is accepted; its header values have been set by now.
    if (lines.empty()) return;
    std::vector<std::int64_t> ids;
    for (const auto& l : lines) ids.push_back(l.goods);
    // The same rule as in AddOrderLines: line i of the list becomes row first + i.
    const int first = bill.AddGoods(ids);
    const auto columns = LineColumnsOf(bill.Config());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = first + static_cast<int>(i);
        for (const auto& c : columns) {
            const QString field = QString::fromLatin1(c.Field);
            // Code, name and unit have no field: the goods id given to AddGoods has settled them.
            // The others are set in the order of LineColumnsOf, not that of the file.
            if (field.isEmpty()) continue;
            const QString value = text(lines[i].row, c.Caption);
            if (value.isEmpty()) continue;
            if (field == QLatin1String("REMARK")) {
                bill.SetLine(row, c.Field, value.toStdString());
            } else if (field == QLatin1String("BATCH_CODE") || field == QLatin1String("MADE_DATE")) {
                // Code and date go in with one SetBatch call, so the date column does nothing on
                // its own turn, and a date without a batch code is not taken. A missing or
                // unreadable date is passed as an invalid QDate.
                if (field == QLatin1String("BATCH_CODE"))
                    bill.SetBatch(row, value, QDate::fromString(text(lines[i].row, "生产日期"), QStringLiteral("yyyy-MM-dd")));
            } else {
                bool ok = false;
                const double v = value.toDouble(&ok);
                if (ok) bill.SetLine(row, c.Field, Num(v));
            }
        }
    }
    // a whole-bill discount other than 100 is every line's
    const auto& disc = bill.Header("DISCRATE");
    // This runs after the lines are filled and covers the draft's earlier lines too: with 90 in
    // the header, a line read with 95 ends at 90. At 100 or null the lines keep their own rates.
    if (!disc.isNull() && Num(disc) != Num(100.0))
        for (int row = 0; row < bill.LineCount(); ++row) bill.SetLine(row, "DISCRATE", Num(disc));
}

} // namespace kv::billactions
