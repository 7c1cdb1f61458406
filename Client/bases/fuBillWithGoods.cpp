#include "fuBillWithGoods.hpp"

#include "StockBillParts.hpp"

#include "BillImport.hpp"
#include "fuBaseInfoEdit.hpp"
#include "fuBillDialogs.hpp"
#include "fuBillWithMoney.hpp"
#include "fuSaleSources.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GlobalActions.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/DataTable.hpp"
#include "kv/client/Printing.hpp"
#include "kv/client/Spreadsheet.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <set>

namespace kv::billactions {

using namespace kv::client;
namespace data = zembra::data;
using billmath::Num;

namespace {

// Whether a shop option of the configuration is on ("1" or "true").
bool OptionOn(const char* key, const char* fallback) {
    const QString v = ClientConfig().DBValue(QString::fromLatin1(key), QString::fromLatin1(fallback)).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

TkvBillStatusLook BillStatusLook(int status) {
    switch (status) {
    case 1: return {QStringLiteral("(已审核)"), QStringLiteral("blue")};
    case 2: return {QStringLiteral("(已红冲)"), QStringLiteral("red")};
    case 3: return {QStringLiteral("(已作废)"), QStringLiteral("green")};
    case 4: return {QStringLiteral("(挂单)"), QStringLiteral("green")};
    default: return {QStringLiteral("(未审核)"), QStringLiteral("black")};
    }
}

TfmBillWithGoodsActionForm::TfmBillWithGoodsActionForm(TkvActionHandler* action, const TkvBillDeclaration& declaration,
                                                       std::unique_ptr<TkvBillActionHandler> engine)
    : TkvActionForm(action, QString::fromLatin1(declaration.FormClass)), decl_(declaration), engine_(std::move(engine)) {
    // the goods' extended properties under the names the clerk gave them
    const QStringList propertyNames = ExpPropertyNames(epGoods);
    for (auto& c : decl_.Columns)
        for (int i = 0; i < 4; ++i)
            if (QString::fromLatin1(c.Field) == QStringLiteral("EXPPROPERTY%1").arg(i + 1)) c.Caption = propertyNames.value(i);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(6, 4, 6, 4);

    auto* top = new QHBoxLayout;
    title_ = new QLabel(decl_.FormCaption.isEmpty() ? decl_.Caption : decl_.FormCaption, body);
    title_->setObjectName(QStringLiteral("lblBillType"));
    QFont big = title_->font();
    big.setPixelSize(24);
    big.setBold(true);
    title_->setFont(big);
    status_ = new QLabel(QStringLiteral("未审核"), body);
    status_->setObjectName(QStringLiteral("lblAuditStatus"));
    top->addWidget(title_);
    top->addWidget(status_);
    if (decl_.Options.OrderLines) {
        orderStatus_ = new QLabel(QStringLiteral("（未完成）"), body);
        orderStatus_->setObjectName(QStringLiteral("lblOrderStatus"));
        top->addWidget(orderStatus_);
    }
    top->addStretch();
    column->addLayout(top);

    auto* splitter = splitter_ = new QSplitter(Qt::Vertical, body);
    splitter->setObjectName(QStringLiteral("splitterHeader"));
    // the header scrolls when the clerk makes it shorter than its fields need
    auto* headerScroll = new QScrollArea(splitter);
    headerScroll->setObjectName(QStringLiteral("scrollHeader"));
    headerScroll->setFrameShape(QFrame::NoFrame);
    headerScroll->setWidgetResizable(true);
    auto* headerHost = new QWidget(headerScroll);
    BuildHeader(headerHost);
    headerScroll->setWidget(headerHost);
    auto* gridHost = new QWidget(splitter);
    auto* gridColumn = new QVBoxLayout(gridHost);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    grid_ = new TkvBillGrid(gridHost);
    grid_->setObjectName(QStringLiteral("BillDetailGrid"));
    lines_ = new TkvBillLinesModel(*engine_, decl_.Columns, grid_);
    grid_->setModel(lines_);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                           QAbstractItemView::SelectedClicked);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->verticalHeader()->setDefaultSectionSize(24);
    InstallEditors(grid_, lines_, [this](int row, const QString& text) { PickGoods(row, text); });
    FitColumnsToContent(grid_);
    // a header click sorts the lines shown by that column, a second click the other way round
    auto* header = grid_->horizontalHeader();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    // the click sorts; it does not select the column's cells
    disconnect(header, SIGNAL(sectionPressed(int)), grid_, nullptr);
    disconnect(header, SIGNAL(sectionEntered(int)), grid_, nullptr);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        grid_->CommitEdit();
        lines_->sort(column, order);
        UpdateActions();
    });
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { FollowStock(); });
    lines_->OnError = [this](const TkvBillError& e) { ShowFailure(e); };
    if (decl_.Options.SalePrices) {  // where a line's price and discount come from
        for (const char* f : {"PRICE", "DISCRATE"}) lines_->SetColumnHint(QString::fromLatin1(f), QStringLiteral("双击此处可查看价格/折扣来源"));
        grid_->OnDoubleClick = [this](const QModelIndex& cell) { return ShowSaleSourcesOf(lineGrids_.front(), cell); };
    }
    lines_->OnGoodsEntered = [this](int row) { GoodsEntered(row); };
    // F8 on a line, also while one of its cells is being typed: the goods' cost price
    auto* costPrice = new QAction(QStringLiteral("成本价"), grid_);
    costPrice->setObjectName(QStringLiteral("actCostPriceMini"));
    costPrice->setShortcut(QKeySequence(Qt::Key_F8));
    costPrice->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->addAction(costPrice);
    connect(costPrice, &QAction::triggered, this, [this] { ShowCostPrice(); });
    gridColumn->addWidget(grid_);
    footer_ = new QLabel(gridHost);
    footer_->setObjectName(QStringLiteral("lblFooter"));
    gridColumn->addWidget(footer_);
    lineGrids_.push_back({grid_, lines_, footer_});
    grid_->installEventFilter(this);
    splitter->addWidget(headerScroll);
    splitter->addWidget(gridHost);
    splitter->setStretchFactor(1, 1);
    column->addWidget(splitter, 1);
    layout()->addWidget(body);

    // the engine changes inside a cell's commit: the grid is refreshed once that has returned
    engine_->OnChanged = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { ShowBill(); }, Qt::QueuedConnection);
    };
    part_ = MakeBillFormPart(*this, decl_);
    BuildCommands();
}

TfmBillWithGoodsActionForm::~TfmBillWithGoodsActionForm() {
    engine_->OnChanged = nullptr;
    SaveBillLayout();
}

void TfmBillWithGoodsActionForm::InstallEditors(TkvBillGrid* grid, TkvBillLinesModel* lines,
                                                std::function<void(int row, const QString& text)> pick) {
    for (int c = 0; c < lines->columnCount(); ++c) {
        if (!lines->Column(c).Visible) grid->setColumnHidden(c, true);
        if (const int width = BillColumnWidth(lines->Column(c), *grid, !decl_.Options.MoneyLines)) grid->setColumnWidth(c, width);
        if (lines->Column(c).Kind == TkvBillColumnKind::Unit) grid->setItemDelegateForColumn(c, new TkvUnitDelegate(*engine_, grid));
        if (lines->Column(c).Kind == TkvBillColumnKind::Storehouse) grid->setItemDelegateForColumn(c, new TkvStorehouseDelegate(grid));
        if (auto* lookup = MakeLookupDelegate(lines->Column(c), grid)) grid->setItemDelegateForColumn(c, lookup);
        if (QString::fromLatin1(lines->Column(c).Field) == QLatin1String("BATCH_CODE"))
            grid->setItemDelegateForColumn(c, new TkvBatchDelegate(*engine_, grid));
        if (lines->Column(c).Kind == TkvBillColumnKind::GoodsCode) {
            auto* code = new TkvGoodsCodeDelegate(*engine_, grid);
            code->OnPickGoods = pick;
            grid->setItemDelegateForColumn(c, code);
        }
        if (const char* name = lines->Column(c).Style)
            if (const auto* style = Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(name)))
                grid->setItemDelegateForColumn(c, style->CreateDelegate(grid));
    }
}

