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

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;
namespace rm = zembra::remoting;
using K = TkvConfigKind;

const std::vector<TkvConfigControl> kConfigControls = {
    {"基本信息选择对话框", "ckDisplayStock", "商品选择时显示库存数量", K::Flag, "DisplayStock"},
    {"基本信息选择对话框", "ckDisplayPartnerFinancial", "选择往来单位时显示往来账", K::Flag, "DisplayPartnerFinancial"},
    {"基本信息选择对话框", "cbxStorehouseControl", "启用仓库权限范围", K::Flag, "StorehouseControl"},
    {"基本信息选择对话框", "cbxPartnerControl", "启用往来单位权限控制", K::Flag, "PartnerControl"},
    {"基本信息录入", "ckCanSameCode", "允许编码相同（会计科目除外）", K::Flag, "CanSameCode"},
    {"基本信息录入", "ckCanSameName", "允许名称相同（会计科目除外）", K::Flag, "CanSameName"},
    {"基本信息录入", "ckCanSameBarCode", "允许商品条码相同", K::Flag, "CanSameBarCode"},
    {"基本信息录入", "ckNewBaseInfoAfterSave", "保存后立即新增（会计科目除外）", K::HiddenFlag, "NewBaseInfoAfterSave"},
    {"单据录入", "edDefaultTextRate", "默认税率（%）", K::Number, "DefaultTaxRate", 0, 100},
    {"单据录入", "ckCanMultiInfo", "允许同一商品信息录入多行(盘点单除外)", K::Flag, "CanMultiInfo"},
    {"单据录入", "ckCanNegtiveStock", "允许负库存", K::Flag, "CanNegtiveStock"},
    {"单据录入", "ckTipWhenNegativeStock", "负库存提示", K::Flag, "TipWhenNegativeStock"},
    {"单据录入", "ckNewBillAfterPost", "单据审核后立即开新单", K::Flag, "NewBillAfterPost"},
    {"单据录入", "ckNewBillAfterSave", "单据保存后立即开新单", K::Flag, "NewBillAfterSave"},
    {"单据录入", "rbNewBillNumberAfterPost", "保存后产生单据编号|审核后产生单据编号", K::PostNumbering, "NewBillNumberAfterPost"},
    {"单据录入", "ckCanPriceTrack", "启用价格跟踪", K::Flag, "CanPriceTrack"},
    {"单据录入", "ckCanDiscoutTrack", "启用折扣跟踪", K::Flag, "CanDiscountTrack"},
    {"单据录入", "ckBarCodeFirst", "录商品时优先查找条码", K::Flag, "BarCodeFirst"},
    {"单据录入", "ckNewRowAfterFillGoods", "商品录入后立即跳行", K::Flag, "NewRowAfterFillGoods"},
    {"单据录入", "ckShowDetailForAssign", "收付款单选择往来单位后显示结算明细", K::Flag, "ShowDetailForAssign"},
    {"单据录入", "ckCanSaleWithZeroCost", "允许0成本出入库", K::Flag, "CanSaleWithZeroCost", 0, 0,
     "选中此项允许商品以零成本出入库，反之必须提供成本价方可。"},
    {"单据录入", "edMinBottomMargin", "打印格式最小下边距(毫米)", K::Number, "PrintBottomMargin", 0, 100},
    {"单据录入", "cbxRefGoodsRemark", "录入时引用商品备注", K::Flag, "RefGoodsRemark"},
    {"单据录入", "cbxAutoCostChange", "自动成本调价", K::Flag, "AutoCostChange", 0, 0, "在库存成本异常时，自动生成成本调价单并审核"},
    {"系统提示", "ckTipWhenOverCredit", "超出信用额度时提示", K::Flag, "TipWhenOverCredit"},
    {"系统提示", "ckTipWhenBelowCostPrice", "售价低于成本价时提示", K::Flag, "TipWhenBelowCostPrice"},
    {"系统提示", "cbxPromptPrinter", "打印时显示打印机选择对话框", K::LocalFlag, "PromptPrinter"},
    {"系统提示", "cbxVIPBirthPrompt", "会员生日提醒", K::Flag, "VIPBirthPrompt"},
    {"系统提示", "edVBPDays", "提前天数：", K::Whole, "VIPBirthPromptBeforeDays", 0, 364},
    {"系统报警", "ckCanPartnerAccountWarn", "允许往来单位信用额度报警", K::Flag, "CanPartnerAccountWarn"},
    {"系统报警", "ckCanOverLimitDayWarn", "允许超期往来账报警", K::Flag, "CanOverLimitDayWarn"},
    {"系统报警", "ckCanStockWarn", "允许库存报警", K::Flag, "CanStockWarn"},
    {"系统报警", "ckCompanyAccountWarn", "允许公司应收应付总额报警", K::Flag, "CanCompanyAccountWarn"},
    {"系统报警", "edPrintCount", "单据打印次数", K::Whole, "BillPrintCountForPrompt", 1, 999999999},
    {"系统报警", "gbxBillPrintOverLimitOption", "单据打印超过指定次数时|允许|提示|禁止", K::Choice, "BillPrintOverLimitOption"},
    {"其它", "cbxHideStoppedGoods", "报表中隐藏停用商品", K::Flag, "HideStoppedGoods"},
    {"其它", "btnSMSSetup", "短信设置", K::Button, ""},
};

