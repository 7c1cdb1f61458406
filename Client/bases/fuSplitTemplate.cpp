/*
 * Keeps a user's split templates, each a named set of goods lines with a "before" side (INOUT -1)
 * and an "after" side (INOUT 1), and writes the ticked ones into the open split bill. The
 * templates sit in one dataset, and the lines of each are fetched on first use into a cache keyed
 * by template id; the Qt models hold no data of their own and read both through the dialog. Edits
 * go into these local datasets, and Save sends the accumulated changes in one call. LoadTemplates
 * has to run before the dialog is shown. Accepting the dialog applies the ticked templates to the
 * bill's engine, multiplied by the chosen factor.
 */
#include "fuSplitTemplate.hpp"

#include "SplitGrids.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GoodsSelector.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/Progress.hpp"

#include "zembra/data/stream.hpp"

#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
namespace rm = zembra::remoting;

namespace {

// Local calendar date of this machine, built from year, month and day alone.
rm::DateTime Today() {
    const QDate d = QDate::currentDate();
    return rm::DateTime::fromCivil(d.year(), unsigned(d.month()), unsigned(d.day()));
}

double NumberOf(const data::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); }

// Null becomes 0, which the code below reads as "no id": a line without goods or a bill line from
// no template fails the "> 0" tests.
std::int64_t IdOf(const data::Value& v) { return v.isNull() ? 0 : v.asInt64(); }

// The value of a field of a row at a view position, without moving the cursor.
const data::Value& At(const data::Dataset& d, std::size_t position, const char* field) {
    // Returns a reference into the dataset's row, so use or copy the value before that row is
    // changed or removed.
    return d.visibleRow(position).values.at(d.requireField(field));
}

QString Text(const data::Value& v) { return v.isNull() ? QString() : QString::fromStdString(v.asString()); }

} // namespace

// --- the template list ---------------------------------------------------------------------------

TkvSplitTemplateListModel::TkvSplitTemplateListModel(TfmSplitTemplate& dialog) : QAbstractTableModel(&dialog), dialog_(dialog) {}

int TkvSplitTemplateListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent has to give 0; the row number equals the view
    // position in the templates dataset, which the dialog relies on throughout.
    return parent.isValid() ? 0 : static_cast<int>(dialog_.Templates().recordCount());
}

int TkvSplitTemplateListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TkvSplitTemplateListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return section == 0 ? QStringLiteral("选中") : QStringLiteral("模板名称");
}

Qt::ItemFlags TkvSplitTemplateListModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return index.column() == 0 ? f | Qt::ItemIsUserCheckable : f;
}

QVariant TkvSplitTemplateListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // The tick column answers the check state alone; for other roles it returns an empty value, so
    // no text appears beside the box.
    if (index.column() == 0) return role == Qt::CheckStateRole ? QVariant(dialog_.Ticked(index.row()) ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role != Qt::DisplayRole) return {};
    return Text(At(dialog_.Templates(), static_cast<std::size_t>(index.row()), "NAME_"));
}

bool TkvSplitTemplateListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // SetTicked emits dataChanged itself, because a double-click on the name reaches it without
    // passing through this method.
    dialog_.SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// Has no rows to rebuild: the reset makes the views ask for the row count and the names again
// after the templates dataset was replaced, extended or shortened.
void TkvSplitTemplateListModel::Reset() {
    beginResetModel();
    endResetModel();
}

// --- one side of a template's lines --------------------------------------------------------------

TkvSplitTemplateLinesModel::TkvSplitTemplateLinesModel(TfmSplitTemplate& dialog, int inOut)
    : QAbstractTableModel(&dialog), dialog_(dialog), inOut_(inOut) {
    columns_ = {{"GOODSCODE", "商品编码", false}, {"BARCODE", "条形码", false}, {"GOODSNAME", "商品名称", false},
                {"UNIT", "单位", false},          {"SPECIAL", "规格", false},    {"QTY", "数量", true}};
    // The price exists on the "after" side alone, so REMARK is column 6 there without it and
    // column 7 with it. Look columns up by field through ColumnOf rather than by a fixed number.
    if (inOut_ == 1) columns_.push_back({"PRICE", "单价", true});
    columns_.push_back({"REMARK", "备注", true});
}

int TkvSplitTemplateLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int TkvSplitTemplateLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(columns_.size()); }

int TkvSplitTemplateLinesModel::ColumnOf(const char* field) const {
    for (std::size_t c = 0; c < columns_.size(); ++c)
        if (qstrcmp(columns_[c].Field, field) == 0) return static_cast<int>(c);
    return -1;
}

