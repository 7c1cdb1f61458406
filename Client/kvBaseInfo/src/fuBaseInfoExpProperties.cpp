/*
 * Lets the user name the four extra properties of each kind of base record, with one tab per kind
 * and one table row behind it. The constructor builds the edits, fills the table from the service
 * and shows the rows; after that every text change goes through WriteName into the local table.
 * Nothing reaches the server until actOkExecute, so Cancel drops the changes along with the
 * dialog's table. The page number doubles as the kind stored in BASEINFOTYPE and as the index into
 * edits_. The flag showing_ silences the handlers while the program itself sets texts or switches
 * tabs.
 */
#include "fuBaseInfoExpProperties.hpp"

#include "hckvBaseInfoController.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/RemoteService.hpp"

#include "kvLibrary.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// The position in kPages is stored in the data as the kind, so reordering the entries would attach
// saved names to other kinds.
struct TkvExpPropertyPage {
    const char* name;
    const char* caption;
};

// The page index is the kind (BASEINFOTYPE).
constexpr TkvExpPropertyPage kPages[] = {
    {"tsGoods", "商品扩展属性"},
    {"tsPartner", "往来单位扩展属性"},
    {"tsEmployees", "职员扩展属性"},
    {"tsStoreHouse", "仓库扩展属性"},
    {"tsMaterialFlowCompany", "物流公司扩展属性"},
};
constexpr const char* kLabels[] = {"扩展属性一", "扩展属性二", "扩展属性三", "扩展属性四"};
// Must stay the index of the logistics entry in kPages, and that entry must stay last: leaving out
// its tab then does not shift the others, and a tab index can serve as a page index.
constexpr int kMaterialFlowPage = 4;

// The row of a kind, or -1.
int RowOfKind(const zd::Dataset& ds, int kind) {
    const int type = ds.fieldIndex("BASEINFOTYPE");
    // A table without the column is treated like one without the row.
    if (type < 0) return -1;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(type)];
        // A null kind is skipped before asInt64 reads it. The result is a position among the
        // visible rows, as moveTo is given in WriteName.
        if (!v.isNull() && v.asInt64() == kind) return static_cast<int>(r);
    }
    return -1;
}

} // namespace

TfmBaseInfoExpProperties::TfmBaseInfoExpProperties(QWidget* parent)
    : QDialog(parent ? parent : Framework().MainWidget()), table_(QStringLiteral("cdsExpProperties"), QStringLiteral("BASEINFOEXPPROPERTIES")) {
    setObjectName(QStringLiteral("TfmBaseInfoExpProperties"));
    setWindowTitle(QStringLiteral("基本信息扩展属性"));
    setMinimumWidth(560);
    pgExpProperties = new QTabWidget(this);
    pgExpProperties->setObjectName(QStringLiteral("pgExpProperties"));
    const bool materialFlow = ModuleManager().MaterialFlowLoaded();
    for (int p = 0; p < static_cast<int>(std::size(kPages)); ++p) {
        // owned by the dialog even when its tab is left out, so that its editors stay valid and die with it
        auto* page = new QWidget(this);
        page->setObjectName(QString::fromLatin1(kPages[p].name));
        auto* form = new QFormLayout(page);
        std::array<QLineEdit*, 4> edits{};
        for (int i = 0; i < 4; ++i) {
            auto* edit = new QLineEdit(page);
            edit->setObjectName(QStringLiteral("%1Edit%2").arg(QString::fromLatin1(kPages[p].name)).arg(i + 1));
            edit->setMaxLength(20);
            // Page and index are captured by value, since the loop variables are gone when the
            // text changes.
            connect(edit, &QLineEdit::textChanged, this, [this, p, i](const QString& text) {
                if (!showing_) WriteName(p, i, text);
            });
            form->addRow(QString::fromUtf8(kLabels[i]), edit);
            edits[static_cast<std::size_t>(i)] = edit;
        }
        // Added for the logistics page even without its tab, so edits_ has an entry for each kind
        // and ShowPage can fill them all.
        edits_.push_back(edits);
        // the logistics tab only with the logistics module
        if (p != kMaterialFlowPage || materialFlow)
            pgExpProperties->addTab(page, QString::fromUtf8(kPages[p].caption));
        else
            page->hide();
    }
    btnOk = new QPushButton(QStringLiteral("确定[&O]"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消[&X]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgExpProperties);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TfmBaseInfoExpProperties::actOkExecute);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pgExpProperties, &QTabWidget::currentChanged, this, [this](int page) {
        // The tab has already switched when this signal arrives. Going from 0 to 2, the handler
        // returns to 0 so that the check reads the page being left, then sets current_ to 2 and
        // switches again. If a name is blank it stays on 0. The flag makes the nested signals
        // return at once.
        if (page == current_ || showing_) return;
        const int target = page;
        // leaving a page needs its four names
        showing_ = true;
        pgExpProperties->setCurrentIndex(current_);
        showing_ = false;
        if (!ValidateExpPropertyNames()) return;
        current_ = target;
        showing_ = true;
        pgExpProperties->setCurrentIndex(target);
        showing_ = false;
    });

    TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
    adapter.SetRemoteService(&Framework().GetSystemInterface().GetRemoteServiceByName(QStringLiteral("kvBaseInfoService")));
    adapter.Fill({&table_});
    // Runs after Fill, as ShowPage reads the rows that Fill brought.
    for (int p = 0; p < static_cast<int>(edits_.size()); ++p) ShowPage(p);
    pgExpProperties->setCurrentIndex(0);
    Edit(0, 0)->setFocus();
}

