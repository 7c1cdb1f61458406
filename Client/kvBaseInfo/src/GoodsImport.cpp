/*
 * Turns spreadsheet rows into goods and goods into the XML import document. ParseGoodsRows finds
 * the columns by the header captions in kColumns, then sorts each non-blank row into the accepted
 * goods or the refusals; a bad row costs only itself, while a missing name column ends the parse
 * with an exception. GoodsImportXml writes the list it is given and does no checking of its own,
 * so it should get rows that have been parsed.
 */
#include "GoodsImport.hpp"

#include "kv/client/ClientMessages.hpp"

#include <QXmlStreamWriter>

#include <map>
#include <stdexcept>

namespace kv::baseinfo {

namespace {

// --- the goods columns ----------------------------------------------------------------------------

enum class Column { Name, Code, Unit, BarCode, Special, Pinyin, Ext1, Ext2, Ext3, Ext4 };

struct ColumnRule {
    Column column;
    const char* captions;  // the captions that name it, separated by "|"
    int size;              // characters the goods field takes
};

// Drives both the search for the columns and the length check. A caption must match one of the
// alternatives in full.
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

TkvGoodsImport ParseGoodsRows(const std::vector<QStringList>& rows) {
    TkvGoodsImport result;
    if (rows.empty()) return result;
    std::map<Column, int> at;
    const QStringList& header = rows.front();
    // The leftmost matching column wins: with “名称” in the first column and “商品名称” in the third,
    // the name is read from the first. Unknown captions are ignored.
    for (int c = 0; c < header.size(); ++c)
        for (const auto& rule : kColumns)
            if (!at.count(rule.column) && QString::fromUtf8(rule.captions).split(QLatin1Char('|')).contains(header[c].trimmed()))
                at[rule.column] = c;
    if (!at.count(Column::Name)) throw std::runtime_error("电子表格的第一行没有“商品名称”列，请检查！");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        // A column missing from the header and a row too short to reach it both read as an empty
        // text, so rows may end early.
        const auto cell = [&](Column c) {
            auto it = at.find(c);
            return it == at.end() || it->second >= cells.size() ? QString() : cells[it->second].trimmed();
        };
        bool blank = true;
        for (const auto& text : cells) blank = blank && text.trimmed().isEmpty();
        if (blank) continue;
        // r counts from 0 at the header while the spreadsheet counts from 1, so the first goods
        // row, r = 1, is reported as row 2.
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
        // Steps through the enum from Ext1, so Ext1 to Ext4 must stay consecutive and in this
        // order.
        for (int i = 0; i < 4; ++i) g.ext[i] = cell(static_cast<Column>(static_cast<int>(Column::Ext1) + i));
        if (g.name.isEmpty()) {
            refuse(QStringLiteral("商品名称不能为空"));
            continue;
        }
        if (g.unit.isEmpty()) {
            refuse(QStringLiteral("单位不能为空"));
            continue;
        }
        // The length check below looks at the spreadsheet's cells, not at g, so a generated code
        // has to be cut to its column's 40 characters here.
        if (g.pinyin.isEmpty()) g.pinyin = kv::client::GetPYCode(g.name).left(40);
        bool fits = true;
        for (const auto& rule : kColumns) {
            const QString text = cell(rule.column);
            if (text.size() > rule.size) {
                // Only a column found in the header can give a text, so at[] and header[] are
                // valid here. A name of 101 characters is refused, one of 100 passes. The first
                // value that is too long ends the check, so a row is refused once.
                refuse(QStringLiteral("“%1”超过%2个字").arg(header[at[rule.column]].trimmed()).arg(rule.size));
                fits = false;
                break;
            }
        }
        if (fits) result.goods.push_back(g);
    }
    return result;
}

// The order of the goods is kept, and the writer escapes special characters in the values. The row
// number is not sent.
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
        // The table points into g, so it is valid only within this pass of the loop.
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
