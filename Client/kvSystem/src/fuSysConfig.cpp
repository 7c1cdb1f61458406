/*
 * Builds, loads and saves the system settings dialog from one table, kConfigControls, which says
 * for each widget what to create, which key it belongs to and how its value is handled. The
 * constructor lays out the pages and then the widgets; InitForm fills them from ClientConfig() and
 * fetches the bill types. Numbering-rule edits go straight into the BillTypes table, while other
 * values stay in their widgets until Save. Save validates, sends both sets of changes to the
 * server, and only then alters the configuration in memory and the client's file. Grid appearance
 * travels through look_, a working copy edited by a second table-driven dialog.
 */
#include "fuSysConfig.hpp"

#include "DataModules.hpp"
#include "ScreenHelpers.hpp"
#include "fuSMSCenter.hpp"
#include "fuWarnInfo.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"
#include "kv/client/UILook.hpp"

#include "zembra/data/stream.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;
using K = TkvConfigKind;

namespace {

// The texts are both what the combo boxes show and what goes into the bill type's row, so changing
// one makes rows that hold the old text fall back to the default in ShowRule.
const QStringList kDateFormats = {"YYYYMMDD", "YYYYMM", "YYYY", "YYYY-MM-DD", "YYYY-MM", "YYYY/MM/DD", "YYYY/MM", "无"};
// The sample uses only the length of these: "0001" is four wide, so the first number shows as
// 0001.
const QStringList kNumberFormats = {"001", "0001", "00001", "000001", "0000001", "00000001"};
const QStringList kDelimiters = {"-", "—", "/", "||", "……", "无"};
// Must match the last entry of kDateFormats and kDelimiters exactly, since BillNumberSample
// compares against it to leave that piece out.
const QString kNone = QStringLiteral("无");

// Text form of a flag for the configuration in memory; the rows sent to the server hold 1 and 0
// instead (see ControlValue).
QString Flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }


// Goes through dmServices at each call, so that object must exist before the bill types are loaded
// or anything is saved.
TkvRemoteService& SystemRemote() { return SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSystemService")); }

} // namespace

// After the key come the lower and upper limit, the hint, the aside, the list items, and the
// members of TkvClientConfig that a LocalFlag or a Format uses. The aside is a unit behind a
// number ("次") but the fallback choice of a RuleList. The hint is a tooltip, except for a Format,
// where Save shows it when the field is empty. Names are looked up as strings by the constructor
// and Save, so renaming an entry here means renaming it there too. Within a group, the order here
// is the order on screen.
const std::vector<TkvConfigControl> kConfigControls = {
    {0, "基本信息选择对话框", "ckDisplayStock", "商品选择时显示库存数量", K::Flag, "DisplayStock"},
    {0, "基本信息选择对话框", "ckDisplayPartnerFinancial", "选择往来单位时显示往来账", K::Flag, "DisplayPartnerFinancial"},
    {0, "基本信息选择对话框", "cbxStorehouseControl", "启用仓库权限范围", K::Flag, "StorehouseControl"},
    {0, "基本信息选择对话框", "cbxPartnerControl", "启用往来单位权限控制", K::Flag, "PartnerControl"},
    {0, "基本信息录入", "ckCanSameCode", "允许编码相同（会计科目除外）", K::Flag, "CanSameCode"},
    {0, "基本信息录入", "ckCanSameName", "允许名称相同（会计科目除外）", K::Flag, "CanSameName"},
    {0, "基本信息录入", "ckCanSameBarCode", "允许商品条码相同", K::Flag, "CanSameBarCode"},
    {0, "基本信息录入", "ckNewBaseInfoAfterSave", "保存后立即新增（会计科目除外）", K::HiddenFlag, "NewBaseInfoAfterSave"},
    {0, "单据录入", "edDefaultTextRate", "默认税率（%）", K::Number, "DefaultTaxRate", 0, 100},
    {0, "单据录入", "ckCanMultiInfo", "允许同一商品信息录入多行(盘点单除外)", K::Flag, "CanMultiInfo"},
    {0, "单据录入", "ckCanNegtiveStock", "允许负库存", K::Flag, "CanNegtiveStock"},
    {0, "单据录入", "ckTipWhenNegativeStock", "负库存提示", K::Flag, "TipWhenNegativeStock"},
    {0, "单据录入", "ckNewBillAfterPost", "单据审核后立即开新单", K::Flag, "NewBillAfterPost"},
    {0, "单据录入", "ckNewBillAfterSave", "单据保存后立即开新单", K::Flag, "NewBillAfterSave"},
    {0, "单据录入", "rbNewBillNumberAfterPost", "保存后产生单据编号|审核后产生单据编号", K::PostNumbering, "NewBillNumberAfterPost"},
    {0, "单据录入", "ckCanPriceTrack", "启用价格跟踪", K::Flag, "CanPriceTrack"},
    {0, "单据录入", "ckCanDiscoutTrack", "启用折扣跟踪", K::Flag, "CanDiscountTrack"},
    {0, "单据录入", "ckBarCodeFirst", "录商品时优先查找条码", K::Flag, "BarCodeFirst"},
    {0, "单据录入", "ckSequenceEnabled", "启用序列号管理", K::Flag, "SequenceEnabled", 0, 0,
     "选中此项后，序列号管理的商品在单据中录入或选择序列号，审核时序列号个数须与数量相符。"},
    {0, "单据录入", "ckNewRowAfterFillGoods", "商品录入后立即跳行", K::Flag, "NewRowAfterFillGoods"},
    {0, "单据录入", "ckShowDetailForAssign", "收付款单选择往来单位后显示结算明细", K::Flag, "ShowDetailForAssign"},
    {0, "单据录入", "ckCanSaleWithZeroCost", "允许0成本出入库", K::Flag, "CanSaleWithZeroCost", 0, 0,
     "选中此项允许商品以零成本出入库，反之必须提供成本价方可。"},
    {0, "单据录入", "edMinBottomMargin", "打印格式最小下边距(毫米)", K::Number, "PrintBottomMargin", 0, 100},
    {0, "单据录入", "cbxRefGoodsRemark", "录入时引用商品备注", K::Flag, "RefGoodsRemark"},
    {0, "单据录入", "cbxAutoCostChange", "自动成本调价", K::Flag, "AutoCostChange", 0, 0, "在库存成本异常时，自动生成成本调价单并审核"},
    {0, "系统提示", "ckTipWhenOverCredit", "超出信用额度时提示", K::Flag, "TipWhenOverCredit"},
    {0, "系统提示", "ckTipWhenBelowCostPrice", "售价低于成本价时提示", K::Flag, "TipWhenBelowCostPrice"},
    {0, "系统提示", "cbxPromptPrinter", "打印时显示打印机选择对话框", K::LocalFlag, "PromptPrinter", 0, 0, nullptr, nullptr, nullptr,
     &TkvClientConfig::PromptPrinter},
    {0, "系统提示", "cbxVIPBirthPrompt", "会员生日提醒", K::Flag, "VIPBirthPrompt"},
    {0, "系统提示", "edVBPDays", "提前天数：", K::Whole, "VIPBirthPromptBeforeDays", 0, 364},
    {0, "系统报警", "ckCanPartnerAccountWarn", "允许往来单位信用额度报警", K::Flag, "CanPartnerAccountWarn"},
    {0, "系统报警", "ckCanOverLimitDayWarn", "允许超期往来账报警", K::Flag, "CanOverLimitDayWarn"},
    {0, "系统报警", "ckCanStockWarn", "允许库存报警", K::Flag, "CanStockWarn"},
    {0, "系统报警", "ckCompanyAccountWarn", "允许公司应收应付总额报警", K::Flag, "CanCompanyAccountWarn"},
    {0, "系统报警", "edPrintCount", "单据打印次数", K::Whole, "BillPrintCountForPrompt", 1, 999999999, nullptr, "次"},
    {0, "系统报警", "gbxBillPrintOverLimitOption", "单据打印超过指定次数时|允许|提示|禁止", K::Choice, "BillPrintOverLimitOption"},
    {0, "其它", "cbxHideStoppedGoods", "报表中隐藏停用商品", K::Flag, "HideStoppedGoods"},
    {0, "其它", "btnSMSSetup", "短信设置", K::Button},
    {1, "单据编号格式设置", "edPrefix", "单据标识", K::RuleText, "PREFIX"},
    {1, "单据编号格式设置", "edDelimiter1", "分隔符", K::RuleList, "DELIMITER1", 0, 0, nullptr, "无", &kDelimiters},
    {1, "单据编号格式设置", "edDataFormat", "日期格式", K::RuleList, "DATAFORMAT", 0, 0, nullptr, "无", &kDateFormats},
    {1, "单据编号格式设置", "edDelimiter2", "分隔符", K::RuleList, "DELIMITER2", 0, 0, nullptr, "无", &kDelimiters},
    {1, "单据编号格式设置", "edNumberFormat", "流水号", K::RuleList, "NUMBERFORMAT", 0, 0, nullptr, "0001", &kNumberFormats},
    {1, "单据编号格式设置", "rgResetMode", "流水号清零方式|每日清零|每月清零|每年清零", K::RuleChoice, "RESETMODE"},
    {1, "其它", "edPriceFormat", "价格格式", K::Format, "PriceFormat", 0, 0, "请输入正确的价格格式！", nullptr, nullptr, nullptr,
     &TkvClientConfig::PriceFormat},
    {1, "其它", "edMoneyFormat", "金额格式", K::Format, "MoneyFormat", 0, 0, "请输入正确的金额格式！", nullptr, nullptr, nullptr,
     &TkvClientConfig::MoneyFormat},
    {1, "其它", "edQtyFormat", "数量格式", K::Format, "QtyFormat", 0, 0, "请输入正确的数量格式！", nullptr, nullptr, nullptr,
     &TkvClientConfig::QtyFormat},
    {1, "其它", "btnUISetup", "界面设置", K::Button},
};

