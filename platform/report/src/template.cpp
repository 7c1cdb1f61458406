#include "zembra/report/template.hpp"

#include "zembra/report/limits.hpp"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace zembra::report {

namespace {

struct PaperRow {
    const char* name;
    double width, height;
};
constexpr PaperRow kPapers[] = {
    {"A4", 210, 297}, {"A5", 148, 210}, {"A3", 297, 420}, {"B5", 176, 250}, {"Letter", 215.9, 279.4},
    {"241", 241, 279.4},   // continuous forms, 9.5 x 11 inches
};

struct BandRow {
    BandKind kind;
    const char* name;
};
constexpr BandRow kBands[] = {
    {BandKind::Title, "title"},         {BandKind::PageHeader, "pageheader"},   {BandKind::GroupHeader, "groupheader"},
    {BandKind::Detail, "detail"},       {BandKind::GroupFooter, "groupfooter"}, {BandKind::Summary, "summary"},
    {BandKind::PageFooter, "pagefooter"},
};

struct ItemRow {
    ItemKind kind;
    const char* name;
};
constexpr ItemRow kItems[] = {
    {ItemKind::Text, "text"}, {ItemKind::Line, "line"}, {ItemKind::Image, "image"}, {ItemKind::Barcode, "barcode"}};

[[noreturn]] void fail(const QString& what) {
    throw TemplateError(QStringLiteral("报表模板无法读取：%1").arg(what).toStdString());
}

QString attr(const pugi::xml_node& n, const char* name) { return QString::fromUtf8(n.attribute(name).value()); }

double number(const pugi::xml_node& n, const char* name, double fallback) {
    const pugi::xml_attribute a = n.attribute(name);
    if (!a) return fallback;
    bool ok = false;
    const double v = QString::fromUtf8(a.value()).toDouble(&ok);
    if (!ok || v < 0 || v > 10000) fail(QStringLiteral("<%1> 的 %2=\"%3\" 不是有效的数值").arg(QString::fromUtf8(n.name()), QString::fromUtf8(name), QString::fromUtf8(a.value())));
    return v;
}

bool flag(const pugi::xml_node& n, const char* name) {
    const QString v = attr(n, name).toLower();
    return v == u"true" || v == u"1";
}

Font readFont(const pugi::xml_node& n) {
    return Font{attr(n, "font"), number(n, "size", 0), flag(n, "bold"), flag(n, "italic")};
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

const Band* ReportTemplate::band(BandKind kind) const {
    for (const auto& b : bands)
        if (b.kind == kind) return &b;
    return nullptr;
}

std::vector<const Band*> ReportTemplate::bandsOf(BandKind kind) const {
    std::vector<const Band*> out;
    for (const auto& b : bands)
        if (b.kind == kind) out.push_back(&b);
    return out;
}

ReportTemplate parseTemplate(const QString& xml) {
    pugi::xml_document doc;
    const QByteArray bytes = xml.toUtf8();
    if (const std::string fault = templateSizeFault(static_cast<std::size_t>(bytes.size()), 0); !fault.empty())
        throw TemplateError(fault);
    const auto parsed = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!parsed) fail(QString::fromUtf8(parsed.description()));
    const pugi::xml_node root = doc.child("report");
    if (!root) fail(QStringLiteral("没有 <report> 元素"));

    ReportTemplate t;
    int items = 0;
    t.name = attr(root, "name");
    if (const pugi::xml_node f = root.child("font")) {
        const Font read = readFont(f);
        if (!read.family.isEmpty()) t.font.family = read.family;
        if (read.size > 0) t.font.size = read.size;
    }
    if (const pugi::xml_node p = root.child("page")) {
        const QString paper = attr(p, "paper");
        bool known = paper.isEmpty();
        for (const auto& row : kPapers)
            if (paper.compare(QString::fromLatin1(row.name), Qt::CaseInsensitive) == 0) {
                t.page.width = row.width;
                t.page.height = row.height;
                known = true;
            }
        if (!known) fail(QStringLiteral("纸张“%1”未知").arg(paper));
        t.page.width = number(p, "width", t.page.width);
        t.page.height = number(p, "height", t.page.height);
        if (attr(p, "orientation").compare(u"landscape", Qt::CaseInsensitive) == 0 && t.page.width < t.page.height)
            std::swap(t.page.width, t.page.height);
        t.page.left = number(p, "left", t.page.left);
        t.page.top = number(p, "top", t.page.top);
        t.page.right = number(p, "right", t.page.right);
        t.page.bottom = number(p, "bottom", t.page.bottom);
        t.page.endless = flag(p, "endless");
        if (t.page.width <= t.page.left + t.page.right || (!t.page.endless && t.page.height <= t.page.top + t.page.bottom))
            fail(QStringLiteral("页边距超出了纸张"));
    }
    for (const pugi::xml_node b : root.children("band")) {
        Band band;
        const QString kind = attr(b, "kind");
        bool known = false;
        for (const auto& row : kBands)
            if (kind.compare(QString::fromLatin1(row.name), Qt::CaseInsensitive) == 0) {
                band.kind = row.kind;
                known = true;
            }
        if (!known) fail(QStringLiteral("区域类型“%1”未知").arg(kind));
        band.height = number(b, "height", band.height);
        band.dataset = attr(b, "dataset");
        band.condition = attr(b, "condition");
        if (band.kind == BandKind::GroupHeader && band.condition.isEmpty()) fail(QStringLiteral("分组头没有分组条件"));
        for (const pugi::xml_node n : b.children()) {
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
            item.x = number(n, "x", 0);
            item.y = number(n, "y", 0);
            item.width = number(n, "width", 0);
            item.height = number(n, "height", 0);
            item.font = readFont(n);
            const QString align = attr(n, "align").toLower();
            item.align = align == u"center" ? HAlign::Center : align == u"right" ? HAlign::Right : HAlign::Left;
            item.wrap = flag(n, "wrap");
            item.frame = attr(n, "frame");
            item.format = attr(n, "format");
            item.lineWidth = number(n, "linewidth", item.lineWidth);
            item.barcodeType = attr(n, "type").toLower();
            if (item.kind == ItemKind::Barcode && item.barcodeType.isEmpty()) item.barcodeType = QStringLiteral("code128");
            if (item.kind == ItemKind::Barcode && item.barcodeType != u"code128" && item.barcodeType != u"ean13")
                fail(QStringLiteral("条码类型“%1”未知").arg(item.barcodeType));
            if (item.kind == ItemKind::Image) {
                item.text = attr(n, "field");
                item.imageData = QByteArray::fromBase64(QByteArray(n.child_value()).trimmed());
            } else {
                item.text = QString::fromUtf8(n.child_value());
            }
            band.items.push_back(std::move(item));
        }
        t.bands.push_back(std::move(band));
    }
    return t;
}

QString writeTemplate(const ReportTemplate& t) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("report");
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
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

} // namespace zembra::report