QVariant TkvSplitTemplateLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return QString::fromUtf8(columns_.at(static_cast<std::size_t>(section)).Caption);
}

Qt::ItemFlags TkvSplitTemplateLinesModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return columns_.at(static_cast<std::size_t>(index.column())).Editable ? f | Qt::ItemIsEditable : f;
}

// Row numbers of the grid count one side's lines only; PositionOf turns them into positions in the
// template's full line dataset, where both sides are mixed.
QVariant TkvSplitTemplateLinesModel::data(const QModelIndex& index, int role) const {
    const auto* lines = dialog_.Lines();
    if (!index.isValid() || !lines) return {};
    const auto& column = columns_.at(static_cast<std::size_t>(index.column()));
    const auto& v = At(*lines, PositionOf(index.row()), column.Field);
    const TkvNumberKind kind = NumberKindOf(column.Field);
    if (role == Qt::TextAlignmentRole && kind != TkvNumberKind::Other) return int(Qt::AlignRight | Qt::AlignVCenter);
    // A number goes to the editor as a plain double rather than as the formatted display text, so
    // the value that comes back can be parsed by setData.
    if (role == Qt::EditRole) return kind != TkvNumberKind::Other && !v.isNull() ? QVariant(v.asDouble()) : QVariant(Text(v));
    if (role != Qt::DisplayRole) return {};
    return kind != TkvNumberKind::Other ? DisplayText(v, kind) : Text(v);
}

// Returning false leaves the stored value as it was. For a numeric column "2.5" is stored, while
// an empty text, "abc" and "-1" are refused; 0 is accepted.
bool TkvSplitTemplateLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const auto& column = columns_.at(static_cast<std::size_t>(index.column()));
    if (!column.Editable) return false;
    data::Value v;
    if (NumberKindOf(column.Field) != TkvNumberKind::Other) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (!ok || d < 0) return false;
        v = data::Value(d);
    } else {
        v = data::Value(value.toString().toStdString());
    }
    // The value must be in the dataset before dataChanged goes out, because the dialog answers
    // that signal by recomputing the footers from the dataset.
    dialog_.LineEdited(PositionOf(index.row()), column.Field, v);
    emit dataChanged(index, index);
    return true;
}

// Rebuilds the list of positions belonging to this side: with INOUT values -1, 1, -1 the "before"
// model holds positions 0 and 2 and the "after" model holds 1. Adding or removing a line shifts
// positions, so both models need a refresh afterwards. Without a current template the list stays
// empty.
void TkvSplitTemplateLinesModel::Refresh() {
    beginResetModel();
    rows_.clear();
    if (const auto* lines = dialog_.Lines())
        for (std::size_t p = 0; p < lines->recordCount(); ++p)
            if (IdOf(At(*lines, p, "INOUT")) == inOut_) rows_.push_back(p);
    endResetModel();
}

QString TkvSplitTemplateLinesModel::Footer() const {
    // Null quantities add 0, so rows with 2, null and 3 give a total of 5 over three rows. The sum
    // covers the positions found by the last Refresh.
    double qty = 0;
    if (const auto* lines = dialog_.Lines())
        for (const auto p : rows_) qty += NumberOf(At(*lines, p, "QTY"));
    return QStringLiteral("总计%1种商品    合计：%2").arg(rows_.size()).arg(DisplayText(data::Value(qty), TkvNumberKind::Qty));
}

// --- the dialog ----------------------------------------------------------------------------------

