/*
 * Builds the goods editing window on top of the general edit form and ties it to a TkvGoodsEditor,
 * which holds the data. The constructor creates controls and connections, SetEditor then attaches
 * grid models to the editor's tables, and RecordChanged fills the window for each record shown.
 * Input flows back through SetFieldValue or the grid models, while the flags showingOwn_,
 * changing_ and loading_ keep the window's own filling from being taken for the clerk's input.
 * Most commands run through one wrapper that refreshes the grids and the enabled states
 * afterwards. CheckInput goes through the fields and then the unit rows, stopping at the first
 * problem.
 */
#include "fuGoodsEdit.hpp"

#include "fuGoodsMatrix.hpp"
#include "fuPushMoneyPlanSelect.hpp"
#include "kvGoodsInfoEditor.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ModuleManager.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

namespace {

// The unit grid: the base row's own unit, rate, codes and size description (规格) are edited in the upper
// part, so on that row those cells are not editable.
class TkvUnitGridModel : public TkvGridModel {
public:
    TkvUnitGridModel(TkvGoodsEditor& editor, std::vector<TkvColumnDecl> columns, QObject* parent)
        : TkvGridModel(editor.Units(), std::move(columns), parent), editor_(editor) {}
    // The base row is the one whose ID_ equals the goods id. On it the five fields in the list
    // lose their editable and checkable flags; its other cells, and the cells of other rows, keep
    // what the inherited model allows.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = TkvGridModel::flags(index);
        if (!index.isValid()) return f;
        // Declared field names may be written in either case, so the name is raised to upper case
        // before it is looked up in the upper-case list.
        const QString field = QString::fromLatin1(Column(index.column()).field).toUpper();
        static const QStringList own{QStringLiteral("UNIT"), QStringLiteral("RATE"), QStringLiteral("BARCODE"),
                                     QStringLiteral("CODE_"), QStringLiteral("SPECIAL")};
        auto& ds = const_cast<TkvUnitGridModel*>(this)->Dataset();
        const auto& row = ds.visibleRow(static_cast<std::size_t>(index.row())).values;
        const bool base = row[ds.requireField("ID_")] == zd::Value(editor_.GoodsId());
        if (base && own.contains(field)) f &= ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        return f;
    }

private:
    // Held by reference, so the editor has to outlive the grid's use of this model.
    TkvGoodsEditor& editor_;
};

// Returns a grid without a model; SetEditor attaches one later. The parent owns the grid.
QTableView* NewGrid(const char* name, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// Gives a column the delegate of a named style. An unknown field or style leaves the column with
// its default editing.
void Style(QTableView* grid, TkvGridModel* model, const char* field, const char* style) {
    const int column = model->ColumnOfField(QString::fromLatin1(field));
    const auto* s = Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(style));
    if (column >= 0 && s) grid->setItemDelegateForColumn(column, s->CreateDelegate(grid));
}

// Returns the fallback both for a field the dataset does not have and for a null value, so callers
// need not tell the two apart.
std::int64_t IntOf(const zd::Dataset& ds, const char* field, std::int64_t fallback = 0) {
    return ds.fieldIndex(field) < 0 || ds.isNull(field) ? fallback : ds.value(field).asInt64();
}

} // namespace