void TfmBillWithGoodsActionForm::AddLineGrid(TkvBillGrid* grid, TkvBillLinesModel* lines, QLabel* footer, bool deletesChosen) {
    lineGrids_.push_back({grid, lines, footer, deletesChosen});
    // a goods typed (or scanned) here moves the cursor on as in the first grid, so that the next
    // scan makes a line of its own
    lines->OnGoodsEntered = [this, grid, lines](int row) { MoveOnAfterGoods(grid, lines, row); };
    grid->installEventFilter(this);
    if (decl_.Options.SalePrices) {
        for (const char* f : {"PRICE", "DISCRATE"}) lines->SetColumnHint(QString::fromLatin1(f), QStringLiteral("双击此处可查看价格/折扣来源"));
        const std::size_t at = lineGrids_.size() - 1;
        grid->OnDoubleClick = [this, at](const QModelIndex& cell) { return ShowSaleSourcesOf(lineGrids_.at(at), cell); };
    }
}

const TfmBillWithGoodsActionForm::LineGrid& TfmBillWithGoodsActionForm::GridOf(int line) const {
    for (const auto& g : lineGrids_)
        if (!g.Lines->LineFilter || g.Lines->LineFilter(line)) return g;
    return lineGrids_.front();
}

// A further grid's pop-up menu: its lines added and deleted, their price histories.
void TfmBillWithGoodsActionForm::AddLinePopup(TkvBillGrid* grid) {
    grid->addActions({CommandAction("actNewRecord"), CommandAction("actDeleteRecord")});
    auto* s = new QAction(grid);
    s->setSeparator(true);
    grid->addAction(s);
    for (const char* name : {"actSalePricesHistory", "actPurchasePricesHistory"})
        if (auto* action = CommandAction(name)) grid->addAction(action);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

int TfmBillWithGoodsActionForm::HeaderHeight() const { return splitter_->sizes().value(0); }

void TfmBillWithGoodsActionForm::SetHeaderHeight(int height) {
    const auto sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    splitter_->setSizes({height, std::max(total - height, 1)});
}

void TfmBillWithGoodsActionForm::SaveBillLayout() const {
    if (!layoutLoaded_) return;  // never shown: nothing of the clerk's to keep
    QDir().mkpath(QFileInfo(LayoutFile()).absolutePath());
    QSettings ini(LayoutFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("SplitterTop"), splitter_->handle(1)->mapTo(this, QPoint(0, 0)).y());
    ini.setValue(QStringLiteral("GroupBoxHeight"), HeaderHeight());
}

void TfmBillWithGoodsActionForm::LoadBillLayout() {
    layoutLoaded_ = true;
    QSettings ini(LayoutFile(), QSettings::IniFormat);
    if (!ini.contains(QStringLiteral("GroupBoxHeight"))) return;  // the header as tall as it needs
    const int height = ini.value(QStringLiteral("GroupBoxHeight")).toInt();
    SetHeaderHeight(height < 1 ? 161 : height);
}

QWidget* TfmBillWithGoodsActionForm::HeaderEditor(const QString& field) const {
    auto it = header_.find(field.toUpper());
    return it == header_.end() ? nullptr : it->second;
}

QWidget* TfmBillWithGoodsActionForm::GetFirstFocusControl() {
    // the account a bill of money pays from, else the partner, else (money lines) the operator, else
    // (a stock bill) its first storehouse: what the clerk types first is the bill's, not a goods
    QStringList fields{QStringLiteral("ACCOUNT_ID"), QStringLiteral("PARTNER_ID")};
    if (decl_.Options.MoneyLines) fields << QStringLiteral("OPERATOR_ID");
    for (const auto& f : decl_.Header)
        if (f.Kind == TkvBillFieldKind::Storehouse) {
            fields << QString::fromLatin1(f.Field);
            break;
        }
    for (const auto& field : fields)
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(HeaderEditor(field))) return lookup->Editor();
    return grid_;
}

namespace {
// The header fields a bill type shows only when an option of it asks for them.
struct OptionalHeaderField {
    const char* Field;
    bool TkvBillConfiguration::*Option;
};
constexpr OptionalHeaderField kOptionalHeaderFields[] = {
    {"HOPEDATE", &TkvBillConfiguration::UseHopeDate},
    {"DISCRATE", &TkvBillConfiguration::UseBillDiscount},
    {"GIVEUPMONEY", &TkvBillConfiguration::UseBillDiscount},
};
} // namespace

// The editor of a header field by its kind, and how a change in it reaches the bill (HeaderEdited,
// unless the bill is only being shown).
const std::vector<TfmBillWithGoodsActionForm::HeaderEditorRow>& TfmBillWithGoodsActionForm::HeaderEditorRows() {
    using F = TfmBillWithGoodsActionForm;
    using K = TkvBillFieldKind;
    // a lookup of the field's table (an account: the cash and bank accounts); the bill maker is the user's own
    const auto lookup = [](F& f, const TkvBillHeaderField& field, QWidget* host) -> QWidget* {
        auto* edit = new TdgBaseInfoEdit(host);
        const QString table = QString::fromLatin1(LookupTableOf(field.Kind));
        if (field.Kind == K::Account) edit->SetSource([] { return CashAndBankAccounts(); });
        else edit->SetSource([table] { return kv::baseforms::LookupItems(table); });
        const char* name = field.Field;
        connect(edit, &TdgBaseInfoEdit::ValueChanged, &f, [&f, edit, name] {
            if (!f.showing_) f.HeaderEdited(name, edit->Value() ? data::Value(*edit->Value()) : data::Value());
        });
        if (QLatin1String(name) == QLatin1String("BILLMAKER_ID")) edit->setEnabled(false);
        return edit;
    };
    const auto moveMode = [](F& f, const TkvBillHeaderField&, QWidget* host) -> QWidget* {
        auto* mode = new TkvMoveModeBox(host);
        connect(mode, &TkvMoveModeBox::ModeChosen, &f, [&f](int m) {
            if (!f.showing_) f.HeaderEdited("MOVEMODE", std::int64_t(m));
        });
        return mode;
    };
    const auto choice = [](F& f, const TkvBillHeaderField& field, QWidget* host) -> QWidget* {
        auto* box = new QComboBox(host);
        box->addItems(field.Choices);
        const char* name = field.Field;
        connect(box, &QComboBox::currentIndexChanged, &f, [&f, name](int at) {
            if (!f.showing_ && at >= 0) f.HeaderEdited(name, data::Value(static_cast<std::int64_t>(at)));
        });
        return box;
    };
    // a date; the due date is emptied by Backspace (eventFilter)
    const auto date = [](F& f, const TkvBillHeaderField& field, QWidget* host) -> QWidget* {
        auto* edit = new QDateEdit(host);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setSpecialValueText(QStringLiteral(" "));
        edit->setMinimumDate(QDate(1900, 1, 1));
        const char* name = field.Field;
        connect(edit, &QDateEdit::dateChanged, &f, [&f, edit, name] {
            if (!f.showing_) f.HeaderEdited(name, edit->date() == edit->minimumDate() ? data::Value() : TimestampOf(edit->date()));
        });
        if (QLatin1String(name) == QLatin1String("HOPEDATE"))
            for (QObject* o : {static_cast<QObject*>(edit), static_cast<QObject*>(edit->findChild<QLineEdit*>())})
                if (o) o->installEventFilter(&f);
        return edit;
    };
    // a text or a figure, typed; the payment with its payment type beside it
    const auto text = [](F& f, const TkvBillHeaderField& field, QWidget* host) -> QWidget* {
        auto* edit = new QLineEdit(host);
        const auto kind = field.Kind;
        const bool readOnly = kind == K::ReadOnlyText || kind == K::ReadOnlyMoney;
        edit->setReadOnly(readOnly);
        if (kind == K::Money || kind == K::Rate || kind == K::Payment || kind == K::ReadOnlyMoney || QLatin1String(field.Field) == QLatin1String("CODE_"))
            edit->setAlignment(Qt::AlignRight);
        const char* name = field.Field;
        if (!readOnly)
            connect(edit, &QLineEdit::editingFinished, &f, [&f, edit, name, kind] {
                if (f.showing_ || !edit->isModified()) return;
                edit->setModified(false);
                f.HeaderTyped(name, kind, edit->text().trimmed());
            });
        // a remark longer than its edit reads whole in the edit's hint
        if (QLatin1String(name) == QLatin1String("REMARK") || QLatin1String(name) == QLatin1String("REMARK2"))
            connect(edit, &QLineEdit::textChanged, edit, &QWidget::setToolTip);
        if (kind != K::Payment) return edit;
        auto* box = new QWidget(host);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(edit, 1);
        f.paymentType_ = new QComboBox(box);
        f.paymentType_->setObjectName(QStringLiteral("cbPaymentType"));
        h->addWidget(f.paymentType_);
        f.header_[QString::fromLatin1(name)] = edit;  // the amount is the field's editor
        edit->setObjectName(QStringLiteral("ed") + QString::fromLatin1(name));
        return box;
    };
    static const std::vector<HeaderEditorRow> rows = {
        {K::Partner, lookup},   {K::Storehouse, lookup}, {K::Employee, lookup}, {K::MaterialFlowCompany, lookup},
        {K::Account, lookup},   {K::MoveMode, moveMode}, {K::Choice, choice},   {K::Date, date},
        {K::Text, text},        {K::ReadOnlyText, text}, {K::Money, text},      {K::ReadOnlyMoney, text},
        {K::Rate, text},        {K::Payment, text},
    };
    return rows;
}