TfmSplitTemplate::TfmSplitTemplate(TfmBillWithGoodsActionForm& bill, QWidget* parent) : QDialog(parent), bill_(bill) {
    setObjectName(QStringLiteral("TfmSplitTemplate"));
    setWindowTitle(QStringLiteral("拆装模板"));
    setSizeGripEnabled(true);
    resize(900, 600);
    listModel_ = new TkvSplitTemplateListModel(*this);
    beforeLines_ = new TkvSplitTemplateLinesModel(*this, -1);
    afterLines_ = new TkvSplitTemplateLinesModel(*this, 1);

    auto* column = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    column->addWidget(split, 1);

    list_ = new QTableView(split);
    list_->setObjectName(QStringLiteral("cvSplitTemplate"));
    list_->setModel(listModel_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setColumnWidth(0, 44);
    list_->installEventFilter(this);

    auto* right = new QWidget(split);
    auto* side = new QVBoxLayout(right);
    side->setContentsMargins(0, 0, 0, 0);
    auto* info = new QGroupBox(QStringLiteral("模板信息"), right);
    auto* infoRow = new QHBoxLayout(info);
    auto* nameLabel = new QLabel(QStringLiteral("模板名称*"), info);
    nameLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon;"));
    name_ = new QLineEdit(info);
    name_->setObjectName(QStringLiteral("edFullName"));
    name_->setMaxLength(100);
    remark_ = new QLineEdit(info);
    remark_->setObjectName(QStringLiteral("edRemark"));
    remark_->setMaxLength(600);
    infoRow->addWidget(nameLabel);
    infoRow->addWidget(name_, 1);
    infoRow->addWidget(new QLabel(QStringLiteral("备  注"), info));
    infoRow->addWidget(remark_, 2);
    side->addWidget(info);

    // Builds one side's caption, table and footer label, and returns the view while handing the
    // footer back through the reference argument. Both sides share it, so a change here affects
    // both grids.
    const auto grid = [&](TkvSplitTemplateLinesModel* model, const char* name, const char* caption, QLabel*& footer) {
        side->addWidget(new QLabel(QString::fromUtf8(caption), right));
        auto* view = new QTableView(right);
        view->setObjectName(QString::fromLatin1(name));
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
        view->verticalHeader()->setDefaultSectionSize(24);
        // The event filter notices which grid gets the focus; adding and deleting goods depends on
        // it to know the side meant.
        view->installEventFilter(this);
        FitColumnsToContent(view);
        side->addWidget(view, 1);
        footer = new QLabel(right);
        footer->setObjectName(QString::fromLatin1(name) + QStringLiteral("Footer"));
        side->addWidget(footer);
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { RefreshLines(); });
        return view;
    };
    before_ = grid(beforeLines_, "cvBefore", "拆装前", beforeFooter_);
    after_ = grid(afterLines_, "cvAfter", "拆装后", afterFooter_);
    split->addWidget(list_);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    // 220 and 680 make up the dialog's initial width of 900; the stretch factor gives extra width
    // to the right side.
    split->setSizes({220, 680});

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("倍数"), this));
    multiple_ = new QSpinBox(this);
    multiple_->setObjectName(QStringLiteral("edMultiple"));
    // The lower bound of 1 keeps a template from being applied with a zero or negative factor.
    multiple_->setRange(1, 99999);
    multiple_->setValue(1);
    bar->addWidget(multiple_);
    const auto menuButton = [&](const char* name, const char* caption, std::vector<std::pair<const char*, std::function<void()>>> items) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromUtf8(caption));
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        for (auto& [text, run] : items) {
            auto* a = menu->addAction(QString::fromUtf8(text));
            connect(a, &QAction::triggered, this, run);
        }
        button->setMenu(menu);
        bar->addWidget(button);
    };
    menuButton("btnEditGoods", "编辑商品",
               {{"添加商品", [this] { AddGoods(); }}, {"删除商品", [this] { DeleteGoods(); }}, {"删除全部", [this] { DeleteAllGoods(); }}});
    menuButton("btnEditTemplate", "编辑模板",
               {{"添加模板", [this] { AddTemplate(); }}, {"删除模板", [this] { DeleteTemplate(); }}, {"从单据载入", [this] { LoadFromBill(); }}});
    bar->addStretch();
    auto* save = new QPushButton(QStringLiteral("保存[&S]"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setObjectName(QStringLiteral("btnOK"));
    auto* exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    for (auto* b : {save, ok_, exit}) {
        // In a QDialog, Enter presses an auto-default button. Switched off here, so that Enter in
        // the name or in a grid cell doesn't save, apply or close.
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    column->addLayout(bar);

    connect(save, &QPushButton::clicked, this, [this] {
        if (Save()) ShowTip(QStringLiteral("保存成功!"));
    });
    connect(ok_, &QPushButton::clicked, this, &TfmSplitTemplate::accept);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    // ShowTemplate selects the list row itself, which fires this signal again; showing_ lets only
    // selections made outside it through.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (!showing_ && now.isValid()) ShowTemplate(now.row());
    });
    // Column 0 is left out because its check box already toggles the tick; handling it here as
    // well would toggle it twice.
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && i.column() != 0) SetTicked(i.row(), !Ticked(i.row()));
    });
    // textEdited reports typing but not setText, so filling the fields in ShowTemplate doesn't
    // mark the template as changed.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { TemplateEdited("NAME_", t); });
    connect(remark_, &QLineEdit::textEdited, this, [this](const QString& t) { TemplateEdited("REMARK", t); });
}

