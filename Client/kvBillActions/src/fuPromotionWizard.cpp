/*
 * Runs a five-page wizard in which a promotion gets its name and type, storehouses, partners, time
 * span and goods, all kept in the datasets and lists of one TkvPromotion. SetPromotion must come
 * first: it builds the goods page, fills the trees and shows the stored header. After that the
 * controls write each change straight into the header through WriteHeader, except while showing_
 * says that the form itself is setting them. The promotion type steers the rest: a retail
 * promotion has no partner page and other goods columns. TkvPromotionWizard holds the checks and
 * the page order, and finishing goes through SavePages, which validates and then settles the
 * header's final values.
 */
#include "fuPromotionWizard.hpp"

#include "DatasetTree.hpp"
#include "FieldControls.hpp"
#include "Promotion.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Host.hpp"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <functional>
#include <map>

namespace kv::billactions {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// SetPromotion stores a tree node's ISTYPE and NAME_ under these roles, and AddFromTree reads them
// back. They need numbers of their own, or one would overwrite the other on the same item.
constexpr int kIsTypeRole = Qt::UserRole + 3;
constexpr int kNameRole = Qt::UserRole + 4;
// The day part given to a value that is only a time of day. BEGINTIME and ENDTIME both get it, so
// they differ only in their time.
const QDate kTimeDate(1899, 12, 30);

// The milliseconds go in multiplied by 10, so 999 ms is passed as 9990; dropping the factor would
// shorten the fraction of an end time such as 23:59:59.999.
zd::Value StampOf(const QDate& date, const QTime& time) {
    return zd::Value(zd::Timestamp::fromFields(date.year(), unsigned(date.month()), unsigned(date.day()), unsigned(time.hour()),
                                               unsigned(time.minute()), unsigned(time.second()), unsigned(time.msec()) * 10));
}

} // namespace

// Writes the ticked positions as numbers with an @ on both sides of each. With first = 0 and
// positions 0 and 3 ticked the result is "@0@3@"; with first = 1 the same ticks give "@1@4@".
// Nothing ticked gives a null string and not a lone @, which is what the callers' isEmpty tests
// rely on.
QString DaysText(const std::vector<bool>& ticked, int first) {
    QString text;
    for (std::size_t i = 0; i < ticked.size(); ++i)
        if (ticked[i]) text += QString::number(static_cast<int>(i) + first) + QLatin1Char('@');
    return text.isEmpty() ? QString() : QLatin1Char('@') + text;
}

// The reverse of DaysText; count and first must fit the numbering the text was written with. For a
// month (count 31, first 1) "@1@15@31@" ticks positions 0, 14 and 30. The result has count entries
// whatever the text holds, so callers may index it without a further check.
std::vector<bool> DaysTicked(const QString& text, int count, int first) {
    std::vector<bool> ticked(static_cast<std::size_t>(count), false);
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('@'))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char('@'))) t.chop(1);
    for (const auto& part : t.split(QLatin1Char('@'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok) - first;
        // A part that is no number, or lies outside the range, is dropped without a message: "32"
        // in a month gives n = 31, which is not below 31.
        if (ok && n >= 0 && n < count) ticked[static_cast<std::size_t>(n)] = true;
    }
    return ticked;
}

// --- the goods grid -------------------------------------------------------------------------------

TkvPromotionGoodsModel::TkvPromotionGoodsModel(TkvDataTable& table, QObject* parent)
    : TkvDatasetModel(table.Data(),
                      {QStringLiteral("ID_"), QStringLiteral("GOODSID"), QStringLiteral("GOODSCODE"), QStringLiteral("BARCODE"),
                       QStringLiteral("GOODSNAME"), QStringLiteral("GOODSUNIT"), QStringLiteral("PRICE"), QStringLiteral("DISCOUNT"),
                       QStringLiteral("VIPONLY")},
                      {QStringLiteral("id_"), QStringLiteral("GoodsId"), QStringLiteral("编码"), QStringLiteral("条形码"),
                       QStringLiteral("商品名称"), QStringLiteral("单位"), QStringLiteral("促销价"), QStringLiteral("促销折扣"),
                       QStringLiteral("只针对零售会员")},
                      parent),
      table_(table) {}

// The price and the discount are typed, while the retail-member column is only a check box.
// setData accepts the same three columns, so a new editable column has to be added in both places.
Qt::ItemFlags TkvPromotionGoodsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = TkvDatasetModel::flags(index);
    if (index.column() == Price || index.column() == Discount) f |= Qt::ItemIsEditable;
    if (index.column() == VipOnly) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TkvPromotionGoodsModel::data(const QModelIndex& index, int role) const {
    if (index.column() == VipOnly) {
        // Without this the stored 1 or 0 would be printed next to the check box.
        if (role == Qt::DisplayRole) return {};
        if (role == Qt::CheckStateRole) {
            const QVariant v = TkvDatasetModel::data(index, Qt::EditRole);
            // Only a stored 1 is ticked; null and other numbers show as not ticked.
            return v.isValid() && !v.isNull() && v.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        }
    }
    if (role == Qt::ToolTipRole && index.column() == Price) return QStringLiteral("双击此处可查看预设价格");
    if (role == Qt::ToolTipRole && index.column() == Discount) return QStringLiteral("双击此处可查看预设折扣");
    return TkvDatasetModel::data(index, role);
}

QVariant TkvPromotionGoodsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The price caption depends on the promotion type, so it comes from PriceCaption and not from
    // the fixed list given to the base class. Whoever changes PriceCaption must also emit
    // headerDataChanged, as SetPromotionType does.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == Price) return PriceCaption;
    return TkvDatasetModel::headerData(section, orientation, role);
}