// Joins prefix, delimiter, date, delimiter and the first running number. With prefix "AB",
// delimiter "-", no date, no second delimiter and "0001", the result is "AB-0001".
QString BillNumberSample(const QString& prefix, const QString& delimiter1, const QString& dateFormat, const QString& delimiter2,
                         const QString& numberFormat, const QDate& day) {
    QString sample = prefix;
    if (delimiter1 != kNone) sample += delimiter1;
    // An empty format has to be caught as well as "无": QDate::toString would not treat an empty
    // pattern as "leave the date out".
    if (dateFormat != kNone && !dateFormat.isEmpty()) {
        QString pattern = dateFormat;
        // Qt writes year and day in lower case, so YYYYMMDD becomes yyyyMMdd. MM stays in
        // capitals, because lower-case mm means minutes in Qt.
        pattern.replace(QStringLiteral("YYYY"), QStringLiteral("yyyy")).replace(QStringLiteral("DD"), QStringLiteral("dd"));
        sample += day.toString(pattern);
    }
    if (delimiter2 != kNone) sample += delimiter2;
    // Pads "1" with zeros on the left to the length of the format: "00001" gives 00001. An empty
    // format still gives a width of one and so a plain 1.
    return sample + QStringLiteral("1").rightJustified(std::max<int>(1, static_cast<int>(numberFormat.size())), QLatin1Char('0'));
}


namespace {

// The radio buttons of a choice control.
QButtonGroup* Choices(QWidget* holder) { return qobject_cast<QButtonGroup*>(holder->property("choices").value<QObject*>()); }

// Kinds whose value lives in the current row of BillTypes and not in the configuration.
// ControlValue returns nothing for these same kinds, so a new rule kind has to be added in both
// places.
bool IsRule(K kind) { return kind == K::RuleText || kind == K::RuleList || kind == K::RuleChoice; }

} // namespace

