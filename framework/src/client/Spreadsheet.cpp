/*
 * Reads the first worksheet of an .xlsx or .xls file into rows of trimmed text. The file suffix
 * picks the reader: .xlsx is unpacked as a zip package and its XML parts are walked, .xls goes
 * through FreeXL. Both check the sheet's extent against a cell limit before building rows, and
 * both report trouble as an exception naming the file. Rows from .xlsx end at their last used
 * cell, while those from .xls all have the sheet's full width.
 */
#include "kv/client/Spreadsheet.hpp"

#include <QFileInfo>

#include <freexl.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace kv::client {

namespace {

// A worksheet part larger than this is not unpacked (what a clerk imports is far smaller).
constexpr zip_uint64_t kMaxPartBytes = 64u << 20;

// A number shown as a clerk typed it: whole numbers without ".0" (a phone number read as a double).
QString NumberText(double v) {
    // 12.0 gives "12" and 2.5 stays "2.5". Fifteen digits hide binary rounding, so
    // 0.30000000000000004 reads "0.3".
    if (v == static_cast<double>(static_cast<long long>(v))) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

std::runtime_error Unreadable(const QString& path, const QString& why) {
    return std::runtime_error(QStringLiteral("无法读取电子表格文件“%1”：%2").arg(QFileInfo(path).fileName(), why).toStdString());
}

// A sheet's rows times its widest column, refused beyond the bound before anything is made for it.
void CheckExtent(long long rows, long long columns, const QString& path) {
    // The product needs long long: 1048576 rows by 16384 columns is 17179869184, beyond 32 bits.
    if (rows * columns > kMaxSheetCells)
        throw Unreadable(path, QStringLiteral("工作表太大（%1 行 × %2 列），最多只能导入 %3 个单元格").arg(rows).arg(columns).arg(kMaxSheetCells));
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
    // The size is checked before the buffer is allocated, and an entry that states no size is
    // refused too.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartBytes) throw Unreadable(path, QStringLiteral("文件太大"));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(zip, name.c_str(), ZIP_FL_NOCASE), zip_fclose);
    if (!file) throw Unreadable(path, QStringLiteral("文件已损坏"));
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t read = 0;
    // zip_fread may return fewer bytes than asked for, so reading goes on until the stated size is
    // reached. An end or error before that means a damaged file.
    while (read < static_cast<zip_int64_t>(bytes.size())) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + read, bytes.size() - static_cast<std::size_t>(read));
        if (n <= 0) throw Unreadable(path, QStringLiteral("文件已损坏"));
        read += n;
    }
    return bytes;
}

pugi::xml_document Parse(const std::string& xml, const QString& path) {
    pugi::xml_document doc;
    // Empty input, as ReadPart gives for an absent part, yields an empty document instead of an
    // error. Lookups in it find nothing, so a workbook without shared strings still loads.
    if (!xml.empty() && !doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype))
        throw Unreadable(path, QStringLiteral("文件已损坏"));
    return doc;
}

// The text of a shared string or inline string element: its t, or the t of each run.
QString RunText(const pugi::xml_node& node) {
    // Text with mixed formatting is split into runs, so "Total" may be stored as "To" and "tal"
    // and is joined again here.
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
        // Letters are base 26 digits from 1 to 26: B gives 2, then C gives 2 * 26 + 3 = 55, which
        // is column 54 from 0.
        column = column * 26 + (*ref - 'A' + 1);
        any = true;
        // XFD, the last column of the format, comes to exactly 16384. Stopping beyond it also
        // keeps a long run of letters from overflowing the int.
        if (column > 16384) return -1;
    }
    return any ? column - 1 : -1;
}