// Writes one field of one row and posts it at once, for typed cells, for the check box and for
// PickPreset. The grid's row number is used as the record's position in the dataset, so both must
// keep the same order. A row outside the dataset is ignored.
void TkvPromotionGoodsModel::WriteCell(int row, const char* field, const zd::Value& value) {
    auto& ds = table_.Data();
    if (row < 0 || static_cast<std::size_t>(row) >= ds.recordCount()) return;
    // A record still being edited is posted before the cursor moves, so its pending values go in
    // with their own record and the new edit starts from browse mode.
    if (ds.mode() != zd::EditMode::Browse) ds.post();
    ds.moveTo(static_cast<std::size_t>(row));
    ds.edit();
    ds.setValue(field, value);
    ds.post();
    // The field is compared as a std::string, because comparing two const char* would compare
    // addresses. Every name other than PRICE and DISCOUNT is reported as the check box column, so
    // another field needs its own case here.
    const int column = field == std::string("PRICE") ? Price : field == std::string("DISCOUNT") ? Discount : VipOnly;
    emit dataChanged(index(row, column), index(row, column));
}

bool TkvPromotionGoodsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    if (index.column() == VipOnly && role == Qt::CheckStateRole) {
        WriteCell(index.row(), "VIPONLY", zd::Value(value.toInt() == Qt::Checked ? 1 : 0));
        return true;
    }
    if (role != Qt::EditRole || (index.column() != Price && index.column() != Discount)) return false;
    bool ok = false;
    // Clearing the cell means 0. In that case ok stays false, which is why the next line tests for
    // empty text again before it refuses the input.
    const double v = value.toString().trimmed().isEmpty() ? 0.0 : value.toDouble(&ok);
    if (!ok && !value.toString().trimmed().isEmpty()) return false;
    // A price is made with 4 as its second argument and a discount with 1. PickPreset uses the
    // same two numbers, so a typed value and a picked one are stored alike.
    if (index.column() == Price) WriteCell(index.row(), "PRICE", zd::Value(zd::Numeric::fromDouble(v, 4)));
    else WriteCell(index.row(), "DISCOUNT", zd::Value(zd::Numeric::fromDouble(v, 1)));
    return true;
}

// --- the form -------------------------------------------------------------------------------------

TfmPromotionWizard::TfmPromotionWizard()
    : TfmWizard(QStringLiteral("促销单信息"), {{"tsBaseInfo", "促销基本信息"},
                                                {"tsStorehouse", "促销仓库"},
                                                {"tsPartner", "促销往来单位"},
                                                {"tsDateTime", "促销时间段"},
                                                {"tsGoods", "促销商品"}},
                TkvFramework::Initialized() ? Framework().MainWidget() : nullptr) {
    // The goods page is not built here, because its grid model needs the goods table of a
    // promotion, and there is none before SetPromotion. Until then goodsModel_ is null.
    setObjectName(QStringLiteral("fmPromotionWizard"));
    BuildBaseInfo(Page(tsBaseInfo));
    const char* storeNames[4] = {"StorehouseTree", "Button1", "Button3", "lbSelectedStorehouse"};
    // The four pointers are passed by reference and filled by BuildTreePage, so the connects
    // further down may only come after these calls. The names array follows the order tree, add
    // button, remove button, list.
    BuildTreePage(Page(tsStorehouse), QStringLiteral("请选择您要进行促销活动的仓库:"), StorehouseTree, Button1, Button3, lbSelectedStorehouse,
                  storeNames);
    const char* partnerNames[4] = {"PartnerTree", "Button5", "Button7", "lbSelectedPartners"};
    BuildTreePage(Page(tsPartner), QStringLiteral("请选择您要进行促销的往来单位："), PartnerTree, Button5, Button7, lbSelectedPartners,
                  partnerNames);
    BuildDateTime(Page(tsDateTime));
    connect(Button1, &QPushButton::clicked, this, [this] { AddSelectedStorehouses(); });
    connect(StorehouseTree, &QTreeWidget::itemDoubleClicked, this, [this] { AddSelectedStorehouses(); });
    connect(Button3, &QPushButton::clicked, this, [this] { RemoveSelectedStorehouses(); });
    connect(lbSelectedStorehouse, &QListWidget::itemDoubleClicked, this, [this] { RemoveSelectedStorehouses(); });
    connect(Button5, &QPushButton::clicked, this, [this] { AddSelectedPartners(); });
    connect(PartnerTree, &QTreeWidget::itemDoubleClicked, this, [this] { AddSelectedPartners(); });
    connect(Button7, &QPushButton::clicked, this, [this] { RemoveSelectedPartners(); });
    connect(lbSelectedPartners, &QListWidget::itemDoubleClicked, this, [this] { RemoveSelectedPartners(); });
    resize(720, 520);
}