void TfmBillWithGoodsActionForm::HeaderTyped(const char* field, TkvBillFieldKind kind, const QString& text) {
    if (kind == TkvBillFieldKind::Text) return HeaderEdited(field, text.toStdString());
    bool ok = false;
    const double d = text.isEmpty() ? (kind == TkvBillFieldKind::Rate ? 100.0 : 0.0) : text.toDouble(&ok);
    if (!text.isEmpty() && !ok) {
        ShowError(QStringLiteral("“%1”不是有效的数字！").arg(text));
        ShowBill();
        return;
    }
    HeaderEdited(field, Num(d));
}

void TfmBillWithGoodsActionForm::BuildHeader(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* topRow = new QHBoxLayout;
    std::map<QString, QGridLayout*> groups;
    std::map<QString, int> used;
    auto* groupRow = new QHBoxLayout;
    for (const auto& f : decl_.Header) {
        const QString field = QString::fromLatin1(f.Field);
        const auto optional = std::find_if(std::begin(kOptionalHeaderFields), std::end(kOptionalHeaderFields),
                                           [&](const auto& o) { return field == QLatin1String(o.Field); });
        if (optional != std::end(kOptionalHeaderFields) && !(decl_.Options.*(optional->Option))) continue;
        const auto row = std::find_if(HeaderEditorRows().begin(), HeaderEditorRows().end(), [&](const auto& r) { return r.Kind == f.Kind; });
        QWidget* editor = row->Make(*this, f, host);
        if (!header_.count(field)) {
            header_[field] = editor;
            editor->setObjectName(QStringLiteral("ed") + field);
        }
        // names, dates and the bill number show whole, also on small screens; the other edits only
        // where the bill type does not narrow them
        const bool wide = qobject_cast<TdgBaseInfoEdit*>(editor) || f.Kind == TkvBillFieldKind::Payment;
        const bool whole = wide || f.Kind == TkvBillFieldKind::Date || field == QLatin1String("CODE_");
        editor->setMinimumWidth(wide ? 200 : whole ? 150 : 110);
        if (field == QLatin1String("CODE_"))  // a whole bill number, the exchange's "XSTHHD-…" too
            editor->setMinimumWidth(std::max(150, BillNumberWidth(editor->fontMetrics()) + 16));
        if (whole || !decl_.Options.NarrowEdits) {
            for (auto* w : editor->findChildren<QWidget*>()) w->setProperty(kv::baseforms::kKeepWidth, true);
            editor->setProperty(kv::baseforms::kKeepWidth, true);
        }
        auto* label = new QLabel(f.Caption + QStringLiteral("："), host);
        headerLabels_[field] = label;
        if (f.Group.isEmpty()) {
            topRow->addWidget(label);
            topRow->addWidget(editor);
            continue;
        }
        auto& grid = groups[f.Group];
        if (!grid) {
            auto* box = new QGroupBox(f.Group, host);
            grid = new QGridLayout(box);
            groupRow->addWidget(box, f.Group == QLatin1String("单据表头") ? 3 : 2);
        }
        // a bill shown in two grids leaves them the height: its head fields two to a row
        const bool twoGrids = decl_.Options.ExchangeLines || decl_.Options.SplitLines;
        const int perRow = twoGrids && f.Group == QStringLiteral("单据表头") ? 2 : 1;
        if (f.Kind == TkvBillFieldKind::MaterialFlowCompany) {
            // the logistics fields come after their tick (the logistics are the bill module's own)
            materialFlow_ = new QCheckBox(QStringLiteral("物流代收"), host);
            materialFlow_->setObjectName(QStringLiteral("ckEnableMaterialFlow"));
            connect(materialFlow_, &QCheckBox::toggled, this, [this] {
                if (!showing_) ShowBill();
            });
            const int tick = used[f.Group]++;
            grid->addWidget(materialFlow_, tick / perRow, (tick % perRow) * 2 + 1);
        }
        const int at = used[f.Group]++;
        grid->addWidget(label, at / perRow, (at % perRow) * 2);
        grid->addWidget(editor, at / perRow, (at % perRow) * 2 + 1);
    }
    topRow->addStretch();
    outer->addLayout(topRow);
    outer->addLayout(groupRow);
}

void TfmBillWithGoodsActionForm::SaveBill() {
    Guard([this] { engine_->SaveBill(); });
    if (engine_->State() != TkvBillState::Saved) return;
    CloseStockWindow(this);  // the lines it helped to type are stored
    // "单据保存后立即开新单": a saved bill makes way for the next one
    if (OptionOn("NewBillAfterSave", "0")) Run("actNewBill");
}

std::int64_t TfmBillWithGoodsActionForm::HeaderId(const char* field) const {
    auto& e = *engine_;
    if (e.State() == TkvBillState::Empty || e.State() == TkvBillState::Discarded || e.Data().Bill.empty() ||
        e.Data().Bill.fieldIndex(field) < 0)
        return 0;
    const auto& v = e.Header(field);
    return v.isNull() ? 0 : v.asInt64();
}

bool TfmBillWithGoodsActionForm::HeaderShown(const char* field) const {
    auto* w = HeaderEditor(QString::fromLatin1(field));
    return w && !w->isHidden();
}

void TfmBillWithGoodsActionForm::SaveDefaultItems() {
    // what the header shows now of the partner, storehouse and operator; the rest stays as kept
    bool done = false;
    Guard([&] {
        auto items = engine_->DefaultItems();
        const auto take = [this](const char* field, std::int64_t& into) {
            if (HeaderShown(field) && HeaderId(field) >= 1) into = HeaderId(field);
        };
        take("PARTNER_ID", items.PartnerId);
        take("DESTSTOREHOUSE_ID", items.StorehouseId);
        take("OPERATOR_ID", items.OperatorId);
        engine_->SaveDefaultItems(items);
        done = true;
    });
    if (done) ShowTip(QStringLiteral("保存默认设置成功！"));
}