// The constructor of TfmGoodsEdit depends on this description: it finds the two groups by title,
// looks up controls by name and inserts its own rows at fixed positions. Renaming a group or
// control, or adding or moving a field, means checking those places too.
const TkvEditScreen& GoodsEditScreen() {
    static const TkvEditScreen screen{
        .caption = "商品信息",
        .page = "商品信息",
        .fields =
            {
                {.group = "基础信息", .caption = "商品全名*", .control = "edFullName", .field = "NAME_", .required = true},
                {.group = "基础信息", .caption = "商品编码", .control = "edCode", .field = "CODE_"},
                {.group = "基础信息", .caption = "条形码", .control = "edBarCode", .field = "BARCODE"},
                {.group = "基础信息", .caption = "拼音码*", .control = "edPYCode", .field = "PY_", .required = true},
                {.group = "基础信息", .caption = "规格", .control = "edSpecial", .field = "SPECIAL"},
                {.group = "基础信息", .caption = "商品类别*", .control = "edGoodsClass", .field = "GOODSCLASS_ID", .kind = TkvFieldKind::Lookup, .required = true, .lookup = "GOODSCLASS"},
                {.group = "其它信息", .caption = "产地", .control = "edArea", .field = "AREA"},
                {.group = "其它信息", .caption = "计数单位", .control = "edHelpUnit", .field = "HELPUNIT"},
                {.group = "其它信息", .caption = "备注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo},
            },
        .required = {},  // the goods window checks its fields itself, in its own order
        .height = 680,
    };
    return screen;
}

// One string for the whole program, shared by all goods windows. CheckCode skips the lookup while
// the code in the box equals it.
QString& TfmGoodsEdit::RememberedCode() {
    static QString code;
    return code;
}

// Lays out the window and connects it, without touching goods data: goods_ is set later by
// SetEditor. The handlers run on later signals and not here.
TfmGoodsEdit::TfmGoodsEdit() : TfmBaseInfoEdit(GoodsEditScreen()) {
    setObjectName(QStringLiteral("TfmGoodsEdit"));
    actCancel->setVisible(false);
    auto* page = findChild<QWidget*>(QStringLiteral("tsBaseInfoEdit"));
    auto* pageLayout = qobject_cast<QVBoxLayout*>(page->layout());
    QGroupBox* basic = nullptr;
    QGroupBox* other = nullptr;
    // Only direct children are searched, so a group box nested deeper cannot be mistaken for one
    // of the two. The titles must stay equal to the group names in GoodsEditScreen, because the
    // rest of the constructor builds on both boxes.
    for (auto* box : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (box->title() == QStringLiteral("基础信息")) basic = box;
        if (box->title() == QStringLiteral("其它信息")) other = box;
    }
    auto* basicForm = qobject_cast<QFormLayout*>(basic->layout());
    auto* otherForm = qobject_cast<QFormLayout*>(other->layout());

    // the base unit with the default-unit button
    edGoodsUnit = new QComboBox;
    edGoodsUnit->setObjectName(QStringLiteral("edGoodsUnit"));
    // Editable, so a unit that is not yet in the remembered list can be typed.
    edGoodsUnit->setEditable(true);
    btnSetUnitDefault = new QPushButton(QStringLiteral("默认"));
    btnSetUnitDefault->setObjectName(QStringLiteral("btnSetUnitDefault"));
    actSetUnitDefault = new QAction(QStringLiteral("设为默认单位"), this);
    actSetUnitDefault->setObjectName(QStringLiteral("actSetUnitDefault"));
    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(edGoodsUnit, 1);
    unitRow->addWidget(btnSetUnitDefault);
    auto* unitLabel = new QLabel(QStringLiteral("基本单位*"));
    unitLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon;"));
    // With one form row per declared field, row 4 lies between the pinyin code at 3 and the size
    // description, which moves to 5.
    basicForm->insertRow(4, unitLabel, unitRow);

    const auto spin = [](const char* name, int max) {
        auto* s = new QSpinBox;
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, max);
        return s;
    };
    edVIPScoreRate = new QDoubleSpinBox;
    edVIPScoreRate->setObjectName(QStringLiteral("edVIPScoreRate"));
    // A spin box clamps input to its range. With negatives inside the range, a negative factor
    // gets as far as CheckInput, which refuses it with a message.
    edVIPScoreRate->setRange(-1000000, 1000000);
    edVIPScoreRate->setDecimals(4);
    edHelpRate = new QDoubleSpinBox;
    edHelpRate->setObjectName(QStringLiteral("edHelpRate"));
    edHelpRate->setRange(0, 1e9);
    // A double spin box rounds to its number of decimals, two by default, so a small ratio would
    // be cut when shown without this.
    edHelpRate->setDecimals(8);
    edWarnDays = spin("edWarnDays", 100000);
    edGuaranteeDays = spin("edGuaranteeDays", 100000);
    edWarranty = spin("edWarranty", 100000);
    cbCostECC = new QComboBox;
    cbCostECC->setObjectName(QStringLiteral("cbCostECC"));
    ckSequenceManage = new QCheckBox(QStringLiteral("序列号管理"));
    ckSequenceManage->setObjectName(QStringLiteral("ckSequenceManage"));
    ckStoped = new QCheckBox(QStringLiteral("停用"));
    ckStoped->setObjectName(QStringLiteral("ckStoped"));
    // Each insertion shifts the rows below it, so the numbers hold only in this order. Starting
    // from area, counting unit and remark, row 0 puts the score factor on top, row 3 puts the
    // reference ratio after the counting unit, and rows 4 to 8 follow it, leaving the remark last.
    otherForm->insertRow(0, QStringLiteral("积分系数"), edVIPScoreRate);
    otherForm->insertRow(3, QStringLiteral("参考比率"), edHelpRate);
    otherForm->insertRow(4, QStringLiteral("质保预警天数"), edWarnDays);
    otherForm->insertRow(5, QStringLiteral("质保期(天)"), edGuaranteeDays);
    otherForm->insertRow(6, QStringLiteral("保修期(天)"), edWarranty);
    otherForm->insertRow(7, QStringLiteral("成本核算方法"), cbCostECC);
    auto* checks = new QHBoxLayout;
    checks->addWidget(ckSequenceManage);
    checks->addWidget(ckStoped);
    checks->addStretch();
    otherForm->insertRow(8, QString(), checks);
    // "计数单位" and "参考比率" are kept but not shown
    otherForm->setRowVisible(Control(QStringLiteral("edHelpUnit")), false);
    otherForm->setRowVisible(edHelpRate, false);

    // the photo
    auto* photoBox = new QGroupBox(QStringLiteral("商品图片"));
    photoBox->setObjectName(QStringLiteral("gbPhoto"));
    auto* photoLayout = new QVBoxLayout(photoBox);
    edPhoto = new QLabel;
    edPhoto->setObjectName(QStringLiteral("edPhoto"));
    edPhoto->setToolTip(QStringLiteral("请双击编辑图片"));
    edPhoto->setFixedSize(150, 150);
    edPhoto->setAlignment(Qt::AlignCenter);
    edPhoto->setFrameShape(QFrame::StyledPanel);
    // QLabel has no double-click signal, so eventFilter watches the label and passes the double
    // click to the load button.
    edPhoto->installEventFilter(this);
    btnLoadPhoto = new QPushButton(QStringLiteral("选择图片"));
    btnLoadPhoto->setObjectName(QStringLiteral("btnLoadPhoto"));
    btnClearPhoto = new QPushButton(QStringLiteral("清除图片"));
    btnClearPhoto->setObjectName(QStringLiteral("btnClearPhoto"));
    photoLayout->addWidget(edPhoto, 0, Qt::AlignHCenter);
    auto* photoButtons = new QHBoxLayout;
    photoButtons->addWidget(btnLoadPhoto);
    photoButtons->addWidget(btnClearPhoto);
    photoLayout->addLayout(photoButtons);
    photoLayout->addStretch();

    // upper part: basic | other | photo
    pageLayout->removeWidget(basic);
    pageLayout->removeWidget(other);
    auto* upper = new QHBoxLayout;
    upper->addWidget(basic, 5);
    upper->addWidget(other, 5);
    upper->addWidget(photoBox, 0);
    pageLayout->insertLayout(0, upper);

    // lower part
    pcUnits = new QTabWidget(page);
    pcUnits->setObjectName(QStringLiteral("pcUnits"));
    {
        auto* tab = new QWidget;
        auto* l = new QVBoxLayout(tab);
        cvUnits = NewGrid("cvUnits", tab);
        l->addWidget(cvUnits, 1);
        auto* buttons = new QHBoxLayout;
        actAddUnit = new QAction(QStringLiteral("添加辅助单位(&A)"), this);
        actAddUnit->setObjectName(QStringLiteral("actAddUnit"));
        actDeleteUnit = new QAction(QStringLiteral("删除辅助单位(&D)"), this);
        actDeleteUnit->setObjectName(QStringLiteral("actDeleteUnit"));
        for (auto* a : {actAddUnit, actDeleteUnit}) {
            auto* b = new QPushButton(a->text(), tab);
            // The first three letters are swapped, so actAddUnit gives btnAddUnit.
            b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            // A QPushButton does not follow a QAction by itself. Copying the state on each change
            // lets UpdateGoodsActions deal with the action alone.
            connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
            buttons->addWidget(b);
        }
        lblUnitDescript = new QLabel(
            QStringLiteral("注：可以用辅助单位来管理商品存在多种计量单位的情况,换算比率表示各种单位与其基本单位之间的数量关系"), tab);
        lblUnitDescript->setObjectName(QStringLiteral("lblUnitDescript"));
        lblUnitDescript->setWordWrap(true);
        buttons->addWidget(lblUnitDescript, 1);
        l->addLayout(buttons);
        pcUnits->addTab(tab, QStringLiteral("辅助单位及属性"));
    }
    {
        auto* tab = new QWidget;
        auto* l = new QHBoxLayout(tab);
        auto* lists = new QTabWidget(tab);
        lists->setObjectName(QStringLiteral("gdPriceLists"));
        lists->setTabPosition(QTabWidget::West);
        cvPriceLists = NewGrid("cvPriceLists", lists);
        cvDiscPermit = NewGrid("cvDiscPermit", lists);
        lists->addTab(cvPriceLists, QStringLiteral("价格列表"));
        lists->addTab(cvDiscPermit, QStringLiteral("折扣率列表"));
        l->addWidget(lists);
        pcUnits->addTab(tab, QStringLiteral("价格/折扣率设置"));
    }
    {
        auto* tab = new QWidget;
        auto* l = new QVBoxLayout(tab);
        cvPushMoneyPlan = NewGrid("cvPushMoneyPlan", tab);
        l->addWidget(cvPushMoneyPlan, 1);
        actSelectPushMoneyPlan = new QAction(QStringLiteral("选择提成方案"), this);
        actSelectPushMoneyPlan->setObjectName(QStringLiteral("actSelectPushMoneyPlan"));
        actDeletePushMoneyPlan = new QAction(QStringLiteral("删除提成方案"), this);
        actDeletePushMoneyPlan->setObjectName(QStringLiteral("actDeletePushMoneyPlan"));
        auto* buttons = new QHBoxLayout;
        for (auto* a : {actSelectPushMoneyPlan, actDeletePushMoneyPlan}) {
            auto* b = new QPushButton(a->text(), tab);
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            buttons->addWidget(b);
        }
        buttons->addStretch();
        l->addLayout(buttons);
        pcUnits->addTab(tab, QStringLiteral("提成方案"));
    }
    {
        auto* tab = new QWidget;
        auto* l = new QHBoxLayout(tab);
        cvGoodsCodes = NewGrid("cvGoodsCodes", tab);
        l->addWidget(cvGoodsCodes, 1);
        auto* side = new QVBoxLayout;
        edGoodsCodes = new QLineEdit(tab);
        edGoodsCodes->setObjectName(QStringLiteral("edGoodsCodes"));
        // Lets eventFilter catch Enter in this box and add the barcode.
        edGoodsCodes->installEventFilter(this);
        btnAddCode = new QPushButton(QStringLiteral("增加"), tab);
        btnAddCode->setObjectName(QStringLiteral("btnAddCode"));
        actDeleteCode = new QAction(QStringLiteral("删除"), this);
        actDeleteCode->setObjectName(QStringLiteral("actDeleteCode"));
        actDeleteAllCodes = new QAction(QStringLiteral("全部删除"), this);
        actDeleteAllCodes->setObjectName(QStringLiteral("actDeleteAllCodes"));
        side->addWidget(edGoodsCodes);
        side->addWidget(btnAddCode);
        for (auto* a : {actDeleteCode, actDeleteAllCodes}) {
            auto* b = new QPushButton(a->text(), tab);
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
            side->addWidget(b);
        }
        side->addStretch();
        l->addLayout(side);
        pcUnits->addTab(tab, QStringLiteral("多条码设置"));
    }
    pageLayout->insertWidget(1, pcUnits, 1);
    resize(820, 680);

    // the bound controls write the goods record
    connect(edGoodsUnit, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!showingOwn_ && goods_) goods_->SetFieldValue(QStringLiteral("UNIT"), zd::Value(t.toStdString()));
        RefreshGrids();
    });
    connect(cbCostECC, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Clearing the box or selecting nothing signals index -1, which must not be written as a
        // cost method. The value stored is the item's data and not its position, since the list is
        // shorter for serial-managed goods.
        if (showingOwn_ || !goods_ || i < 0) return;
        goods_->SetFieldValue(QStringLiteral("COSTECC"), zd::Value(cbCostECC->itemData(i).toLongLong()));
    });
    connect(ckStoped, &QCheckBox::toggled, this, [this](bool on) {
        if (!showingOwn_ && goods_) goods_->SetFieldValue(QStringLiteral("STOPED"), zd::Value(on ? 1 : 0));
    });
    connect(ckSequenceManage, &QCheckBox::toggled, this, [this](bool on) { SequenceManageChanged(on); });
    connect(edVIPScoreRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { WriteNumber("VIPSCORERATE", zd::Value(v)); });
    connect(edHelpRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { WriteNumber("HELPRATE", zd::Value(v)); });
    connect(edWarnDays, &QSpinBox::valueChanged, this, [this](int v) { WriteNumber("WARNDAYS", zd::Value(v)); });
    connect(edGuaranteeDays, &QSpinBox::valueChanged, this, [this](int v) { WriteNumber("GUARANTEEDAYS", zd::Value(v)); });
    connect(edWarranty, &QSpinBox::valueChanged, this, [this](int v) { WriteNumber("WARRANTY", zd::Value(v)); });
    // editingFinished comes when the box is left or Enter is pressed, so the code is checked once
    // per entry and not at each keystroke.
    if (auto* code = qobject_cast<QLineEdit*>(Control(QStringLiteral("edCode"))))
        connect(code, &QLineEdit::editingFinished, this, [this] { CheckCode(); });

    // Wraps a command so that the grids and the enabled states are brought up to date after it,
    // also when the command returned early. The work is captured by value because the returned
    // handler lives on after this constructor has ended.
    const auto guarded = [this](std::function<void()> work) {
        return [this, work] {
            RunCommand(work);
            RefreshGrids();
            UpdateGoodsActions();
        };
    };
    connect(btnSetUnitDefault, &QPushButton::clicked, actSetUnitDefault, &QAction::trigger);
    connect(actSetUnitDefault, &QAction::triggered, this, guarded([this] {
        goods_->SetDefaultUnit(edGoodsUnit->currentText().trimmed());
        btnSetUnitDefault->setToolTip(QStringLiteral("设为默认单位\r\n当前默认单位是：“%1”").arg(edGoodsUnit->currentText().trimmed()));
    }));
    connect(actAddUnit, &QAction::triggered, this, guarded([this] {
        // Serial-managed goods keep a single unit. This refuses a second unit while the box is
        // checked; SequenceManageChanged refuses the box while there is more than one unit.
        if (ckSequenceManage->isChecked()) {
            ShowTip(QStringLiteral("进行序列号管理的商品不能使用多单位！"));
            return;
        }
        goods_->AddUnitRow();
        units_->Reset();
        FocusUnitCell("UNIT");
    }));
    connect(actDeleteUnit, &QAction::triggered, this, guarded([this] {
        const auto row = cvUnits->currentIndex().row();
        // The grid's current cell and the dataset's position are separate things, so the dataset
        // is moved to the chosen row before the row is deleted.
        if (row >= 0) goods_->Units().moveTo(static_cast<std::size_t>(row));
        goods_->DeleteUnitRow();
    }));
    connect(btnAddCode, &QPushButton::clicked, this, guarded([this] { AddCode(); }));
    connect(actDeleteCode, &QAction::triggered, this, guarded([this] {
        const auto row = cvGoodsCodes->currentIndex().row();
        if (row < 0 || !Ask(QStringLiteral("确认删除当前条码吗？"))) return;
        goods_->Codes().moveTo(static_cast<std::size_t>(row));
        goods_->Codes().remove();
    }));
    connect(actDeleteAllCodes, &QAction::triggered, this, guarded([this] {
        if (!Ask(QStringLiteral("确认删除全部条码吗？"))) return;
        auto& codes = goods_->Codes();
        // Removing the first row until none is left avoids row numbers that shift while rows
        // disappear.
        while (!codes.empty()) {
            codes.first();
            codes.remove();
        }
    }));
    connect(actSelectPushMoneyPlan, &QAction::triggered, this, guarded([this] { SelectPushMoneyPlan(); }));
    connect(actDeletePushMoneyPlan, &QAction::triggered, this, guarded([this] {
        const auto row = cvPushMoneyPlan->currentIndex().row();
        if (row < 0) return;
        goods_->Plans().moveTo(static_cast<std::size_t>(row));
        goods_->Plans().remove();
    }));
    connect(btnLoadPhoto, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择商品图片"), QString(),
                                                          QStringLiteral("图片文件 (*.jpg *.jpeg *.png)"));
        if (!path.isEmpty()) LoadPhotoFile(path);
    });
    connect(btnClearPhoto, &QPushButton::clicked, this, [this] { ClearPhoto(); });
    // Entering tab 1 loads the prices and discounts of one unit. The unit is the row that is
    // current in the unit grid; without a valid row the goods id is used, which is the id of the
    // base unit. The row is read here, before the wrapper resets the grid models.
    connect(pcUnits, &QTabWidget::currentChanged, this, guarded([this](){
        if (pcUnits->currentIndex() != 1 || !goods_) return;
        const auto row = cvUnits->currentIndex().row();
        auto& units = goods_->Units();
        std::int64_t id = goods_->GoodsId();
        if (row >= 0 && static_cast<std::size_t>(row) < units.recordCount())
            id = units.visibleRow(static_cast<std::size_t>(row)).values[units.requireField("ID_")].asInt64();
        goods_->LoadUnitPriceGrids(id);
    }));
    // Qt runs slots in the order of connection, so whatever the base constructor tied to this
    // action has run already. Remembering the code makes CheckCode pass over it until the text is
    // changed.
    connect(actSave, &QAction::triggered, this, [this] {
        RememberUnitNames();
        if (auto* code = qobject_cast<QLineEdit*>(Control(QStringLiteral("edCode")))) RememberedCode() = code->text();
    });
    connect(actSaveAndClose, &QAction::triggered, this, [this] { RememberUnitNames(); });
    connect(actSaveAndNew, &QAction::triggered, this, [this] { RememberUnitNames(); });
    // The code found in the box at this point becomes the remembered one, so just leaving the
    // field does not start a lookup. The focus goes to the name, ready for typing.
    for (auto* a : {actNext, actPrev, actNew})
        connect(a, &QAction::triggered, this, [this] {
            if (auto* code = qobject_cast<QLineEdit*>(Control(QStringLiteral("edCode")))) RememberedCode() = code->text();
            if (auto* name = Control(QStringLiteral("edFullName"))) name->setFocus();
        });
}