// direction_ keeps the side that last had the focus, since the focus may have moved on by the time
// a menu command runs. The event itself is passed on unhandled.
bool TfmSplitTemplate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == before_) direction_ = -1;
        if (watched == after_) direction_ = 1;
    }
    return QDialog::eventFilter(watched, event);
}

// Gives 0 for a row outside the list, including the -1 that current_ holds when nothing is shown;
// callers treat 0 as "no template".
std::int64_t TfmSplitTemplate::TemplateId(int row) const {
    if (row < 0 || row >= static_cast<int>(templates_.recordCount())) return 0;
    return IdOf(At(templates_, static_cast<std::size_t>(row), "ID_"));
}

bool TfmSplitTemplate::Ticked(int row) const { return ticked_.count(TemplateId(row)) > 0; }

// Ticks are kept by template id and not by row, so they stay with their templates when a deletion
// moves the rows up.
void TfmSplitTemplate::SetTicked(int row, bool on) {
    const auto id = TemplateId(row);
    if (!id) return;
    if (on) ticked_.insert(id);
    else ticked_.erase(id);
    const auto i = listModel_->index(row, 0);
    emit listModel_->dataChanged(i, i);
}

// Null when no template is current. Otherwise it may call the server, the first time a template's
// lines are needed, and so may throw.
data::Dataset* TfmSplitTemplate::Lines() {
    const auto id = TemplateId(current_);
    return id ? &LinesOf(id) : nullptr;
}

// The cached dataset also carries the unsaved edits, so fetching a template a second time would
// lose them; an entry goes when its template is deleted or the whole list is reloaded. A reply
// without a dataset throws and caches nothing.
data::Dataset& TfmSplitTemplate::LinesOf(std::int64_t templateId) {
    auto it = lines_.find(templateId);
    if (it != lines_.end()) return it->second;
    TkvWaitCursor wait;
    auto sets = data::readDatasets(ServiceProxy().GetBillService().GetSplitTempleteDetail(templateId));
    if (sets.empty()) throw std::runtime_error("拆装模板明细读取失败！");
    return lines_.emplace(templateId, std::move(sets.front())).first->second;
}

// Starts afresh: cached lines, ticks and unsaved edits are dropped along with the old list. The
// reply is checked before anything is replaced, so a failed read leaves the present state alone.
void TfmSplitTemplate::LoadTemplates() {
    auto sets = data::readDatasets(ServiceProxy().GetBillService().GetSplitTemplete());
    if (sets.empty()) throw std::runtime_error("拆装模板读取失败！");
    templates_ = std::move(sets.front());
    lines_.clear();
    ticked_.clear();
    current_ = -1;
    listModel_->Reset();
    // the template the bill's current line came from, else the first
    int row = templates_.empty() ? -1 : 0;
    // The cast gives null when the bill's part isn't the split grids; in that case, as with no
    // current line or a template id not in the list, the first template stays chosen.
    if (auto* grids = dynamic_cast<TkvSplitGrids*>(bill_.Part()))
        if (const int line = grids->CurrentLine(); line >= 0)
            if (const auto from = IdOf(bill_.Engine().Line(line, "TEMPLETEID")); from > 0)
                for (int r = 0; r < static_cast<int>(templates_.recordCount()); ++r)
                    if (TemplateId(r) == from) row = r;
    direction_ = -1;
    ShowTemplate(row);
}

// The common way to bring the dialog in line with its data after a switch, an addition or a
// deletion. A row out of range means "none": the fields are cleared and disabled and the grids
// come up empty.
void TfmSplitTemplate::ShowTemplate(int row) {
    current_ = row >= 0 && row < static_cast<int>(templates_.recordCount()) ? row : -1;
    showing_ = true;
    if (current_ >= 0) list_->setCurrentIndex(listModel_->index(current_, 1));
    name_->setText(current_ >= 0 ? Text(At(templates_, static_cast<std::size_t>(current_), "NAME_")) : QString());
    remark_->setText(current_ >= 0 ? Text(At(templates_, static_cast<std::size_t>(current_), "REMARK")) : QString());
    name_->setEnabled(current_ >= 0);
    remark_->setEnabled(current_ >= 0);
    showing_ = false;
    // The refresh may have to fetch the template's lines from the server, so a failure is handled
    // here as a command's would be and doesn't reach the signal handlers that call this method.
    RunCommand([&] {
        beforeLines_->Refresh();
        afterLines_->Refresh();
    });
    RefreshLines();
}