void TfmPromotionWizard::BuildBaseInfo(QWidget* page) {
    auto* grid = new QGridLayout(page);
    edPromotionName = new QLineEdit(page);
    edPromotionName->setObjectName(QStringLiteral("edPromotionName"));
    edPromotionName->setMaxLength(100);
    edRemark = new QPlainTextEdit(page);
    edRemark->setObjectName(QStringLiteral("edRemark"));
    rgPromotionType = new QGroupBox(page);
    rgPromotionType->setObjectName(QStringLiteral("rgPromotionType"));
    auto* types = new QHBoxLayout(rgPromotionType);
    rbWholesale = new QRadioButton(QStringLiteral("批发"), rgPromotionType);
    rbRetail = new QRadioButton(QStringLiteral("零售"), rgPromotionType);
    // Checked before the toggled handlers are connected, so the default does not reach
    // SetPromotionType, which needs the goods page.
    rbWholesale->setChecked(true);
    types->addWidget(rbWholesale);
    types->addWidget(rbRetail);
    grid->addWidget(new QLabel(QStringLiteral("促销名称："), page), 0, 0);
    grid->addWidget(edPromotionName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("促销类型："), page), 1, 0);
    grid->addWidget(rgPromotionType, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("备注："), page), 2, 0, Qt::AlignTop);
    grid->addWidget(edRemark, 2, 1);
    // An emptied name is stored as null and not as an empty text. Filling the edit from ShowHeader
    // also fires this signal, and WriteHeader ignores it then.
    connect(edPromotionName, &QLineEdit::textChanged, this,
            [this](const QString& text) { WriteHeader("NAME_", text.isEmpty() ? zd::Value() : zd::Value(text.toStdString())); });
    connect(edRemark, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = edRemark->toPlainText();
        WriteHeader("REMARK", text.isEmpty() ? zd::Value() : zd::Value(text.toStdString()));
    });
    // Switching the type fires toggled twice, once for the button going off and once for the one
    // going on; only the latter acts. The showing_ test stops the handler from running again when
    // SetPromotionType checks the button itself.
    for (auto* radio : {rbWholesale, rbRetail})
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (!on || showing_) return;
            SetPromotionType(radio == rbRetail ? 1 : 0);
            // The current mode is set again so that the partner page appears or disappears and the
            // buttons are updated for the new type.
            SetWizardMode(Wizard ? Wizard->Mode() : 0);
        });
}

// Builds the page shared by storehouses and partners: a tree to choose from on the left, the
// chosen entries on the right. It connects nothing; the constructor does that, since the two pages
// call different methods.
void TfmPromotionWizard::BuildTreePage(QWidget* page, const QString& prompt, QTreeWidget*& tree, QPushButton*& add, QPushButton*& remove,
                                       QListWidget*& list, const char* names[4]) {
    auto* box = new QVBoxLayout(page);
    box->addWidget(new QLabel(prompt, page));
    auto* row = new QHBoxLayout;
    tree = new QTreeWidget(page);
    tree->setObjectName(QString::fromLatin1(names[0]));
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    add = new QPushButton(QStringLiteral("->"), page);
    add->setObjectName(QString::fromLatin1(names[1]));
    add->setToolTip(QStringLiteral("添加"));
    remove = new QPushButton(QStringLiteral("<-"), page);
    remove->setObjectName(QString::fromLatin1(names[2]));
    remove->setToolTip(QStringLiteral("删除"));
    list = new QListWidget(page);
    list->setObjectName(QString::fromLatin1(names[3]));
    // Several chosen entries can be removed at once. The tree keeps Qt's single selection, and
    // there a whole group is added by picking its parent node.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    row->addWidget(tree, 1);
    row->addLayout(buttons);
    row->addWidget(list, 1);
    box->addLayout(row, 1);
}