void TfmBillWithGoodsActionForm::ShowStockMovements() {
    const int row = CurrentLine();
    if (row < 0) return;
    const auto* g = engine_->Goods().Find(engine_->Line(row, "GOODS_ID").asInt64());
    Guard([&] {
        kv::billactions::ShowStockMovements(g ? QString::fromStdString(g->name) : QString(), engine_->StockMovements(row),
                                            engine_->User().CanViewCost, this);
    });
}

bool TfmBillWithGoodsActionForm::MayTakePrice() const {
    // a sale's prices change only for a clerk with "可修改销售单价"
    return engine_->Editable() && engine_->CanModifyBill() && (!decl_.Options.SalePrices || engine_->User().CanModifySalePrice);
}

bool TfmBillWithGoodsActionForm::TakeHistoryPrice(std::int64_t lineId, double price, const QString& unit) {
    int row = -1;
    for (int r = 0; r < engine_->LineCount() && row < 0; ++r) {
        const auto& id = engine_->Line(r, "ID_");
        if (!id.isNull() && id.asInt64() == lineId) row = r;
    }
    if (row < 0 || !MayTakePrice()) {
        ShowTip(QStringLiteral("该明细已不能修改，不能选用此价格！"));
        return false;
    }
    // the history lists the price of the unit it was given in; the line takes it for its own unit
    double value = price;
    const auto* goods = engine_->Goods().Find(engine_->Line(row, "GOODS_ID").asInt64());
    if (!goods || QString::fromStdString(goods->unitname) != unit) {
        double rate = 0;
        if (!RunCommand([&] {
            for (const auto& u : engine_->Units(engine_->Line(row, "BASEGOODSID").asInt64()))
                if (QString::fromStdString(u.unitname) == unit) rate = u.UnitRate > 0 ? u.UnitRate : 1.0;
        })) return false;
        if (rate <= 0) {
            ShowTip(QStringLiteral("单位“%1”已不是该商品的单位，不能选用此价格！").arg(unit));
            return false;
        }
        const auto& lineRate = engine_->Line(row, "GOODSRATE");
        value = price / rate * (lineRate.isNull() ? 1.0 : lineRate.asDouble());
    }
    bool taken = false;
    Guard([&] {
        engine_->SetLine(row, "PRICE", data::Value(Num(value)));
        taken = true;
    });
    ActionController().SwitchToAction(GetActionName());  // back on the bill, on the price
    grid_->setFocus();
    grid_->setCurrentIndex(lines_->index(lines_->ModelRow(row), std::max(lines_->ColumnOf(QStringLiteral("PRICE")), 0)));
    return taken;
}

// The bill printer of this screen over the open bill's print data.
TkvPrinter& TfmBillWithGoodsActionForm::BillPrinter() {
    auto& print = Framework().GetBillPrintInterface();
    print.LoadBill(engine_->BillId());
    // the print table keeps its order and filter from one bill to the next: each bill type sets its own
    if (auto* lines = qobject_cast<TkvDataTable*>(print.GetPrintComponent(QStringLiteral("cdsBillDetail")))) {
        lines->SetFilter(QString());
        lines->SortBy(decl_.PrintLineOrder);
        if (part_) part_->PrintLines(*lines);
    }
    auto& printer = print.BillPrinter(decl_.ActionId, decl_.Caption);
    if (auto made = part_ ? part_->PrintTemplate() : nullptr) printer.SetDefaultTemplate(std::move(made));
    return printer;
}

void TfmBillWithGoodsActionForm::InitToolBar() {
    const auto a = [this](const char* n) { return CommandAction(n); };
    // In groups, so that the whole bar shows on a 1024-pixel screen: the bill's navigation, its
    // editing and posting, the line commands under "明细", printing, files, serial numbers, stock.
    AddActionButtons({a("actNewBill"), a("actPrevBill"), a("actNextBill"), a("actSearchBill"), a("actRefresh")});
    if (decl_.Options.OrderLines) {
        AddActionButtons({a("actSave"), a("actAudit"), a("actDiscard")}, true);
        AddActionButtons({a("actStopOrder"), a("actShowRefDetail")}, true);
    } else {
        // a posted bill's voucher, and its settlements in the same button's menu
        AddActionButtons({a("actSave"), a("actAudit"), a("actRedWord"), a("actDiscard")}, true);
        AddDropDownButton(a("actCredenceView"), {a("actCredenceView"), a("actShowAssignDetail")}, false);
    }
    // "调单": the quotation's prices and the bill type's call, those the bill type has
    std::vector<QAction*> calls;
    for (const char* name : {"actRefPriceBill", "actRefBill"})
        if (auto* c = a(name); c && c->isVisible() && !part_) calls.push_back(c);
    if (part_) part_->AddButtons();
    if (!calls.empty()) {
        auto* refBills = calls.size() == 2 ? AddSubItem(QStringLiteral("调单"), {calls[0], calls[1]}, false)
                                           : AddSubItem(QStringLiteral("调单"), {calls[0]}, false);
        refBills->setObjectName(QStringLiteral("btnRefBills"));
    }
    ToolBar()->addSeparator();
    // the line commands, with a stored line's stock movements ("出入库记录", F9)
    auto* lines = decl_.Options.UseBatch
                      ? AddSubItem(QStringLiteral("明细"), {a("actNewRecord"), a("actDeleteRecord"), a("actEditBatch"), a("actShowBatchDetail")}, false)
                      : AddSubItem(QStringLiteral("明细"), {a("actNewRecord"), a("actDeleteRecord"), a("actShowBatchDetail")}, false);
    lines->setObjectName(QStringLiteral("btnLines"));
    AddDropDownButton(a("actPrint"), {a("actPrint"), a("actPreview"), a("actDesign")}, true);
    if (decl_.GoodsBill && !decl_.Options.NoBillFiles) AddSubItem(QStringLiteral("导入导出"), {a("actExportBill"), a("actImportBill"), actQuickExport}, false);
    if (TypesSerials()) AddDropDownButton(a("actSequenceView"), {a("actSequenceView"), a("actSequenceFastInput")}, true);
    // the stock bills' cost read again, beside the stock window and the user's defaults of the bill type
    if (decl_.Options.RefreshCost) AddActionButton(a("actRefreshCost"), true);
    AddActionButton(a("actShowMiniStockInfo"), !decl_.Options.RefreshCost);
    if (decl_.Options.MovementsButton) AddActionButton(a("actShowBatchDetail"), false);
    if (decl_.Options.UseDefaultItems)
        AddDropDownButton(a("actSaveBillDefaultItems"), {a("actSaveBillDefaultItems"), a("actDiscardBillDefaultItems")}, false);
    AddActionButtons({actGridColumnCustomize, actExit}, true);
    // narrow buttons with small pictures (the host's on 列配置 and 退出): the whole bar of the widest
    // bills (a sale's, a purchase's, a stock take's, serial numbers on) still shows in a screen docked
    // in the main window on a 1024-pixel screen; each caption keeps the room of a space either side
    ToolBar()->setIconSize(QSize(16, 16));
    ToolBar()->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; } QToolButton { padding: 1px 0px; }"));
    // the line's pop-up menu: the line commands, the partner's card, unsorting, messages, the goods
    // card, the line's reports, the price histories
    const auto separator = [this] {
        auto* s = new QAction(grid_);
        s->setSeparator(true);
        grid_->addAction(s);
    };
    grid_->addActions({a("actNewRecord"), a("actDeleteRecord"), a("actPartnerInfo")});
    separator();
    grid_->addAction(a("actUnsort"));
    separator();
    grid_->addActions({a("actSendSMSToPartner"), a("actSendSMSToOperator"), a("actSendSMSToBillMaker")});
    separator();
    grid_->addAction(a("actGoodsInfo"));
    separator();
    for (const char* name : {"actGoodsSaleReport", "actGoodsSaleUser", "actGoodsSalePartner", "actPartnerAccountQuery", "actGoodsStockDistribute"})
        if (auto* action = a(name)) grid_->addAction(action);
    separator();
    for (const char* name : {"actSalePricesHistory", "actPurchasePricesHistory"})
        if (auto* action = a(name)) grid_->addAction(action);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (std::size_t g = 1; g < lineGrids_.size(); ++g) AddLinePopup(lineGrids_[g].Grid);
}

