/*
 * Turns a report template from XML text into a ReportTemplate and back. When reading, each
 * attribute or element text goes through a Values object, which looks up its bound, throws on an
 * unreadable value and remembers the first one beyond its bound. parseTemplate then decides what
 * that costs: the whole template for the name, font and page, or just the band, item or group
 * condition, with a line added to the template's problems. Writing applies no bounds and shares
 * the name tables with the reader, so both directions agree on band and item names.
 */
#include "zembra/report/template.hpp"

#include "zembra/report/limits.hpp"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zembra::report {

namespace {

struct PaperRow {
    const char* name;
    double width, height;
};
// Sizes in millimetres, upright: each width is smaller than its height, which the landscape swap
// in parseTemplate relies on.
constexpr PaperRow kPapers[] = {
    {"A4", 210, 297}, {"A5", 148, 210}, {"A3", 297, 420}, {"B5", 176, 250}, {"Letter", 215.9, 279.4},
    {"241", 241, 279.4},   // continuous forms, 9.5 x 11 inches
};

struct BandRow {
    BandKind kind;
    const char* name;
};
// Used in both directions. A kind without a row here would be written with an empty name, which
// parseTemplate rejects as unknown.
constexpr BandRow kBands[] = {
    {BandKind::Title, "title"},         {BandKind::PageHeader, "pageheader"},   {BandKind::GroupHeader, "groupheader"},
    {BandKind::Detail, "detail"},       {BandKind::GroupFooter, "groupfooter"}, {BandKind::Summary, "summary"},
    {BandKind::PageFooter, "pagefooter"},
};

struct ItemRow {
    ItemKind kind;
    const char* name;
};
// Element names are matched with strcmp, so case counts here, unlike band kinds and paper names.
constexpr ItemRow kItems[] = {
    {ItemKind::Text, "text"}, {ItemKind::Line, "line"}, {ItemKind::Image, "image"}, {ItemKind::Barcode, "barcode"}};

// Puts the "template cannot be read" prefix before the message. Faults that already carry their
// full text are thrown as TemplateError directly.
[[noreturn]] void fail(const QString& what) {
    throw TemplateError(QStringLiteral("报表模板无法读取：%1").arg(what).toStdString());
}

// An element's values, each read through its row in limits.hpp and checked against its bound as it
// is read: a value that is not of its kind fails the template; the first one beyond its bound is kept
// (the caller leaves the element out, or fails the template where it is the page or the fonts).
class Values {
public:
    explicit Values(const pugi::xml_node& n) : node_(n) {}

    QString text(const char* attribute) { return QString::fromUtf8(checked(attribute)); }
    // checked() has to run first because it sets present_. The fallback applies only to an absent
    // attribute and is not itself checked against the bound.
    double number(const char* attribute, double fallback) {
        const char* v = checked(attribute);
        return present_ ? numberValue(v) : fallback;
    }
    bool flag(const char* attribute) { return flagValue(checked(attribute)); }
    // Empty while nothing has gone beyond a bound, so it means something only after the values of
    // interest have been read.
    const std::string& beyond() const { return beyond_; }

private:
    // An empty attribute name stands for the element's own text. The value is returned even when
    // it is beyond its bound, so callers must look at beyond() before using the result. The
    // pointer refers to memory of the pugi document and must not outlive it.
    const char* checked(const char* attribute) {
        // The element name is part of the lookup. parseTemplate reads the same attributes for each
        // item kind, so even a <line> needs an answer here for "font" or "align".
        const AttributeBound* bound = templateAttribute(node_.name(), attribute);
        // the reader reads nothing that has no bound: a new attribute gets its row in limits.cpp
        if (!bound) throw std::logic_error(std::string("a template's <") + node_.name() + "> " + attribute + " is read without a bound");
        const pugi::xml_attribute a = node_.attribute(attribute);
        const char* value = *attribute ? a.value() : node_.child_value();
        // An attribute written as width="" counts as present and is checked; only a missing one is
        // skipped. Element text always counts as present.
        present_ = *attribute ? !a.empty() : true;
        if (!present_ || bound->kind == ValueKind::Picture) return value;   // a picture: checked as it is decoded (report.cpp)
        if (const ValueFault fault = valueFault(*bound, node_.name(), value); fault.kind == ValueFault::Unreadable)
            fail(QString::fromStdString(fault.text));
        else if (fault && beyond_.empty())
            beyond_ = fault.text;
        return value;
    }