void TfmPromotionWizard::BuildDateTime(QWidget* page) {
    auto* box = new QVBoxLayout(page);
    auto* dates = new QGridLayout;
    edStartDate = new QDateEdit(page);
    edStartDate->setObjectName(QStringLiteral("edStartDate"));
    edEndDate = new QDateEdit(page);
    edEndDate->setObjectName(QStringLiteral("edEndDate"));
    for (auto* d : {edStartDate, edEndDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // A QDateEdit can't be empty, so its minimum date stands for "no date". Qt shows the
        // special text at the minimum, and that text is a space because an empty one would switch
        // the feature off. ShowHeader sets the minimum for a null field and writeDate turns it
        // back into null.
        d->setMinimumDate(kv::baseforms::kNoFieldDate);
        d->setSpecialValueText(QStringLiteral(" "));
    }
    dates->addWidget(new QLabel(QStringLiteral("起始日期："), page), 0, 0);
    dates->addWidget(edStartDate, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("结束日期："), page), 0, 2);
    dates->addWidget(edEndDate, 0, 3);
    dates->setColumnStretch(4, 1);
    box->addLayout(dates);
    rgDateKind = new QGroupBox(QStringLiteral("促销日期类型"), page);
    rgDateKind->setObjectName(QStringLiteral("rgDateKind"));
    auto* kinds = new QHBoxLayout(rgDateKind);
    // The position of a button is the DATEKIND value that is stored: 0 daily, 1 weekly, 2 monthly.
    // The pages of pcPromotionDays follow the same order, so the three may only be reordered
    // together, and stored promotions would then read differently.
    for (const char* k : {"每天", "每周", "每月"}) {
        auto* radio = new QRadioButton(QString::fromUtf8(k), rgDateKind);
        kinds->addWidget(radio);
        DateKinds.push_back(radio);
    }
    DateKinds[0]->setChecked(true);
    box->addWidget(rgDateKind);
    pcPromotionDays = new QStackedWidget(page);
    pcPromotionDays->setObjectName(QStringLiteral("pcPromotionDays"));
    auto* day = new QWidget(pcPromotionDays);
    day->setObjectName(QStringLiteral("tsDay"));
    auto* times = new QGridLayout(day);
    edStartTime = new QTimeEdit(QTime(0, 0, 0, 0), day);
    edStartTime->setObjectName(QStringLiteral("edStartTime"));
    edEndTime = new QTimeEdit(QTime(23, 59, 59, 999), day);
    edEndTime->setObjectName(QStringLiteral("edEndTime"));
    for (auto* t : {edStartTime, edEndTime}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    times->addWidget(new QLabel(QStringLiteral("起始时间："), day), 0, 0);
    times->addWidget(edStartTime, 0, 1);
    times->addWidget(new QLabel(QStringLiteral("结束时间："), day), 1, 0);
    times->addWidget(edEndTime, 1, 1);
    times->setColumnStretch(2, 1);
    times->setRowStretch(2, 1);
    auto* week = new QGroupBox(QStringLiteral("促销星期"), pcPromotionDays);
    week->setObjectName(QStringLiteral("tsWeek"));
    auto* weekGrid = new QGridLayout(week);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // QLocale numbers the days 1 for Monday to 7 for Sunday, so position 0 asks for day 7 and
    // positions 1 to 6 ask for their own number.
    for (int i = 0; i < 7; ++i) {
        // item 0 is Sunday, as the promotion rule numbers the week days
        auto* c = new QCheckBox(chinese.dayName(i == 0 ? 7 : i, QLocale::LongFormat), week);
        weekGrid->addWidget(c, 0, i);
        cgWeekDays.push_back(c);
    }
    weekGrid->setRowStretch(1, 1);
    auto* month = new QGroupBox(QStringLiteral("促销日期"), pcPromotionDays);
    month->setObjectName(QStringLiteral("tsMonth"));
    auto* monthGrid = new QGridLayout(month);
    // Ten days to a row: position 9 (the 10th) ends row 0, and position 30 (the 31st) stands alone
    // in row 3.
    for (int i = 0; i < 31; ++i) {
        auto* c = new QCheckBox(QString::number(i + 1) + QStringLiteral("日"), month);
        monthGrid->addWidget(c, i / 10, i % 10);
        cgMonthDays.push_back(c);
    }
    // Added in the order of the DATEKIND values, since ShowDaysPage uses the kind directly as the
    // page index.
    pcPromotionDays->addWidget(day);
    pcPromotionDays->addWidget(week);
    pcPromotionDays->addWidget(month);
    box->addWidget(pcPromotionDays, 1);

    // Both date edits share this. It is copied into each handler, because the local variable is
    // gone once the page is built.
    const auto writeDate = [this](QDateEdit* edit, const char* field) {
        if (showing_ || !promotion_) return;
        if (edit->date() == edit->minimumDate()) return WriteHeader(field, zd::Value());
        // the time of day the field had stays (the end of a period is its last moment)
        const auto& header = promotion_->DBObject.cdsPromotion->Data();
        // An end stored with the time 23:59:59 keeps it when the user picks another day. A field
        // that had no date starts at 00:00.
        const QDateTime old = header.recordCount() > 0 ? DateTimeOf(header.value(field)) : QDateTime();
        WriteHeader(field, StampOf(edit->date(), old.isValid() ? old.time() : QTime(0, 0)));
    };
    connect(edStartDate, &QDateEdit::dateChanged, this, [this, writeDate] { writeDate(edStartDate, "BEGINDATE"); });
    connect(edEndDate, &QDateEdit::dateChanged, this, [this, writeDate] { writeDate(edEndDate, "ENDDATE"); });
    connect(edStartTime, &QTimeEdit::timeChanged, this, [this](const QTime& t) { WriteHeader("BEGINTIME", StampOf(kTimeDate, t)); });
    connect(edEndTime, &QTimeEdit::timeChanged, this, [this](const QTime& t) { WriteHeader("ENDTIME", StampOf(kTimeDate, t)); });
    // Only the button going on writes. The page is switched even while ShowHeader fills the form,
    // whereas WriteHeader drops the write in that case.
    for (int i = 0; i < 3; ++i)
        connect(DateKinds[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on) return;
            ShowDaysPage(i);
            WriteHeader("DATEKIND", zd::Value(i));
        });
    // Each tick rewrites the whole text from all boxes, so the field can't drift from what is
    // shown. With no box ticked it becomes null here, while SavePages stores an empty text.
    for (auto* c : cgWeekDays)
        connect(c, &QCheckBox::toggled, this, [this] { WriteHeader("WEEK_DAYS", WeekDaysValue().isEmpty() ? zd::Value() : zd::Value(WeekDaysValue().toStdString())); });
    for (auto* c : cgMonthDays)
        connect(c, &QCheckBox::toggled, this,
                [this] { WriteHeader("MONTHDAYS", MonthDaysValue().isEmpty() ? zd::Value() : zd::Value(MonthDaysValue().toStdString())); });
}