void TfmBillWithGoodsActionForm::InitOnShow() {
    if (paymentType_) {
        if (auto* t = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("PAYMENTTYPE")); t && t->Active()) {
            const auto& d = t->Data();
            for (std::size_t r = 0; r < d.recordCount(); ++r) {
                const auto& row = d.visibleRow(r).values;
                paymentType_->addItem(QString::fromStdString(row.at(d.requireField("Name_")).asString()),
                                      QVariant::fromValue<qlonglong>(row.at(d.requireField("Id_")).asInt64()));
            }
        }
        if (paymentType_->count() == 0) paymentType_->addItem(QStringLiteral("现金"), QVariant::fromValue<qlonglong>(1));
    }
    if (engine_->State() == TkvBillState::Empty) {
        // the opening stock once the books are opened is looked at, not entered: its newest shown
        if (engine_->BooksOpened()) ShowNewestBill();
        else if (HasPermit(ptNew) && engine_->Allows(TkvBillCommand::NewBill)) Guard([this] { engine_->NewBill(); });
    }
    ShowBill();
    LoadBillLayout();
    TkvActionForm::InitOnShow();
}

void TfmBillWithGoodsActionForm::CallBill(const QStringList& billTypes, bool fillDueDate) {
    if (auto* w = GetFirstFocusControl()) w->setFocus();
    const int before = engine_->LineCount();
    bool taken = false;
    // no wait cursor: the clerk chooses in the reference dialogs meanwhile
    Guard([&] { taken = engine_->RefBill(billTypes); }, false);
    if (taken && fillDueDate) SetHopeDateFromPartner();
    if (taken && engine_->LineCount() > 0) {
        // the quantities called in are what the clerk checks next: the keys go to the first one
        const int line = before < engine_->LineCount() ? before : 0;
        grid_->setFocus();
        grid_->setCurrentIndex(lines_->index(lines_->ModelRow(line), std::max(lines_->ColumnOf(QStringLiteral("QTY")), 0)));
    }
}

void TfmBillWithGoodsActionForm::Guard(const std::function<void()>& work, bool busy) {
    try {
        std::optional<TkvWaitCursor> wait;
        if (busy) wait.emplace();
        if (TkvFramework::Initialized()) Framework().CheckConnection(true);
        work();
    } catch (const TkvBillError& e) {
        ShowFailure(e);
    } catch (const TkvSilentAbort&) {
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
    }
    ShowBill();
}

void TfmBillWithGoodsActionForm::ShowFailure(const TkvBillError& e) {
    if (e.what() && *e.what()) ShowError(QString::fromUtf8(e.what()));
    if (e.Row >= 0) {
        const auto& g = GridOf(e.Row);
        const int c = g.Lines->ColumnOf(e.Field);
        g.Grid->setFocus();
        g.Grid->setCurrentIndex(g.Lines->index(g.Lines->ModelRow(e.Row), c < 0 ? 0 : c));
    } else if (auto* w = HeaderEditor(e.Field)) {
        if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(w)) lookup->Editor()->setFocus();
        else w->setFocus();
    }
}

void TfmBillWithGoodsActionForm::HeaderEdited(const char* field, const data::Value& value) {
    const QString f = QString::fromLatin1(field);
    if (f == QLatin1String("CURMONEY") && decl_.Options.UsePayment)
        return Guard([&] { engine_->SetPaid(Num(value), paymentType_ ? paymentType_->currentData().toLongLong() : 1); });
    if (f == QLatin1String("DISCRATE") && decl_.Options.CheckMinSaleDiscount && !value.isNull() &&
        Num(value) < engine_->User().LowestDiscount.rescaled(billmath::kScale)) {
        ShowError(QStringLiteral("已超出该操作员的最高打折权限 ％%1 !").arg(engine_->User().LowestDiscount.toDouble(), 0, 'f', 2));
        ShowBill();
        if (auto* w = HeaderEditor(f)) w->setFocus();
        return;
    }
    if (f == QLatin1String("GIVEUPMONEY") && !AllowanceInRange(value)) return;
    Guard([&] { engine_->SetHeader(field, value); });
    if (f == QLatin1String("PARTNER_ID") && decl_.Options.UseHopeDate) SetHopeDateFromPartner();
}

bool TfmBillWithGoodsActionForm::AllowanceInRange(const data::Value& value) {
    // from nothing up to what the lines come to (the final amount with the allowance given so far)
    const Numeric low(0, billmath::kScale);
    Numeric high = Num(engine_->Header("TOTALMONEY")) + Num(engine_->Header("GIVEUPMONEY"));
    if (high < low) high = low;
    const Numeric given = value.isNull() ? low : Num(value);
    if (given >= low && given <= high) return true;
    // a purchase's money is a cost the user may not see: the range does not tell it either
    const bool masked = engine_->CostPermitFields().contains(QStringLiteral("GIVEUPMONEY"), Qt::CaseInsensitive);
    ShowError(QStringLiteral("输入金额错误，输入值应该在 %1 和 %2 之间!")
                  .arg(low.toDouble(), 0, 'f', 2)
                  .arg(masked ? QStringLiteral("***") : QString::number(high.toDouble(), 'f', 2)));
    ShowBill();
    // back on the allowance once the Enter that ended it has been handled (it moves on otherwise)
    QMetaObject::invokeMethod(
        this,
        [edit = QPointer<QWidget>(HeaderEditor(QStringLiteral("GIVEUPMONEY")))] {
            if (edit) edit->setFocus();
        },
        Qt::QueuedConnection);
    return false;
}

bool TfmBillWithGoodsActionForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        for (std::size_t g = 0; g < lineGrids_.size(); ++g)
            if (watched == lineGrids_[g].Grid) working_ = g;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        auto* date = qobject_cast<QDateEdit*>(HeaderEditor(QStringLiteral("HOPEDATE")));
        if (date && (watched == date || watched == date->findChild<QLineEdit*>())) {
            if (date->isEnabled()) date->setDate(date->minimumDate());  // no due date
            return true;
        }
    }
    return TkvActionForm::eventFilter(watched, event);
}

// The due date: the bill date plus the partner's receipt limit days (goods going out) or pay limit
// days (coming in); none without them.
void TfmBillWithGoodsActionForm::SetHopeDateFromPartner() {
    const auto& partner = engine_->Header("PARTNER_ID");
    auto* partners = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("PARTNER"));
    data::Value due;
    if (!partner.isNull() && partners) {
        const auto* days = partners->Lookup(partner.asInt64(), decl_.Options.InOut == 1 ? QStringLiteral("PAYLIMITDAYS")
                                                                                        : QStringLiteral("RECIEVELIMITDAYS"));
        const QDate date = QDateOf(engine_->Header("BILLDATE"));
        if (days && !days->isNull() && date.isValid()) due = TimestampOf(date.addDays(days->asInt64()));
    }
    Guard([&] { engine_->SetHeader("HOPEDATE", due); });
}