namespace {

const QStringList kDateFormats = {"YYYYMMDD", "YYYYMM", "YYYY", "YYYY-MM-DD", "YYYY-MM", "YYYY/MM/DD", "YYYY/MM", "无"};
const QStringList kNumberFormats = {"001", "0001", "00001", "000001", "0000001", "00000001"};
const QStringList kDelimiters = {"-", "—", "/", "||", "……", "无"};
const QString kNone = QStringLiteral("无");

QString Flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

QColor FromBgr(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
int ToBgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

TkvRemoteService& SystemRemote() { return SystemGlobals().dmServices->GetServiceByName(QStringLiteral("kvSystemService")); }

} // namespace

QString BillNumberSample(const QString& prefix, const QString& delimiter1, const QString& dateFormat, const QString& delimiter2,
                         const QString& numberFormat, const QDate& day) {
    QString sample = prefix;
    if (delimiter1 != kNone) sample += delimiter1;
    if (dateFormat != kNone && !dateFormat.isEmpty()) {
        QString pattern = dateFormat;
        pattern.replace(QStringLiteral("YYYY"), QStringLiteral("yyyy")).replace(QStringLiteral("DD"), QStringLiteral("dd"));
        sample += day.toString(pattern);
    }
    if (delimiter2 != kNone) sample += delimiter2;
    return sample + QStringLiteral("1").rightJustified(std::max<int>(1, static_cast<int>(numberFormat.size())), QLatin1Char('0'));
}

TfmSysConfig::TfmSysConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSysConfig"));
    setWindowTitle(QStringLiteral("系统配置"));
    auto* layout = new QVBoxLayout(this);
    pcConfig = new QTabWidget(this);
    pcConfig->addTab(BuildGeneralPage(), QStringLiteral(" 常 规 "));
    pcConfig->addTab(BuildAdvancedPage(), QStringLiteral(" 高 级 "));
    layout->addWidget(pcConfig);
    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("保 存[&S]"), this);
    btnCancel = new QPushButton(QStringLiteral("取 消[&X]"), this);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TfmSysConfig::BuildGeneralPage() {
    auto* page = new QWidget(this);
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);
    std::map<QString, QVBoxLayout*> groups;
    // Three columns, so that the page fits a screen 768 pixels high: the long group of bill entry
    // in the middle, the prompts and alarms on the right.
    const auto groupLayout = [&](const QString& title) {
        auto it = groups.find(title);
        if (it != groups.end()) return it->second;
        auto* box = new QGroupBox(title, page);
        auto* inner = new QVBoxLayout(box);
        inner->setSpacing(2);
        QVBoxLayout* column = left;
        if (title == QStringLiteral("单据录入")) column = middle;
        else if (title == QStringLiteral("系统提示") || title == QStringLiteral("系统报警")) column = right;
        column->addWidget(box);
        return groups[title] = inner;
    };
    for (const auto& c : kConfigControls) {
        QVBoxLayout* group = groupLayout(QString::fromUtf8(c.group));
        const QString caption = QString::fromUtf8(c.caption);
        QWidget* control = nullptr;
        switch (c.kind) {
        case K::Flag:
        case K::HiddenFlag:
        case K::LocalFlag: {
            auto* box = new QCheckBox(caption, page);
            group->addWidget(box);
            box->setVisible(c.kind != K::HiddenFlag);
            control = box;
            break;
        }
        case K::Number:
        case K::Whole: {
            auto* row = new QHBoxLayout;
            row->addWidget(new QLabel(caption, page));
            QAbstractSpinBox* edit;
            if (c.kind == K::Number) {
                auto* spin = new QDoubleSpinBox(page);
                spin->setRange(c.low, c.high);
                spin->setDecimals(2);
                edit = spin;
            } else {
                auto* spin = new QSpinBox(page);
                spin->setRange(static_cast<int>(c.low), static_cast<int>(c.high));
                edit = spin;
            }
            edit->setFixedWidth(100);
            row->addWidget(edit);
            if (QLatin1String(c.name) == QLatin1String("edPrintCount")) row->addWidget(new QLabel(QStringLiteral("次"), page));
            row->addStretch();
            group->addLayout(row);
            control = edit;
            break;
        }
        case K::PostNumbering:
        case K::Choice: {
            const QStringList parts = caption.split(QLatin1Char('|'));
            auto* holder = new QWidget(page);
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            auto* choices = new QButtonGroup(holder);
            int first = 0;
            if (c.kind == K::Choice) {
                row->addWidget(new QLabel(parts.front(), holder));
                first = 1;
            }
            for (int i = first; i < parts.size(); ++i) {
                auto* radio = new QRadioButton(parts[i], holder);
                choices->addButton(radio, i - first);
                row->addWidget(radio);
            }
            row->addStretch();
            holder->setProperty("choices", QVariant::fromValue<QObject*>(choices));
            group->addWidget(holder);
            control = holder;
            break;
        }
        case K::Button: {
            auto* button = new QPushButton(caption, page);
            connect(button, &QPushButton::clicked, this, [this] { ShowSMSSetup(this); });
            group->addWidget(button, 0, Qt::AlignLeft);
            control = button;
            break;
        }
        }
        if (!control) continue;
        control->setObjectName(QString::fromLatin1(c.name));
        if (c.hint) control->setToolTip(QString::fromUtf8(c.hint));
        controls_[QString::fromLatin1(c.name)] = control;
    }
    left->addStretch();
    middle->addStretch();
    right->addStretch();
    connect(Box("ckCanNegtiveStock"), &QCheckBox::toggled, this, [this] { ApplyNegativeStockRule(); });
    return page;
}

