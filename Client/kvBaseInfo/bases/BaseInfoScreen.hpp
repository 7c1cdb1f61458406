// A master-data screen as data: what the list window shows and checks, what its record dialog
// edits. One engine (TfmBaseInfoForm, TfmBaseInfoEdit) runs every declaration; a screen adds code
// only where it behaves differently.
#pragma once

#include "kv/client/BaseInfo.hpp"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv::baseforms {

// A field that must be filled, and what the clerk reads when it is not. `nonZero`: 0 is empty too.
struct TkvRequiredField {
    const char* field;
    const char* message;
    bool nonZero = false;
};

enum class TkvToolbarKind {
    Standard,  // 新建 修改 删除 刷新 | 列配置 退出
    GridEdit,  // 新建 修改 删除 刷新 保存 撤销 | 列配置 退出 (edits in the grid)
};

struct TkvBaseInfoScreen {
    const char* caption;
    const char* actionClass;
    const char* formClass;
    std::int64_t actionId;
    int actionType = 1;
    kv::client::TkvBaseInfoConfig config;
    const char* gridName = "gdMain";
    std::vector<kv::client::TkvColumnDecl> columns;
    std::vector<TkvRequiredField> required;
    const char* pinyinSource = nullptr;  // the pinyin code follows this field ("NAME_")
    int expPropertyKind = -1;            // the kind whose extended-property names caption P6..P9
    TkvToolbarKind toolbar = TkvToolbarKind::Standard;
    bool exportable = false;
};

// One field of a record dialog.
enum class TkvFieldKind { Text, Lookup, Memo };
struct TkvEditField {
    const char* group;  // the group box it sits in
    const char* caption;
    const char* control;
    const char* field;
    TkvFieldKind kind = TkvFieldKind::Text;
    bool required = false;  // bold and maroon caption
    const char* lookup = nullptr;  // Lookup: the LogicalName of kvSystem's lookup table
};

struct TkvEditScreen {
    const char* caption;
    const char* page;
    std::vector<TkvEditField> fields;
    std::vector<TkvRequiredField> required;
    int expPropertyKind = -1;  // a "扩展属性" group with four edits on P6..P9
    int height = 0;
};

// The names the clerk gave the four extended properties of a kind (BASEINFOEXPPROPERTIES, kvSystem's
// cached copy); "扩展属性一" to "扩展属性四" where none is given.
QStringList ExpPropertyNames(int kind);
// The kinds of extended properties (BASEINFOTYPE of BASEINFOEXPPROPERTIES).
enum TkvExpPropertyKind { epGoods = 0, epPartner = 1, epEmployees = 2, epStoreHouse = 3, epMaterialFlowCompany = 4 };

// Whether the required field is empty in the dataset's current row.
bool IsEmptyField(const zembra::data::Dataset& ds, const TkvRequiredField& required);

} // namespace kv::baseforms