void TfmBillWithGoodsActionForm::ShowHeaderValue(const TkvBillHeaderField& f) {
    auto* w = HeaderEditor(QString::fromLatin1(f.Field));
    if (!w) return;
    const auto& v = engine_->Header(f.Field);
    if (auto* lookup = qobject_cast<TdgBaseInfoEdit*>(w)) {
        lookup->SetValue(v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.asInt64()));
    } else if (auto* mode = qobject_cast<TkvMoveModeBox*>(w)) {
        mode->SetMode(v.isNull() ? 0 : static_cast<int>(v.asInt64()));
    } else if (auto* date = qobject_cast<QDateEdit*>(w)) {
        date->setDate(v.isNull() ? date->minimumDate() : QDateOf(v));
    } else if (auto* choice = qobject_cast<QComboBox*>(w)) {
        choice->setCurrentIndex(v.isNull() ? -1 : static_cast<int>(v.asInt64()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->hasFocus() && edit->isModified()) return;
        if (engine_->CostPermitFields().contains(QString::fromLatin1(f.Field), Qt::CaseInsensitive))
            edit->setText(QStringLiteral("***"));  // a cost the user may not see
        else
            edit->setText(f.Kind == TkvBillFieldKind::Text || f.Kind == TkvBillFieldKind::ReadOnlyText
                              ? QString::fromStdString(v.asString())
                              : DisplayText(v, f.Kind == TkvBillFieldKind::Rate ? TkvNumberKind::Other : TkvNumberKind::Money));
    }
    const bool editable = engine_->Editable() && engine_->CanModifyBill();
    const QString field = QString::fromLatin1(f.Field);
    bool on = editable && f.Kind != TkvBillFieldKind::ReadOnlyText && f.Kind != TkvBillFieldKind::ReadOnlyMoney &&
              field != QLatin1String("BILLMAKER_ID");
    if (field == QLatin1String("BILLDATE") && !engine_->User().CanResupplyBill) on = false;  // only "可补单" moves the date
    if (field == QLatin1String("MATERIALFLOWCOMPANY_ID") || field == QLatin1String("MATERIALFLOWMONEY"))
        on = on && (!materialFlow_ || materialFlow_->isChecked());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // a field that takes no typing looks so: the window's colour in place of a field's, the
        // edit's own style, which no restyling of the window around it (a style sheet set on the
        // main window or its tabs) takes back
        edit->setReadOnly(!on);
        const QString look = on ? QString() : QStringLiteral("QLineEdit { background: palette(window); }");
        if (edit->styleSheet() != look) edit->setStyleSheet(look);
    } else {
        w->setEnabled(on);
    }
}

void TfmBillWithGoodsActionForm::ShowMaterialFlowTick() {
    if (!materialFlow_) return;
    const auto& b = engine_->Data().Bill;
    if (engine_->BillId() != materialFlowBill_) {
        // another bill: ticked when it has logistics
        materialFlowBill_ = engine_->BillId();
        const bool company = !b.empty() && b.fieldIndex("MATERIALFLOWCOMPANY_ID") >= 0 && !b.isNull("MATERIALFLOWCOMPANY_ID") &&
                             b.value("MATERIALFLOWCOMPANY_ID").asInt64() > 0;
        const bool money = !b.empty() && b.fieldIndex("MATERIALFLOWMONEY") >= 0 && !billmath::IsZero(Num(b.value("MATERIALFLOWMONEY")));
        materialFlow_->setChecked(company || money);
    }
    materialFlow_->setEnabled(engine_->Editable() && engine_->CanModifyBill());
}

void TfmBillWithGoodsActionForm::ShowBill() {
    refreshQueued_ = false;
    showing_ = true;
    ShowMaterialFlowTick();
    for (const auto& f : decl_.Header) ShowHeaderValue(f);
    if (paymentType_) paymentType_->setEnabled(engine_->Editable() && engine_->CanModifyBill());
    const auto look = engine_->State() == TkvBillState::Discarded ? BillStatusLook(3) : BillStatusLook(engine_->Status());
    status_->setText(look.Text);
    status_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(look.Colour));
    if (orderStatus_) {
        const auto& b = engine_->Data().Bill;
        const auto flag = [&](const char* f) { return !b.empty() && b.fieldIndex(f) >= 0 && !b.isNull(f) && b.value(f).asInt64() != 0; };
        const bool stopped = flag("FORCESTOPED"), done = flag("REFCOMPLETED");
        orderStatus_->setText(stopped ? QStringLiteral("（已强行完成）") : done ? QStringLiteral("（已完成）") : QStringLiteral("（未完成）"));
        orderStatus_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; text-decoration: underline;")
                                        .arg(stopped || done ? QStringLiteral("blue") : QStringLiteral("black")));
    }
    const QModelIndex current = grid_->currentIndex();
    lines_->Refresh();
    const int count = engine_->LineCount();
    if (grid_->Editing()) {
        // the clerk is typing in a cell: the cursor stays where it is
    } else if (count > shownLines_ && current.isValid() && current.row() >= shownLines_ && current.row() < count &&
               current.column() == lines_->ColumnOf(QStringLiteral("GOODSINPUT")))
        // a goods just entered in its code cell: on to its quantity (a cell of the new line the
        // clerk clicked, which took the goods typed in, stays his)
        grid_->setCurrentIndex(lines_->index(current.row(), std::max(lines_->ColumnOf(QStringLiteral("QTY")), 0)));
    else if (current.isValid())
        grid_->setCurrentIndex(lines_->index(std::min(current.row(), lines_->rowCount() - 1), current.column()));
    shownLines_ = count;
    for (const auto& g : lineGrids_) g.Footer->setText(FooterText(*g.Lines));
    ShowMoveModeColumns(*engine_, grid_, lines_);
    showing_ = false;
    if (part_) part_->BillShown();
    if (auto* stock = StockWindow(); stock && stock->isVisible()) FollowStock();  // a line's goods or storehouse changed
}

QString TfmBillWithGoodsActionForm::FooterText(const TkvBillLinesModel& lines) {
    std::vector<int> shown;
    for (int row = 0; row < engine_->LineCount(); ++row)
        if (!lines.LineFilter || lines.LineFilter(row)) shown.push_back(row);
    QStringList parts{QStringLiteral("共计%1条明细").arg(shown.size())};
    for (const auto& c : decl_.Columns)
        if (c.Footer == TkvBillFooter::Sum) {
            auto sum = Numeric(0, billmath::kScale);
            if (c.Kind == TkvBillColumnKind::LineAmount)
                for (const int row : shown) sum += engine_->LineAmount(row).value_or(Numeric(0, billmath::kScale));
            else if (!lines.LineFilter)
                sum = TkvBillReCalc::Sum(engine_->Data().Detail, c.Field);
            else
                for (const int row : shown) sum += Num(engine_->Line(row, c.Field));
            const QString text = lines.Masked(c) ? QStringLiteral("***") : DisplayText(data::Value(sum), NumberKindOf(c.Field));
            parts << (QString::fromLatin1(c.Field) == QLatin1String("TOTALMONEY")
                          ? QStringLiteral("%1：共计 ￥%2").arg(c.Caption, text)
                          : QStringLiteral("%1：%2").arg(c.Caption, text));
        }
    return parts.join(QStringLiteral("    "));
}

void TfmBillWithGoodsActionForm::RefreshFormats() {
    engine_->SetRounding(TkvBillRounding::FromClientConfig());
    ShowBill();
}

void TfmBillWithGoodsActionForm::UpdateActions() {
    TkvActionForm::UpdateActions();
    // the whole-bill discount shows while the lines' discount column does
    if (const int discount = lines_->ColumnOf(QStringLiteral("DISCRATE")); discount >= 0 && HeaderEditor(QStringLiteral("DISCRATE"))) {
        const bool shown = !grid_->isColumnHidden(discount);
        HeaderEditor(QStringLiteral("DISCRATE"))->setVisible(shown);
        headerLabels_[QStringLiteral("DISCRATE")]->setVisible(shown);
    }
    for (auto& c : commands_) {
        if (!c.Action) continue;
        const bool shown = !c.Hidden && (!c.Visible || c.Visible());
        c.Action->setVisible(shown);
        c.Action->setEnabled(shown && c.Enabled());
    }
}

int TfmBillWithGoodsActionForm::CurrentLine() const {
    const auto& g = Working();
    const auto i = g.Grid->currentIndex();
    const int line = i.isValid() ? g.Lines->EngineRow(i.row()) : -1;
    return line >= 0 && line < engine_->LineCount() ? line : -1;
}

