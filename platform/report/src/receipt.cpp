/*
 * Builds a narrow receipt template, turns a laid-out report into ESC/POS bytes and sends such
 * bytes to a printer. receiptTemplate() places title, fields and list columns in millimetres;
 * escposReceipt() reads the text lines back from the report and maps the millimetres to character
 * columns. Text is measured in columns, a wide character taking two, before it is encoded as
 * GB18030. The two senders take finished bytes, one through a file path and one over TCP, and
 * return false with an optional message on failure.
 */
#include "zembra/report/receipt.hpp"

#include <QFile>
#include <QTcpSocket>

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zembra::report {

namespace {

constexpr double kReceiptRow = 4.5;
constexpr double kReceiptMargin = 2;

QByteArray toGb18030(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<void, int (*)(iconv_t)> cd(iconv_open("GB18030", "UTF-8"), iconv_close);
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) return utf8;
    // Twice the UTF-8 length is enough: ASCII stays at one byte, and a character of two or more
    // UTF-8 bytes takes at most four in GB18030.
    QByteArray out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0 && iconv(cd.get(), &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
        // a character GB18030 cannot hold (none in practice): print "?"
        if (outLeft == 0) break;
        *o++ = '?';
        --outLeft;
        // iconv() leaves its pointers at the input it stopped on, so without this step the next
        // call would stop at the same byte again.
        ++in;
        --inLeft;
    }
    out.truncate(static_cast<int>(o - out.data()));
    return out;
}

// Columns a text takes on the printer: East Asian wide characters two.
int displayWidth(const QString& s) {
    int w = 0;
    // Halfwidth forms from U+FF61 to U+FFDC count one although they lie above U+1100. "苹果A" takes
    // 2 + 2 + 1 = 5 columns.
    for (QChar c : s) w += c.unicode() >= 0x1100 && !(c.unicode() >= 0xFF61 && c.unicode() <= 0xFFDC) ? 2 : 1;
    return w;
}

// The leading characters of a text that fit `columns`.
QString fitWidth(const QString& s, int columns) {
    QString out;
    int w = 0;
    for (QChar c : s) {
        const int cw = displayWidth(QString(c));
        // A wide character is not split: "苹果" in 3 columns gives "苹", one column short of the
        // limit.
        if (w + cw > columns) break;
        out += c;
        w += cw;
    }
    return out;
}

Item receiptText(double x, double y, double w, const QString& text, HAlign align = HAlign::Left) {
    return textItem(x, y, w, kReceiptRow, text, align);
}

} // namespace

// 80 mm paper gives 48 columns and 58 mm gives 32; receiptTemplate() changes its font size at the
// same 76 mm.
int receiptColumns(int paperMm) { return paperMm >= 76 ? 48 : 32; }

ReportTemplate receiptTemplate(int paperMm, const QString& title, const std::vector<FormField>& header,
                               const QString& linesDataset, const std::vector<ListColumn>& lines,
                               const std::vector<FormField>& footer) {
    ReportTemplate t;
    t.name = title;
    t.page = Page{static_cast<double>(paperMm), 0, kReceiptMargin, kReceiptMargin, kReceiptMargin, kReceiptMargin, true};
    t.font.size = paperMm >= 76 ? 9 : 8;
    const double usable = paperMm - 2 * kReceiptMargin;

    Band head;
    head.kind = BandKind::Title;
    Item caption = receiptText(0, 0, usable, title, HAlign::Center);
    caption.height = 7;
    // escposReceipt() prints a lone centred text of 12 points or more in double size, so this
    // number also decides how the title looks on the printer.
    caption.font.size = 12;
    caption.font.bold = true;
    head.items.push_back(caption);
    double y = 7;
    for (const FormField& f : header) {
        head.items.push_back(receiptText(0, y, usable, f.caption + f.text));
        y += kReceiptRow;
    }
    Item rule;
    rule.kind = ItemKind::Line;
    // With two header fields y is 7 + 2 * 4.5 = 16, so the rule lies at 17 and the band ends at
    // 18.
    rule.y = y + 1;
    rule.width = usable;
    head.items.push_back(rule);
    head.height = y + 2;
    t.bands.push_back(head);

    double total = 0;
    for (const auto& c : lines) total += c.width;
    Band captions, detail, summary;
    captions.kind = BandKind::PageHeader;
    captions.height = kReceiptRow;
    detail.kind = BandKind::Detail;
    detail.dataset = linesDataset;
    detail.height = kReceiptRow;
    double x = 0;
    for (const auto& c : lines) {
        // Column widths are shares, not millimetres: 2, 1 and 1 on a usable 76 mm become 38, 19
        // and 19. A total of zero is replaced by 1 to avoid dividing by it.
        const double w = usable * c.width / (total > 0 ? total : 1);
        captions.items.push_back(receiptText(x, 0, w, c.caption, c.align));
        Item cell = receiptText(x, 0, w, QStringLiteral("[%1.%2]").arg(linesDataset, c.field), c.align);
        cell.format = c.format;
        detail.items.push_back(cell);
        x += w;
    }
    t.bands.push_back(captions);
    t.bands.push_back(detail);
    summary.kind = BandKind::Summary;
    summary.items.push_back(rule);
    // The copied rule still has its place in the title band, so it is moved to just above the
    // first footer text.
    summary.items.back().y = 1;
    y = 2;
    for (const FormField& f : footer) {
        summary.items.push_back(receiptText(0, y, usable, f.caption + f.text));
        y += kReceiptRow;
    }
    summary.height = y;
    t.bands.push_back(summary);
    return t;
}