QWidget* TfmSysConfig::BuildAdvancedPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* numbering = new QGroupBox(QStringLiteral("单据编号格式设置"), page);
    auto* numberingLayout = new QHBoxLayout(numbering);
    auto* listSide = new QVBoxLayout;
    listSide->addWidget(new QLabel(QStringLiteral("单据类型"), numbering));
    lbBillTypes = new QListWidget(numbering);
    lbBillTypes->setObjectName(QStringLiteral("lbBillTypes"));
    lbBillTypes->setFixedWidth(200);
    listSide->addWidget(lbBillTypes);
    numberingLayout->addLayout(listSide);
    auto* rule = new QGridLayout;
    edPrefix = new QLineEdit(numbering);
    const auto combo = [&](const QStringList& items) {
        auto* c = new QComboBox(numbering);
        c->addItems(items);
        return c;
    };
    edDelimiter1 = combo(kDelimiters);
    edDataFormat = combo(kDateFormats);
    edDelimiter2 = combo(kDelimiters);
    edNumberFormat = combo(kNumberFormats);
    rule->addWidget(new QLabel(QStringLiteral("单据标识"), numbering), 0, 0);
    rule->addWidget(edPrefix, 0, 1);
    rule->addWidget(new QLabel(QStringLiteral("分隔符"), numbering), 1, 0);
    rule->addWidget(edDelimiter1, 1, 1);
    rule->addWidget(new QLabel(QStringLiteral("日期格式"), numbering), 2, 0);
    rule->addWidget(edDataFormat, 2, 1);
    rule->addWidget(new QLabel(QStringLiteral("分隔符"), numbering), 3, 0);
    rule->addWidget(edDelimiter2, 3, 1);
    rule->addWidget(new QLabel(QStringLiteral("流水号"), numbering), 4, 0);
    rule->addWidget(edNumberFormat, 4, 1);
    auto* reset = new QGroupBox(QStringLiteral("流水号清零方式"), numbering);
    auto* resetLayout = new QHBoxLayout(reset);
    rgResetMode = new QButtonGroup(reset);
    const char* modes[] = {"每日清零", "每月清零", "每年清零"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(modes[i]), reset);
        rgResetMode->addButton(radio, i);
        resetLayout->addWidget(radio);
    }
    rule->addWidget(reset, 5, 0, 1, 2);
    lbSample = new QLabel(numbering);
    lbSample->setObjectName(QStringLiteral("lbSample"));
    rule->addWidget(new QLabel(QStringLiteral("示例："), numbering), 6, 0);
    rule->addWidget(lbSample, 6, 1);
    ckApplyToAll = new QCheckBox(QStringLiteral("将此格式应用于所有单据"), numbering);
    ckPrefixedByPY = new QCheckBox(QStringLiteral("单据标识采用拼音首字母"), numbering);
    rule->addWidget(ckApplyToAll, 7, 0, 1, 2);
    rule->addWidget(ckPrefixedByPY, 8, 0, 1, 2);
    rule->setRowStretch(9, 1);
    numberingLayout->addLayout(rule, 1);
    layout->addWidget(numbering, 1);

    auto* other = new QGroupBox(QStringLiteral("其它"), page);
    auto* otherLayout = new QGridLayout(other);
    const auto* mask = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(0|\\.)+")), this);
    const char* captions[] = {"价格格式", "金额格式", "数量格式"};
    QLineEdit** edits[] = {&edPriceFormat, &edMoneyFormat, &edQtyFormat};
    for (int i = 0; i < 3; ++i) {
        *edits[i] = new QLineEdit(other);
        (*edits[i])->setValidator(mask);
        (*edits[i])->setFixedWidth(120);
        otherLayout->addWidget(new QLabel(QString::fromUtf8(captions[i]), other), i, 0);
        otherLayout->addWidget(*edits[i], i, 1);
    }
    auto* note = new QLabel(QStringLiteral("注：系统最大支持四位小数，超过将自动四舍五入\n格式示例：0, 0.0, 0.00, 0.0000"), other);
    otherLayout->addWidget(note, 0, 2, 3, 1);
    btnUISetup = new QPushButton(QStringLiteral("界面设置"), other);
    otherLayout->addWidget(btnUISetup, 3, 0);
    otherLayout->setColumnStretch(3, 1);
    layout->addWidget(other);
    connect(btnUISetup, &QPushButton::clicked, this, [this] {
        TfmUISetUp dialog(this);
        if (dialog.exec() == QDialog::Accepted) dialog.Store();
    });

    connect(lbBillTypes, &QListWidget::currentRowChanged, this, [this] { ShowRule(); });
    connect(edPrefix, &QLineEdit::textEdited, this, [this](const QString& text) { RuleFieldChanged("PREFIX", text); });
    connect(edDelimiter1, &QComboBox::currentTextChanged, this, [this](const QString& t) { RuleFieldChanged("DELIMITER1", t); });
    connect(edDelimiter2, &QComboBox::currentTextChanged, this, [this](const QString& t) { RuleFieldChanged("DELIMITER2", t); });
    connect(edDataFormat, &QComboBox::currentTextChanged, this, [this](const QString& t) { RuleFieldChanged("DATAFORMAT", t); });
    connect(edNumberFormat, &QComboBox::currentTextChanged, this, [this](const QString& t) { RuleFieldChanged("NUMBERFORMAT", t); });
    connect(rgResetMode, &QButtonGroup::idClicked, this, [this](int id) { RuleFieldChanged("RESETMODE", QString::number(id)); });
    connect(ckApplyToAll, &QCheckBox::toggled, this, &TfmSysConfig::ApplyToAllChanged);
    connect(ckPrefixedByPY, &QCheckBox::toggled, this, &TfmSysConfig::PrefixByPYChanged);
    return page;
}

