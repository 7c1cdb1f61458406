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

constexpr std::int64_t kStorehouseActionId = 0x097EF44901049F8C;

const TkvBaseInfoScreen& StoreHouseScreen() {
    static const TkvBaseInfoScreen screen{
        .caption = "仓库信息",
        .actionClass = "TkvStorehouseAction",
        .formClass = "TfmStoreHouse",
        .actionId = kStorehouseActionId,
        .config = {QStringLiteral("Storehouse"), QStringLiteral("StoreHouseClass"), 9, QStringLiteral("StorehouseClass_Id"),
                   QStringLiteral("CODE_;NAME_;PY_;REMARK")},
        .gridName = "gdStorehouse",
        .columns =
            {
                {"clId", "Id_", "Id_", TkvColumnEditor::Text, nullptr, true},
                {"clName", "仓库全称", "NAME_"},
                {"clCode", "仓库编码", "CODE_"},
                {"clPY", "拼音码", "PY_"},
                {"clShop", "所属门店", "SHOP_ID", TkvColumnEditor::Lookup, "SHOP", true},
                {"clClass", "仓库类别", "STOREHOUSECLASS_ID", TkvColumnEditor::Lookup, "STOREHOUSECLASS"},
                {"clRemark", "备注", "REMARK", TkvColumnEditor::Memo},
                {"clP6", "扩展属性一", "P6"},
                {"clP7", "扩展属性二", "P7"},
                {"clP8", "扩展属性三", "P8"},
                {"clP9", "扩展属性四", "P9"},
            },
        .expPropertyKind = epStoreHouse,
        .toolbar = TkvToolbarKind::Standard,
        .exportable = true,
    };
    return screen;
}

const TkvEditScreen& StoreHouseEditScreen() {
    static const TkvEditScreen screen{
        .caption = "仓库信息",
        .page = "仓库信息",
        .fields =
            {
                {"基础信息", "仓库全称*", "edFullName", "NAME_", TkvFieldKind::Text, true},
                {"基础信息", "拼 音 码*", "edPYCode", "PY_", TkvFieldKind::Text, true},
                {"基础信息", "仓库编码", "edCode", "CODE_"},
                {"基础信息", "仓库类别*", "edStoreHouseClass", "StoreHouseClass_Id", TkvFieldKind::Lookup, true, "STOREHOUSECLASS"},
                {"基础信息", "备  注", "edRemark", "REMARK", TkvFieldKind::Memo},
            },
        .required =
            {
                {"NAME_", "请输入仓库全称!"},
                {"PY_", "请输入拼音码!"},
                {"StoreHouseClass_Id", "请选择仓库类别!"},
            },
        .expPropertyKind = epStoreHouse,
        .height = 357,
    };
    return screen;
}

TfmStoreHouse::TfmStoreHouse(TkvBaseInfoAction& action) : TfmBaseInfoForm(action, StoreHouseScreen()) {
    Grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid()->setColumnWidth(1, 160);
    Grid()->setAcceptDrops(false);
    disconnect(actQueryAny, &QAction::triggered, nullptr, nullptr);
    connect(actQueryAny, &QAction::triggered, this, [this] { QueryStorehouses(); });
}

void TfmStoreHouse::QueryStorehouses() {
    Run([this] {
        Action().QueryMode = TkvQueryMode::QueryAny;
        Action().QueryString = edQueryAny->text().trimmed().toUpper();
        Action().QueryAny(QStringLiteral(" ID_ > 0 AND SHOP_ID = %1").arg(ClientConfig().ShopId));
        if (Action().MainTable().Data().empty()) edQueryAny->setFocus();
    });
}

void TfmStoreHouse::RefreshExecute() {
    if (pcIndexMode->currentIndex() == 1) QueryStorehouses();
    else TfmBaseInfoForm::RefreshExecute();
}

void TfmStoreHouse::DeleteExecute() {
    TfmBaseInfoForm::DeleteExecute();
    Run([this] { Action().Refresh(); });
}

TkvStorehouseEditor::TkvStorehouseEditor() : TkvBaseInfoEditor(9, QStringLiteral("Storehouse"), kStorehouseActionId) {}

void TkvStorehouseEditor::DoNewRecord() {
    Table().setValue("Shop_Id", zd::Value(ClientConfig().ShopId));
    if (ClassPreset >= 0) Table().setValue("StorehouseClass_Id", zd::Value(ClassPreset));
}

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

void RegisterStorehouseScreen() {
    BaseInfoScreens()[QString::fromUtf8(StoreHouseScreen().caption)] = [] {
        return std::make_unique<TkvBaseInfoAction>(StoreHouseScreen().config, [](TkvBaseInfoAction& action) -> QWidget* {
            auto* form = new TfmStoreHouse(action);
            form->Build();
            return form;
        });
    };
    BaseInfoEditors()[9] = [] { return std::make_unique<TkvStorehouseEditor>(); };
}

} // namespace kv::baseinfo