// The order matters: the two page builders register their grids in groups, BuildControls puts
// widgets into those grids, and only then can Control() find them for the connections further
// down. No values are loaded here; that is left to InitForm.
TfmSysConfig::TfmSysConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSysConfig"));
    setWindowTitle(QStringLiteral("系统配置"));
    auto* layout = new QVBoxLayout(this);
    pcConfig = new QTabWidget(this);
    // Grids by group title, needed only while the dialog is being built.
    std::map<QString, QGridLayout*> groups;
    pcConfig->addTab(BuildGeneralPage(groups), QStringLiteral(" 常 规 "));
    pcConfig->addTab(BuildAdvancedPage(groups), QStringLiteral(" 高 级 "));
    BuildControls(groups);
    layout->addWidget(pcConfig);
    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("保 存[&S]"), this);
    btnCancel = new QPushButton(QStringLiteral("取 消[&X]"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // What the controls do beyond holding a value.
    edPrefix = qobject_cast<QLineEdit*>(Control("edPrefix"));
    // Cached because RefreshSample reads these fields again at each edit of a rule.
    edDelimiter1 = qobject_cast<QComboBox*>(Control("edDelimiter1"));
    edDataFormat = qobject_cast<QComboBox*>(Control("edDataFormat"));
    edDelimiter2 = qobject_cast<QComboBox*>(Control("edDelimiter2"));
    edNumberFormat = qobject_cast<QComboBox*>(Control("edNumberFormat"));
    rgResetMode = Choices(Control("rgResetMode"));
    edPriceFormat = qobject_cast<QLineEdit*>(Control("edPriceFormat"));
    edMoneyFormat = qobject_cast<QLineEdit*>(Control("edMoneyFormat"));
    edQtyFormat = qobject_cast<QLineEdit*>(Control("edQtyFormat"));
    btnUISetup = qobject_cast<QPushButton*>(Control("btnUISetup"));
    connect(qobject_cast<QPushButton*>(Control("btnSMSSetup")), &QPushButton::clicked, this, [this] { ShowSMSSetup(this); });
    // The appearance dialog changes only look_. The real configuration takes the new colours when
    // this dialog is saved, so cancelling here drops them as well.
    connect(btnUISetup, &QPushButton::clicked, this, [this] {
        TfmUISetUp dialog(look_, this);
        if (dialog.exec() == QDialog::Accepted) dialog.Store(look_);
    });
    connect(Box("ckCanNegtiveStock"), &QCheckBox::toggled, this, [this] { ApplyNegativeStockRule(); });
    // Connected before the list has rows, so that the first setCurrentRow in LoadBillTypes already
    // brings up a rule.
    connect(lbBillTypes, &QListWidget::currentRowChanged, this, [this] { ShowRule(); });
    connect(ckApplyToAll, &QCheckBox::toggled, this, &TfmSysConfig::ApplyToAllChanged);
    connect(ckPrefixedByPY, &QCheckBox::toggled, this, &TfmSysConfig::PrefixByPYChanged);
}

QWidget* TfmSysConfig::BuildGeneralPage(std::map<QString, QGridLayout*>& groups) {
    auto* page = new QWidget(this);
    auto* columns = new QHBoxLayout(page);
    // Three columns, so that the page fits a screen 768 pixels high: the long group of bill entry
    // in the middle, the prompts and alarms on the right.
    const std::vector<std::vector<const char*>> kColumns = {
        {"基本信息选择对话框", "基本信息录入", "其它"}, {"单据录入"}, {"系统提示", "系统报警"}};
    for (const auto& titles : kColumns) {
        auto* column = new QVBoxLayout;
        for (const char* title : titles) {
            auto* box = new QGroupBox(QString::fromUtf8(title), page);
            auto* grid = new QGridLayout(box);
            grid->setVerticalSpacing(2);
            // Captions and edits use columns 0 and 1, and check boxes span all three; giving the
            // spare width to column 2 keeps an edit close to its caption.
            grid->setColumnStretch(2, 1);
            column->addWidget(box);
            // The key must equal the group text in kConfigControls, or groups.at throws while the
            // dialog is being built.
            groups[QString::fromUtf8(title)] = grid;
        }
        // Takes up the height left over, so that shorter columns keep their boxes at the top.
        column->addStretch();
        columns->addLayout(column);
    }
    return page;
}

QWidget* TfmSysConfig::BuildAdvancedPage(std::map<QString, QGridLayout*>& groups) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // The numbering rule of the bill type chosen in the list beside it, its preview below.
    auto* numbering = new QGroupBox(QStringLiteral("单据编号格式设置"), page);
    auto* numberingLayout = new QHBoxLayout(numbering);
    auto* listSide = new QVBoxLayout;
    listSide->addWidget(new QLabel(QStringLiteral("单据类型"), numbering));
    // Row n of this list stands for record n of BillTypes; ShowRule and the edit handlers rely on
    // that.
    lbBillTypes = new QListWidget(numbering);
    lbBillTypes->setObjectName(QStringLiteral("lbBillTypes"));
    lbBillTypes->setFixedWidth(200);
    listSide->addWidget(lbBillTypes);
    numberingLayout->addLayout(listSide);
    auto* ruleSide = new QVBoxLayout;
    auto* rule = new QGridLayout;
    rule->setColumnStretch(2, 1);
    // This grid is nested inside the box's layout and not set on the box itself, because the
    // preview and the two check boxes sit below it.
    groups[numbering->title()] = rule;
    ruleSide->addLayout(rule);
    auto* sampleRow = new QHBoxLayout;
    lbSample = new QLabel(numbering);
    lbSample->setObjectName(QStringLiteral("lbSample"));
    sampleRow->addWidget(new QLabel(QStringLiteral("示例："), numbering));
    sampleRow->addWidget(lbSample, 1);
    ruleSide->addLayout(sampleRow);
    // These two boxes are not in kConfigControls, so they are neither loaded nor saved. They only
    // steer how edits spread over the bill types while the dialog is open.
    ckApplyToAll = new QCheckBox(QStringLiteral("将此格式应用于所有单据"), numbering);
    ckPrefixedByPY = new QCheckBox(QStringLiteral("单据标识采用拼音首字母"), numbering);
    ruleSide->addWidget(ckApplyToAll);
    ruleSide->addWidget(ckPrefixedByPY);
    ruleSide->addStretch();
    numberingLayout->addLayout(ruleSide, 1);
    layout->addWidget(numbering, 1);

    auto* other = new QGroupBox(QStringLiteral("其它"), page);
    auto* otherLayout = new QHBoxLayout(other);
    auto* formats = new QGridLayout;
    // Both pages have a group titled "其它"; without the prefix this grid would replace the one of
    // the general page in the map. BuildControls forms the same key for page 1.
    groups[QStringLiteral("高级:") + other->title()] = formats;
    otherLayout->addLayout(formats);
    otherLayout->addWidget(new QLabel(QStringLiteral("注：系统最大支持四位小数，超过将自动四舍五入\n格式示例：0, 0.0, 0.00, 0.0000"), other), 0,
                           Qt::AlignTop);
    otherLayout->addStretch();
    layout->addWidget(other);
    return page;
}