void TfmSplitTemplate::RefreshLines() {
    beforeFooter_->setText(beforeLines_->Footer());
    afterFooter_->setText(afterLines_->Footer());
    UpdateButtons();
}

void TfmSplitTemplate::UpdateButtons() {
    // the template fills the split bill only while the bill may change
    ok_->setEnabled(bill_.Engine().Editable() && bill_.Engine().Status() == 0);
}

// Runs on each change typed in the name or the remark and posts at once, so the list shows the
// name as it grows; the server hears of it on Save. The cursor has to be moved first, since edit
// works on the dataset's current row.
void TfmSplitTemplate::TemplateEdited(const char* field, const QString& text) {
    if (current_ < 0) return;
    templates_.moveTo(static_cast<std::size_t>(current_));
    templates_.edit();
    templates_.setValue(field, data::Value(text.toStdString()));
    if (templates_.fieldIndex("MD_") >= 0) templates_.setValue("MD_", NowStamp());
    templates_.post();
    const auto i = listModel_->index(current_, 1);
    emit listModel_->dataChanged(i, i);
}

// Takes a position in the full dataset, not a grid row. MD_ is stamped only if the dataset has
// such a field.
void TfmSplitTemplate::LineEdited(std::size_t position, const char* field, const data::Value& value) {
    auto* lines = Lines();
    if (!lines) return;
    lines->moveTo(position);
    lines->edit();
    lines->setValue(field, value);
    if (lines->fieldIndex("MD_") >= 0) lines->setValue("MD_", NowStamp());
    lines->post();
}

void TfmSplitTemplate::AddTemplate() {
    try {
        const std::int64_t id = Framework().GetId();
        // Asking for the lines of an id just issued caches a line table with the right fields for
        // AppendLine to fill. It comes before the append, so a failing call leaves no half-made
        // template in the list.
        auto& lines = LinesOf(id);  // none yet: the line table of a template
        (void)lines;
        templates_.append();
        templates_.setValue("ID_", data::Value(id));
        const auto now = NowStamp();
        for (const char* f : {"CD_", "MD_"})
            if (templates_.fieldIndex(f) >= 0) templates_.setValue(f, now);
        templates_.setValue("OPERATORID", data::Value(ClientConfig().UserId));
        templates_.setValue("SHOPID", data::Value(ClientConfig().ShopId));
        templates_.post();
    } catch (const std::exception& e) {
        // An append left unposted would keep the dataset in edit mode; cancelling returns it to
        // browsing.
        if (templates_.mode() != data::EditMode::Browse) templates_.cancel();
        return ShowError(GetErrorMessage(e));
    }
    listModel_->Reset();
    // The appended template is taken to be the last row; the focus then goes to the name, which
    // Save requires.
    ShowTemplate(static_cast<int>(templates_.recordCount()) - 1);
    name_->setFocus();
}

void TfmSplitTemplate::DeleteTemplate() {
    if (current_ < 0) return;
    if (!AskWithCancel(QStringLiteral("确认删除选中的拆装模板吗？"))) return;
    // Kept in a local because ShowTemplate below changes current_. The neighbour to show is
    // clamped: deleting row 2 of rows 0 to 2 shows row 1, and deleting the only row gives min(0,
    // -1) = -1, which clears the screen.
    const int row = current_;
    const auto id = TemplateId(row);
    // its lines go with it on the server
    lines_.erase(id);
    ticked_.erase(id);
    templates_.moveTo(static_cast<std::size_t>(row));
    templates_.remove();
    listModel_->Reset();
    ShowTemplate(std::min(row, static_cast<int>(templates_.recordCount()) - 1));
    // The deletion is sent at once, together with the other pending changes. If one of those
    // templates fails its check, Save returns false and the deletion stays pending with them.
    if (Save()) ShowTip(QStringLiteral("拆装模板已删除。"));
}