    pugi::xml_node node_;
    std::string beyond_;
    bool present_ = false;
};

// The braces fix the order of evaluation, so a fault in the family is recorded before one in the
// size. A size of 0 means none was given.
Font readFont(Values& v) { return Font{v.text("font"), v.number("size", 0), v.flag("bold"), v.flag("italic")}; }

// The page, the fonts, the report's name: beyond a bound the template does not print.
void failBeyond(const Values& v) {
    if (!v.beyond().empty()) throw TemplateError(v.beyond());
}

void writeFont(pugi::xml_node n, const Font& f) {
    if (!f.family.isEmpty()) n.append_attribute("font") = f.family.toUtf8().constData();
    if (f.size > 0) n.append_attribute("size") = f.size;
    if (f.bold) n.append_attribute("bold") = "true";
    if (f.italic) n.append_attribute("italic") = "true";
}

const char* alignName(HAlign a) { return a == HAlign::Center ? "center" : a == HAlign::Right ? "right" : "left"; }

} // namespace

QString bandKindName(BandKind kind) {
    for (const auto& b : kBands)
        if (b.kind == kind) return QString::fromLatin1(b.name);
    return {};
}

// Returns the first band of that kind in template order, or null. The pointer goes into the bands
// vector and is invalid once that vector changes.
const Band* ReportTemplate::band(BandKind kind) const {
    for (const auto& b : bands)
        if (b.kind == kind) return &b;
    return nullptr;
}

// Keeps template order, and the pointers have the same lifetime as those from band().
std::vector<const Band*> ReportTemplate::bandsOf(BandKind kind) const {
    std::vector<const Band*> out;
    for (const auto& b : bands)
        if (b.kind == kind) out.push_back(&b);
    return out;
}

