/*
 * Turns a file into rows of text cells: ReadSheet picks the reader by file suffix, and ReadText
 * decodes the bytes, splits them into lines and each line into trimmed cells. Text rows may differ
 * in length, so a caller has to check the size before indexing.
 */
#include "SheetReader.hpp"

#include "kv/client/Spreadsheet.hpp"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace kv::sysmodule {

namespace {

[[noreturn]] void Unreadable(const QString& file, const QString& why) {
    throw std::runtime_error(QStringLiteral("无法读取文件“%1”：%2").arg(QFileInfo(file).fileName(), why).toStdString());
}

std::vector<QStringList> ReadText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) Unreadable(fileName, file.errorString());
    const QByteArray bytes = file.readAll();
    // UTF-8 when it decodes as such, else the Chinese code page the files of such shops are in.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder gbk("GB18030");
        // Latin-1 is the last resort when Qt offers no GB18030 decoder; it accepts any byte, so
        // the read still yields text.
        text = gbk.isValid() ? QString(gbk.decode(bytes)) : QString::fromLatin1(bytes);
    }
    std::vector<QStringList> rows;
    static const QRegularExpression separators(QStringLiteral("[,;\\t，；]"));
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
        if (line.trimmed().isEmpty()) continue;
        // Empty fields are kept so that columns hold their place: "a; b,,c" gives a, b, an empty
        // cell and c.
        QStringList cells = line.split(separators);
        for (auto& c : cells) c = c.trimmed();
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

std::vector<QStringList> ReadSheet(const QString& fileName) {
    // Lower-casing lets .XLS match too; every other suffix, or none, is read as text.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx")) return kv::client::ReadSpreadsheet(fileName);
    return ReadText(fileName);
}

} // namespace kv::sysmodule