// Attaches the editor's tables to the grids. With an editor of another kind goods_ stays null and
// the goods parts are left without models, which is why most methods here test goods_ first.
void TfmGoodsEdit::SetEditor(TkvBaseInfoEditor* editor) {
    TfmBaseInfoEdit::SetEditor(editor);
    goods_ = dynamic_cast<TkvGoodsEditor*>(editor);
    if (!goods_) return;
    const QStringList ext = ExpPropertyNames(epGoods);
    units_ = new TkvUnitGridModel(*goods_,
                                  {{.name = "colIsBaseGoods", .caption = "基本单位", .field = "ISBASEGOODS", .editor = TkvColumnEditor::Check, .readOnly = true},
                                   {.name = "cvIsDefaultUnit", .caption = "默认业务单位", .field = "ISDEFAULTUNIT", .editor = TkvColumnEditor::Check},
                                   {.name = "clUnitName", .caption = "单位名称", .field = "UNIT"},
                                   {.name = "clRate", .caption = "换算比率", .field = "RATE"},
                                   {.name = "clBarcode", .caption = "条形码", .field = "BARCODE"},
                                   {.name = "clCode", .field = "CODE_"},
                                   {.name = "clSpecial", .field = "SPECIAL"},
                                   {.name = "clId", .caption = "Id_", .field = "ID_", .hidden = true, .readOnly = true},
                                   {.name = "clExtProp1", .field = "P6"},
                                   {.name = "clExtProp2", .field = "P7"},
                                   {.name = "clExtProp3", .field = "P8"},
                                   {.name = "clExtProp4", .field = "P9"}},
                                  this);
    // Columns 8 to 11 are P6 to P9, so i = 0 names P6 and i = 3 names P9. A column added before
    // them moves both this offset and the number of the hidden id column, 7.
    for (int i = 0; i < 4; ++i) units_->SetCaption(8 + i, ext[i]);
    units_->SetEditable(true);
    // Editing a unit cell also renews the row's MD_ stamp.
    units_->OnFieldChange = [](zd::Dataset& ds, const QString&) { ds.setValue("MD_", NowStamp()); };
    cvUnits->setModel(units_);
    cvUnits->setColumnHidden(7, true);
    Style(cvUnits, units_, "RATE", "StyleGoodsRate");
    cvUnits->setEditTriggers(QAbstractItemView::AllEditTriggers);

    // This table holds the rows of whichever unit LoadUnitPriceGrids was last called for. The
    // names are fixed labels and the price is the cell to edit.
    prices_ = new TkvGridModel(goods_->PriceGrid(),
                               {{.name = "clName", .caption = "名称", .field = "NAME_", .readOnly = true}, {.name = "clPrice", .caption = "价格", .field = "PRICE"}}, this);
    discs_ = new TkvGridModel(goods_->DiscGrid(),
                              {{.name = "clName", .caption = "名称", .field = "NAME_", .readOnly = true},
                               {.name = "clDiscRate", .caption = "折扣率(%)", .field = "DISCRATE"}},
                              this);
    for (auto* m : {prices_, discs_}) m->SetEditable(true);
    cvPriceLists->setModel(prices_);
    cvDiscPermit->setModel(discs_);
    Style(cvPriceLists, prices_, "PRICE", "StylePositivePrice");
    Style(cvDiscPermit, discs_, "DISCRATE", "StyleRate");
    for (auto* g : {cvPriceLists, cvDiscPermit}) g->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // An edit in the grid changes the display table; StorePrice then tells the editor which row to
    // take over. The discount grid works the same way with StoreDiscRate.
    connect(prices_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from) {
        if (goods_) goods_->StorePrice(static_cast<std::size_t>(from.row()));
    });
    connect(discs_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from) {
        if (goods_) goods_->StoreDiscRate(static_cast<std::size_t>(from.row()));
    });

    plans_ = new TkvGridModel(goods_->Plans(), PushMoneyPlanColumns(true), this);
    cvPushMoneyPlan->setModel(plans_);
    codes_ = new TkvGridModel(goods_->Codes(), {{.name = "clGoodsCode", .caption = "条形码", .field = "GOODSCODE"}}, this);
    cvGoodsCodes->setModel(codes_);
    btnSetUnitDefault->setToolTip(QStringLiteral("设为默认单位\r\n当前默认单位是：“%1”")
                                      .arg(ClientConfig().DBValue(QStringLiteral("DefaultGoodsUnit"))));
    goods_->OnPhotoSaved = nullptr;
    // Made here and not in the constructor because the page needs the goods editor. Its position
    // is looked up with indexOf later, so it may follow any number of tabs.
    tsColorSize = new TfmGoodsMatrixPage(*goods_, pcUnits);
    tsColorSize->OnChanged = [this] { UpdateActions(); };
    pcUnits->addTab(tsColorSize, QStringLiteral("颜色属性"));
}

