// Reading back what a PDF says, for tests: poppler's pdftotext and pdfinfo.
#pragma once

#include <QFont>
#include <QHash>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace zembra::report::testing {

inline QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The CJK fonts draw a radical and its ideograph with one glyph, and a PDF's text layer names a
// glyph by the first character that has it: a reader copies "金" as the radical "⾦". Each radical
// is read back as the ideograph of the same glyph.
inline QString ideographsForRadicals(const QString& text) {
    static const QHash<QChar, QChar> map = [] {
        QHash<QChar, QChar> m;
        const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK SC")));
        QHash<quint32, QChar> byGlyph;
        for (char16_t u = 0x4E00; u <= 0x9FFF; ++u) {
            const QString s(QChar{u});
            const auto g = font.glyphIndexesForString(s);
            if (!g.isEmpty() && g.front() && !byGlyph.contains(g.front())) byGlyph.insert(g.front(), QChar{u});
        }
        for (char16_t u = 0x2E80; u <= 0x2FDF; ++u) {
            const auto g = font.glyphIndexesForString(QString(QChar{u}));
            if (!g.isEmpty() && byGlyph.contains(g.front())) m.insert(QChar{u}, byGlyph.value(g.front()));
        }
        return m;
    }();
    QString out = text;
    for (QChar& c : out) c = map.value(c, c);
    return out;
}

// The text of a PDF's pages (all, or first..last, 1-based) as laid out.
inline QString pdfText(const QString& pdf, int first = 0, int last = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (first > 0) args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
    return ideographsForRadicals(runTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-")));
}

inline int pdfPages(const QString& pdf) {
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runTool(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace zembra::report::testing