QWidget* TfmSysConfig::Control(const char* name) const {
    auto it = controls_.find(QString::fromLatin1(name));
    return it == controls_.end() ? nullptr : it->second;
}

QCheckBox* TfmSysConfig::Box(const char* name) const { return qobject_cast<QCheckBox*>(Control(name)); }

static QButtonGroup* Choices(QWidget* holder) { return qobject_cast<QButtonGroup*>(holder->property("choices").value<QObject*>()); }

void TfmSysConfig::InitForm() {
    pcConfig->setCurrentIndex(0);
    auto& config = ClientConfig();
    for (const auto& c : kConfigControls) {
        QWidget* w = Control(c.name);
        const QString key = QString::fromLatin1(c.key);
        switch (c.kind) {
        case K::Flag:
        case K::HiddenFlag: qobject_cast<QCheckBox*>(w)->setChecked(ConfigFlag(key)); break;
        case K::LocalFlag: qobject_cast<QCheckBox*>(w)->setChecked(config.PromptPrinter); break;
        case K::Number: qobject_cast<QDoubleSpinBox*>(w)->setValue(config.DBValue(key).toDouble()); break;
        case K::Whole: {
            auto* spin = qobject_cast<QSpinBox*>(w);
            spin->setValue(std::max(spin->minimum(), config.DBValue(key).toInt()));
            break;
        }
        case K::PostNumbering: Choices(w)->button(ConfigFlag(key) ? 1 : 0)->setChecked(true); break;
        case K::Choice: {
            auto* button = Choices(w)->button(std::clamp(config.DBValue(key).toInt(), 0, 2));
            button->setChecked(true);
            break;
        }
        case K::Button: break;
        }
    }
    edPriceFormat->setText(config.PriceFormat);
    edMoneyFormat->setText(config.MoneyFormat);
    edQtyFormat->setText(config.QtyFormat);
    LoadBillTypes();
    ApplyNegativeStockRule();
}