void TfmBaseInfoExpProperties::ShowPage(int page) {
    const auto& ds = table_.Data();
    // A missing row or column shows as blank edits; no row is created until the user types.
    const int row = RowOfKind(ds, page);
    showing_ = true;
    for (int i = 0; i < 4; ++i) {
        // Edits count from 0 and columns from 1: index 0 is PROPERTYNAME1, index 3 is
        // PROPERTYNAME4.
        const int f = ds.fieldIndex("PROPERTYNAME" + std::to_string(i + 1));
        Edit(page, i)->setText(row < 0 || f < 0 ? QString()
                                                 : ValueText(ds.visibleRow(static_cast<std::size_t>(row)).values[static_cast<std::size_t>(f)]));
    }
    showing_ = false;
}

void TfmBaseInfoExpProperties::WriteName(int page, int index, const QString& text) {
    auto& ds = table_.Data();
    int row = RowOfKind(ds, page);
    if (row < 0) {
        // a kind without its row gets one of its own
        ds.append();
        ds.setValue("ID_", zd::Value(Framework().GetId()));
        ds.setValue("BASEINFOTYPE", zd::Value(std::int64_t{page}));
        // The changed edit already holds its new text here, so copying all four covers it and
        // leaves no name null.
        for (int i = 0; i < 4; ++i)
            ds.setValue("PROPERTYNAME" + std::to_string(i + 1), zd::Value(Edit(page, i)->text().toStdString()));
        ds.post();
        return;
    }
    // edit() works on the current row, so the row of this kind has to be made current first.
    ds.moveTo(static_cast<std::size_t>(row));
    ds.edit();
    ds.setValue("PROPERTYNAME" + std::to_string(index + 1), zd::Value(text.toStdString()));
    ds.post();
}

bool TfmBaseInfoExpProperties::ValidateExpPropertyNames() {
    // Checks the active page; the tab handler has already checked pages that were left for
    // another. Spaces count as blank.
    const int page = pgExpProperties->currentIndex();
    for (int i = 0; i < 4; ++i)
        if (Edit(page, i)->text().trimmed().isEmpty()) {
            ShowTip(QStringLiteral("属性不能设为空值!"));
            Edit(page, i)->setFocus();
            return false;
        }
    return true;
}

void TfmBaseInfoExpProperties::actOkExecute() {
    if (!ValidateExpPropertyNames()) return;
    if (!RunCommand([&] {
        // Saving comes first, because the notification and the reload should lead to the new
        // names. A failure in any of the three steps skips accept(), and the dialog stays open.
        ApplyDatasetChanges(table_.Data(), table_.LogicalName());
        ServiceProxy().GetBaseInfoService().NotifyBaseInfoChanged("BASEINFOEXPPROPERTIES", -1);
        Framework().GetLookupInterface().ReloadLookupByLogicalName(QStringLiteral("BASEINFOEXPPROPERTIES"));
    })) return;
    accept();
}

// The dialog action: the dialog runs modally and the action ends with it.
class TkvBaseInfoExpPropertiesAction : public TkvActionHandler {
public:
    void ExecuteWithParams(const TkvParams&) override {
        TfmBaseInfoExpProperties dialog;
        // Blocks until the dialog closes. The result is not needed, since actOkExecute has saved
        // before accepting.
        dialog.exec();
    }
};

void RegisterExpPropertiesScreen() {
    static constexpr kv::baseforms::TkvActionDecl action{.caption = "基本信息扩展属性",
                                                          .actionClass = "TkvBaseInfoExpPropertiesAction",
                                                          .formClass = "TfmBaseInfoExpProperties",
                                                          .actionId = 0x74954DB500D3D028,
                                                          .actionType = 1};
    AddScreen(action, [] { return std::make_unique<TkvBaseInfoExpPropertiesAction>(); });
}

} // namespace kv::baseinfo