// promotion_ must be set before this runs, because the model is bound to its goods table.
// SetPromotion calls it once, as long as goodsModel_ is still null.
void TfmPromotionWizard::BuildGoods(QWidget* page) {
    auto* box = new QVBoxLayout(page);
    GoodsGrid = new QTableView(page);
    GoodsGrid->setObjectName(QStringLiteral("GoodsGrid"));
    goodsModel_ = new TkvPromotionGoodsModel(*promotion_->DBObject.cdsPromotionGoods, this);
    GoodsGrid->setModel(goodsModel_);
    GoodsGrid->setColumnHidden(TkvPromotionGoodsModel::Id, true);
    GoodsGrid->setColumnHidden(TkvPromotionGoodsModel::GoodsId, true);
    GoodsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    GoodsGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click is left out of the edit triggers on purpose: it opens the preset prices or
    // discounts through PickPreset, and an editor opening on the same click would get in the way.
    GoodsGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    GoodsGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GoodsGrid->verticalHeader()->setVisible(true);
    GoodsFooter = new kv::queries::TkvFooterBar(GoodsGrid, page);
    auto* buttons = new QHBoxLayout;
    btnSelect = new QPushButton(QStringLiteral("选择商品(&S)"), page);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnDelete = new QPushButton(QStringLiteral("删除商品(&D)"), page);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDeleteAll = new QPushButton(QStringLiteral("全部删除(&A)"), page);
    btnDeleteAll->setObjectName(QStringLiteral("btnDeleteAll"));
    buttons->addWidget(btnSelect);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnDeleteAll);
    buttons->addStretch(1);
    box->addWidget(GoodsGrid, 1);
    box->addWidget(GoodsFooter);
    box->addLayout(buttons);
    // The promotion's methods change the goods dataset without going through the model, so the
    // grid and the footer are brought up to date after each command.
    const auto guarded = [this](const std::function<void()>& work) {
        RunCommand(work);
        goodsModel_->Reset();
        UpdateGoodsFooter();
    };
    connect(btnSelect, &QPushButton::clicked, this, [this, guarded] { guarded([this] { promotion_->SelectGoods(this); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this, guarded] {
        // A row of -1 tells DeleteGoods that no row is current.
        guarded([this] { promotion_->DeleteGoods(GoodsGrid->currentIndex().isValid() ? GoodsGrid->currentIndex().row() : -1); });
    });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this, guarded] { guarded([this] { promotion_->ClearGoods(); }); });
    connect(GoodsGrid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { PickPreset(index); });
    connect(goodsModel_, &QAbstractItemModel::modelReset, this, [this] { UpdateGoodsFooter(); });
}

void TfmPromotionWizard::UpdateGoodsFooter() {
    if (!goodsModel_) return;
    GoodsFooter->SetTexts({{TkvPromotionGoodsModel::Code, QStringLiteral("总共%1种商品").arg(goodsModel_->rowCount())}});
}

// The one path by which the controls change the header. It does nothing while the form is being
// filled, before a promotion is set, or when the header has no record.
void TfmPromotionWizard::WriteHeader(const char* field, const zd::Value& value) {
    if (showing_ || !promotion_) return;
    auto& header = promotion_->DBObject.cdsPromotion->Data();
    if (header.recordCount() == 0) return;
    header.first();
    // The record is posted only if the edit was opened here. An edit that was already open stays
    // open, so its other pending values are not posted early by a single keystroke.
    const bool editing = header.mode() != zd::EditMode::Browse;
    if (!editing) header.edit();
    header.setValue(field, value);
    if (!editing) header.post();
}

// The order matters: promotion_ is needed by BuildGoods, and the goods model by SetPromotionType.
// The type comes from the promotion object itself and not from the header's PROMOTIONTYPE field.
void TfmPromotionWizard::SetPromotion(TkvPromotion& promotion) {
    promotion_ = &promotion;
    if (!goodsModel_) BuildGoods(Page(tsGoods));
    auto& db = promotion.DBObject;
    // Fills one tree from its table, linking nodes by ID_ and PARENT_ID, and keeps name and ISTYPE
    // on each item. A field that the table lacks, or a null in it, gives an empty name or ISTYPE
    // 0.
    const auto fill = [](QTreeWidget* tree, TkvDataTable& table, int leafImage) {
        auto& ds = table.Data();
        const int name = ds.fieldIndex("NAME_"), type = ds.fieldIndex("ISTYPE");
        kv::baseforms::FillDatasetTree(tree, ds, "ID_", "PARENT_ID", [&](QTreeWidgetItem& item, const std::vector<zd::Value>& v) {
            const auto at = [&](int i) -> const zd::Value* { return i >= 0 && !v[static_cast<std::size_t>(i)].isNull() ? &v[static_cast<std::size_t>(i)] : nullptr; };
            const QString text = at(name) ? QString::fromStdString(at(name)->asString()) : QString();
            item.setText(0, text);
            item.setData(0, kNameRole, text);
            item.setData(0, kIsTypeRole, at(type) ? int(at(type)->asInt64()) : 0);
        });
        // a class, or a node with children, shows the folder; the others the picture of their kind
        auto* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr;
        // Icons are set in a second pass, because a node's child count is only final once the
        // whole tree is filled. Without an application host the items stay without pictures.
        if (host)
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                (*it)->setIcon(0, host->Image((*it)->childCount() > 0 || (*it)->data(0, kIsTypeRole).toInt() == 1 ? 12 : leafImage));
    };
    fill(StorehouseTree, *db.cdsStorehouse, 28);
    fill(PartnerTree, *db.cdsPartner, 163);
    RefreshStorehouseList();
    RefreshPartnerList();
    ShowHeader();
    SetPromotionType(promotion.PromotionType);
    goodsModel_->Reset();
    UpdateGoodsFooter();
}

