// kvBaseInfo's module controller: the thirteen master-data actions in their order (with the goods
// series rule) and the record editors by base-info type, all as data. A row goes live when its
// screen (or editor) is built: each screen's source adds itself to the maps below at start-up.
#pragma once

#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfo.hpp"
#include "kv/client/ModuleManager.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace kv::baseinfo {

struct TkvBaseInfoActionRow {
    const char* caption;
    const char* actionClass;
    const char* formClass;
    std::int64_t id;
    int series = -1;  // -1 always; 0 or 1 only under that goods series
};

// In registration order.
inline constexpr TkvBaseInfoActionRow kBaseInfoActions[] = {
    {"会计科目", "TkvAccountAction", "TfmAccount", 0x039FB6AE01049F8C},
    {"部门信息", "TkvDepartmentAction", "TfmDepartment", 0x4E98E80D01049F8C},
    {"仓库信息", "TkvStorehouseAction", "TfmStoreHouse", 0x097EF44901049F8C},
    {"职员信息", "TkvEmployeeAction", "TfmEmployee", 0x3689B8DD01049F8C},
    {"往来单位", "TkvPartnerAction", "TfmPartner", 0x1F6A1E0101049F8C},
    {"支付方式", "TkvPaymentTypeAction", "TfmPaymentType", 0x5616BE4401049FD0},
    {"公司信息", "TkvCompanyAction", "TfmCompany", 0x5B09D99D01049F8C},
    {"商品类别", "TkvGoodsClassAction", "TfmBaseInfoClass", 0x367A66D801049F8C},
    {"往来单位类别", "TkvPartnerClassAction", "TfmBaseInfoClass", 0x5F1B607D00EEA008},
    {"仓库类别", "TkvStoreHouseClassAction", "TfmBaseInfoClass", 0x240B2D6D00EEA05C},
    {"商品信息", "TkvGoodsInfoAction", "TfmGoodsInfo", 0x2E58BAA801049F8C, 0},
    {"服装商品信息", "TkvDressGoodsInfoAction", "TfmDressGoodsInfo", 0x288AB1C001225078, 1},
    {"基本信息扩展属性", "TkvBaseInfoExpPropertiesAction", "TfmBaseInfoExpProperties", 0x74954DB500D3D028},
};

struct TkvBaseInfoEditorRow {
    int baseInfoType;
    const char* editorClass;
    const char* actionClass;
};

inline constexpr TkvBaseInfoEditorRow kBaseInfoEditors[] = {
    {7, "TkvGoodsEditor", "TkvGoodsInfoAction"},
    {8, "TkvPartnerEditor", "TkvPartnerAction"},
    {9, "TkvStorehouseEditor", "TkvStorehouseAction"},
    {2, "TkvEmployeeEditor", "TkvEmployeeAction"},
};

// The rows a goods series registers, in order.
std::vector<const TkvBaseInfoActionRow*> ActionRowsForSeries(int series);

// The built screens by caption and editors by base-info type.
std::map<QString, kv::client::TkvActionFactory>& BaseInfoScreens();
std::map<int, kv::client::TkvBaseInfoEditorFactory::Maker>& BaseInfoEditors();

class TkvBaseInfoController : public kv::client::TkvClientModuleController {
public:
    QString ModuleName() const override { return QStringLiteral("kvBaseInfo"); }
    int GetModuleIndex() const override { return 1; }
    void RegisterModuleActions() override;
};

// The module's start-up: screens and editors made known, editors registered, the controller made.
TkvBaseInfoController* StartBaseInfoModule();
void StopBaseInfoModule();

// The screens of the module (each in its own source).
void RegisterPaymentTypeScreen();
void RegisterExpPropertiesScreen();
void RegisterStorehouseScreen();
void RegisterGoodsScreen();
void RegisterPartnerScreen();

} // namespace kv::baseinfo