void TfmSysConfig::ApplyNegativeStockRule() {
    auto* tip = Box("ckTipWhenNegativeStock");
    const bool allowed = Box("ckCanNegtiveStock")->isChecked();
    if (!allowed) tip->setChecked(false);
    tip->setEnabled(allowed);
}

// --- bill-number rules -----------------------------------------------------------------------------

void TfmSysConfig::LoadBillTypes() {
    loading_ = true;
    FillByCall(SystemRemote(), QStringLiteral("GetBillTypeData"), {{"AShopId", rm::Variant(ClientConfig().ShopId)}}, BillTypes);
    QStringList excluded;
    const bool framework = TkvFramework::Initialized();
    if (!(framework && ModuleManager().RetailLoaded())) excluded << QStringLiteral("not (id_ in (1670, 1671))");
    if (!(framework && ModuleManager().SequenceLoaded())) excluded << QStringLiteral("(id_ <> 1673)");
    if (!(framework && ModuleManager().MaterialFlowLoaded())) excluded << QStringLiteral("not (id_ in (1674, 1675))");
    BillTypes.SetFilter(excluded.join(QStringLiteral(" and ")));
    lbBillTypes->clear();
    auto& d = BillTypes.Data();
    for (d.first(); !d.eof(); d.next()) lbBillTypes->addItem(FieldText(d, "NAME_"));
    loading_ = false;
    if (lbBillTypes->count() > 0) lbBillTypes->setCurrentRow(0);
}

QString TfmSysConfig::RuleValue(const char* field) const { return FieldText(BillTypes.Data(), field); }

void TfmSysConfig::ShowRule() {
    const int row = lbBillTypes->currentRow();
    if (row < 0 || loading_) return;
    loading_ = true;
    BillTypes.Data().moveTo(static_cast<std::size_t>(row));
    edPrefix->setText(RuleValue("PREFIX"));
    const auto pick = [](QComboBox* c, const QString& v, const QString& fallback) {
        const int i = c->findText(v.isEmpty() ? fallback : v);
        c->setCurrentIndex(i >= 0 ? i : c->findText(fallback));
    };
    pick(edDelimiter1, RuleValue("DELIMITER1"), kNone);
    pick(edDataFormat, RuleValue("DATAFORMAT"), kNone);
    pick(edDelimiter2, RuleValue("DELIMITER2"), kNone);
    pick(edNumberFormat, RuleValue("NUMBERFORMAT"), QStringLiteral("0001"));
    if (auto* b = rgResetMode->button(std::clamp(RuleValue("RESETMODE").toInt(), 0, 2))) b->setChecked(true);
    loading_ = false;
    RefreshSample();
}

void TfmSysConfig::RefreshSample() {
    lbSample->setText(BillNumberSample(edPrefix->text(), edDelimiter1->currentText(), edDataFormat->currentText(),
                                       edDelimiter2->currentText(), edNumberFormat->currentText(), QDate::currentDate()));
}