ReportTemplate parseTemplate(const QString& xml) {
    pugi::xml_document doc;
    const QByteArray bytes = xml.toUtf8();
    // Measured in UTF-8 bytes, not characters, and before pugixml builds a tree from the input.
    // The 0 is the item count, which is checked separately as items are met.
    if (const std::string fault = templateSizeFault(static_cast<std::size_t>(bytes.size()), 0); !fault.empty())
        throw TemplateError(fault);
    const auto parsed = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!parsed) fail(QString::fromUtf8(parsed.description()));
    const pugi::xml_node root = doc.child("report");
    if (!root) fail(QStringLiteral("没有 <report> 元素"));

    ReportTemplate t;
    // These run over the whole template and also count bands and items that are later left out.
    int items = 0, bands = 0, groups = 0;
    Values report(root);
    t.name = report.text("name");
    failBeyond(report);
    if (const pugi::xml_node f = root.child("font")) {
        Values v(f);
        const Font read = readFont(v);
        failBeyond(v);
        // Only what the <font> element gives replaces the default; a family without a size keeps
        // the default size.
        if (!read.family.isEmpty()) t.font.family = read.family;
        if (read.size > 0) t.font.size = read.size;
    }
    if (const pugi::xml_node p = root.child("page")) {
        Values v(p);
        const QString paper = v.text("paper");
        for (const auto& row : kPapers)
            if (paper.trimmed().compare(QString::fromLatin1(row.name), Qt::CaseInsensitive) == 0) {
                t.page.width = row.width;
                t.page.height = row.height;
            }
        // Explicit sizes override the named paper: paper="A5" with width="100" gives 100 x 210.
        t.page.width = v.number("width", t.page.width);
        t.page.height = v.number("height", t.page.height);
        // Comes after the explicit sizes so that it acts on the final ones. A4 turns from 210 x
        // 297 into 297 x 210, while a page already wider than high stays as it is.
        if (v.text("orientation").trimmed().compare(u"landscape", Qt::CaseInsensitive) == 0 && t.page.width < t.page.height)
            std::swap(t.page.width, t.page.height);
        t.page.left = v.number("left", t.page.left);
        t.page.top = v.number("top", t.page.top);
        t.page.right = v.number("right", t.page.right);
        t.page.bottom = v.number("bottom", t.page.bottom);
        t.page.endless = v.flag("endless");
        failBeyond(v);
        // Some printable area must remain: width 210 with margins 100 and 110 fails. An endless
        // page has no fixed height to test.
        if (t.page.width <= t.page.left + t.page.right || (!t.page.endless && t.page.height <= t.page.top + t.page.bottom))
            fail(QStringLiteral("页边距超出了纸张"));
    }
    for (const pugi::xml_node b : root.children("band")) {
        Band band;
        Values v(b);
        const QString kind = v.text("kind").trimmed();
        bool known = false;
        for (const auto& row : kBands)
            if (kind.compare(QString::fromLatin1(row.name), Qt::CaseInsensitive) == 0) {
                band.kind = row.kind;
                known = true;
            }
        if (!known) fail(QStringLiteral("区域类型“%1”未知").arg(kind));
        if (++bands > kMaxTemplateBands)
            throw TemplateError("报表模板的区域超过 " + std::to_string(kMaxTemplateBands) + " 个");
        if (band.kind == BandKind::GroupHeader && ++groups > kMaxGroupLevels)
            throw TemplateError("报表模板的分组超过 " + std::to_string(kMaxGroupLevels) + " 层");
        band.height = v.number("height", band.height);
        band.dataset = v.text("dataset");
        // Taken before the condition is read through its own Values, so an excessive condition
        // does not cost the whole band.
        const std::string bandFault = v.beyond();
        {
            // a group condition beyond its bounds makes one group, as one that cannot be read
            Values c(b);
            band.condition = c.text("condition");
            // Must come before the clearing below, otherwise a condition dropped for its bound
            // would be reported as missing.
            if (band.kind == BandKind::GroupHeader && band.condition.isEmpty()) fail(QStringLiteral("分组头没有分组条件"));
            if (!c.beyond().empty()) {
                t.problems << QStringLiteral("分组条件未使用：%1").arg(QString::fromStdString(c.beyond()));
                band.condition.clear();
            }
        }
        for (const pugi::xml_node n : b.children()) {
            // Skips whitespace text, comments and other nodes that are not elements.
            if (n.type() != pugi::node_element) continue;
            if (const std::string fault = templateSizeFault(0, ++items); !fault.empty()) throw TemplateError(fault);
            Item item;
            bool knownItem = false;
            for (const auto& row : kItems)
                if (std::strcmp(n.name(), row.name) == 0) {
                    item.kind = row.kind;
                    knownItem = true;
                }
            if (!knownItem) fail(QStringLiteral("报表元素 <%1> 未知").arg(QString::fromUtf8(n.name())));
            Values iv(n);
            item.x = iv.number("x", 0);
            item.y = iv.number("y", 0);
            item.width = iv.number("width", 0);
            item.height = iv.number("height", 0);
            item.font = readFont(iv);
            const QString align = iv.text("align").trimmed().toLower();
            item.align = align == u"center" ? HAlign::Center : align == u"right" ? HAlign::Right : HAlign::Left;
            item.wrap = iv.flag("wrap");
            item.frame = iv.text("frame");
            item.format = iv.text("format");
            item.lineWidth = iv.number("linewidth", item.lineWidth);
            item.barcodeType = iv.text("type").trimmed().toLower();
            if (item.kind == ItemKind::Barcode && item.barcodeType.isEmpty()) item.barcodeType = QStringLiteral("code128");
            if (item.kind == ItemKind::Image) {
                item.text = iv.text("field");
                // The picture is the element's own text. fromBase64 skips characters outside the
                // alphabet by default, so line breaks within the data do no harm.
                item.imageData = QByteArray::fromBase64(iv.text("").trimmed().toLatin1());
            } else if (item.kind != ItemKind::Line) {
                item.text = iv.text("");
            }
            // an item beyond a bound is left out; the rest of the page prints
            if (!iv.beyond().empty()) {
                t.problems << QStringLiteral("报表项目未打印：%1").arg(QString::fromStdString(iv.beyond()));
                continue;
            }
            band.items.push_back(std::move(item));
        }
        // Tested only after the items, so an unknown element or unreadable value inside a band
        // that is left out still fails the template.
        if (!bandFault.empty()) {
            t.problems << QStringLiteral("报表区域未打印：%1").arg(QString::fromStdString(bandFault));
            continue;
        }
        t.bands.push_back(std::move(band));
    }
    return t;
}