// Copies the stored header into the controls. It ends without touching them if there is no header
// record.
void TfmPromotionWizard::ShowHeader() {
    auto& header = promotion_->DBObject.cdsPromotion->Data();
    if (header.recordCount() == 0) return;
    header.first();
    // Setting the controls fires their change signals; without this flag each of them would write
    // back into the header that is being read.
    showing_ = true;
    const auto text = [&](const char* f) { return header.isNull(f) ? QString() : QString::fromStdString(header.value(f).asString()); };
    edPromotionName->setText(text("NAME_"));
    edRemark->setPlainText(text("REMARK"));
    const auto showDate = [&](QDateEdit* edit, const char* f) {
        const QDateTime t = DateTimeOf(header.value(f));
        edit->setDate(t.isValid() ? t.date() : edit->minimumDate());
    };
    showDate(edStartDate, "BEGINDATE");
    showDate(edEndDate, "ENDDATE");
    const int kind = header.isNull("DATEKIND") ? 0 : static_cast<int>(header.value("DATEKIND").asInt64());
    // A kind outside 0 to 2 leaves the buttons as they are, and ShowDaysPage below ignores it too.
    if (kind >= 0 && kind < 3) DateKinds[static_cast<std::size_t>(kind)]->setChecked(true);
    const auto week = DaysTicked(text("WEEK_DAYS"), 7, 0);
    for (std::size_t i = 0; i < 7; ++i) cgWeekDays[i]->setChecked(week[i]);
    // Month days count from 1, so box 0 is the 1st; the week above counts from 0. MonthDaysValue
    // and WeekDaysValue write with the same offsets.
    const auto month = DaysTicked(text("MONTHDAYS"), 31, 1);
    for (std::size_t i = 0; i < 31; ++i) cgMonthDays[i]->setChecked(month[i]);
    // Returns whether the field held a time, so that the code below can tell a stored time from
    // the fallback shown in its place.
    const auto showTime = [&](QTimeEdit* edit, const char* f, const QTime& fallback) {
        const QDateTime t = DateTimeOf(header.value(f));
        edit->setTime(t.isValid() ? t.time() : fallback);
        return t.isValid();
    };
    const bool begin = showTime(edStartTime, "BEGINTIME", QTime(0, 0, 0, 0));
    const bool end = showTime(edEndTime, "ENDTIME", QTime(23, 59, 59, 999));
    // Must be cleared before the writes that follow, since WriteHeader returns at once while it is
    // set.
    showing_ = false;
    // a daily promotion without its hours runs the hours the time edits show
    if (kind == 0 && !begin) WriteHeader("BEGINTIME", StampOf(kTimeDate, edStartTime->time()));
    // The time edits' own signals were ignored during filling, so the shown fallback has to be
    // written here explicitly; otherwise the user would see an end time that the header does not
    // have.
    if (kind == 0 && !end) WriteHeader("ENDTIME", StampOf(kTimeDate, edEndTime->time()));
    // Needed although the kind buttons switch the page too: a button that was already checked
    // fires no signal.
    ShowDaysPage(kind);
}

// Applies the mode of the base class first, then decides on the partner page by type, and updates
// the buttons last, when the set of shown pages is final. Mode 0 also goes back to the first page.
void TfmPromotionWizard::SetWizardMode(int mode) {
    TfmWizard::SetWizardMode(mode);
    if (mode == 0) pcWizard->setCurrentIndex(0);
    if (promotion_) SetPageShown(tsPartner, PromotionTypeItem() == 0);
    UpdateButtons();
}

int TfmPromotionWizard::PromotionTypeItem() const { return rbRetail->isChecked() ? 1 : 0; }

int TfmPromotionWizard::DateKindItem() const {
    for (std::size_t i = 0; i < DateKinds.size(); ++i)
        if (DateKinds[i]->isChecked()) return static_cast<int>(i);
    return 0;
}

// Brings the caption, the columns, the radio buttons, the partner page and the promotion object in
// line with one type. Retail (1) hides the discount and shows the retail-member column; every
// other value counts as wholesale and does the opposite. goodsModel_ must exist.
void TfmPromotionWizard::SetPromotionType(int type) {
    const bool retail = type == 1;
    goodsModel_->PriceCaption = retail ? QStringLiteral("零售促销价") : QStringLiteral("促销价");
    emit goodsModel_->headerDataChanged(Qt::Horizontal, TkvPromotionGoodsModel::Price, TkvPromotionGoodsModel::Price);
    GoodsGrid->setColumnHidden(TkvPromotionGoodsModel::Discount, retail);
    GoodsGrid->setColumnHidden(TkvPromotionGoodsModel::VipOnly, !retail);
    showing_ = true;
    (retail ? rbRetail : rbWholesale)->setChecked(true);
    // The flag is set to false and not restored to its earlier value, so this method must not be
    // called in the middle of filling the form as ShowHeader does.
    showing_ = false;
    SetPageShown(tsPartner, !retail);
    // TkvPromotionWizard reads this value to skip the partner page, so a change of type takes
    // effect on the next page turn.
    if (promotion_) promotion_->PromotionType = retail ? 1 : 0;
}

void TfmPromotionWizard::ShowDaysPage(int kind) {
    if (kind >= 0 && kind < 3) pcPromotionDays->setCurrentIndex(kind);
}

// A node without children is added itself; a node with children stands for all the leaves below
// it, at any depth, and is not added. For a group holding leaf x and a subgroup with y and z, the
// result is x, y and z.
void TfmPromotionWizard::AddFromTree(QTreeWidget* tree, bool storehouses) {
    QTreeWidgetItem* focused = tree->currentItem();
    if (!focused || tree->topLevelItemCount() == 0) return;
    const auto add = [&](QTreeWidgetItem* item) {
        // A class is never added, even when it has no children and therefore looks like a leaf.
        if (item->data(0, kIsTypeRole).toInt() != 0) return;
        const TkvEntity e{kv::baseforms::ItemId(item), item->data(0, kNameRole).toString()};
        if (storehouses) promotion_->AddStorehouse(e);
        else promotion_->AddPartner(e);
    };
    // A std::function and not auto, because the lambda calls itself by name.
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            auto* child = node->child(i);
            if (child->childCount() > 0) visit(child);
            else add(child);
        }
    };
    if (focused->childCount() == 0) add(focused);
    else visit(focused);
    // The list is rebuilt once after the whole group and not for each entry.
    if (storehouses) RefreshStorehouseList();
    else RefreshPartnerList();
}

