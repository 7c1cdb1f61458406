/*
 * Prints grids and datasets through report templates that are stored per owner as print styles.
 * TkvPrintStyles reads the owner's styles from the system service and writes changes back as a
 * delta. TkvPrinter picks a style, or generates a template when none is stored, and joins it with
 * its data sources into a report to print, preview, export or design. TfmPrintStyles is the dialog
 * that edits the styles through the printer it was given. Styles are fetched again for each
 * operation, so changes made in the dialog or designer show up on the next use.
 */
#include "kv/client/Printing.hpp"
#include "kv/client/Deltas.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/report/designer.hpp"
#include "zembra/report/limits.hpp"

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kv::client {

namespace zd = zembra::data;
namespace zr = zembra::report;
namespace fb = zembra::fb;

namespace {

// Converts a database value to the QVariant a report works with. Null becomes an invalid variant,
// Numeric becomes a double, and a timestamp keeps whole seconds but loses its fraction. Kinds
// without a case of their own are passed on as text.
QVariant ToVariant(const zd::Value& v) {
    switch (v.kind()) {
    case fb::ValueKind::Null: return {};
    case fb::ValueKind::Bool: return v.asInt64() != 0;
    case fb::ValueKind::Int: return QVariant::fromValue<qlonglong>(v.asInt64());
    case fb::ValueKind::Numeric:
    case fb::ValueKind::Double: return v.asDouble();
    case fb::ValueKind::Date: {
        const fb::Date d = v.asDate();
        return QDate(d.year(), static_cast<int>(d.month()), static_cast<int>(d.day()));
    }
    case fb::ValueKind::Timestamp: {
        const fb::Timestamp t = v.asTimestamp();
        return QDateTime(QDate(t.date().year(), static_cast<int>(t.date().month()), static_cast<int>(t.date().day())),
                         QTime(static_cast<int>(t.time().hour()), static_cast<int>(t.time().minute()), static_cast<int>(t.time().second())));
    }
    case fb::ValueKind::Bytes: {
        const fb::Bytes b = v.asBytes();
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }
    default: return QString::fromStdString(v.asString());
    }
}

zd::Dataset ReadStyles(std::int64_t owner) {
    auto sets = zd::readDatasets(ServiceProxy().GetSystemService().GetStyles(owner));
    // An owner without styles still has to yield a dataset with no rows; no dataset at all counts
    // as a failed read.
    if (sets.empty()) throw std::runtime_error("读取打印样式失败");
    return std::move(sets.front());
}

// Needs the row's columns to exist, since requireField is used for each of them. Null values are
// tolerated: the name becomes empty, the default mark false and the template stays empty.
TkvPrintStyle StyleOf(const zd::Dataset& d, std::size_t row) {
    const auto& values = d.visibleRow(row).values;
    auto at = [&](const char* f) -> const zd::Value& { return values[d.requireField(f)]; };
    TkvPrintStyle s;
    s.Id = at("ID_").asInt64();
    s.Name = QString::fromStdString(at("NAME_").isNull() ? std::string() : at("NAME_").asString());
    s.IsDefault = !at("ISDEFAULT").isNull() && at("ISDEFAULT").asInt64() != 0;
    if (!at("STYLE").isNull()) {
        const fb::Bytes b = at("STYLE").asBytes();
        s.Template = QString::fromUtf8(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }
    return s;
}

// Sends the dataset's changes as the PRINTSTYLES delta of kvSystemService.UpdateData.
void SendChanges(zd::Dataset& d) {
    // Without changes there is no server call.
    if (!d.hasChanges()) return;
    zd::Delta delta = zd::makeDelta(d);
    delta.name = "PRINTSTYLES";
    ApplyDelta(ServiceProxy().GetSystemService(), delta);
}

bool Locate(zd::Dataset& d, std::int64_t id) { return d.locate("ID_", zd::Value(id)); }

} // namespace

// Copies the visible rows into a table of their own, so the report does not depend on the dataset
// afterwards. Values are added in field order, which is what ties them to the column names given
// to the constructor.
std::shared_ptr<zr::TableData> ReportDataOf(const zd::Dataset& dataset) {
    QStringList names;
    for (const auto& f : dataset.fields()) names << QString::fromStdString(f.name);
    auto table = std::make_shared<zr::TableData>(names);
    for (std::size_t r = 0; r < dataset.recordCount(); ++r) {
        const auto& values = dataset.visibleRow(r).values;
        QVariantList row;
        row.reserve(static_cast<qsizetype>(values.size()));
        for (const auto& v : values) row.push_back(ToVariant(v));
        table->addRow(std::move(row));
    }
    return table;
}

std::vector<int> ShownColumns(const QTableView& grid) {
    std::vector<int> shown;
    const auto* header = grid.horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        // Walks the header by visual position, so columns the user has dragged elsewhere print in
        // the order seen on screen. The results are logical indexes, ready for use with the model.
        const int c = header->logicalIndex(v);
        if (!grid.isColumnHidden(c)) shown.push_back(c);
    }
    return shown;
}

std::vector<zr::ListColumn> GridListColumns(const QTableView& grid, const std::function<TkvPrintColumn(int column)>& info) {
    std::vector<zr::ListColumn> columns;
    const auto* model = grid.model();
    for (const int c : ShownColumns(grid)) {
        // The alignment is taken from the first data row and applied to the whole column; an empty
        // grid falls back to left.
        const bool right = model->rowCount() > 0 && (model->data(model->index(0, c), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
        TkvPrintColumn column = info(c);
        columns.push_back({std::move(column.field), model->headerData(c, Qt::Horizontal).toString(), static_cast<double>(grid.columnWidth(c)),
                           right ? zr::HAlign::Right : zr::HAlign::Left, std::move(column.format), column.sum});
    }
    return columns;
}

// Builds a printer for what the grid shows at this moment: the cells are copied, so later changes
// to the model do not reach it. Column descriptions and cell values both follow the order of
// ShownColumns, which keeps position n of a row matched with field n.
std::unique_ptr<TkvPrinter> GridPrinter(const QTableView& grid, std::int64_t owner, const QString& title, const QString& dataset,
                                        const std::function<TkvPrintColumn(int column)>& info) {
    const std::vector<zr::ListColumn> columns = GridListColumns(grid, info);
    const std::vector<int> shown = ShownColumns(grid);
    QStringList fields;
    for (const auto& c : columns) fields << c.field;
    const auto* model = grid.model();
    auto rows = std::make_shared<zr::TableData>(fields);
    for (int r = 0; r < model->rowCount(); ++r) {
        QVariantList row;
        for (int c : shown) {
            const QModelIndex i = model->index(r, c);
            const QVariant check = model->data(i, Qt::CheckStateRole);
            // A cell with a check state prints as √ or blank, and its display text is ignored. A
            // partially checked cell also prints blank.
            row << (check.isValid() ? QVariant(check.toInt() == Qt::Checked ? QStringLiteral("√") : QString()) : model->data(i));
        }
        rows->addRow(row);
    }
    auto printer = std::make_unique<TkvPrinter>(owner, title);
    printer->Sources().add(dataset, rows);
    printer->Sources().variables.insert(QStringLiteral("Title"), title);
    // The template is generated when it is first needed, after this function has returned, so the
    // lambda captures by value and shares ownership of the rows.
    printer->SetDefaultTemplate([title, dataset, columns, rows] { return zr::listTemplate(title, dataset, columns, {}, rows.get()); });
    return printer;
}

// --- print styles ---------------------------------------------------------------------------------

std::vector<TkvPrintStyle> TkvPrintStyles::Load() const {
    const zd::Dataset d = ReadStyles(owner_);
    std::vector<TkvPrintStyle> out;
    for (std::size_t r = 0; r < d.recordCount(); ++r) out.push_back(StyleOf(d, r));
    return out;
}

// The first style marked as default wins. If none is marked the first stored style serves, and an
// owner without styles gives nullopt.
std::optional<TkvPrintStyle> TkvPrintStyles::Default() const {
    const auto styles = Load();
    for (const auto& s : styles)
        if (s.IsDefault) return s;
    if (!styles.empty()) return styles.front();
    return std::nullopt;
}

// Stores a new or changed style and returns its id. An Id of 0 asks the service for a fresh one.
// The template is checked against the report limits before the dataset is touched, so a refused
// template throws with nothing sent.
std::int64_t TkvPrintStyles::Save(const TkvPrintStyle& style) const {
    zd::Dataset d = ReadStyles(owner_);
    const std::int64_t id = style.Id ? style.Id : ServiceProxy().GetSystemService().GetId();
    const QByteArray xml = style.Template.toUtf8();
    if (const std::string fault = zr::templateBoundsFault(std::string_view(xml.constData(), static_cast<std::size_t>(xml.size())));
        !fault.empty())
        throw std::runtime_error(fault);
    // An Id that is no longer among the stored rows is appended again under the same number, so a
    // style deleted meanwhile is restored instead of failing.
    if (style.Id && Locate(d, style.Id)) {
        d.edit();
    } else {
        d.append();
        d.setValue("ID_", zd::Value(id));
        d.setValue("CD_", NowStamp());
        d.setValue("OWNER", zd::Value(owner_));
        d.setValue("OWNER_NAME", zd::Value(ownerName_.toStdString()));
    }
    d.setValue("MD_", NowStamp());
    d.setValue("NAME_", zd::Value(style.Name.toStdString()));
    d.setValue("ISDEFAULT", zd::Value(style.IsDefault ? 1 : 0));
    d.setValue("STYLE", zd::Value(fb::Bytes(xml.begin(), xml.end())));
    d.post();
    // Keeps one default per owner: once this style is marked, the mark is removed from the others.
    // These edits travel in the same delta as the style itself.
    if (style.IsDefault)
        for (std::size_t r = 0; r < d.recordCount(); ++r) {
            const TkvPrintStyle other = StyleOf(d, r);
            if (other.Id == id || !other.IsDefault) continue;
            Locate(d, other.Id);
            d.edit();
            d.setValue("ISDEFAULT", zd::Value(0));
            d.post();
        }
    SendChanges(d);
    return id;
}

void TkvPrintStyles::Delete(std::int64_t id) const {
    zd::Dataset d = ReadStyles(owner_);
    // A style that is already gone is not an error.
    if (!Locate(d, id)) return;
    d.remove();
    SendChanges(d);
}

void TkvPrintStyles::SetDefault(std::int64_t id) const {
    for (TkvPrintStyle s : Load())
        if (s.Id == id) {
            s.IsDefault = true;
            // Save clears the old default. It also rewrites name and template and repeats the
            // template check, so this call can throw for a template beyond the limits.
            Save(s);
        }
}

// --- the printer -----------------------------------------------------------------------------------

TkvPrinter::TkvPrinter(std::int64_t owner, QString caption) : styles_(owner, caption), caption_(std::move(caption)) {}
TkvPrinter::~TkvPrinter() = default;

zr::ReportTemplate TkvPrinter::MadeTemplate() const {
    if (makeDefault_) return makeDefault_();
    zr::ReportTemplate t;
    t.name = caption_;
    return t;
}

// Decides which style applies. With chosen_ unset, the stored default is used; with 0, the
// generated template, even if styles are stored; with another id, that stored style. If the chosen
// id no longer exists, the choice falls back to the stored default and then to the generated
// template.
TkvPrintStyle TkvPrinter::CurrentStyle() const {
    if (chosen_ && *chosen_ != 0)
        for (const auto& s : styles_.Load())
            if (s.Id == *chosen_) return s;
    if (!chosen_ || *chosen_ != 0)
        if (auto stored = styles_.Default()) return *stored;
    return TkvPrintStyle{0, QStringLiteral("默认样式"), true, zr::writeTemplate(MadeTemplate())};
}

// Shared first step of printing, previewing and exporting. It parses the current style and builds
// the report over sources_. Items that cannot be printed are reported to the user, but the report
// is still returned and usable.
std::unique_ptr<zr::Report> TkvPrinter::Prepare() const {
    const TkvPrintStyle style = CurrentStyle();
    zr::ReportTemplate t = zr::parseTemplate(style.Template);
    if (t.name.isEmpty()) t.name = caption_;
    // The hook receives a parsed copy, so its changes affect this one report and not the stored
    // style.
    if (BeforePrint) BeforePrint(t);
    auto report = std::make_unique<zr::Report>(std::move(t), sources_);
    if (!report->problems().isEmpty())
        ShowError(QStringLiteral("打印样式“%1”有项目无法打印，其余照常打印：\n%2").arg(style.Name, report->problems().join(u'\n')));
    return report;
}

// Prints without asking for a printer; the caller has set it up.
void TkvPrinter::PrintTo(QPrinter& printer) {
    Prepare()->print(printer);
    if (Printed) Printed();
}

bool TkvPrinter::Print(QWidget* parent) {
    // The report is built before the dialog opens, so a broken style shows up before the user
    // picks a printer.
    const auto report = Prepare();
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印 - %1").arg(caption_));
    // Cancelling returns false and does not raise Printed.
    if (dialog.exec() != QDialog::Accepted) return false;
    report->print(printer);
    if (Printed) Printed();
    return true;
}

void TkvPrinter::Preview(QWidget* parent) {
    const auto report = Prepare();
    // Printed is handed to the window, as printing from the preview happens there and not in
    // Print.
    zr::PreviewWindow window(*report, parent, Printed);
    window.exec();
}

// The prepared report is a temporary that lives until exportReport returns. Printed is not raised
// here.
bool TkvPrinter::Export(zr::ExportKind kind, const QString& path) { return zr::exportReport(*Prepare(), kind, path); }

// Opens the designer on the style with the given id. A negative id, or one that is not stored,
// means the current style.
void TkvPrinter::Design(QWidget* parent, std::int64_t id) {
    TkvPrintStyle style = CurrentStyle();
    if (id >= 0 && id != style.Id)
        for (const auto& s : styles_.Load())
            if (s.Id == id) style = s;
    // The save callback captures by reference, which holds because exec() below keeps this method
    // running while the designer can call it. It returns false on failure so the exception does
    // not pass through the designer.
    zr::ReportDesigner designer(zr::parseTemplate(style.Template), sources_, [&](const QString& xml) {
        try {
            style.Template = xml;
            if (style.Id == 0) style.Name = caption_;
            // The new id is written back to style, so a second save in the same session updates
            // that row instead of adding another. chosen_ then makes the next print use the
            // designed style.
            style.Id = styles_.Save(style);
            chosen_ = style.Id;
            return true;
        } catch (const std::exception& e) {
            ShowError(QStringLiteral("保存打印样式失败：%1").arg(QString::fromUtf8(e.what())));
            return false;
        }
    }, parent);
    // the preview shows the data, costs included: not for a user who may not see them
    const TkvUserPermit& permit = UserPermit();
    designer.setPreviewShown(permit.CanViewCost());
    designer.exec();
}

void TkvPrinter::SelectStyle(QWidget* parent) {
    TfmPrintStyles dialog(*this, parent);
    // Rejecting the dialog leaves chosen_ as it stands, including a style that was chosen through
    // a command inside the dialog.
    if (dialog.exec() == QDialog::Accepted) chosen_ = dialog.SelectedId();
}

// --- "打印样式" ----------------------------------------------------------------------------------

TfmPrintStyles::TfmPrintStyles(TkvPrinter& printer, QWidget* parent) : QDialog(parent), printer_(printer), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("打印样式"));
    resize(420, 320);
    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, void (TfmPrintStyles::*)()> commands[] = {
        {"新建", &TfmPrintStyles::NewStyle},
        {"设计", &TfmPrintStyles::DesignStyle},
        {"设为默认", &TfmPrintStyles::MakeDefault},
        {"删除", &TfmPrintStyles::DeleteStyle},
    };
    for (const auto& [caption, command] : commands) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        // The init-capture copies the member pointer; the loop's binding is gone by the time a
        // button is clicked.
        connect(b, &QPushButton::clicked, this, [this, command = command] {
            // Qt does not support exceptions leaving a slot, so failures of the service calls end
            // here as a message.
            try {
                (this->*command)();
            } catch (const std::exception& e) {
                ShowError(QString::fromUtf8(e.what()));
            }
        });
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    Reload();
}

void TfmPrintStyles::Reload() {
    // Asks the printer which style would be used now, so that the same entry is selected after the
    // list is rebuilt.
    const std::int64_t current = printer_.CurrentStyle().Id;
    list_->clear();
    const auto styles = printer_.Styles().Load();
    auto add = [&](const QString& text, std::int64_t id) {
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(id));
        if (id == current) list_->setCurrentItem(item);
    };
    // With nothing stored, the generated template gets an entry with id 0, and accepting the
    // dialog then selects it.
    if (styles.empty()) add(QStringLiteral("默认样式"), 0);
    for (const auto& s : styles) add(s.IsDefault ? QStringLiteral("%1（默认）").arg(s.Name) : s.Name, s.Id);
    // The current style may have no entry, for example when the generated one is chosen although
    // styles are stored.
    if (!list_->currentItem() && list_->count()) list_->setCurrentRow(0);
}