// Common path of the numeric boxes. Setting a spin box from code also emits valueChanged, so
// values shown by ShowGoods are stopped here and do not turn into edits.
void TfmGoodsEdit::WriteNumber(const char* field, const zd::Value& v) {
    if (showingOwn_ || !goods_) return;
    goods_->SetFieldValue(QString::fromLatin1(field), v);
}

// The base form shows the declared fields first, then ShowGoods fills the controls this window
// added itself.
void TfmGoodsEdit::RecordChanged() {
    TfmBaseInfoEdit::RecordChanged();
    ShowGoods();
}

// Copies the record into the controls that the base form does not know. With no record the texts
// are emptied, the numbers become 0 and the checks are cleared.
void TfmGoodsEdit::ShowGoods() {
    if (!goods_) return;
    auto& ds = goods_->Table();
    // A record being inserted may not count as a row yet, so an empty table means no record only
    // while it is in browse mode.
    const bool any = !(ds.empty() && ds.mode() == zd::EditMode::Browse);
    const auto number = [&](const char* f) { return any && ds.fieldIndex(f) >= 0 && !ds.isNull(f) ? ds.value(f).asDouble() : 0.0; };
    // Both flags cover the filling below: showingOwn_ stops the controls from writing to the
    // record, and changing_ stops the serial-number box from starting its own procedure.
    showingOwn_ = true;
    changing_ = true;
    const bool serial = any && IntOf(ds, "SEQUENCEMANAGE") == 1;
    // The list has to be filled before a method is selected, because filling clears the selection
    // and leaves only the moving average for serial-managed goods.
    FillCostMethods(serial);
    ckSequenceManage->setChecked(serial);
    ckStoped->setChecked(any && IntOf(ds, "STOPED") == 1);
    // A null COSTECC is looked up as -1. findData answers -1 when no item carries the value, and
    // the box then shows no choice, which CheckInput refuses.
    cbCostECC->setCurrentIndex(cbCostECC->findData(QVariant::fromValue<qlonglong>(any ? IntOf(ds, "COSTECC", -1) : -1)));
    cbCostECC->setEnabled(!serial);
    edGoodsUnit->clear();
    edGoodsUnit->addItems(TkvGoodsUnitCache::Units());
    // Filling an empty combo box makes its first item current, so the record's unit has to be set
    // after the items. It may be a name that is not in the list.
    edGoodsUnit->setCurrentText(any ? ValueText(ds.value("UNIT")) : QString());
    edVIPScoreRate->setValue(number("VIPSCORERATE"));
    edHelpRate->setValue(number("HELPRATE"));
    edWarnDays->setValue(static_cast<int>(number("WARNDAYS")));
    edGuaranteeDays->setValue(static_cast<int>(number("GUARANTEEDAYS")));
    edWarranty->setValue(static_cast<int>(number("WARRANTY")));
    if (auto* code = qobject_cast<QLineEdit*>(Control(QStringLiteral("edCode")))) {
        // Removes the red mark CheckCode may have left for the record shown before.
        code->setStyleSheet(QString());
        code->setToolTip(QString());
    }
    changing_ = false;
    showingOwn_ = false;
    ShowPhoto();
    RefreshGrids();
    UpdateGoodsActions();
}