void TfmSysConfig::RuleFieldChanged(const char* field, const QString& value) {
    if (loading_ || lbBillTypes->currentRow() < 0) return;
    RefreshSample();
    auto& d = BillTypes.Data();
    const std::size_t current = static_cast<std::size_t>(lbBillTypes->currentRow());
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
    d.moveTo(current);
}

void TfmSysConfig::ApplyToAllChanged(bool on) {
    if (!on) return;
    if (!Ask(QStringLiteral("选中此项后，任何设置将会影响所有单据类型，是否确认？"), QStringLiteral("确认"))) {
        QSignalBlocker block(ckApplyToAll);
        ckApplyToAll->setChecked(false);
        return;
    }
    auto& d = BillTypes.Data();
    const int current = lbBillTypes->currentRow();
    if (current < 0) return;
    d.moveTo(static_cast<std::size_t>(current));
    std::vector<std::pair<const char*, zd::Value>> rule;
    for (const char* f : {"DELIMITER1", "DELIMITER2", "DATAFORMAT", "NUMBERFORMAT", "RESETMODE"}) rule.emplace_back(f, d.value(f));
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        d.moveTo(r);
        d.edit();
        for (const auto& [f, v] : rule) d.setValue(f, v);
        if (ckPrefixedByPY->isChecked()) d.setValue("PREFIX", zd::Value(FieldText(d, "PY_").toUpper().toStdString()));
        d.post();
    }
    d.moveTo(static_cast<std::size_t>(current));
    ShowRule();
}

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
    ShowRule();
}

// --- saving -----------------------------------------------------------------------------------------

void TfmSysConfig::WriteControls() {
    auto& config = ClientConfig();
    for (const auto& c : kConfigControls) {
        QWidget* w = Control(c.name);
        const QString key = QString::fromLatin1(c.key);
        switch (c.kind) {
        case K::Flag:
        case K::HiddenFlag: config.SetDBValue(key, Flag(qobject_cast<QCheckBox*>(w)->isChecked())); break;
        case K::LocalFlag: config.PromptPrinter = qobject_cast<QCheckBox*>(w)->isChecked(); break;
        case K::Number: config.SetDBValue(key, QString::number(qobject_cast<QDoubleSpinBox*>(w)->value())); break;
        case K::Whole: config.SetDBValue(key, QString::number(qobject_cast<QSpinBox*>(w)->value())); break;
        case K::PostNumbering: config.SetDBValue(key, Flag(Choices(w)->checkedId() == 1)); break;
        case K::Choice: config.SetDBValue(key, QString::number(std::max(0, Choices(w)->checkedId()))); break;
        case K::Button: break;
        }
    }
    config.PriceFormat = edPriceFormat->text().trimmed();
    config.MoneyFormat = edMoneyFormat->text().trimmed();
    config.QtyFormat = edQtyFormat->text().trimmed();
    config.SetDBValue(QStringLiteral("PriceFormat"), config.PriceFormat);
    config.SetDBValue(QStringLiteral("MoneyFormat"), config.MoneyFormat);
    config.SetDBValue(QStringLiteral("QtyFormat"), config.QtyFormat);
}

std::vector<std::pair<QString, QString>> TfmSysConfig::StoredValues() const {
    std::vector<std::pair<QString, QString>> out;
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    for (const auto& c : kConfigControls) {
        QWidget* w = Control(c.name);
        const QString key = QString::fromLatin1(c.key);
        switch (c.kind) {
        case K::Flag:
        case K::HiddenFlag: out.emplace_back(key, flag(qobject_cast<QCheckBox*>(w)->isChecked())); break;
        case K::Number: out.emplace_back(key, QString::number(qobject_cast<QDoubleSpinBox*>(w)->value())); break;
        case K::Whole: out.emplace_back(key, QString::number(qobject_cast<QSpinBox*>(w)->value())); break;
        case K::PostNumbering: out.emplace_back(key, flag(Choices(w)->checkedId() == 1)); break;
        case K::Choice: out.emplace_back(key, QString::number(std::max(0, Choices(w)->checkedId()))); break;
        case K::LocalFlag:
        case K::Button: break;
        }
    }
    out.emplace_back(QStringLiteral("PriceFormat"), edPriceFormat->text().trimmed());
    out.emplace_back(QStringLiteral("MoneyFormat"), edMoneyFormat->text().trimmed());
    out.emplace_back(QStringLiteral("QtyFormat"), edQtyFormat->text().trimmed());
    return out;
}