std::int64_t TfmPrintStyles::SelectedId() const {
    // 0 means either no selection or the generated entry; the commands that change stored styles
    // ignore both.
    return list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toLongLong() : 0;
}

void TfmPrintStyles::NewStyle() {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("新建打印样式"), QStringLiteral("样式名称："), QLineEdit::Normal, {}, &ok).trimmed();
    if (!ok || name.isEmpty()) return;
    TkvPrintStyle style = printer_.CurrentStyle();
    // The first stored style becomes the default at once.
    const bool first = printer_.Styles().Load().empty();
    // The new style starts from the template the printer is using now, which need not be the one
    // selected in the list.
    style = TkvPrintStyle{0, name, first, style.Template};
    printer_.ChooseStyle(printer_.Styles().Save(style));
    Reload();
}

void TfmPrintStyles::DesignStyle() {
    printer_.Design(this, SelectedId());
    Reload();
}

void TfmPrintStyles::MakeDefault() {
    if (SelectedId() == 0) return;
    printer_.Styles().SetDefault(SelectedId());
    Reload();
}

void TfmPrintStyles::DeleteStyle() {
    if (SelectedId() == 0) return;
    if (!Ask(QStringLiteral("确定要删除打印样式“%1”吗？").arg(list_->currentItem()->text()))) return;
    printer_.Styles().Delete(SelectedId());
    // -1 matches no stored style, so CurrentStyle goes back to the default even if the deleted
    // style was the chosen one.
    printer_.ChooseStyle(-1);
    Reload();
}

} // namespace kv::client