void TfmPromotionWizard::AddSelectedStorehouses() { AddFromTree(StorehouseTree, true); }

void TfmPromotionWizard::AddSelectedPartners() { AddFromTree(PartnerTree, false); }

void TfmPromotionWizard::RemoveSelectedStorehouses() {
    const auto selected = lbSelectedStorehouse->selectedItems();
    // The promotion's list is changed by id, and the list widget is refilled only after the loop,
    // so the selected items stay valid while it runs.
    for (int i = int(selected.size()) - 1; i >= 0; --i) promotion_->RemoveStorehouse(selected[i]->data(Qt::UserRole).toLongLong());
    RefreshStorehouseList();
}

void TfmPromotionWizard::RemoveSelectedPartners() {
    if (!lbSelectedPartners->currentItem()) return;
    const auto selected = lbSelectedPartners->selectedItems();
    for (int i = int(selected.size()) - 1; i >= 0; --i) promotion_->RemovePartner(selected[i]->data(Qt::UserRole).toLongLong());
    RefreshPartnerList();
}

void TfmPromotionWizard::RefreshStorehouseList() {
    lbSelectedStorehouse->clear();
    for (const auto& e : promotion_->StorehouseList) {
        // An item created with the list as its parent adds itself and belongs to the list; clear()
        // above deletes the old ones. Its id is kept in UserRole, where the remove methods look
        // for it.
        auto* item = new QListWidgetItem(e.Name, lbSelectedStorehouse);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(e.Id));
    }
}

void TfmPromotionWizard::RefreshPartnerList() {
    lbSelectedPartners->clear();
    for (const auto& e : promotion_->PartnerList) {
        auto* item = new QListWidgetItem(e.Name, lbSelectedPartners);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(e.Id));
    }
}

// A double-click on a price or discount cell offers the presets of that row's goods; other columns
// do nothing.
void TfmPromotionWizard::PickPreset(const QModelIndex& index) {
    if (!index.isValid() || (index.column() != TkvPromotionGoodsModel::Price && index.column() != TkvPromotionGoodsModel::Discount)) return;
    RunCommand([&] {
        const QVariant goods = goodsModel_->index(index.row(), TkvPromotionGoodsModel::GoodsId).data(Qt::EditRole);
        if (!goods.isValid() || goods.isNull()) return;
        auto& utils = Framework().GetGoodsUtilsInterface();
        const bool price = index.column() == TkvPromotionGoodsModel::Price;
        const auto picked = price ? utils.GetPrePrices(goods.toLongLong()) : utils.GetPreDiscs(goods.toLongLong());
        // A negative result leaves the cell as it was, while 0 is a valid pick and is written.
        if (picked.toDouble() < 0) return;
        goodsModel_->WriteCell(index.row(), price ? "PRICE" : "DISCOUNT", zd::Value(zd::Numeric::fromDouble(picked.toDouble(), price ? 4 : 1)));
    });
}

// The boxes start with Sunday as 0, so ticking Sunday and Wednesday gives "@0@3@".
QString TfmPromotionWizard::WeekDaysValue() const {
    std::vector<bool> ticked;
    for (auto* c : cgWeekDays) ticked.push_back(c->isChecked());
    return DaysText(ticked, 0);
}

// Day numbers start at 1, so ticking the first and the last box gives "@1@31@".
QString TfmPromotionWizard::MonthDaysValue() const {
    std::vector<bool> ticked;
    for (auto* c : cgMonthDays) ticked.push_back(c->isChecked());
    return DaysText(ticked, 1);
}

// Runs all checks before it touches the header's fields, so a refusal leaves them as they were and
// the user can go on editing. On success the header stays in edit mode with the new values;
// posting it is not done here.
bool TfmPromotionWizard::SavePages() {
    if (goodsModel_->rowCount() == 0) {
        ShowTip(QStringLiteral("还未选择促销商品，不能保存此促销单！"));
        return false;
    }
    auto& goods = promotion_->DBObject.cdsPromotionGoods->Data();
    // A goods row still being edited is posted first, so that the checks below see its values.
    if (goods.mode() != zd::EditMode::Browse) goods.post();
    if (!Wizard->ValidatePages(100)) return false;
    if (!promotion_->CheckPromotionGoods()) return false;
    auto& header = promotion_->DBObject.cdsPromotion->Data();
    header.first();
    if (header.mode() == zd::EditMode::Browse) header.edit();
    const int kind = DateKindItem();
    // Gives an empty text where the tick handlers write null, so a saved header has no null in its
    // two day fields.
    const auto text = [](const QString& t) { return t.isEmpty() ? zd::Value(std::string()) : zd::Value(t.toStdString()); };
    header.setValue("DATEKIND", zd::Value(kind));
    header.setValue("WEEK_DAYS", text(WeekDaysValue()));
    header.setValue("MONTHDAYS", text(MonthDaysValue()));
    // The radio handler changes only the promotion object; the header field gets the type here.
    header.setValue("PROMOTIONTYPE", zd::Value(PromotionTypeItem()));
    // what the kind does not use is cleared
    if (kind == 0) {
        header.setValue("WEEK_DAYS", zd::Value(std::string()));
        header.setValue("MONTHDAYS", zd::Value(std::string()));
    } else {
        // The hours belong to a daily promotion only. For a weekly one (kind 1) MONTHDAYS is
        // emptied as well and WEEK_DAYS stays; for a monthly one it is the other way round.
        header.setValue("BEGINTIME", zd::Value());
        header.setValue("ENDTIME", zd::Value());
        header.setValue(kind == 1 ? "MONTHDAYS" : "WEEK_DAYS", zd::Value(std::string()));
    }
    return true;
}

