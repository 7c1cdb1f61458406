// A report template: one page description and the bands that fill it. Templates are XML text
// (docs/reports.md, "Report templates"); all lengths are millimetres, font sizes points.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace zembra::report {

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Page {
    double width = 210, height = 297;   // millimetres, the sheet as it is printed (orientation applied)
    double left = 10, top = 10, right = 10, bottom = 10;
    bool endless = false;               // a roll (receipts): one page as long as its bands
};

enum class BandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

enum class ItemKind { Text, Line, Image, Barcode };

enum class HAlign { Left, Center, Right };

struct Font {
    QString family;    // empty: the template's
    double size = 0;   // points; 0: the template's
    bool bold = false;
    bool italic = false;
};

struct Item {
    ItemKind kind = ItemKind::Text;
    double x = 0, y = 0, width = 0, height = 0;   // within the band; a line runs from (x, y) to (x + width, y + height)
    QString text;         // text: literal text with [expression] parts; barcode: its content; image: an expression giving the picture's bytes
    Font font;
    HAlign align = HAlign::Left;
    bool wrap = false;
    QString frame;        // borders of a text: "all" or any of "left,top,right,bottom"
    QString format;       // numbers "0.00", "0.##", "#,##0.00"; dates "yyyy-MM-dd"
    double lineWidth = 0.2;
    QString barcodeType;  // "code128" or "ean13"
    QByteArray imageData; // a picture stored in the template itself
};

struct Band {
    BandKind kind = BandKind::Detail;
    double height = 6;
    QString dataset;      // detail: the dataset whose rows it prints (empty: printed once)
    QString condition;    // group header: the expression whose change starts a group
    std::vector<Item> items;
};

struct ReportTemplate {
    QString name;
    Page page;
    Font font{QStringLiteral("Noto Sans CJK SC"), 9, false, false};
    std::vector<Band> bands;
    // What reading a stored template left out, and why: an item or a band with a value beyond its
    // bound (limits.hpp), a group condition beyond them (the band prints as one group).
    QStringList problems;

    const Band* band(BandKind kind) const;
    std::vector<const Band*> bandsOf(BandKind kind) const;
};

// Reads a template; a fault names what is wrong ("报表模板无法读取：..."). Each value is read through its
// bound (limits.hpp): one that is not of its kind (not a number, an unknown choice) or beyond its
// bound in the page or the fonts fails the template; an item or band beyond one is left out (problems).
ReportTemplate parseTemplate(const QString& xml);
// Writes a template as parseTemplate reads it.
QString writeTemplate(const ReportTemplate& report);

QString bandKindName(BandKind kind);

} // namespace zembra::report