// Creates one widget per table entry below the rows already in its group's grid, records it in
// controls_ under its name, and connects the rule fields to RuleFieldChanged.
void TfmSysConfig::BuildControls(const std::map<QString, QGridLayout*>& groups) {
    // Lets only zeros and dots be typed, so "0.00" passes and "1" is refused. An emptied field is
    // still possible, which is why Save checks for it. One validator serves all the Format fields.
    const auto* formatMask = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(0|\\.)+")), this);
    for (const auto& c : kConfigControls) {
        const QString title = QString::fromUtf8(c.group);
        QGridLayout* grid = groups.at(c.page == 1 && title == QStringLiteral("其它") ? QStringLiteral("高级:") + title : title);
        // For a nested grid, parentWidget() gives the widget that the outer layout sits on, so new
        // widgets end up inside the right group box.
        QWidget* host = grid->parentWidget() ? grid->parentWidget() : this;
        // The first row below those in use. A K::Choice fills two rows, and the next entry counts
        // both.
        const int row = grid->rowCount();
        // Choice kinds pack their texts into the caption: "流水号清零方式|每日清零|每月清零|每年清零" is a caption
        // followed by three options.
        const QStringList parts = QString::fromUtf8(c.caption).split(QLatin1Char('|'));
        // a labelled control: its caption before it, its unit right after it
        const auto labelled = [&](QWidget* edit) {
            grid->addWidget(new QLabel(parts.front(), host), row, 0);
            // For a RuleList the aside is the fallback value and must not appear as a unit behind
            // the field.
            if (!c.aside || IsRule(c.kind)) {
                grid->addWidget(edit, row, 1);
                return;
            }
            auto* withUnit = new QHBoxLayout;
            withUnit->addWidget(edit);
            withUnit->addWidget(new QLabel(QString::fromUtf8(c.aside), host));
            withUnit->addStretch();
            grid->addLayout(withUnit, row, 1);
        };
        QWidget* control = nullptr;
        switch (c.kind) {
        case K::Flag:
        case K::HiddenFlag:
        case K::LocalFlag: {
            auto* box = new QCheckBox(parts.front(), host);
            grid->addWidget(box, row, 0, 1, 3);
            // A hidden flag still gets its check box, so its value is loaded and saved like the
            // others though nobody sees it.
            box->setVisible(c.kind != K::HiddenFlag);
            control = box;
            break;
        }
        case K::Number: {
            auto* spin = new QDoubleSpinBox(host);
            spin->setRange(c.low, c.high);
            spin->setDecimals(2);
            control = spin;
            break;
        }
        case K::Whole: {
            auto* spin = new QSpinBox(host);
            spin->setRange(static_cast<int>(c.low), static_cast<int>(c.high));
            control = spin;
            break;
        }
        case K::PostNumbering:
        case K::Choice:
        case K::RuleChoice: {
            auto* holder = new QWidget(host);
            // the bill-numbering choice and a choice of the page's groups one under the other, their
            // caption above them, so that the page's columns stay narrow enough for a 1024-pixel screen
            const bool stacked = c.kind == K::PostNumbering;
            // The cast gives both branches of the conditional a common type, QBoxLayout*.
            auto* buttons = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(holder)) : new QHBoxLayout(holder);
            buttons->setContentsMargins(0, 0, 0, 0);
            auto* choices = new QButtonGroup(holder);
            // PostNumbering has no caption part, so its options start at part 0; the other choices
            // start at part 1.
            const int first = c.kind == K::PostNumbering ? 0 : 1;
            for (int i = first; i < parts.size(); ++i) {
                auto* radio = new QRadioButton(parts[i], holder);
                // Ids count from 0 whatever the first part was, and the id is the stored value:
                // for "…|允许|提示|禁止" the ids are 0, 1 and 2.
                choices->addButton(radio, i - first);
                buttons->addWidget(radio);
            }
            if (!stacked) buttons->addStretch();
            // A button group is not a widget, so controls_ can hold only the holder; the property
            // is how Choices() gets back to the group.
            holder->setProperty("choices", QVariant::fromValue<QObject*>(choices));
            if (c.kind == K::PostNumbering) grid->addWidget(holder, row, 0, 1, 3);
            else if (c.kind == K::Choice) {
                grid->addWidget(new QLabel(parts.front(), host), row, 0, 1, 3);
                // Indents the options under the caption placed on the row above.
                buttons->setContentsMargins(16, 0, 0, 0);
                grid->addWidget(holder, row + 1, 0, 1, 3);
            } else labelled(holder);
            control = holder;
            break;
        }
        case K::Format:
        case K::RuleText: {
            auto* edit = new QLineEdit(host);
            if (c.kind == K::Format) edit->setValidator(formatMask);
            control = edit;
            break;
        }
        case K::RuleList: {
            auto* list = new QComboBox(host);
            list->addItems(*c.items);
            control = list;
            break;
        }
        case K::Button: {
            auto* button = new QPushButton(parts.front(), host);
            grid->addWidget(button, row, 0, Qt::AlignLeft);
            control = button;
            break;
        }
        }
        // Catches QSpinBox and QDoubleSpinBox alike, since both derive from QAbstractSpinBox.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) spin->setFixedWidth(100);
        if (c.kind == K::Format) control->setFixedWidth(120);
        if (c.kind == K::Number || c.kind == K::Whole || c.kind == K::Format || c.kind == K::RuleText || c.kind == K::RuleList)
            labelled(control);
        control->setObjectName(QString::fromLatin1(c.name));
        // The hint of a Format is an error message and would mislead as a tooltip.
        if (c.hint && c.kind != K::Format) control->setToolTip(QString::fromUtf8(c.hint));
        controls_[QString::fromLatin1(c.name)] = control;
        // a rule field edited goes into the current bill type (and, applied to all, every type)
        const char* field = c.key;
        // textEdited and idClicked fire only on the user's action, but currentTextChanged also
        // fires when the program changes the selection, which loading_ has to filter out. The list
        // items were added before this connection, so filling a box reports nothing. The lambdas
        // keep the plain field pointer, which is sound because the keys are string literals.
        if (c.kind == K::RuleText)
            connect(qobject_cast<QLineEdit*>(control), &QLineEdit::textEdited, this, [this, field](const QString& t) { RuleFieldChanged(field, t); });
        else if (c.kind == K::RuleList)
            connect(qobject_cast<QComboBox*>(control), &QComboBox::currentTextChanged, this,
                    [this, field](const QString& t) { RuleFieldChanged(field, t); });
        else if (c.kind == K::RuleChoice)
            connect(Choices(control), &QButtonGroup::idClicked, this, [this, field](int id) { RuleFieldChanged(field, QString::number(id)); });
    }
}

// Gives nullptr for an unknown name; most callers use the result unchecked, so a name must exist
// in kConfigControls.
QWidget* TfmSysConfig::Control(const char* name) const {
    auto it = controls_.find(QString::fromLatin1(name));
    return it == controls_.end() ? nullptr : it->second;
}

QCheckBox* TfmSysConfig::Box(const char* name) const { return qobject_cast<QCheckBox*>(Control(name)); }