// Requires a current template, since the result of Lines() is dereferenced unchecked; the callers
// test current_ first. Code, name, unit and the like are copied into the line so that the grids
// can show them without looking the goods up. The grids don't see the new line until the next
// Refresh.
void TfmSplitTemplate::AppendLine(std::int64_t id, const ::kvLibrary::GoodsInfo& goods, int inOut, const data::Value& qty,
                                  const data::Value& price) {
    auto& lines = *Lines();
    lines.append();
    lines.setValue("ID_", data::Value(id));
    const auto now = NowStamp();
    for (const char* f : {"CD_", "MD_"})
        if (lines.fieldIndex(f) >= 0) lines.setValue(f, now);
    lines.setValue("TEMPLETEID", data::Value(TemplateId(current_)));
    lines.setValue("GOODSID", data::Value(goods.id));
    lines.setValue("GOODSCODE", data::Value(goods.code));
    lines.setValue("GOODSNAME", data::Value(goods.name));
    lines.setValue("BARCODE", data::Value(goods.barcode));
    lines.setValue("UNIT", data::Value(goods.unitname));
    lines.setValue("SPECIAL", data::Value(goods.Special));
    lines.setValue("QTY", qty);
    lines.setValue("PRICE", price);
    lines.setValue("INOUT", data::Value(std::int64_t(inOut)));
    lines.post();
}

void TfmSplitTemplate::AddGoods() {
    if (current_ < 0) return;
    TkvGoodsSelectorRequest request;
    request.MultiSelect = true;
    // A selector closed with no goods chosen gives an empty list, which AddGoodsIds ignores.
    AddGoodsIds(SelectGoods(request, this));
}

void TfmSplitTemplate::AddGoodsIds(const std::vector<std::int64_t>& goodsIds) {
    if (current_ < 0 || goodsIds.empty()) return;
    try {
        TkvWaitCursor wait;
        std::string list;
        // Builds the id list in the form the service is given: ids 5 and 9 become "~5~;~9~".
        for (const auto id : goodsIds) list += (list.empty() ? "~" : ";~") + std::to_string(id) + "~";
        const auto goods = ServiceProxy().GetBaseInfoService().GetGoodsInfoList(list, -1, -1, Today(), Today(), ClientConfig().ShopId, 0, false,
                                                                                false, false, false, false, false, 1, true);
        if (!goods || goods->empty()) return;
        // Ids are requested for the goods that came back, which may be fewer than those asked for.
        // The loop counts up from the first: three goods starting at 100 get 100, 101 and 102.
        std::int64_t id = Framework().GetStepId(static_cast<int>(goods->size()));
        // New lines go to the side that last had the focus, with quantity 1 and price 0 for the
        // user to adjust.
        for (const auto& g : *goods) AppendLine(id++, g, direction_, data::Value(1.0), data::Value(0.0));
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
    }
    // Also reached after an error, so lines appended before the failure show up in the grids.
    ShowTemplate(current_);
}

void TfmSplitTemplate::DeleteGoods() {
    auto* lines = Lines();
    auto* view = direction_ == 1 ? after_ : before_;
    auto* model = direction_ == 1 ? afterLines_ : beforeLines_;
    // The row is read before the deletion, because ShowTemplate resets the models and with that
    // the view loses its current cell.
    const int row = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    if (!lines || row < 0 || row >= model->rowCount()) return;
    lines->moveTo(model->PositionOf(row));
    lines->remove();
    ShowTemplate(current_);
    // Selects the line that moved into the freed place, or the new last one: after deleting row 3
    // of rows 0 to 3 that is row 2. Repeated deleting then works without selecting again.
    if (model->rowCount() > 0) view->setCurrentIndex(model->index(std::min(row, model->rowCount() - 1), 0));
}

// Empties both sides of the current template, whichever grid has the focus. The rows are removed
// one by one so that each is recorded as a deletion for the next Save.
void TfmSplitTemplate::DeleteAllGoods() {
    auto* lines = Lines();
    if (!lines) return;
    for (lines->first(); !lines->empty();) lines->remove();
    ShowTemplate(current_);
}

void TfmSplitTemplate::LoadFromBill() {
    // With no template on screen a new one is created to take the lines; the second test catches
    // the case where that failed. An existing template keeps its lines and gets the bill's
    // appended to them.
    if (current_ < 0) AddTemplate();
    if (current_ < 0) return;
    auto& e = bill_.Engine();
    std::vector<int> rows;
    for (int row = 0; row < e.LineCount(); ++row)
        if (IdOf(e.Line(row, "GOODS_ID")) > 0) rows.push_back(row);
    if (rows.empty()) return;
    RunCommand([&] {
        // a step per line of the bill, the lines without goods passed over
        TkvProgress progress(QStringLiteral("正在从拆装单生成模板..."), e.LineCount());
        std::int64_t id = Framework().GetStepId(static_cast<int>(rows.size()));
        for (int row = 0; row < e.LineCount(); ++row) {
            // Find can return null for goods the bill hasn't got at hand; such a line is passed
            // over but still counts as a progress step, and one of the requested ids then stays
            // unused.
            const auto* g = std::find(rows.begin(), rows.end(), row) != rows.end() ? e.Goods().Find(IdOf(e.Line(row, "GOODS_ID"))) : nullptr;
            if (g) {
                const int inOut = static_cast<int>(IdOf(e.Line(row, "INOUT")));
                // The price is taken over for the "after" side only, the side whose grid has a
                // price column; other lines get a null price.
                AppendLine(id++, *g, inOut, e.Line(row, "QTY"), inOut == 1 ? e.Line(row, "PRICE") : data::Value());
            }
            progress.Step();
        }
    });
    ShowTemplate(current_);
}