// Brings the grids in line with the editor's tables. It can be called before SetEditor, so each
// model is tested for null.
void TfmGoodsEdit::RefreshGrids() {
    for (auto* m : {units_, prices_, discs_, plans_, codes_})
        if (m) m->Reset();
    pcUnits->setTabVisible(2, false);  // commission plans are chosen elsewhere
    if (tsColorSize && goods_) {
        auto& m = goods_->Matrix();
        tsColorSize->Refresh();
        // The colour page shows when the series setting is 1, and also for goods that already have
        // colours or sizes, so existing data stays reachable when the setting is different.
        pcUnits->setTabVisible(pcUnits->indexOf(tsColorSize),
                               Framework().GoodsSeries() == 1 || !m.Colours().empty() || !m.Sizes().empty());
    }
}

// Shows a prompt when there is no photo and a different text when the bytes cannot be decoded. The
// format test looks at bytes 1 to 3, because the PNG signature starts with the non-letter byte
// 0x89 and then spells PNG.
void TfmGoodsEdit::ShowPhoto() {
    const QByteArray bytes = goods_ ? goods_->PhotoBytes() : QByteArray();
    QPixmap pixmap;
    // PNG bytes begin with their signature; anything else is read as JPEG
    const char* format = bytes.mid(1, 3) == "PNG" ? "PNG" : "JPEG";
    if (!bytes.isEmpty() && pixmap.loadFromData(bytes, format))
        edPhoto->setPixmap(pixmap.scaled(edPhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        edPhoto->setText(bytes.isEmpty() ? QStringLiteral("双击选择图片") : QStringLiteral("图片无法显示"));
    btnClearPhoto->setEnabled(!bytes.isEmpty() && goods_ && !goods_->ReadOnly());
}

// The size is tested before the file is read, so a huge file is not loaded into memory; a file of
// exactly the limit passes. If the editor throws, its message is shown, and the display is then
// drawn from what the editor holds.
void TfmGoodsEdit::LoadPhotoFile(const QString& path) {
    if (!goods_ || goods_->ReadOnly()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowTip(QStringLiteral("无法读取图片文件：%1").arg(path));
        return;
    }
    if (file.size() > kMaxPhotoBytes) {
        ShowTip(QStringLiteral("图片文件太大,请选择低于512K字节的图片文件!"));
        return;
    }
    try {
        goods_->SetPhoto(file.readAll());
    } catch (const std::exception& e) {
        ShowTip(GetErrorMessage(e));
    }
    ShowPhoto();
    UpdateActions();
}

void TfmGoodsEdit::ClearPhoto() {
    if (!goods_ || goods_->ReadOnly()) return;
    goods_->ClearPhoto();
    ShowPhoto();
    UpdateActions();
}

// Fills the list for one of two cases: all methods, or just the moving average for serial-managed
// goods. The caller selects an entry afterwards.
void TfmGoodsEdit::FillCostMethods(bool serialManaged) {
    // ShowGoods calls this with the flag already set. Restoring the old value, and not plain
    // false, keeps its protection in force after the return.
    const bool wasShowing = showingOwn_;
    showingOwn_ = true;
    cbCostECC->clear();
    for (const auto& m : kCostMethods)
        if (!serialManaged || m.value == kMovingAverage) cbCostECC->addItem(QString::fromUtf8(m.caption), QVariant::fromValue<qlonglong>(m.value));
    // The first item added becomes current by itself, which would look like a chosen method.
    cbCostECC->setCurrentIndex(-1);
    showingOwn_ = wasShowing;
}

// Switches serial-number management on or off together with the cost method, and undoes both when
// the change is refused. The tests at the top leave out calls caused by loading, by showing a
// record and by the method's own corrections.
void TfmGoodsEdit::SequenceManageChanged(bool checked) {
    if (changing_ || loading_ || showingOwn_ || !goods_) return;
    changing_ = true;
    const auto flipBack = [&] {
        // Setting the box emits toggled again and re-enters this method; changing_ is set by then,
        // so the inner call returns at once.
        ckSequenceManage->setChecked(!checked);
    };
    try {
        // Refused before anything is written, so restoring the check box is enough here.
        if (checked && goods_->Units().recordCount() > 1) {
            ShowTip(QStringLiteral("多单位商品不能进行序列号管理！"));
            flipBack();
            changing_ = false;
            return;
        }
        // Read before FillCostMethods clears the box, because both the switch to off and the undo
        // below need the method that was selected.
        const int method = cbCostECC->currentIndex() < 0 ? -1 : static_cast<int>(cbCostECC->currentData().toLongLong());
        FillCostMethods(checked);
        goods_->SetFieldValue(QStringLiteral("SEQUENCEMANAGE"), zd::Value(checked ? 1 : 0));
        // Switching on forces the moving average and locks the choice. Switching off offers the
        // full list with the same method still selected.
        if (checked) {
            goods_->SetFieldValue(QStringLiteral("COSTECC"), zd::Value(kMovingAverage));
            showingOwn_ = true;
            cbCostECC->setCurrentIndex(cbCostECC->findData(QVariant::fromValue<qlonglong>(kMovingAverage)));
            showingOwn_ = false;
            cbCostECC->setEnabled(false);
        } else {
            showingOwn_ = true;
            cbCostECC->setCurrentIndex(cbCostECC->findData(QVariant::fromValue<qlonglong>(method)));
            showingOwn_ = false;
            cbCostECC->setEnabled(true);
        }
        QString message;
        // A new goods is not asked about. For a stored one a refusal reverses the steps above:
        // after a refused check the old method returns in an open list, and after a refused
        // uncheck the moving average returns, locked.
        if (!goods_->IsNew() && !goods_->CanChangeSequenceManage(checked, message)) {
            ShowTip(message);
            flipBack();
            FillCostMethods(!checked);
            goods_->SetFieldValue(QStringLiteral("SEQUENCEMANAGE"), zd::Value(checked ? 0 : 1));
            // Only checking has overwritten COSTECC; unchecking left it alone, so there is nothing
            // to restore in that case.
            if (checked) goods_->SetFieldValue(QStringLiteral("COSTECC"), zd::Value(method));
            showingOwn_ = true;
            cbCostECC->setCurrentIndex(cbCostECC->findData(QVariant::fromValue<qlonglong>(checked ? method : kMovingAverage)));
            showingOwn_ = false;
            cbCostECC->setEnabled(checked);
        }
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
    }
    // Reached after an exception as well, since the catch block does not leave the method. Left
    // set, the flag would make the box ignore later clicks.
    changing_ = false;
    UpdateGoodsActions();
    UpdateActions();
}

// Marks a code that is already in use in red with a tooltip. It is a hint: CheckInput does not
// look at the mark. A blank code is not looked up, and if the lookup does not finish, the code
// counts as unused.
void TfmGoodsEdit::CheckCode() {
    auto* code = qobject_cast<QLineEdit*>(Control(QStringLiteral("edCode")));
    if (!code || !goods_ || code->text() == RememberedCode()) return;
    bool exists = false;
    RunCommand([&] {
        exists = !code->text().trimmed().isEmpty() && goods_->HasGoodsCode(code->text());
    });
    code->setStyleSheet(exists ? QStringLiteral("color: red;") : QString());
    code->setToolTip(exists ? QStringLiteral("此编码已存在，请修正！") : QString());
}

// The box is emptied when the editor accepts the code; otherwise the text stays so that it can be
// corrected.
void TfmGoodsEdit::AddCode() {
    if (goods_->AddCode(edGoodsCodes->text())) edGoodsCodes->clear();
}

// Adds the base unit and the unit names of the grid to the cache from which ShowGoods fills the
// unit list, so new names are offered for the next goods.
void TfmGoodsEdit::RememberUnitNames() {
    if (!goods_) return;
    TkvGoodsUnitCache::AddUnit(edGoodsUnit->currentText());
    auto& units = goods_->Units();
    for (std::size_t r = 0; r < units.recordCount(); ++r)
        TkvGoodsUnitCache::AddUnit(ValueText(units.visibleRow(r).values[units.requireField("UNIT")]));
}

// Lets the clerk pick a plan and links it to the goods. Cancelling, picking nothing or picking a
// plan already linked changes nothing.
void TfmGoodsEdit::SelectPushMoneyPlan() {
    TfmPushMoneyPlanSelect picker(this);
    picker.OpenPlans(true);
    if (picker.exec() != QDialog::Accepted) return;
    const auto row = picker.Picked();
    if (!row) return;
    const auto& plan = picker.Plans().visibleRow(*row).values;
    const auto value = [&](const char* field) { return plan[picker.Plans().requireField(field)]; };
    // a plan the goods has already stays once
    auto& plans = goods_->Plans();
    const zd::Value planId = value("ID_");
    for (std::size_t r = 0; r < plans.recordCount(); ++r)
        if (plans.visibleRow(r).values[plans.requireField("PLANID")].asInt64() == planId.asInt64()) return;
    plans.append();
    // The link row gets an id of its own; the plan's id goes to PLANID, the field compared in the
    // duplicate test above.
    plans.setValue("ID_", zd::Value(Framework().GetId()));
    plans.setValue("GOODSID", zd::Value(goods_->GoodsId()));
    plans.setValue("PLANID", planId);
    // A field is copied only if both tables have it, so the two may differ in their columns.
    for (const char* field : {"MD_", "NAME_", "MAKERNAME", "BEGINDATE", "ENDDATE", "TYPENAME", "STATE", "REMARK"})
        if (plans.fieldIndex(field) >= 0 && picker.Plans().fieldIndex(field) >= 0) plans.setValue(field, value(field));
    plans.post();
    plans_->Reset();
    UpdateActions();   // a plan added is a change to save
}

// Derives the enabled states from the editor: a lock held elsewhere closes the unit, plan, photo,
// price and matrix editing. Adding and deleting units also needs the serial-number box to be off.
void TfmGoodsEdit::UpdateGoodsActions() {
    if (!goods_) return;
    const bool free = !goods_->LockedByOther();
    actSelectPushMoneyPlan->setEnabled(free);
    actAddUnit->setEnabled(free && !ckSequenceManage->isChecked());
    actDeleteUnit->setEnabled(free && !ckSequenceManage->isChecked());
    actDeleteCode->setEnabled(!goods_->Codes().empty());
    actDeleteAllCodes->setEnabled(!goods_->Codes().empty());
    actDeletePushMoneyPlan->setEnabled(free && !goods_->Plans().empty());
    btnLoadPhoto->setEnabled(free);
    if (tsColorSize) tsColorSize->SetReadOnly(!free);
    for (auto* m : {units_, prices_, discs_})
        if (m) m->SetEditable(free);
}

// Opens the unit tab first, since a grid on a hidden page cannot take the focus. The row comes
// from the dataset's position, so callers move the dataset to the wanted row before calling.
void TfmGoodsEdit::FocusUnitCell(const char* field) {
    pcUnits->setCurrentIndex(0);
    const int column = units_->ColumnOfField(QString::fromLatin1(field));
    const int row = goods_->Units().recNo();
    cvUnits->setFocus();
    if (column >= 0 && row >= 0) cvUnits->setCurrentIndex(units_->index(row, column));
}

// Checks the rows in order and puts the cursor on the first bad cell. The base row is exempt from
// both tests: its rate and unit are not edited in this grid, and CheckInput tests the goods' own
// unit.
bool TfmGoodsEdit::CheckUnits() {
    auto& units = goods_->Units();
    const std::int64_t goodsId = goods_->GoodsId();
    for (std::size_t r = 0; r < units.recordCount(); ++r) {
        const auto& row = units.visibleRow(r).values;
        const bool base = row[units.requireField("ID_")] == zd::Value(goodsId);
        if (!base) {
            const auto& v = row[units.requireField("RATE")];
            // The rate is judged after rounding to three decimals. So 12 and 0.5 pass, 0.0004
            // becomes 0 and 1.0004 becomes 1, and both are refused; a null counts as 0.
            const double rate = QString::number(v.isNull() ? 0.0 : v.asDouble(), 'f', 3).toDouble();
            if (!(rate > 0) || rate == 1) {
                ShowTip(QStringLiteral("转换比率必须大于“0”且不等于“1”"));
                units.moveTo(r);
                FocusUnitCell("RATE");
                return false;
            }
        }
        if (ValueText(row[units.requireField("UNIT")]).trimmed().isEmpty() && !base) {
            ShowTip(QStringLiteral("请录入单位名称"));
            units.moveTo(r);
            FocusUnitCell("UNIT");
            return false;
        }
    }
    return true;
}

// Returns true when the record may be saved. Each refusal shows one message, moves the focus to
// the control concerned and ends the check, so the clerk sees one problem at a time.
bool TfmGoodsEdit::CheckInput() {
    if (!goods_) return false;
    auto& ds = goods_->Table();
    // A unit row still being edited is posted first, so that CheckUnits reads what the clerk
    // typed.
    if (goods_->Units().mode() != zd::EditMode::Browse) goods_->Units().post();
    const auto text = [&](const char* f) { return ds.fieldIndex(f) < 0 ? QString() : ValueText(ds.value(f)).trimmed(); };
    const auto refuse = [&](const QString& message, QWidget* control) {
        ShowTip(message);
        if (control) control->setFocus();
        return false;
    };
    // Asked again at this point, for stored goods whose setting differs from the loaded one,
    // because conditions may have changed since the box was clicked.
    if (!goods_->IsNew() && ckSequenceManage->isChecked() != goods_->WasSerialManaged()) {
        QString message;
        if (!goods_->CanChangeSequenceManage(ckSequenceManage->isChecked(), message)) return refuse(message, ckSequenceManage);
    }
    // The box and the field are both tested, as the box can show a method while the record has
    // none, or the other way round.
    if (cbCostECC->currentIndex() < 0 || ds.isNull("COSTECC")) return refuse(QStringLiteral("请选择商品成本核算方法！"), cbCostECC);
    if (text("NAME_").isEmpty()) return refuse(QStringLiteral("请输入商品全称！"), Control(QStringLiteral("edFullName")));
    if (text("PY_").isEmpty()) return refuse(QStringLiteral("请输入拼音码！"), Control(QStringLiteral("edPYCode")));
    if (text("UNIT").isEmpty()) return refuse(QStringLiteral("请输入单位！"), edGoodsUnit);
    auto* classEdit = Control(QStringLiteral("edGoodsClass"));
    const auto* lookup = classEdit ? classEdit->findChild<QLineEdit*>() : nullptr;
    // A class counts as missing also when its text was erased while the record still holds the old
    // id.
    if (ds.isNull("GOODSCLASS_ID") || (lookup && lookup->text().trimmed().isEmpty()))
        return refuse(QStringLiteral("请选择商品类别！"), classEdit);
    // A null factor is accepted; the refusal is for values below zero.
    if (!ds.isNull("VIPSCORERATE") && ds.value("VIPSCORERATE").asDouble() < 0)
        return refuse(QStringLiteral("积分系数不能小于<0>！"), edVIPScoreRate);
    if (!ds.isNull("HELPRATE") && ds.value("HELPRATE").asDouble() > 0 && text("HELPUNIT").isEmpty())
        return refuse(QStringLiteral("请输入辅助核算单位"), Control(QStringLiteral("edHelpUnit")));
    return CheckUnits();
}

// Handles a double click on the photo and Enter in the barcode box; other events go on to the base
// form.
bool TfmGoodsEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edPhoto && event->type() == QEvent::MouseButtonDblClick) {
        // Goes through the button because click() does nothing on a disabled one, so the double
        // click obeys the same lock.
        btnLoadPhoto->click();
        return true;
    }
    if (watched == edGoodsCodes && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With text in the box, Enter adds the code and is consumed, so it cannot also press a
        // default button of the window. The focus returns to the box for the next code. On a blank
        // box Enter keeps its usual effect.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !edGoodsCodes->text().trimmed().isEmpty()) {
            btnAddCode->click();
            edGoodsCodes->setFocus();
            return true;
        }
    }
    return TfmBaseInfoEdit::eventFilter(watched, event);
}

// Until the first showing, loading_ makes SequenceManageChanged ignore the box. Each showing also
// starts on the unit tab.
void TfmGoodsEdit::showEvent(QShowEvent* event) {
    TfmBaseInfoEdit::showEvent(event);
    loading_ = false;  // from here the serial-number box is the clerk's
    pcUnits->setCurrentIndex(0);
}

} // namespace kv::baseinfo