// Call once the dialog is built and before it is shown. Fills the widgets in table order, then the
// bill types, and finally settles the negative-stock pair.
void TfmSysConfig::InitForm() {
    pcConfig->setCurrentIndex(0);
    auto& config = ClientConfig();
    // A full copy, though only the appearance members are ever written back, by CopyLook in
    // WriteControls.
    look_ = config;
    for (const auto& c : kConfigControls) {
        QWidget* w = Control(c.name);
        const QString key = QString::fromLatin1(c.key);
        switch (c.kind) {
        case K::Flag:
        case K::HiddenFlag: qobject_cast<QCheckBox*>(w)->setChecked(ConfigFlag(key)); break;
        case K::LocalFlag: qobject_cast<QCheckBox*>(w)->setChecked(config.*c.localFlag); break;
        case K::Number: qobject_cast<QDoubleSpinBox*>(w)->setValue(config.DBValue(key).toDouble()); break;
        case K::Whole: {
            auto* spin = qobject_cast<QSpinBox*>(w);
            // A missing or unreadable value converts to 0, which is raised to the minimum: the
            // print count then shows 1. The spin box itself caps values that are too large.
            spin->setValue(std::max(spin->minimum(), config.DBValue(key).toInt()));
            break;
        }
        // Button 1 is "审核后产生单据编号", so a true flag means numbering after posting; ControlValue
        // tests the same id.
        case K::PostNumbering: Choices(w)->button(ConfigFlag(key) ? 1 : 0)->setChecked(true); break;
        // The clamp keeps button() from returning null: with three options a stored 5 selects id 2
        // and a stored -1 selects id 0.
        case K::Choice: Choices(w)->button(std::clamp(config.DBValue(key).toInt(), 0, static_cast<int>(Choices(w)->buttons().size()) - 1))->setChecked(true); break;
        case K::Format: qobject_cast<QLineEdit*>(w)->setText(config.*c.text); break;
        case K::RuleText:
        case K::RuleList:
        case K::RuleChoice:  // with the bill type (ShowRule)
        case K::Button: break;
        }
    }
    LoadBillTypes();
    // Needed although the box is connected to the same method: toggled fires only on a change, and
    // a box that starts unticked and is loaded as false reports none.
    ApplyNegativeStockRule();
}

// The prompt makes sense only while negative stock is allowed. Forbidding it unticks the prompt
// too, so Save stores the prompt as off; allowing it again enables the box but leaves it unticked.
void TfmSysConfig::ApplyNegativeStockRule() {
    auto* tip = Box("ckTipWhenNegativeStock");
    const bool allowed = Box("ckCanNegtiveStock")->isChecked();
    if (!allowed) tip->setChecked(false);
    tip->setEnabled(allowed);
}

// --- bill-number rules -----------------------------------------------------------------------------

void TfmSysConfig::LoadBillTypes() {
    // Clearing the list can report a change of row while list and table do not match yet; the flag
    // makes ShowRule ignore it.
    loading_ = true;
    FillByCall(SystemRemote(), QStringLiteral("GetBillTypeData"), {{"AShopId", rm::Variant(ClientConfig().ShopId)}}, BillTypes);
    QStringList excluded;
    // ModuleManager() is asked only when the framework is running; otherwise the types tied to the
    // three modules are left out.
    const bool framework = TkvFramework::Initialized();
    if (!(framework && ModuleManager().RetailLoaded())) excluded << QStringLiteral("not (id_ in (1670, 1671))");
    if (!(framework && ModuleManager().SequenceLoaded())) excluded << QStringLiteral("(id_ <> 1673)");
    if (!(framework && ModuleManager().MaterialFlowLoaded())) excluded << QStringLiteral("not (id_ in (1674, 1675))");
    // Each module that is not loaded adds one condition. Without the retail and sequence modules
    // this gives "not (id_ in (1670, 1671)) and (id_ <> 1673)".
    BillTypes.SetFilter(excluded.join(QStringLiteral(" and ")));
    lbBillTypes->clear();
    auto& d = BillTypes.Data();
    for (d.first(); !d.eof(); d.next()) lbBillTypes->addItem(FieldText(d, "NAME_"));
    // Must be cleared before a row is selected, since ShowRule does nothing while it is set and
    // the rule fields would stay blank.
    loading_ = false;
    if (lbBillTypes->count() > 0) lbBillTypes->setCurrentRow(0);
}

// Reads the record the table stands on, so the caller has to move there first.
QString TfmSysConfig::RuleValue(const char* field) const { return FieldText(BillTypes.Data(), field); }

// Copies the selected bill type's row into the rule fields and refreshes the preview. The row
// itself is not changed.
void TfmSysConfig::ShowRule() {
    const int row = lbBillTypes->currentRow();
    if (row < 0 || loading_) return;
    // Setting a combo box fires currentTextChanged. Without the flag, RuleFieldChanged would write
    // the value back, and with "将此格式应用于所有单据" ticked, merely selecting a bill type would overwrite
    // the others.
    loading_ = true;
    BillTypes.Data().moveTo(static_cast<std::size_t>(row));
    for (const auto& c : kConfigControls) {
        if (!IsRule(c.kind)) continue;
        QWidget* w = Control(c.name);
        const QString value = RuleValue(c.key);
        if (c.kind == K::RuleText) qobject_cast<QLineEdit*>(w)->setText(value);
        else if (c.kind == K::RuleList) {
            auto* list = qobject_cast<QComboBox*>(w);
            const QString fallback = QString::fromUtf8(c.aside);
            const int i = list->findText(value.isEmpty() ? fallback : value);
            // A value that is not in the list shows the entry's fallback, "0001" for a number
            // format. Only the display changes; the row keeps its value until the user edits the
            // field.
            list->setCurrentIndex(i >= 0 ? i : list->findText(fallback));
        } else if (auto* b = Choices(w)->button(std::clamp(value.toInt(), 0, static_cast<int>(Choices(w)->buttons().size()) - 1)))
            b->setChecked(true);
    }
    loading_ = false;
    RefreshSample();
}

// Reads the widgets, not the row, so that it already shows an edit that RuleFieldChanged has yet
// to store.
void TfmSysConfig::RefreshSample() {
    lbSample->setText(BillNumberSample(edPrefix->text(), edDelimiter1->currentText(), edDataFormat->currentText(),
                                       edDelimiter2->currentText(), edNumberFormat->currentText(), QDate::currentDate()));
}