bool TfmSplitTemplate::CheckTemplate(int row) {
    // Brings the failing template on screen before the tip, as Save may be checking one the user
    // isn't looking at.
    const auto fail = [&](const QString& text, QWidget* focus) {
        ShowTemplate(row);
        if (focus) focus->setFocus();
        ShowTip(text);
        return false;
    };
    if (Text(At(templates_, static_cast<std::size_t>(row), "NAME_")).trimmed().isEmpty()) return fail(QStringLiteral("请输入模板名称！"), name_);
    int before = 0, after = 0;
    // May fetch the lines when only the name was edited and they were never shown; an exception
    // from that is caught in Save.
    const auto& lines = LinesOf(TemplateId(row));
    // Lines without goods don't count, and INOUT other than -1 counts as "after". A template with
    // two lines on -1 and none on 1 gives before = 2, after = 0 and is refused.
    for (std::size_t p = 0; p < lines.recordCount(); ++p)
        if (IdOf(At(lines, p, "GOODSID")) > 0) ++(IdOf(At(lines, p, "INOUT")) == -1 ? before : after);
    if (before == 0) return fail(QStringLiteral("拆装前明细不能为空！"), before_);
    if (after == 0) return fail(QStringLiteral("拆装后明细不能为空！"), after_);
    return true;
}

// Covers deletions too, which the row-by-row test in Save can't see because a deleted template is
// no longer among the visible rows.
bool TfmSplitTemplate::Pending() const {
    if (templates_.hasChanges()) return true;
    for (const auto& [id, lines] : lines_)
        if (lines.hasChanges()) return true;
    return false;
}

bool TfmSplitTemplate::Save() {
    // A cell still being edited hasn't reached the dataset yet; without this its value would be
    // missing from both the check and the delta.
    CommitOpenEditors(this);
    // every template that changed, or whose lines did, is checked; the one on screen first
    std::vector<int> rows;
    // The template on screen is checked even if nothing in it changed, so an incomplete one there
    // holds up saving the others.
    if (current_ >= 0) rows.push_back(current_);
    for (int r = 0; r < static_cast<int>(templates_.recordCount()); ++r) {
        const auto id = TemplateId(r);
        const auto lines = lines_.find(id);
        const bool changed = templates_.visibleRow(static_cast<std::size_t>(r)).state != data::RowState::Unchanged ||
                             (lines != lines_.end() && lines->second.hasChanges());
        if (changed && r != current_) rows.push_back(r);
    }
    try {
        for (const int r : rows)
            if (!CheckTemplate(r)) return false;
        // Nothing to send still counts as success, so the caller reports it as saved.
        if (!Pending()) return true;
        std::vector<data::Delta> deltas;
        // The template delta goes first and is included even when only lines changed; line deltas
        // follow for just those templates whose lines did. The names set on them tell the two
        // tables apart within the one stream.
        auto head = data::makeDelta(templates_);
        head.name = "SplitTemplete";
        deltas.push_back(std::move(head));
        for (const auto& [id, lines] : lines_)
            if (lines.hasChanges()) {
                auto d = data::makeDelta(lines);
                d.name = "SplitTempleteDetail";
                deltas.push_back(std::move(d));
            }
        TkvWaitCursor wait;
        ServiceProxy().GetBillService().SaveSplitTemplete(data::writeDeltas(deltas));
    } catch (const std::exception& e) {
        // nothing is lost: the changes stay on screen for another try
        ShowTip(GetErrorMessage(e));
        return false;
    }
    // Only after the server call returned without throwing: merging turns the current rows into
    // the new baseline, so the next Save won't send the same changes again. Done earlier, a failed
    // call would lose track of them.
    templates_.mergeChangeLog();
    for (auto& [id, lines] : lines_) lines.mergeChangeLog();
    ShowTemplate(current_);
    return true;
}