bool TfmSysConfig::Save() {
    // 1. Two bill types may not share a prefix (without regard to case).
    auto& d = BillTypes.Data();
    struct Entry {
        QString prefix, name;
    };
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < d.recordCount(); ++r) {
        d.moveTo(r);
        entries.push_back({FieldText(d, "PREFIX").toUpper(), FieldText(d, "NAME_")});
    }
    if (lbBillTypes->currentRow() >= 0) d.moveTo(static_cast<std::size_t>(lbBillTypes->currentRow()));
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.prefix < b.prefix; });
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].prefix == entries[i - 1].prefix) {
            ShowTip(QStringLiteral("“%1”与“%2”单据标识发生重复，请检查！").arg(entries[i - 1].name, entries[i].name));
            return false;
        }
    // 2. The display formats.
    const std::pair<QLineEdit*, const char*> formats[] = {{edPriceFormat, "请输入正确的价格格式！"},
                                                          {edQtyFormat, "请输入正确的数量格式！"},
                                                          {edMoneyFormat, "请输入正确的金额格式！"}};
    for (const auto& [edit, message] : formats)
        if (edit->text().trimmed().isEmpty()) {
            pcConfig->setCurrentIndex(1);
            edit->setFocus();
            ShowTip(QString::fromUtf8(message));
            return false;
        }
    // 3. All or nothing: the bill types and the shop's configuration rows go to the server in one
    //    call, which stores both in one transaction; the configuration in memory and the client's
    //    file change only after that.
    TkvWaitCursor wait;
    try {
        std::vector<zd::Delta> deltas;
        if (d.hasChanges()) deltas.push_back(NamedDelta(d, "BILLTYPE"));
        TkvDataTable stored(QStringLiteral("cdsSysConfig"), QStringLiteral("SYSCONFIG"));
        TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
        adapter.SetRemoteService(&SystemRemote());
        adapter.Fill({&stored});
        auto& rows = stored.Data();
        rows.setFilter("SHOPID = " + std::to_string(ClientConfig().ShopId) + " and (CONFIGTYPE = 0 or CONFIGTYPE is null)");
        rows.setFiltered(true);
        std::vector<std::pair<QString, QString>> added;
        for (const auto& [key, value] : StoredValues()) {
            if (rows.locate("NAME_", zd::Value(key.toStdString()), {.caseInsensitive = true})) {
                if (FieldText(rows, "CURVALUE") == value) continue;
                rows.edit();
                rows.setValue("CURVALUE", zd::Value(value.toStdString()));
                rows.post();
            } else {
                added.emplace_back(key, value);
            }
        }
        if (!added.empty()) {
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
        if (rows.hasChanges()) deltas.push_back(NamedDelta(rows, "SYSCONFIG"));
        for (const auto& r : ApplyDeltas(SystemRemote(), deltas))
            if (zd::equalsNoCase(r.name, "BILLTYPE")) zd::mergeDeltaResult(d, r);
    } catch (const std::exception& e) {
        ShowTip(QStringLiteral("保存系统配置失败：%1").arg(GetErrorMessage(e)));
        return false;
    }
    WriteControls();
    // The same values through the configuration call, which tells the other clients to read them.
    try {
        ClientConfig().SaveDBConfig();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("通知其它客户端重新读取系统配置失败：") + QString::fromUtf8(e.what()));
    }
    ClientConfig().SaveXMLConfig();
    // The rights that follow the configuration, and every running screen in the new formats.
    if (TkvFramework::Initialized()) {
        try {
            const auto user = LoginObject().GetLoginInfo().UserId;
            UserPermit().Load(user, SystemRemote().As<::kvLibrary::IkvSystemService>().GetPermit(user, std::nullopt));
        } catch (const std::exception& e) {
            WriteLog(QStringLiteral("重新读取权限失败：") + QString::fromUtf8(e.what()));
        }
        for (const auto& name : ActionController().OpenActionNames())
            if (auto* action = ActionController().OpenAction(name); action && action->Form()) {
                for (auto* w : action->Form()->findChildren<QWidget*>()) w->update();
                action->Form()->update();
            }
    }
    ShowTip(QStringLiteral("保存系统配置成功！"));
    accept();
    return true;
}

