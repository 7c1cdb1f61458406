#include "GoodsImport.hpp"

#include "kv/client/ClientMessages.hpp"

#include <QFileInfo>
#include <QXmlStreamWriter>

#include <freexl.h>
#include <pugixml.hpp>
#include <zip.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace kv::baseinfo {

namespace {

// A worksheet part larger than this is not unpacked (a spreadsheet of goods is far smaller).
constexpr zip_uint64_t kMaxPartBytes = 64u << 20;

std::runtime_error Unreadable(const QString& path, const QString& why) {
    return std::runtime_error(QStringLiteral("无法读取电子表格文件“%1”：%2").arg(QFileInfo(path).fileName(), why).toStdString());
}

// --- .xlsx ----------------------------------------------------------------------------------------

struct ZipCloser {
    void operator()(zip_t* z) const { zip_close(z); }
};

// One part of the package, or empty when it is not there.
std::string ReadPart(zip_t* zip, const std::string& name, const QString& path) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.c_str(), ZIP_FL_NOCASE, &st) != 0) return {};
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartBytes) throw Unreadable(path, QStringLiteral("文件太大"));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(zip, name.c_str(), ZIP_FL_NOCASE), zip_fclose);
    if (!file) throw Unreadable(path, QStringLiteral("文件已损坏"));
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t read = 0;
    while (read < static_cast<zip_int64_t>(bytes.size())) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + read, bytes.size() - static_cast<std::size_t>(read));
        if (n <= 0) throw Unreadable(path, QStringLiteral("文件已损坏"));
        read += n;
    }
    return bytes;
}

pugi::xml_document Parse(const std::string& xml, const QString& path) {
    pugi::xml_document doc;
    if (!xml.empty() && !doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype))
        throw Unreadable(path, QStringLiteral("文件已损坏"));
    return doc;
}

// The text of a shared string or inline string element: its t, or the t of each run.
QString RunText(const pugi::xml_node& node) {
    if (auto t = node.child("t")) return QString::fromUtf8(t.text().as_string());
    QString text;
    for (auto r : node.children("r")) text += QString::fromUtf8(r.child("t").text().as_string());
    return text;
}

// "BC12" -> 54 (columns from 0); -1 when it has no letters.
int ColumnOf(const char* ref) {
    int column = 0;
    bool any = false;
    for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
        column = column * 26 + (*ref - 'A' + 1);
        any = true;
        if (column > 16384) return -1;
    }
    return any ? column - 1 : -1;
}

// The worksheet the workbook lists first.
std::string FirstSheetPart(zip_t* zip, const QString& path) {
    const auto workbook = Parse(ReadPart(zip, "xl/workbook.xml", path), path);
    const auto rels = Parse(ReadPart(zip, "xl/_rels/workbook.xml.rels", path), path);
    const auto sheet = workbook.child("workbook").child("sheets").child("sheet");
    const std::string rid = sheet.attribute("r:id").as_string();
    for (auto rel : rels.child("Relationships").children("Relationship")) {
        if (rid != rel.attribute("Id").as_string()) continue;
        std::string target = rel.attribute("Target").as_string();
        if (!target.empty() && target.front() == '/') return target.substr(1);
        return "xl/" + target;
    }
    return "xl/worksheets/sheet1.xml";
}

std::vector<QStringList> ReadXlsx(const QString& path) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &error));
    if (!zip) throw Unreadable(path, QStringLiteral("不是有效的电子表格文件"));
    std::vector<QString> shared;
    const auto strings = Parse(ReadPart(zip.get(), "xl/sharedStrings.xml", path), path);
    for (auto si : strings.child("sst").children("si")) shared.push_back(RunText(si));
    const std::string sheetXml = ReadPart(zip.get(), FirstSheetPart(zip.get(), path), path);
    if (sheetXml.empty()) throw Unreadable(path, QStringLiteral("找不到工作表"));
    const auto sheet = Parse(sheetXml, path);
    std::vector<QStringList> rows;
    int nextRow = 1;
    for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
        const int number = row.attribute("r").as_int(nextRow);
        if (number < nextRow || number > 1048576) throw Unreadable(path, QStringLiteral("行号不正确"));
        rows.resize(static_cast<std::size_t>(number));
        nextRow = number + 1;
        QStringList& cells = rows.back();
        int nextColumn = 0;
        for (auto c : row.children("c")) {
            int column = c.attribute("r") ? ColumnOf(c.attribute("r").as_string()) : nextColumn;
            if (column < 0) throw Unreadable(path, QStringLiteral("单元格位置不正确"));
            nextColumn = column + 1;
            const std::string type = c.attribute("t").as_string();
            QString text;
            if (type == "s") {
                const auto i = c.child("v").text().as_ullong(~0ull);
                if (i < shared.size()) text = shared[static_cast<std::size_t>(i)];
            } else if (type == "inlineStr") {
                text = RunText(c.child("is"));
            } else {
                text = QString::fromUtf8(c.child("v").text().as_string());
            }
            while (cells.size() <= column) cells << QString();
            cells[column] = text;
        }
    }
    return rows;
}

// --- .xls -----------------------------------------------------------------------------------------