void TfmBillWithGoodsActionForm::AddLine() {
    const auto& g = Working();
    int visible = -1;
    for (int c = 0; c < g.Lines->columnCount() && visible < 0; ++c)
        if (!g.Grid->isColumnHidden(c)) visible = c;
    if (visible < 0) return ShowTip(QStringLiteral("没有可见的数据列，不能增加数据！"));
    g.Grid->setFocus();
    const QModelIndex last = g.Lines->index(g.Lines->rowCount() - 1, std::max(g.Lines->ColumnOf(QStringLiteral("GOODSINPUT")), 0));
    g.Grid->setCurrentIndex(last);
    g.Grid->edit(last);
}

std::vector<int> TfmBillWithGoodsActionForm::LinesToDelete() const {
    const auto& g = Working();
    std::set<int> lines;
    if (g.DeletesChosen)
        for (const auto& cell : g.Grid->selectionModel()->selectedIndexes())
            if (const int line = g.Lines->EngineRow(cell.row()); line >= 0 && line < engine_->LineCount()) lines.insert(line);
    if (lines.empty() && CurrentLine() >= 0) lines.insert(CurrentLine());
    return {lines.rbegin(), lines.rend()};
}

void TfmBillWithGoodsActionForm::DeleteLine() {
    const auto rows = LinesToDelete();
    if (rows.empty()) return;
    if (!decl_.DeleteLineQuestion.isEmpty() && !Ask(decl_.DeleteLineQuestion)) return;
    // the last first, so that the rows before keep their places
    Guard([&] {
        for (const int row : rows) engine_->DeleteLine(row);
    });
    // a grid left without lines takes a new one
    const auto& g = Working();
    bool empty = true;
    for (int line = 0; line < engine_->LineCount() && empty; ++line) empty = g.Lines->LineFilter && !g.Lines->LineFilter(line);
    if (empty) AddLine();
}

void TfmBillWithGoodsActionForm::OpenBill(std::int64_t billId) {
    if (billId <= 0) return ShowTip(QStringLiteral("没有更多的单据了！"));
    if (engine_->State() == TkvBillState::Changed || (engine_->IsNew() && engine_->LineCount() > 0))
        if (!Ask(QStringLiteral("当前单据内容已经改变，打开其它单据将丢失已经修改的数据，是否继续？"))) return;
    Guard([&] { engine_->OpenBill(billId); });
}

bool TfmBillWithGoodsActionForm::CanClose() {
    grid_->CommitEdit();
    const bool pending = engine_->State() == TkvBillState::Changed || (engine_->IsNew() && engine_->LineCount() > 0);
    if (!pending) return true;
    switch (AskYesNoCancel(QStringLiteral("当前单据已经修改，是否保存？"))) {
    case TkvAnswer::Yes:
        Guard([this] { engine_->SaveBill(); });
        return engine_->State() == TkvBillState::Saved;
    case TkvAnswer::No: return true;
    default: return false;
    }
}

void TfmBillWithGoodsActionForm::SearchBill() {
    // a bill type whose prices are costs: its money too, for a user who may not see cost
    const auto chosen = SearchBillDialog(decl_, !engine_->User().CanViewCost && !decl_.CostColumns.isEmpty(), this);
    if (chosen) OpenBill(*chosen);
}

void TfmBillWithGoodsActionForm::PickGoods(int row, const QString& text) {
    grid_->CancelEdit();
    if (!engine_->Editable() || !engine_->CanModifyBill()) return;
    const auto ids = SelectGoods(lines_->GoodsSelectorRequest(text.trimmed(), row), this);
    if (ids.empty()) return;
    bool added = false;
    if (lines_->NewLineInOut != 0) engine_->NewLineInOut = lines_->NewLineInOut;
    Guard([&] {
        engine_->AddGoods(ids, row < engine_->LineCount() ? row : -1);
        added = true;
    });
    if (added) GoodsEntered(row);
}

void TfmBillWithGoodsActionForm::GoodsEntered(int row) {
    if (part_ && part_->GoodsEntered(row)) return;
    const int batch = lines_->ColumnOf(QStringLiteral("BATCH_CODE"));
    if (decl_.Options.BatchOnEntry && batch >= 0 && row < engine_->LineCount() && engine_->ChoosesBatch(row)) {
        // the goods is worked on in a batch of its storehouse: the clerk picks it first
        QMetaObject::invokeMethod(
            this,
            [this, row, batch, presses = grid_->Presses()] {
                const QModelIndex cell = lines_->index(lines_->ModelRow(row), batch);
                if (!cell.isValid() || !(cell.flags() & Qt::ItemIsEditable) || grid_->Presses() != presses) return;
                grid_->setFocus();
                grid_->setCurrentIndex(cell);
                grid_->edit(cell);
                if (auto* box = qobject_cast<QComboBox*>(grid_->indexWidget(cell)); box && box->count() > 0) box->showPopup();
            },
            Qt::QueuedConnection);
        return;
    }
    MoveOnAfterGoods(grid_, lines_, row);
}

void TfmBillWithGoodsActionForm::MoveOnAfterGoods(TkvBillGrid* grid, TkvBillLinesModel* lines, int row) {
    // after the grid has taken the new lines in (the engine's change is shown queued as well); a
    // goods that went in because the clerk clicked another cell leaves the cursor where he clicked
    QMetaObject::invokeMethod(
        this,
        [grid = QPointer<TkvBillGrid>(grid), lines, row, presses = grid->Presses()] {
            if (!grid || grid->Presses() != presses) return;
            const int code = lines->ColumnOf(QStringLiteral("GOODSINPUT"));
            QModelIndex next;
            if (OptionOn("NewRowAfterFillGoods", "1")) {
                next = lines->index(lines->rowCount() - 1, code);
            } else {
                for (int c = code + 1; c < lines->columnCount() && !next.isValid(); ++c) {
                    const QModelIndex i = lines->index(lines->ModelRow(row), c);
                    if (!grid->isColumnHidden(c) && (i.flags() & Qt::ItemIsEditable)) next = i;
                }
            }
            if (!next.isValid()) return;
            grid->setCurrentIndex(next);
            grid->setFocus();
        },
        Qt::QueuedConnection);
}

void TfmBillWithGoodsActionForm::SequenceFastInput() {
    if (SerialsGoOut()) {
        // goods going out: each code is looked up in stock and finds (or makes) its line
        if (auto* open = findChild<TfmSequenceFastInput*>()) return open->raise();
        auto* window = new TfmSequenceFastInput(
            [this]() -> std::int64_t {
                // the current line's storehouse, else the one the grid's new lines take
                if (const int row = CurrentLine(); row >= 0) return std::max<std::int64_t>(engine_->StockStorehouse(row), 0);
                const auto& v = engine_->Header(engine_->StorehouseFieldFor(Working().Lines->NewLineInOut));
                return v.isNull() ? 0 : v.asInt64();
            },
            [this](const std::vector<TkvSequenceItem>& items) { AddSequences(items); }, this);
        window->show();
        return;
    }
    const int row = CurrentLine();
    if (row < 0) return;
    const auto* g = engine_->Goods().Find(engine_->Line(row, "GOODS_ID").asInt64());
    if (!g || !g->SequenceManage) return ShowTip(QStringLiteral("非序列号管理商品不能录入序列号!"));
    const auto codes = SerialInputDialog(QString::fromStdString(g->name), engine_->Serials(row), this);
    if (codes) Guard([&] { engine_->SetSerials(row, *codes); });
}