void TfmSysConfig::done(int result) {
    QDialog::done(result);
    if (TkvFramework::Initialized()) Framework().PostMessage(1135);
}

// --- grid appearance ----------------------------------------------------------------------------------

TfmUISetUp::TfmUISetUp(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("界面设置"));
    auto* layout = new QVBoxLayout(this);
    const auto colourRow = [&](QGridLayout* grid, int row, const char* name, const char* caption) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedWidth(80);
        grid->addWidget(button, row, 1);
        Colours[QString::fromLatin1(name)] = button;
        connect(button, &QPushButton::clicked, this, [this, name = QString::fromLatin1(name)] {
            const QColor chosen = QColorDialog::getColor(FromBgr(colour_[name]), this, windowTitle());
            if (chosen.isValid()) SetColour(name, ToBgr(chosen));
        });
    };
    auto* edits = new QGroupBox(QStringLiteral("编辑框"), this);
    auto* editsLayout = new QGridLayout(edits);
    colourRow(editsLayout, 0, "edFocusedColor", "编辑框获得输入焦点时的颜色");
    layout->addWidget(edits);
    auto* grids = new QGroupBox(QStringLiteral("表格"), this);
    auto* gridsLayout = new QGridLayout(grids);
    colourRow(gridsLayout, 0, "edGridEvenColor", "奇数行颜色");
    colourRow(gridsLayout, 1, "edGridOddColor", "偶数行颜色");
    colourRow(gridsLayout, 2, "edGridSelectedColor", "选中时颜色");
    gridsLayout->addWidget(new QLabel(QStringLiteral("行高"), grids), 3, 0);
    edRowHeight = new QSpinBox(grids);
    edRowHeight->setRange(17, 100);
    gridsLayout->addWidget(edRowHeight, 3, 1);
    ckShowLineNumber = new QCheckBox(QStringLiteral("显示行号"), grids);
    gridsLayout->addWidget(ckShowLineNumber, 4, 0, 1, 2);
    layout->addWidget(grids);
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
    const auto& c = ClientConfig();
    SetColour(QStringLiteral("edFocusedColor"), c.FocusedColor);
    SetColour(QStringLiteral("edGridEvenColor"), c.GridEvenColor);
    SetColour(QStringLiteral("edGridOddColor"), c.GridOddColor);
    SetColour(QStringLiteral("edGridSelectedColor"), c.GridSelectedColor);
    edRowHeight->setValue(c.RowHeight);
    ckShowLineNumber->setChecked(c.ShowLineNumber);
}

void TfmUISetUp::SetColour(const QString& name, int bgr) {
    colour_[name] = bgr;
    Colours[name]->setStyleSheet(QStringLiteral("background-color: %1").arg(FromBgr(bgr).name()));
}

void TfmUISetUp::RestoreDefaults() {
    const TkvClientConfig defaults;
    SetColour(QStringLiteral("edFocusedColor"), defaults.FocusedColor);
    SetColour(QStringLiteral("edGridEvenColor"), defaults.GridEvenColor);
    SetColour(QStringLiteral("edGridOddColor"), defaults.GridOddColor);
    SetColour(QStringLiteral("edGridSelectedColor"), defaults.GridSelectedColor);
    edRowHeight->setValue(defaults.RowHeight);
    ckShowLineNumber->setChecked(defaults.ShowLineNumber);
}

void TfmUISetUp::Store() {
    auto& c = ClientConfig();
    c.FocusedColor = colour_[QStringLiteral("edFocusedColor")];
    c.GridEvenColor = colour_[QStringLiteral("edGridEvenColor")];
    c.GridOddColor = colour_[QStringLiteral("edGridOddColor")];
    c.GridSelectedColor = colour_[QStringLiteral("edGridSelectedColor")];
    c.RowHeight = edRowHeight->value();
    c.ShowLineNumber = ckShowLineNumber->isChecked();
}

// --- the action -----------------------------------------------------------------------------------------

namespace {

class TkvSysConfigAction final : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        TfmSysConfig dialog(TkvFramework::Initialized() ? Framework().MainWidget() : nullptr);
        dialog.InitForm();
        dialog.exec();
    }
};

} // namespace

void RegisterSysConfigScreen() {
    RegisterSystemScreen(QStringLiteral("系统配置"), [] { return std::make_unique<TkvSysConfigAction>(); });
}

} // namespace kv::sysmodule