// --- the wizard -----------------------------------------------------------------------------------

TkvPromotionWizard::TkvPromotionWizard(int mode) : TkvWizard(std::make_unique<TfmPromotionWizard>(), mode) {
    // The checks below keep a reference to the form, so it has to live as long as they do; the
    // base class has received it as a unique_ptr.
    auto& f = WizardForm();
    using P = TfmPromotionWizard;
    // A header without a record counts as null, so a required field fails its check instead of
    // being read from an empty dataset.
    const auto headerNull = [&f](const char* field) {
        const auto& h = f.Promotion()->DBObject.cdsPromotion->Data();
        return h.recordCount() == 0 || h.isNull(field);
    };
    const auto date = [&f](const char* field) {
        const auto& h = f.Promotion()->DBObject.cdsPromotion->Data();
        return h.recordCount() == 0 ? QDateTime() : DateTimeOf(h.value(field));
    };
    const auto name = [&f] { return f.edPromotionName; };
    // A check passes when holds returns true, and its flags limit it to leaving the page or to
    // finishing. The lambdas read the form and the promotion when they run, so SetPromotion must
    // have been called by then. Conditions tied to a date kind pass at once for the other kinds.
    // The two dates are compared by day only, so a promotion of a single day passes. Equal hours,
    // such as 08:00:00 and 08:00:00, stop the user on leaving but not on finishing.
    Checks = {
        {.page = P::tsBaseInfo, .message = "请输入促销名称!", .holds = [&f] { return !f.edPromotionName->text().trimmed().isEmpty(); },
         .focus = name},
        {.page = P::tsStorehouse, .message = "请选择促销仓库!", .holds = [&f] { return !f.Promotion()->StorehouseList.empty(); }},
        // leaving the partner page: a wholesale promotion needs a partner
        {.page = P::tsPartner,
         .message = "请选择促销往来单位!",
         .holds = [&f] { return f.PromotionTypeItem() != 0 || !f.Promotion()->PartnerList.empty(); },
         .onFinish = false},
        // finishing: while the partner page has its tab (a wholesale promotion with all pages shown)
        {.page = P::tsPartner,
         .message = "请选择促销往来单位!",
         .holds = [this, &f] { return Mode() != 1 || !f.PageShown(P::tsPartner) || !f.Promotion()->PartnerList.empty(); },
         .onLeave = false},
        {.page = P::tsDateTime, .message = "请录入起始日期!", .holds = [headerNull] { return !headerNull("BEGINDATE"); }, .onLeave = false},
        {.page = P::tsDateTime, .message = "请录入结束日期!", .holds = [headerNull] { return !headerNull("ENDDATE"); }, .onLeave = false},
        {.page = P::tsDateTime,
         .message = "起始日期不能大于结束日期!",
         .holds = [date] { return date("ENDDATE").date() >= date("BEGINDATE").date(); },
         .onLeave = false},
        // a day's hours: leaving needs the start before the end, finishing refuses only a later start
        {.page = P::tsDateTime,
         .message = "促销起始时间不能大于结束时间！",
         .holds = [&f] { return f.DateKindItem() != 0 || f.edStartTime->time() < f.edEndTime->time(); },
         .onFinish = false},
        {.page = P::tsDateTime,
         .message = "促销起始时间不能大于结束时间！",
         .holds = [&f] { return f.DateKindItem() != 0 || f.edStartTime->time() <= f.edEndTime->time(); },
         .onLeave = false},
        {.page = P::tsDateTime,
         .message = "请选择一周内需要进行促销的日期！",
         .holds = [&f] { return f.DateKindItem() != 1 || !f.WeekDaysValue().isEmpty(); }},
        {.page = P::tsDateTime,
         .message = "请选择一月内需要进行促销的日期！",
         .holds = [&f] { return f.DateKindItem() != 2 || !f.MonthDaysValue().isEmpty(); }},
    };
}

// The cast holds because the constructor always gives the base class a TfmPromotionWizard.
TfmPromotionWizard& TkvPromotionWizard::WizardForm() const { return static_cast<TfmPromotionWizard&>(Form()); }

// The mode is set after the promotion, since the form decides on the partner page only once it has
// one.
void TkvPromotionWizard::SetPromotion(TkvPromotion& promotion) {
    WizardForm().SetPromotion(promotion);
    WizardForm().SetWizardMode(Mode());
}

bool TkvPromotionWizard::DoFinish() { return WizardForm().SavePages(); }

// For retail the path runs from the storehouses straight to the times. GetPrevPage has to skip the
// same page, or going back would land on the hidden partner page.
int TkvPromotionWizard::GetNextPage(int page) const {
    if (page == TfmPromotionWizard::tsStorehouse && WizardForm().Promotion() && WizardForm().Promotion()->PromotionType == 1)
        return TfmPromotionWizard::tsDateTime;
    return TkvWizard::GetNextPage(page);
}

int TkvPromotionWizard::GetPrevPage(int page) const {
    if (page == TfmPromotionWizard::tsDateTime && WizardForm().Promotion() && WizardForm().Promotion()->PromotionType == 1)
        return TfmPromotionWizard::tsStorehouse;
    return TkvWizard::GetPrevPage(page);
}

} // namespace kv::billactions