QByteArray escposReceipt(const Report& report, int paperMm) {
    const int columns = receiptColumns(paperMm);
    const Page& page = report.reportTemplate().page;
    const double perMm = columns / (page.width - page.left - page.right);
    QByteArray out("\x1B\x40\x1C\x26", 4);   // ESC @ initialise, FS & Chinese characters
    for (const TextLine& line : report.textLines()) {
        if (line.rule) {
            out += QByteArray(columns, '-') + '\n';
            continue;
        }
        if (line.texts.empty()) continue;
        // Bold is switched for a whole printed line, so one bold text makes its neighbours bold
        // too.
        const bool bold = std::any_of(line.texts.begin(), line.texts.end(), [](const PlacedText& t) { return t.bold; });
        if (bold) out += QByteArray("\x1B\x45\x01", 3);
        if (line.texts.size() == 1 && line.texts.front().align == HAlign::Center) {
            const PlacedText& t = line.texts.front();
            const bool large = t.size >= 12;
            out += QByteArray("\x1B\x61\x01", 3);   // ESC a 1: centred
            if (large) out += QByteArray("\x1D\x21\x11", 3);
            out += toGb18030(fitWidth(t.text, large ? columns / 2 : columns));
            // The length is given because the command ends in a zero byte, at which a plain C
            // string would stop.
            if (large) out += QByteArray("\x1D\x21\x00", 3);
            out += QByteArray("\x1B\x61\x00", 3) + '\n';
        } else {
            QString text;
            int at = 0;
            for (size_t i = 0; i < line.texts.size(); ++i) {
                const PlacedText& t = line.texts[i];
                // A text starts at its own column or, if the one before ran past it, right behind
                // that. With columns of 24, 12 and 12, "苹果" ends at 4; a right-aligned "3.50"
                // starts from 24 with 8 columns of padding, so 28 spaces are added and at becomes
                // 36.
                const int start = std::max(at, static_cast<int>(std::lround(t.x * perMm)));
                // The last text takes what is left up to the paper's edge, so rounding loses no
                // column.
                const int width = i + 1 == line.texts.size() ? columns - start : static_cast<int>(std::lround((t.x + t.width) * perMm)) - start;
                if (width <= 0) continue;
                const QString fitted = fitWidth(t.text, width);
                const int pad = width - displayWidth(fitted);
                const int before = t.align == HAlign::Right ? pad : t.align == HAlign::Center ? pad / 2 : 0;
                text += QString(start - at + before, u' ') + fitted;
                at = start + before + displayWidth(fitted);
            }
            while (text.endsWith(u' ')) text.chop(1);
            out += toGb18030(text) + '\n';
        }
        if (bold) out += QByteArray("\x1B\x45\x00", 3);
    }
    out += QByteArray("\x1B\x64\x03\x1D\x56\x42\x00", 7);   // ESC d 3 feed, GS V 66 0 cut
    return out;
}

bool sendToDevice(const QByteArray& bytes, const QString& path, QString* error) {
    QFile device(path);
    // Unbuffered makes write() hand the bytes over at once, so its count tells what the device
    // took, not what a buffer held.
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || device.write(bytes) != bytes.size()) {
        if (error) *error = QStringLiteral("打印机“%1”无法写入：%2").arg(path, device.errorString());
        return false;
    }
    return true;
}

// Blocks the caller and needs no event loop. timeoutMs applies to each wait separately, so the
// whole call can take longer.
bool sendToNetworkPrinter(const QByteArray& bytes, const QString& host, quint16 port, int timeoutMs, QString* error) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    bool ok = socket.waitForConnected(timeoutMs);
    if (ok) {
        // This merely queues the bytes; the loop below waits until the queue is empty or a wait
        // fails.
        socket.write(bytes);
        while (ok && socket.bytesToWrite() > 0) ok = socket.waitForBytesWritten(timeoutMs);
        socket.disconnectFromHost();
        // The socket may have closed already, and waitForDisconnected() is not allowed on an
        // unconnected one.
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    }
    if (!ok && error) *error = QStringLiteral("打印机 %1:%2 无法连接：%3").arg(host).arg(port).arg(socket.errorString());
    return ok;
}

} // namespace zembra::report