std::vector<QStringList> ReadXls(const QString& path) {
    const void* handle = nullptr;
    const int opened = freexl_open(path.toLocal8Bit().constData(), &handle);
    std::unique_ptr<const void, void (*)(const void*)> guard(handle, [](const void* h) {
        if (h) freexl_close(h);
    });
    if (opened != FREEXL_OK) throw Unreadable(path, QStringLiteral("不是有效的电子表格文件"));
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK) throw Unreadable(path, QStringLiteral("找不到工作表"));
    unsigned int lastRow = 0;
    unsigned short lastColumn = 0;
    if (freexl_worksheet_dimensions(handle, &lastRow, &lastColumn) != FREEXL_OK) throw Unreadable(path, QStringLiteral("文件已损坏"));
    std::vector<QStringList> rows;
    for (unsigned int r = 0; r < lastRow; ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < lastColumn; ++c) {
            FreeXL_CellValue v;
            QString text;
            if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK) {
                switch (v.type) {
                case FREEXL_CELL_INT: text = QString::number(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: text = QString::number(v.value.double_value, 'g', 15); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: text = QString::fromUtf8(v.value.text_value); break;
                default: break;
                }
            }
            cells << text;
        }
        rows.push_back(cells);
    }
    return rows;
}

// --- the goods columns ----------------------------------------------------------------------------

enum class Column { Name, Code, Unit, BarCode, Special, Pinyin, Ext1, Ext2, Ext3, Ext4 };

struct ColumnRule {
    Column column;
    const char* captions;  // the captions that name it, separated by "|"
    int size;              // characters the goods field takes
};

constexpr ColumnRule kColumns[] = {
    {Column::Name, "商品名称|商品全名|商品全称|名称", 100},
    {Column::Code, "商品编码|编码", 40},
    {Column::Unit, "基本单位|单位", 20},
    {Column::BarCode, "条形码|条码", 40},
    {Column::Special, "规格", 120},
    {Column::Pinyin, "拼音码", 40},
    {Column::Ext1, "扩展属性一", 100},
    {Column::Ext2, "扩展属性二", 100},
    {Column::Ext3, "扩展属性三", 100},
    {Column::Ext4, "扩展属性四", 100},
};

} // namespace

std::vector<QStringList> ReadSpreadsheet(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx")) return ReadXlsx(path);
    if (suffix == QLatin1String("xls")) return ReadXls(path);
    throw Unreadable(path, QStringLiteral("只能导入 .xlsx 或 .xls 文件"));
}

TkvGoodsImport ParseGoodsRows(const std::vector<QStringList>& rows) {
    TkvGoodsImport result;
    if (rows.empty()) return result;
    std::map<Column, int> at;
    const QStringList& header = rows.front();
    for (int c = 0; c < header.size(); ++c)
        for (const auto& rule : kColumns)
            if (!at.count(rule.column) && QString::fromUtf8(rule.captions).split(QLatin1Char('|')).contains(header[c].trimmed()))
                at[rule.column] = c;
    if (!at.count(Column::Name)) throw std::runtime_error("电子表格的第一行没有“商品名称”列，请检查！");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        const auto cell = [&](Column c) {
            auto it = at.find(c);
            return it == at.end() || it->second >= cells.size() ? QString() : cells[it->second].trimmed();
        };
        bool blank = true;
        for (const auto& text : cells) blank = blank && text.trimmed().isEmpty();
        if (blank) continue;
        const int number = static_cast<int>(r) + 1;
        const auto refuse = [&](const QString& why) { result.refused << QStringLiteral("第%1行：%2").arg(number).arg(why); };
        TkvImportedGoods g;
        g.row = number;
        g.name = cell(Column::Name);
        g.code = cell(Column::Code);
        g.unit = cell(Column::Unit);
        g.barcode = cell(Column::BarCode);
        g.special = cell(Column::Special);
        g.pinyin = cell(Column::Pinyin);
        for (int i = 0; i < 4; ++i) g.ext[i] = cell(static_cast<Column>(static_cast<int>(Column::Ext1) + i));
        if (g.name.isEmpty()) {
            refuse(QStringLiteral("商品名称不能为空"));
            continue;
        }
        if (g.unit.isEmpty()) {
            refuse(QStringLiteral("单位不能为空"));
            continue;
        }
        if (g.pinyin.isEmpty()) g.pinyin = kv::client::GetPYCode(g.name).left(40);
        bool fits = true;
        for (const auto& rule : kColumns) {
            const QString text = cell(rule.column);
            if (text.size() > rule.size) {
                refuse(QStringLiteral("“%1”超过%2个字").arg(header[at[rule.column]].trimmed()).arg(rule.size));
                fits = false;
                break;
            }
        }
        if (fits) result.goods.push_back(g);
    }
    return result;
}

QString GoodsImportXml(const std::vector<TkvImportedGoods>& goods, std::int64_t classId) {
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("GoodsImport"));
    w.writeStartElement(QStringLiteral("MatchType"));
    w.writeAttribute(QStringLiteral("MatchType"), QStringLiteral("0"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("GoodsClassId"));
    w.writeAttribute(QStringLiteral("GoodsClassId"), QString::number(classId));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("GoodsList"));
    for (const auto& g : goods) {
        w.writeStartElement(QStringLiteral("Goods"));
        const std::pair<const char*, const QString*> values[] = {
            {"NAME", &g.name},       {"CODE", &g.code},         {"UNITNAME", &g.unit},       {"BARCODE", &g.barcode},
            {"SPECIAL", &g.special}, {"PYCODE", &g.pinyin},     {"EXPPROPERTY1", &g.ext[0]}, {"EXPPROPERTY2", &g.ext[1]},
            {"EXPPROPERTY3", &g.ext[2]}, {"EXPPROPERTY4", &g.ext[3]}};
        // an empty value stays unsent, so that a matched goods keeps what it has
        for (const auto& [name, value] : values)
            if (!value->isEmpty()) w.writeTextElement(QString::fromLatin1(name), *value);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

} // namespace kv::baseinfo