// Adds to the bill rather than replacing. A template quantity of 2 with factor 3 gives 6; if the
// bill already has 4 of these goods from this template on the same side, the line becomes 10.
// Applying the same template twice therefore adds its quantities twice.
void TfmSplitTemplate::ApplyTemplate(std::int64_t templateId, const QString& name, double factor) {
    auto& e = bill_.Engine();
    const auto& lines = LinesOf(templateId);
    // NewLineInOut is the engine's shared setting for the side of new lines. It is changed for
    // each line added here and has to be put back on both the normal and the failing way out, or
    // the next goods added to the bill could land on the wrong side.
    const int keep = e.NewLineInOut;
    try {
        for (std::size_t p = 0; p < lines.recordCount(); ++p) {
            const std::int64_t goods = IdOf(At(lines, p, "GOODSID"));
            if (goods <= 0) continue;
            const int inOut = static_cast<int>(IdOf(At(lines, p, "INOUT")));
            // the line this template gave the goods on that side before, else a new one
            int row = -1;
            // Goods, template and side must all match, so the same goods entered by hand or by
            // another template keep their own line. Two lines of one template with the same goods
            // and side end up together: the second finds the row the first has just filled.
            for (int r = 0; r < e.LineCount() && row < 0; ++r)
                if (IdOf(e.Line(r, "GOODS_ID")) == goods && IdOf(e.Line(r, "TEMPLETEID")) == templateId && IdOf(e.Line(r, "INOUT")) == inOut) row = r;
            // Read before a new line is added, so that whatever quantity AddGoods sets on it isn't
            // counted in.
            const double before = row >= 0 ? NumberOf(e.Line(row, "QTY")) : 0.0;
            if (row < 0) {
                e.NewLineInOut = inOut;
                row = e.AddGoods({goods});
            }
            e.SetLine(row, "QTY", billmath::Num(NumberOf(At(lines, p, "QTY")) * factor + before));
            // Overwrites the price already on the line, unlike the quantity; on the "before" side
            // the bill's own price is left alone.
            if (inOut == 1) e.SetLine(row, "PRICE", billmath::Num(NumberOf(At(lines, p, "PRICE"))));
            // This mark is what the search above matches on the next run, and what LoadTemplates
            // uses to open the dialog on the template of the bill's current line.
            e.SetLine(row, "TEMPLETEID", data::Value(templateId));
            e.SetLine(row, "REMARK", data::Value((QStringLiteral("模板：") + name).toStdString()));
        }
    } catch (...) {
        e.NewLineInOut = keep;
        throw;
    }
    e.NewLineInOut = keep;
}

// Each refusal returns without calling the base method, so the dialog stays open. A newly added
// template blocks the way even if it isn't ticked, as its id isn't on the server yet; unsaved
// edits to existing templates don't, and are applied as they stand on screen.
void TfmSplitTemplate::accept() {
    CommitOpenEditors(this);
    if (templates_.empty()) return ShowTip(QStringLiteral("请先添加模板!"));
    for (std::size_t p = 0; p < templates_.recordCount(); ++p)
        if (templates_.visibleRow(p).state == data::RowState::Inserted) return ShowTip(QStringLiteral("尚未保存新增的模板，请先保存！"));
    std::vector<int> rows;
    for (int r = 0; r < static_cast<int>(templates_.recordCount()); ++r)
        if (Ticked(r)) rows.push_back(r);
    if (rows.empty()) return ShowTip(QStringLiteral("没有选择模板，请在左边的模板列表中打勾！"));
    try {
        TkvWaitCursor wait;
        // Ticked templates are applied in list order with the same factor, each under its own id,
        // so goods that occur in two of them get a separate bill line from each.
        for (const int r : rows)
            ApplyTemplate(TemplateId(r), Text(At(templates_, static_cast<std::size_t>(r), "NAME_")), multiple_->value());
    } catch (const TkvBillError& e) {
        // A refusal by the bill is shown as a tip, other failures as an error; in both cases the
        // dialog stays open.
        return ShowTip(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return ShowError(GetErrorMessage(e));
    }
    QDialog::accept();
}

void RunSplitTemplate(TfmBillWithGoodsActionForm& bill) {
    TfmSplitTemplate dialog(bill, &bill);
    // Loading happens before the dialog is shown, so a failed read ends here and no empty dialog
    // opens.
    if (!RunCommand([&] {
        dialog.LoadTemplates();
    })) return;
    dialog.exec();
}

} // namespace kv::billactions