// The page is written as final sizes, without paper name or orientation, so reading it back needs
// no swap. Most optional values are left out when empty or unset.
QString writeTemplate(const ReportTemplate& t) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("report");
    // pugixml copies the string, so the temporary byte array may end with the statement.
    root.append_attribute("name") = t.name.toUtf8().constData();
    pugi::xml_node font = root.append_child("font");
    writeFont(font, t.font);
    pugi::xml_node page = root.append_child("page");
    page.append_attribute("width") = t.page.width;
    page.append_attribute("height") = t.page.height;
    page.append_attribute("left") = t.page.left;
    page.append_attribute("top") = t.page.top;
    page.append_attribute("right") = t.page.right;
    page.append_attribute("bottom") = t.page.bottom;
    if (t.page.endless) page.append_attribute("endless") = "true";
    for (const Band& b : t.bands) {
        pugi::xml_node band = root.append_child("band");
        band.append_attribute("kind") = bandKindName(b.kind).toLatin1().constData();
        band.append_attribute("height") = b.height;
        if (!b.dataset.isEmpty()) band.append_attribute("dataset") = b.dataset.toUtf8().constData();
        if (!b.condition.isEmpty()) band.append_attribute("condition") = b.condition.toUtf8().constData();
        for (const Item& i : b.items) {
            const char* name = "text";
            for (const auto& row : kItems)
                if (row.kind == i.kind) name = row.name;
            pugi::xml_node n = band.append_child(name);
            n.append_attribute("x") = i.x;
            n.append_attribute("y") = i.y;
            n.append_attribute("width") = i.width;
            n.append_attribute("height") = i.height;
            if (i.kind == ItemKind::Text) {
                writeFont(n, i.font);
                if (i.align != HAlign::Left) n.append_attribute("align") = alignName(i.align);
                if (i.wrap) n.append_attribute("wrap") = "true";
                if (!i.frame.isEmpty()) n.append_attribute("frame") = i.frame.toUtf8().constData();
                if (!i.format.isEmpty()) n.append_attribute("format") = i.format.toUtf8().constData();
            }
            // Without the attribute, parseTemplate keeps the default line width of a new Item.
            if (i.kind == ItemKind::Line || !i.frame.isEmpty()) n.append_attribute("linewidth") = i.lineWidth;
            if (i.kind == ItemKind::Barcode) n.append_attribute("type") = i.barcodeType.toLatin1().constData();
            if (i.kind == ItemKind::Image) {
                if (!i.text.isEmpty()) n.append_attribute("field") = i.text.toUtf8().constData();
                if (!i.imageData.isEmpty()) n.text().set(i.imageData.toBase64().constData());
            } else if (!i.text.isEmpty()) {
                n.text().set(i.text.toUtf8().constData());
            }
        }
    }
    std::ostringstream out;
    // The encoding must stay UTF-8, because fromStdString decodes the bytes as such.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

} // namespace zembra::report