// The worksheet the workbook lists first.
std::string FirstSheetPart(zip_t* zip, const QString& path) {
    const auto workbook = Parse(ReadPart(zip, "xl/workbook.xml", path), path);
    const auto rels = Parse(ReadPart(zip, "xl/_rels/workbook.xml.rels", path), path);
    const auto sheet = workbook.child("workbook").child("sheets").child("sheet");
    // The sheet entry holds only a relationship id; the part's path stands in the relationships
    // file under that id.
    const std::string rid = sheet.attribute("r:id").as_string();
    for (auto rel : rels.child("Relationships").children("Relationship")) {
        if (rid != rel.attribute("Id").as_string()) continue;
        std::string target = rel.attribute("Target").as_string();
        // A leading slash counts from the package root, so "/xl/worksheets/sheet2.xml" just loses
        // it. Other targets are relative to xl, so "worksheets/sheet2.xml" gets that prefix.
        if (!target.empty() && target.front() == '/') return target.substr(1);
        return "xl/" + target;
    }
    // The usual name is tried when no relationship matches; if that part is absent too, ReadXlsx
    // throws.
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
    long long widest = 1;   // columns up to the widest used cell so far
    for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
        // A row without a number follows the one before it. Numbers must rise, because the cells
        // below are written to the last row of the result.
        const int number = row.attribute("r").as_int(nextRow);
        if (number < nextRow || number > 1048576) throw Unreadable(path, QStringLiteral("行号不正确"));
        nextRow = number + 1;
        int nextColumn = 0;
        for (auto c : row.children("c")) {
            // A cell without a reference sits right after the previous one.
            int column = c.attribute("r") ? ColumnOf(c.attribute("r").as_string()) : nextColumn;
            if (column < 0) throw Unreadable(path, QStringLiteral("单元格位置不正确"));
            // Set before the skip below, so an empty formatted cell still moves the position of
            // the next cell without a reference.
            nextColumn = column + 1;
            // a cell kept only for its format (no value) makes no column
            if (!c.child("v") && !c.child("is")) continue;
            widest = std::max(widest, static_cast<long long>(column) + 1);
            // Must come before the resize: a lone cell in row 1000000 would otherwise create a
            // million rows first.
            CheckExtent(number, widest, path);
            // Skipped row numbers become empty rows, so a used row 3 after row 1 lands at index 2.
            // Rows without values at the end of the sheet are never added.
            if (rows.size() < static_cast<std::size_t>(number)) rows.resize(static_cast<std::size_t>(number));
            QStringList& cells = rows.back();
            const std::string type = c.attribute("t").as_string();
            QString text;
            if (type == "s") {
                // The value is an index into the shared strings. A missing or too large index
                // leaves the text empty.
                const auto i = c.child("v").text().as_ullong(~0ull);
                if (i < shared.size()) text = shared[static_cast<std::size_t>(i)];
            } else if (type == "inlineStr") {
                text = RunText(c.child("is"));
            } else if (type.empty() || type == "n") {
                const QString v = QString::fromUtf8(c.child("v").text().as_string());
                bool number = false;
                const double d = v.toDouble(&number);
                text = number ? NumberText(d) : v;
            } else {
                // Other types, such as formula text, booleans and errors, are taken as stored.
                text = QString::fromUtf8(c.child("v").text().as_string());
            }
            while (cells.size() <= column) cells << QString();
            // The loop above has padded skipped columns with empty strings, so this index exists.
            cells[column] = text.trimmed();
        }
    }
    return rows;
}

// --- .xls -----------------------------------------------------------------------------------------

// FreeXL makes every cell of a sheet's stated extent when it opens a file: the extent is read
// first from the file's description alone.
void CheckXlsExtent(const QString& path) {
    const void* handle = nullptr;
    const int opened = freexl_open_info(path.toLocal8Bit().constData(), &handle);
    // The guard is made before the result is checked, so a handle left by a failed open is closed
    // as well.
    std::unique_ptr<const void, void (*)(const void*)> guard(handle, [](const void* h) {
        if (h) freexl_close(h);
    });
    if (opened != FREEXL_OK) throw Unreadable(path, QStringLiteral("不是有效的电子表格文件"));
    unsigned int lastRow = 0;
    unsigned short lastColumn = 0;
    // Failures to select or measure the sheet pass here, because ReadXls repeats both steps on the
    // full open and throws.
    if (freexl_select_active_worksheet(handle, 0) == FREEXL_OK && freexl_worksheet_dimensions(handle, &lastRow, &lastColumn) == FREEXL_OK)
        CheckExtent(lastRow, lastColumn, path);
}

std::vector<QStringList> ReadXls(const QString& path) {
    // Must run before freexl_open, which already allocates the cells.
    CheckXlsExtent(path);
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
    CheckExtent(lastRow, lastColumn, path);
    std::vector<QStringList> rows;
    // The dimensions are counts, so the last row and column are one less.
    for (unsigned int r = 0; r < lastRow; ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < lastColumn; ++c) {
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
                // FreeXL delivers dates and times as ready text, so they share the text branch.
                case FREEXL_CELL_TIME: text = QString::fromUtf8(v.value.text_value); break;
                default: break;
                }
            }
            // Added even when the cell is empty or can't be read, so later cells keep their
            // column.
            cells << text.trimmed();
        }
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

std::vector<QStringList> ReadSpreadsheet(const QString& path) {
    // Lower-casing lets "LIST.XLSX" through. Only the suffix decides, and the content is tested by
    // the chosen reader.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx")) return ReadXlsx(path);
    if (suffix == QLatin1String("xls")) return ReadXls(path);
    throw Unreadable(path, QStringLiteral("只能导入 .xlsx 或 .xls 文件"));
}

// The second entry shows all files, but ReadSpreadsheet still refuses other suffixes.
QString SpreadsheetFileFilter() {
    return QStringLiteral("电子表格文件(*.xls *.xlsx);;所有文件(*.*)");
}

} // namespace kv::client