// Takes one edited rule field into the table in memory; nothing reaches the server before Save.
// Changes made by the program while loading_ is set are ignored.
void TfmSysConfig::RuleFieldChanged(const char* field, const QString& value) {
    if (loading_ || lbBillTypes->currentRow() < 0) return;
    RefreshSample();
    auto& d = BillTypes.Data();
    const std::size_t current = static_cast<std::size_t>(lbBillTypes->currentRow());
    // RESETMODE is stored as an integer and the other rule fields as text.
    const zd::Value stored = QLatin1String(field) == QLatin1String("RESETMODE") ? zd::Value(value.toLongLong()) : zd::Value(value.toStdString());
    const auto set = [&](std::size_t row) {
        d.moveTo(row);
        d.edit();
        d.setValue(field, stored);
        d.post();
    };
    // The prefix is each bill type's own; the other fields follow "将此格式应用于所有单据".
    if (ckApplyToAll->isChecked() && QLatin1String(field) != QLatin1String("PREFIX"))
        for (std::size_t r = 0; r < d.recordCount(); ++r) set(r);
    else set(current);
    // Writing to several rows moves the table's position; this puts it back on the row selected in
    // the list.
    d.moveTo(current);
}

// Ticking the box copies the current type's rule to the others at once, after a confirmation.
// Later edits then spread through RuleFieldChanged. Unticking changes no data.
void TfmSysConfig::ApplyToAllChanged(bool on) {
    if (!on) return;
    if (!Ask(QStringLiteral("选中此项后，任何设置将会影响所有单据类型，是否确认？"), QStringLiteral("确认"))) {
        // Takes the tick back without sending toggled a second time from inside its own handler.
        QSignalBlocker block(ckApplyToAll);
        ckApplyToAll->setChecked(false);
        return;
    }
    auto& d = BillTypes.Data();
    const int current = lbBillTypes->currentRow();
    if (current < 0) return;
    d.moveTo(static_cast<std::size_t>(current));
    // every rule field but the prefix, which is each bill type's own
    std::vector<std::pair<const char*, zd::Value>> rule;
    // The values are copied out before the loop below, which moves the table away from the current
    // row.
    for (const auto& c : kConfigControls)
        if (IsRule(c.kind) && QLatin1String(c.key) != QLatin1String("PREFIX")) rule.emplace_back(c.key, d.value(c.key));
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        d.moveTo(r);
        d.edit();
        for (const auto& [f, v] : rule) d.setValue(f, v);
        // Each row gets its own prefix from its own PY_ field: "xsd" becomes "XSD".
        if (ckPrefixedByPY->isChecked()) d.setValue("PREFIX", zd::Value(FieldText(d, "PY_").toUpper().toStdString()));
        d.post();
    }
    d.moveTo(static_cast<std::size_t>(current));
    // The rows changed beneath the widgets, so the fields and the preview are read again.
    ShowRule();
}

// Sets the prefix from PY_ in capitals, for the current type or, with "将此格式应用于所有单据" ticked, for
// each row. Unticking leaves the prefixes as they are.
void TfmSysConfig::PrefixByPYChanged(bool on) {
    if (!on || lbBillTypes->currentRow() < 0) return;
    auto& d = BillTypes.Data();
    const std::size_t current = static_cast<std::size_t>(lbBillTypes->currentRow());
    const auto byPY = [&](std::size_t row) {
        d.moveTo(row);
        d.edit();
        d.setValue("PREFIX", zd::Value(FieldText(d, "PY_").toUpper().toStdString()));
        d.post();
    };
    if (ckApplyToAll->isChecked())
        for (std::size_t r = 0; r < d.recordCount(); ++r) byPY(r);
    else byPY(current);
    d.moveTo(current);
    // Brings the new prefix into its field; a later edit there counts as the user's own and
    // replaces it.
    ShowRule();
}

// --- saving -----------------------------------------------------------------------------------------

std::optional<QString> TfmSysConfig::ControlValue(const TkvConfigControl& c, bool stored) const {
    // The stored argument picks the form of a flag: "1" or "0" for the server's rows, "true" or
    // "false" for the configuration in memory. Other kinds read the same either way, and a kind
    // without a configuration key of its own gives nullopt, which callers skip.
    QWidget* w = Control(c.name);
    const auto flag = [stored](bool on) {
        if (stored) return on ? QStringLiteral("1") : QStringLiteral("0");
        return Flag(on);
    };
    switch (c.kind) {
    case K::Flag:
    case K::HiddenFlag: return flag(qobject_cast<QCheckBox*>(w)->isChecked());
    // QString::number drops trailing zeros, so 17.00 becomes "17" and 5.50 becomes "5.5".
    // StoredValues is compared with the stored text, so a different spelling would count as a
    // change.
    case K::Number: return QString::number(qobject_cast<QDoubleSpinBox*>(w)->value());
    case K::Whole: return QString::number(qobject_cast<QSpinBox*>(w)->value());
    case K::PostNumbering: return flag(Choices(w)->checkedId() == 1);
    // checkedId() is -1 when no option is chosen; that is stored as 0.
    case K::Choice: return QString::number(std::max(0, Choices(w)->checkedId()));
    case K::Format: return qobject_cast<QLineEdit*>(w)->text().trimmed();
    case K::LocalFlag:  // the client's file, not the shop's configuration
    case K::RuleText:
    case K::RuleList:
    case K::RuleChoice:
    case K::Button: break;
    }
    return std::nullopt;
}

// Runs only after the server has accepted the changes, so a failed save leaves the running client
// on its old settings.
void TfmSysConfig::WriteControls() {
    auto& config = ClientConfig();
    // Takes just the appearance members from look_; assigning look_ as a whole would put back the
    // other settings as they were when the dialog opened.
    TfmUISetUp::CopyLook(look_, config);
    for (const auto& c : kConfigControls) {
        if (c.kind == K::LocalFlag) config.*c.localFlag = qobject_cast<QCheckBox*>(Control(c.name))->isChecked();
        const auto value = ControlValue(c, false);
        if (!value) continue;
        config.SetDBValue(QString::fromLatin1(c.key), *value);
        // A format is kept twice, under its key and in a member of its own, and both must change
        // together.
        if (c.text) config.*c.text = *value;
    }
}

// The pairs that Save compares with the shop's rows, flags already as 1 or 0.
std::vector<std::pair<QString, QString>> TfmSysConfig::StoredValues() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& c : kConfigControls)
        if (const auto value = ControlValue(c, true)) out.emplace_back(QString::fromLatin1(c.key), *value);
    return out;
}

