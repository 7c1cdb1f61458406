/*
 * Lists the storehouses of the logged-in shop and edits them one at a time. Two static
 * declarations describe the list and the edit window; the list form adds its own free-text search,
 * and the editor supplies the shop and class of a new record and has the server check names and
 * codes. Registration puts the screen under its caption and the editor under type 9, the number
 * also used in the list's configuration and the editor's constructor, so all of these must agree.
 */
#include "fuStoreHouse.hpp"

#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"

#include <QHeaderView>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;

// Shared by the list declaration and the editor's constructor, so that both refer to the same
// action.
constexpr std::int64_t kStorehouseActionId = 0x097EF44901049F8C;

const TkvBaseInfoScreen& StoreHouseScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "仓库信息",
        .actionClass = "TkvStorehouseAction",
        .formClass = "TfmStoreHouse",
        .actionId = kStorehouseActionId,
        .config = {.LogicalName = QStringLiteral("Storehouse"), .ClassLogicalName = QStringLiteral("StoreHouseClass"), .BaseInfoType = 9, .ClassIdField = QStringLiteral("StorehouseClass_Id"),
                   .QueryFields = QStringLiteral("CODE_;NAME_;PY_;REMARK")},
        .gridName = "gdStorehouse",
        .columns =
            {
                {.name = "clId", .caption = "Id_", .field = "Id_", .hidden = true},
                {.name = "clName", .caption = "仓库全称", .field = "NAME_"},
                {.name = "clCode", .caption = "仓库编码", .field = "CODE_"},
                {.name = "clPY", .caption = "拼音码", .field = "PY_"},
                {.name = "clShop", .caption = "所属门店", .field = "SHOP_ID", .editor = TkvColumnEditor::Lookup, .lookup = "SHOP", .hidden = true},
                {.name = "clClass", .caption = "仓库类别", .field = "STOREHOUSECLASS_ID", .editor = TkvColumnEditor::Lookup, .lookup = "STOREHOUSECLASS"},
                {.name = "clRemark", .field = "REMARK", .editor = TkvColumnEditor::Memo},
                {.name = "clP6", .field = "P6"},
                {.name = "clP7", .field = "P7"},
                {.name = "clP8", .field = "P8"},
                {.name = "clP9", .field = "P9"},
            },
        .expPropertyKind = epStoreHouse,
        .toolbar = TkvToolbarKind::Standard,
        .exportable = true,
        .deleteRule = {.reload = true},
    };
    return screen;
}

const TkvEditScreen& StoreHouseEditScreen() {
    static const TkvEditScreen screen{
        .caption = "仓库信息",
        .page = "仓库信息",
        .fields =
            {
                {.group = "基础信息", .caption = "仓库全称*", .control = "edFullName", .field = "NAME_", .required = true},
                {.group = "基础信息", .caption = "拼 音 码*", .control = "edPYCode", .field = "PY_", .required = true},
                {.group = "基础信息", .caption = "仓库编码", .control = "edCode", .field = "CODE_"},
                {.group = "基础信息", .caption = "仓库类别*", .control = "edStoreHouseClass", .field = "StoreHouseClass_Id",
                 .kind = TkvFieldKind::Lookup, .required = true, .lookup = "STOREHOUSECLASS"},
                {.group = "基础信息", .caption = "备  注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo},
            },
        .required =
            {
                {.field = "NAME_", .message = "请输入仓库全称!"},
                {.field = "PY_", .message = "请输入拼音码!"},
                {.field = "StoreHouseClass_Id", .message = "请选择仓库类别!"},
            },
        .expPropertyKind = epStoreHouse,
        .height = 357,
        .logicalName = "Storehouse",
    };
    return screen;
}

TfmStoreHouse::TfmStoreHouse(TkvBaseInfoAction& action) : TfmBaseInfoForm(action, StoreHouseScreen()) {
    Grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid()->setColumnWidth(1, 160);
    Grid()->setAcceptDrops(false);
    // Whatever is already connected to this action is cut first, so that a trigger runs the
    // shop-limited search alone.
    disconnect(actQueryAny, &QAction::triggered, nullptr, nullptr);
    connect(actQueryAny, &QAction::triggered, this, [this] { QueryStorehouses(); });
}

// The typed text is trimmed and upper-cased into QueryString, while the argument of QueryAny
// carries the fixed condition: positive ids of the current shop. When nothing is found the cursor
// goes back to the search box for another try.
void TfmStoreHouse::QueryStorehouses() {
    Run([this] {
        Action().QueryMode = TkvQueryMode::QueryAny;
        Action().QueryString = edQueryAny->text().trimmed().toUpper();
        Action().QueryAny(QStringLiteral(" ID_ > 0 AND SHOP_ID = %1").arg(ClientConfig().ShopId));
        if (Action().MainTable().Data().empty()) edQueryAny->setFocus();
    });
}

// On the tab with index 1 a refresh repeats the shop-limited search; otherwise the base form's
// refresh runs.
void TfmStoreHouse::RefreshExecute() {
    if (pcIndexMode->currentIndex() == 1) QueryStorehouses();
    else TfmBaseInfoForm::RefreshExecute();
}

TkvStorehouseEditor::TkvStorehouseEditor() : TkvBaseInfoEditor(9, QStringLiteral("Storehouse"), kStorehouseActionId) {}

// A negative ClassPreset means no class was preset; the field is then left to the user, and the
// edit screen declares it as required.
void TkvStorehouseEditor::DoNewRecord() {
    Table().setValue("Shop_Id", zd::Value(ClientConfig().ShopId));
    if (ClassPreset >= 0) Table().setValue("StorehouseClass_Id", zd::Value(ClassPreset));
}

// A record without a shop is given the current one, in an edit and post of its own, before the
// server check. Both settings default to "1", so repeated names and codes are allowed unless the
// configuration says otherwise. The record's own id goes along with the name and code, and a null
// text is sent as an empty string.
void TkvStorehouseEditor::Validate() {
    auto& ds = Table();
    if (ds.isNull("Shop_Id")) {
        ds.edit();
        ds.setValue("Shop_Id", zd::Value(ClientConfig().ShopId));
        ds.post();
    }
    const auto text = [&](const char* f) { return ds.isNull(f) ? std::string() : ds.value(f).asString(); };
    ServiceProxy().GetBaseInfoService().CheckBaseInfo(ClientConfig().DBValue(QStringLiteral("CanSameName"), QStringLiteral("1")) == "1",
                                                      ClientConfig().DBValue(QStringLiteral("CanSameCode"), QStringLiteral("1")) == "1",
                                                      text("Name_"), text("Code_"), ds.value("Id_").asInt64(), "StoreHouse");
}

std::unique_ptr<IkvBaseInfoEditForm> TkvStorehouseEditor::CreateForm() {
    return std::make_unique<TfmBaseInfoEdit>(StoreHouseEditScreen());
}

// Filling the editor map is not yet registration: StartBaseInfoModule reads the map afterwards and
// passes the maker for type 9 to the editor factory.
void RegisterStorehouseScreen() {
    AddListScreen<TfmStoreHouse>(StoreHouseScreen());
    Declare(StoreHouseEditScreen());
    BaseInfoEditors()[9] = [] { return std::make_unique<TkvStorehouseEditor>(); };
}

} // namespace kv::baseinfo
