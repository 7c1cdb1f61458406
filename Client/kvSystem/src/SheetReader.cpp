#include "SheetReader.hpp"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <freexl.h>
#include <pugixml.hpp>
#include <zip.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace kv::sysmodule {

namespace {

[[noreturn]] void Unreadable(const QString& file, const QString& why) {
    throw std::runtime_error(QStringLiteral("无法读取文件“%1”：%2").arg(QFileInfo(file).fileName(), why).toStdString());
}

// A number shown as a clerk typed it: whole numbers without ".0" (a phone number read as a double).
QString NumberText(double v) {
    if (v == static_cast<double>(static_cast<long long>(v))) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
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
        text = gbk.isValid() ? QString(gbk.decode(bytes)) : QString::fromLatin1(bytes);
    }
    std::vector<QStringList> rows;
    static const QRegularExpression separators(QStringLiteral("[,;\\t，；]"));
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
        if (line.trimmed().isEmpty()) continue;
        QStringList cells = line.split(separators);
        for (auto& c : cells) c = c.trimmed();
        rows.push_back(cells);
    }
    return rows;
}

std::vector<QStringList> ReadXls(const QString& fileName) {
    const void* handle = nullptr;
    const QByteArray path = QFile::encodeName(fileName);
    struct Closer {
        const void*& h;
        ~Closer() {
            if (h) freexl_close(h);
        }
    } closer{handle};
    if (freexl_open(path.constData(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        Unreadable(fileName, QStringLiteral("不是有效的电子表格文件"));
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_worksheet_dimensions(handle, &rowCount, &columnCount) != FREEXL_OK) Unreadable(fileName, QStringLiteral("无法读取工作表"));
    std::vector<QStringList> rows;
    for (unsigned int r = 0; r < rowCount; ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue v;
            QString text;
            if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK) {
                switch (v.type) {
                case FREEXL_CELL_INT: text = QString::number(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: text = NumberText(v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: text = QString::fromUtf8(v.value.text_value); break;
                default: break;
                }
            }
            cells << text.trimmed();
        }
        rows.push_back(cells);
    }
    return rows;
}

// One entry of the zip archive, whole; empty when it is not there.
std::string ZipEntry(zip_t* archive, const char* name) {
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) != 0) return {};
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen(archive, name, 0), &zip_fclose);
    if (!f) return {};
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    if (zip_fread(f.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) return {};
    return bytes;
}

// "AB12" -> column 27 (0-based).
int ColumnOf(const char* reference) {
    int column = 0;
    for (const char* p = reference; *p >= 'A' && *p <= 'Z'; ++p) column = column * 26 + (*p - 'A' + 1);
    return column - 1;
}

std::vector<QStringList> ReadXlsx(const QString& fileName) {
    int error = 0;
    const QByteArray path = QFile::encodeName(fileName);
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.constData(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive) Unreadable(fileName, QStringLiteral("不是有效的电子表格文件"));
    std::vector<QString> shared;
    if (const std::string text = ZipEntry(archive.get(), "xl/sharedStrings.xml"); !text.empty()) {
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        for (auto si : doc.child("sst").children("si")) {
            QString s;
            for (auto t : si.select_nodes(".//t")) s += QString::fromUtf8(t.node().text().get());
            shared.push_back(s);
        }
    }
    const std::string sheet = ZipEntry(archive.get(), "xl/worksheets/sheet1.xml");
    if (sheet.empty()) Unreadable(fileName, QStringLiteral("没有工作表"));
    pugi::xml_document doc;
    if (!doc.load_buffer(sheet.data(), sheet.size())) Unreadable(fileName, QStringLiteral("工作表无法解析"));
    std::vector<QStringList> rows;
    for (auto row : doc.child("worksheet").child("sheetData").children("row")) {
        std::map<int, QString> cells;
        int next = 0;
        for (auto c : row.children("c")) {
            const char* ref = c.attribute("r").value();
            const int column = *ref ? ColumnOf(ref) : next;
            next = column + 1;
            const std::string type = c.attribute("t").value();
            QString text;
            if (type == "s") {
                const auto i = static_cast<std::size_t>(c.child("v").text().as_int(-1));
                if (i < shared.size()) text = shared[i];
            } else if (type == "inlineStr") {
                for (auto t : c.select_nodes(".//t")) text += QString::fromUtf8(t.node().text().get());
            } else if (type == "str" || type == "b" || type == "e") {
                text = QString::fromUtf8(c.child("v").text().get());
            } else {
                const QString v = QString::fromUtf8(c.child("v").text().get());
                bool number = false;
                const double d = v.toDouble(&number);
                text = number ? NumberText(d) : v;
            }
            if (column >= 0) cells[column] = text.trimmed();
        }
        QStringList line;
        for (const auto& [column, text] : cells) {
            while (line.size() < column) line << QString();
            line << text;
        }
        rows.push_back(line);
    }
    return rows;
}

} // namespace

std::vector<QStringList> ReadSheet(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xls")) return ReadXls(fileName);
    if (suffix == QLatin1String("xlsx")) return ReadXlsx(fileName);
    return ReadText(fileName);
}

} // namespace kv::sysmodule