// Serial numbers found in stock go to the line of their goods and batch: the current line when it
// is theirs, else the first such line, else a new line of the goods (on that batch).
void TfmBillWithGoodsActionForm::AddSequences(const std::vector<TkvSequenceItem>& items) {
    const auto& g = Working();
    g.Grid->CommitEdit();
    const auto id = [this](int row, const char* field) -> std::int64_t {
        const auto& v = engine_->Line(row, field);
        return v.isNull() ? 0 : v.asInt64();
    };
    // a line of the goods and batch, in the grid worked in
    const auto fits = [&](int row, const TkvSequenceItem& item) {
        return id(row, "BASEGOODSID") == item.GoodsId && (item.BatchId <= 0 || id(row, "BATCH_ID") == item.BatchId) &&
               (!g.Lines->LineFilter || g.Lines->LineFilter(row));
    };
    Guard([&] {
        for (const auto& item : items) {
            int row = CurrentLine();
            if (row < 0 || !fits(row, item)) {
                row = -1;
                for (int r = 0; r < engine_->LineCount() && row < 0; ++r)
                    if (fits(r, item)) row = r;
            }
            if (row < 0) {
                if (g.Lines->NewLineInOut != 0) engine_->NewLineInOut = g.Lines->NewLineInOut;
                row = engine_->AddGoods({item.GoodsId});
                // a batch picked by hand shows on the line with its code and dates
                if (item.BatchId > 0 && engine_->ChoosesBatch(row)) engine_->ChooseBatch(row, item.BatchId);
                else if (item.BatchId > 0) engine_->SetLine(row, "BATCH_ID", item.BatchId);
            }
            QStringList codes = engine_->Serials(row);
            if (codes.contains(item.Code)) throw TkvBillError(QStringLiteral("序列号<%1>已经录入！").arg(item.Code), QStringLiteral("QTY"), row);
            codes << item.Code;
            engine_->SetSerials(row, codes);
            shownLines_ = engine_->LineCount();  // the cursor goes where the codes went, not on to the quantity
            g.Grid->setCurrentIndex(g.Lines->index(g.Lines->ModelRow(row), std::max(g.Lines->ColumnOf(QStringLiteral("QTY")), 0)));
        }
    });
    if (OptionOn("NewRowAfterFillGoods", "1") && engine_->Editable())
        g.Grid->setCurrentIndex(g.Lines->index(g.Lines->rowCount() - 1, std::max(g.Lines->ColumnOf(QStringLiteral("GOODSINPUT")), 0)));
}

void TfmBillWithGoodsActionForm::ShowSerials() {
    const int row = CurrentLine();
    if (row < 0) return;
    const auto* g = engine_->Goods().Find(engine_->Line(row, "GOODS_ID").asInt64());
    if (!g || !g->SequenceManage) return ShowTip(QStringLiteral("非序列号管理商品不能查看序列号!"));
    ShowSerialList(QString::fromStdString(g->name), engine_->Serials(row), this);
}

void TfmBillWithGoodsActionForm::EditBatch() {
    const int row = CurrentLine();
    if (row < 0) return;
    const auto batch = BatchDialog(QString::fromStdString(engine_->Line(row, "BATCH_CODE").asString()),
                                   QDateOf(engine_->Line(row, "MADE_DATE")), this);
    if (batch) Guard([&] { engine_->SetBatch(row, batch->first, batch->second); });
}

bool TfmBillWithGoodsActionForm::ShowSaleSourcesOf(const LineGrid& on, const QModelIndex& cell) {
    const QString field = QString::fromLatin1(on.Lines->Column(cell.column()).Field);
    const bool price = field == QLatin1String("PRICE");
    if (!price && field != QLatin1String("DISCRATE")) return false;
    const int row = on.Lines->EngineRow(cell.row());
    if (row >= engine_->LineCount() || engine_->Line(row, "GOODS_ID").isNull() || engine_->Line(row, "GOODS_ID").asInt64() <= 0)
        return false;
    const auto kind = price ? TkvSaleSourceKind::Price : TkvSaleSourceKind::Discount;
    // a posted bill, or a clerk without "可修改销售单价", sees where the figures may come from but
    // changes nothing
    Guard([&] {
        if (!engine_->Editable() || !engine_->CanModifyBill() || !engine_->User().CanModifySalePrice) {
            TfmSaleInfoSelect picker(LoadSaleSources(*engine_, row, kind), this);
            picker.exec();
            return;
        }
        ShowSaleSources(*engine_, row, kind, this);
    });
    on.Grid->setFocus();
    on.Grid->setCurrentIndex(on.Lines->index(cell.row(), cell.column()));
    return true;
}

void TfmBillWithGoodsActionForm::ExportBill() {
    const QString dir = QString::fromStdString((TkvClientConfig::DataFolder() / "Export").string());
    QDir().mkpath(dir);
    const QString suggested = dir + "/" + decl_.Caption + (engine_->Code().isEmpty() ? QString() : "-" + engine_->Code()) + ".xlsx";
    QString file = AskSaveFileName(QStringLiteral("导出单据"), suggested, QStringLiteral("电子表格 (*.xlsx)"));
    if (file.isEmpty()) return;
    if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) file += QStringLiteral(".xlsx");
    bool written = false;
    Guard([&] { written = kv::billactions::ExportBill(*engine_, file); });
    if (written) ShowInformation(QStringLiteral("单据已导出：%1").arg(QDir::toNativeSeparators(file)), QStringLiteral("提示"));
    else ShowError(QStringLiteral("不能导出单据：%1").arg(QDir::toNativeSeparators(file)));
}

void TfmBillWithGoodsActionForm::ImportBill() {
    // a sale takes its orders from a spreadsheet of orders against goods
    if (decl_.Options.ImportsOrderSheet) {
        Guard([this] {
            const auto& store = engine_->Header("DESTSTOREHOUSE_ID");
            if (store.isNull() || store.asInt64() <= 0)
                throw TkvBillError(QStringLiteral("请先选择出库仓库！"), QStringLiteral("DESTSTOREHOUSE_ID"));
            const QString file = AskOpenFileName(QStringLiteral("打开电子表格文件"), QString(),
                                                 QStringLiteral("电子表格文件(*.xls *.xlsx);;所有文件(*.*)"));
            ImportSaleSpreadsheet(*engine_, file);
        });
        return;
    }
    const QString file = AskOpenFileName(QStringLiteral("导入单据"), QString::fromStdString((TkvClientConfig::DataFolder() / "Export").string()),
                                         QStringLiteral("电子表格 (*.xlsx)"));
    if (file.isEmpty()) return;
    Guard([&] { kv::billactions::ImportBill(*engine_, file); });
}

void TfmBillWithGoodsActionForm::ShowStock() {
    const int row = CurrentLine();
    const auto& base = row < 0 ? data::Value() : engine_->Line(row, "BASEGOODSID");
    // at the right edge, just below the header
    const int top = grid_->parentWidget() ? grid_->parentWidget()->mapTo(this, QPoint(0, 0)).y() : 120;
    Guard([&] { ShowStockWindow(base.isNull() ? 0 : base.asInt64(), this, top, row < 0 ? 0 : engine_->StockStorehouse(row)); });
}

void TfmBillWithGoodsActionForm::ShowCostPrice() {
    const int row = CurrentLine();
    if (row < 0 || engine_->Line(row, "GOODS_ID").isNull()) return;  // the empty row, a line without goods
    if (engine_->LineStorehouse(row) <= 0) return ShowTip(QStringLiteral("请先选择仓库！"));
    // the bill does not change: no repaint, which would put the stored value back into the open cell
    RunCommand([&] {
        std::optional<TkvBillActionHandler::CostPriceInfo> info;
        {
            TkvWaitCursor wait;
            info = engine_->CostPrice(row);
        }
        if (!info) return;
        // just below the current cell; the cell being typed keeps the focus
        const QRect cell = grid_->visualRect(grid_->currentIndex());
        ShowCostPriceWindow(*info, engine_->ReCalc().Rounding(), this, grid_->viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 2)));
    });
}

// The stock window follows the line the clerk moves to (also to another bill's).
void TfmBillWithGoodsActionForm::FollowStock(bool reload) {
    const int row = CurrentLine();
    if (row < 0 || engine_->Loading()) return;
    const auto& base = engine_->Line(row, "BASEGOODSID");
    if (base.isNull()) return;
    RunCommand([&] {
        RefreshStockWindow(base.asInt64(), reload, engine_->StockStorehouse(row));
    });
}

} // namespace kv::billactions