// Returns false and leaves the dialog open with its edits when a check or the server call fails.
// Once the server has stored the changes the save counts as done, and trouble with notifying
// clients or reloading rights is only logged.
bool TfmSysConfig::Save() {
    // 1. Two bill types may not share a prefix (without regard to case).
    auto& d = BillTypes.Data();
    struct Entry {
        QString prefix, name;
    };
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        // Collecting the entries moves the table's position; it is put back on the selected row
        // right after the loop.
        d.moveTo(r);
        entries.push_back({FieldText(d, "PREFIX").toUpper(), FieldText(d, "NAME_")});
    }
    if (lbBillTypes->currentRow() >= 0) d.moveTo(static_cast<std::size_t>(lbBillTypes->currentRow()));
    // Sorting puts equal prefixes side by side, so comparing neighbours finds each clash: "xs" and
    // "XS" both became "XS". Two empty prefixes clash as well. The stable sort names the pair in
    // list order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.prefix < b.prefix; });
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].prefix == entries[i - 1].prefix) {
            ShowTip(QStringLiteral("“%1”与“%2”单据标识发生重复，请检查！").arg(entries[i - 1].name, entries[i].name));
            return false;
        }
    // 2. The display formats.
    for (const char* name : {"edPriceFormat", "edQtyFormat", "edMoneyFormat"}) {
        // Finds the table entry for its message. The result is used without a test, so these three
        // names must stay in kConfigControls.
        const auto c = std::find_if(kConfigControls.begin(), kConfigControls.end(), [name](const auto& c) { return std::strcmp(c.name, name) == 0; });
        auto* edit = qobject_cast<QLineEdit*>(Control(name));
        if (!edit->text().trimmed().isEmpty()) continue;
        // The format fields are on the second page; it has to be in front before the field can
        // take the focus.
        pcConfig->setCurrentIndex(1);
        edit->setFocus();
        ShowTip(QString::fromUtf8(c->hint));
        return false;
    }
    // 3. All or nothing: the bill types and the shop's configuration rows go to the server in one
    //    call, which stores both in one transaction; the configuration in memory and the client's
    //    file change only after that.
    TkvWaitCursor wait;
    try {
        std::vector<zd::Delta> deltas;
        if (d.hasChanges()) deltas.push_back(NamedDelta(d, "BILLTYPE"));
        // Read from the server now, so that the comparison below uses the present rows and not the
        // configuration in memory, which may be older.
        TkvDataTable stored(QStringLiteral("cdsSysConfig"), QStringLiteral("SYSCONFIG"));
        TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
        adapter.SetRemoteService(&SystemRemote());
        adapter.Fill({&stored});
        auto& rows = stored.Data();
        // Limits the comparison to this shop's rows of type 0 or without a type. Rows added below
        // carry type 0, so the next save finds them through the same filter.
        rows.setFilter("SHOPID = " + std::to_string(ClientConfig().ShopId) + " and (CONFIGTYPE = 0 or CONFIGTYPE is null)");
        rows.setFiltered(true);
        std::vector<std::pair<QString, QString>> added;
        for (const auto& [key, value] : StoredValues()) {
            if (rows.locate("NAME_", zd::Value(key.toStdString()), {.caseInsensitive = true})) {
                // Equal values are left untouched, so that unchanged settings produce no delta.
                if (FieldText(rows, "CURVALUE") == value) continue;
                rows.edit();
                rows.setValue("CURVALUE", zd::Value(value.toStdString()));
                rows.post();
            } else {
                // Missing keys are gathered first, so that their ids can be requested together in
                // one call.
                added.emplace_back(key, value);
            }
        }
        if (!added.empty()) {
            // Asks for as many ids as there are new rows and counts up from the first: for three
            // rows and a first id of 500, the rows get 500, 501 and 502.
            std::int64_t id = Framework().GetStepId(static_cast<int>(added.size()));
            for (const auto& [key, value] : added) {
                rows.append();
                rows.setValue("ID_", zd::Value(id++));
                rows.setValue("NAME_", zd::Value(key.toStdString()));
                rows.setValue("CURVALUE", zd::Value(value.toStdString()));
                rows.setValue("SHOPID", zd::Value(ClientConfig().ShopId));
                rows.setValue("CONFIGTYPE", zd::Value(0));
                rows.post();
            }
        }
        // Must come after the new rows are appended, so that edited and added rows travel in the
        // same delta.
        if (rows.hasChanges()) deltas.push_back(NamedDelta(rows, "SYSCONFIG"));
        // Only the BILLTYPE result is merged back, because d outlives this block while the
        // configuration table is dropped at its end.
        for (const auto& r : ApplyDeltas(SystemRemote(), deltas))
            if (zd::equalsNoCase(r.name, "BILLTYPE")) zd::mergeDeltaResult(d, r);
    } catch (const std::exception& e) {
        ShowTip(QStringLiteral("保存系统配置失败：%1").arg(GetErrorMessage(e)));
        return false;
    }
    WriteControls();
    // The same values through the configuration call, which tells the other clients to read them.
    try {
        // The values are already stored at this point, so a failure here must not be reported to
        // the user as a failed save.
        ClientConfig().SaveDBConfig();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("通知其它客户端重新读取系统配置失败：") + QString::fromUtf8(e.what()));
    }
    ClientConfig().SaveXMLConfig();
    // The rights that follow the configuration, and every running screen in the new formats.
    if (TkvFramework::Initialized()) {
        // Loads the user's rights afresh from the server. If that fails, the exception is only
        // logged and the save goes on.
        try {
            const auto user = LoginObject().GetLoginInfo().UserId;
            UserPermit().Load(user, SystemRemote().As<::kvLibrary::IkvSystemService>().GetPermit(user, std::nullopt));
        } catch (const std::exception& e) {
            WriteLog(QStringLiteral("重新读取权限失败：") + QString::fromUtf8(e.what()));
        }
        for (auto* action : ActionController().OpenActions()) action->RefreshControlsEditingStyle();
    }
    ApplyUILook();
    ShowTip(QStringLiteral("保存系统配置成功！"));
    // Closes the dialog through done(), so this comes after the new settings are in place.
    accept();
    return true;
}

// QDialog's accept() and reject() both end here, so the message is posted after a cancel as well
// as after a save, provided the framework is running.
void TfmSysConfig::done(int result) {
    QDialog::done(result);
    if (TkvFramework::Initialized()) Framework().PostMessage(1135);
}

// --- grid appearance ----------------------------------------------------------------------------------

namespace {

// The rows of "界面设置": a colour, the row height or the line numbers, each a member of the
// configuration object.
enum class TkvLookKind { Colour, Whole, Flag };
// Colour and Whole use number, Flag uses flag, and the other pointer stays null. CopyLook chooses
// by that null, so an entry must set exactly one of the two.
struct TkvLookControl {
    const char* group;
    const char* name;
    const char* caption;
    TkvLookKind kind;
    int TkvClientConfig::*number = nullptr;
    bool TkvClientConfig::*flag = nullptr;
};
// Drives building, showing, storing and copying alike, so one more colour needs only a line here.
// Whole and Flag each have a single widget member, edRowHeight and ckShowLineNumber; a second
// entry of either kind would take over that pointer.
const TkvLookControl kLookControls[] = {
    {"编辑框", "edFocusedColor", "编辑框获得输入焦点时的颜色", TkvLookKind::Colour, &TkvClientConfig::FocusedColor},
    {"表格", "edGridEvenColor", "奇数行颜色", TkvLookKind::Colour, &TkvClientConfig::GridEvenColor},
    {"表格", "edGridOddColor", "偶数行颜色", TkvLookKind::Colour, &TkvClientConfig::GridOddColor},
    {"表格", "edGridSelectedColor", "选中时颜色", TkvLookKind::Colour, &TkvClientConfig::GridSelectedColor},
    {"表格", "edRowHeight", "行高", TkvLookKind::Whole, &TkvClientConfig::RowHeight},
    {"表格", "ckShowLineNumber", "显示行号", TkvLookKind::Flag, nullptr, &TkvClientConfig::ShowLineNumber},
};

} // namespace

TfmUISetUp::TfmUISetUp(const TkvClientConfig& from, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("界面设置"));
    auto* layout = new QVBoxLayout(this);
    std::map<QString, QGridLayout*> groups;
    for (const auto& c : kLookControls) {
        // A reference to the map's slot: the first entry of a group creates its box and grid, and
        // later entries with the same title find them there.
        QGridLayout*& grid = groups[QString::fromUtf8(c.group)];
        if (!grid) {
            auto* box = new QGroupBox(QString::fromUtf8(c.group), this);
            grid = new QGridLayout(box);
            layout->addWidget(box);
        }
        QWidget* box = grid->parentWidget();
        const int row = grid->rowCount();
        const QString name = QString::fromLatin1(c.name);
        const QString caption = QString::fromUtf8(c.caption);
        switch (c.kind) {
        case TkvLookKind::Colour: {
            grid->addWidget(new QLabel(caption, box), row, 0);
            auto* button = new QPushButton(box);
            button->setObjectName(name);
            button->setFixedWidth(80);
            grid->addWidget(button, row, 1);
            Colours[name] = button;
            connect(button, &QPushButton::clicked, this, [this, name] {
                const QColor chosen = QColorDialog::getColor(ColourOf(colour_[name]), this, windowTitle());
                // Cancelling the colour picker gives an invalid colour, and the old one is kept.
                if (chosen.isValid()) SetColour(name, BgrOf(chosen));
            });
            break;
        }
        case TkvLookKind::Whole:
            grid->addWidget(new QLabel(caption, box), row, 0);
            edRowHeight = new QSpinBox(box);
            edRowHeight->setObjectName(name);
            // A height outside 17 to 100 is shown as the nearest limit, and Store then writes that
            // limit.
            edRowHeight->setRange(17, 100);
            grid->addWidget(edRowHeight, row, 1);
            break;
        case TkvLookKind::Flag:
            ckShowLineNumber = new QCheckBox(caption, box);
            ckShowLineNumber->setObjectName(name);
            grid->addWidget(ckShowLineNumber, row, 0, 1, 2);
            break;
        }
    }
    auto* buttons = new QHBoxLayout;
    auto* defaults = new QPushButton(QStringLiteral("恢复为默认值"), this);
    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(defaults, &QPushButton::clicked, this, &TfmUISetUp::RestoreDefaults);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it sets values in the widgets created above.
    Show(from);
}

// Keeps the number beside the painted button: Store and the colour picker read colour_, never the
// style sheet.
void TfmUISetUp::SetColour(const QString& name, int bgr) {
    colour_[name] = bgr;
    Colours[name]->setStyleSheet(QStringLiteral("background-color: %1").arg(ColourOf(bgr).name()));
}

// Also fills colour_ for each colour entry, which Store depends on, as at() throws for a name that
// was never set.
void TfmUISetUp::Show(const TkvClientConfig& from) {
    for (const auto& c : kLookControls) switch (c.kind) {
        case TkvLookKind::Colour: SetColour(QString::fromLatin1(c.name), from.*c.number); break;
        case TkvLookKind::Whole: edRowHeight->setValue(from.*c.number); break;
        case TkvLookKind::Flag: ckShowLineNumber->setChecked(from.*c.flag); break;
        }
}

// Takes the values of a freshly constructed configuration. Only the widgets change, so cancelling
// the dialog still discards them.
void TfmUISetUp::RestoreDefaults() { Show(TkvClientConfig{}); }

// Called by the settings dialog after OK; writes the appearance members and leaves the rest of the
// target alone.
void TfmUISetUp::Store(TkvClientConfig& into) const {
    for (const auto& c : kLookControls) switch (c.kind) {
        case TkvLookKind::Colour: into.*c.number = colour_.at(QString::fromLatin1(c.name)); break;
        case TkvLookKind::Whole: into.*c.number = edRowHeight->value(); break;
        case TkvLookKind::Flag: into.*c.flag = ckShowLineNumber->isChecked(); break;
        }
}

// Copies only the members named in kLookControls, which lets WriteControls apply look_ without
// touching other settings.
void TfmUISetUp::CopyLook(const TkvClientConfig& from, TkvClientConfig& to) {
    for (const auto& c : kLookControls)
        if (c.number) to.*c.number = from.*c.number;
        else to.*c.flag = from.*c.flag;
}

// --- the action -----------------------------------------------------------------------------------------

namespace {

class TkvSysConfigAction final : public TkvActionHandler {
public:
    // The dialog lives for one call: it is built, filled by InitForm, and exec() blocks until it
    // closes. Each opening therefore starts from the current configuration. Without a running
    // framework it has no parent window.
    void ExecuteWithParams(const TkvParams&) override {
        TfmSysConfig dialog(TkvFramework::Initialized() ? Framework().MainWidget() : nullptr);
        dialog.InitForm();
        dialog.exec();
    }
};

} // namespace

// Has to be called before the screen can be opened by its action. The factory makes a new handler
// each time it is asked; the dialog itself is created only when the action runs.
void RegisterSysConfigScreen() {
    RegisterSystemScreen({.caption = "系统配置", .actionClass = "TkvSysConfigAction", .formClass = "TfmSysConfig", .actionId = 0x6DE94DEF00FFC2B4},
                         [] { return std::make_unique<TkvSysConfigAction>(); });
}

} // namespace kv::sysmodule
