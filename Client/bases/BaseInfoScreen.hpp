// A master-data screen as data: what the list window shows and checks, what its record dialog
// edits. One engine (TfmBaseInfoForm, TfmBaseInfoEdit) runs every declaration; a screen adds code
// only where it behaves differently. Declarations name their fields (designated initialisers):
//     {.caption = "仓库全称*", .control = "edFullName", .field = "NAME_", .required = true}
// Every declaration is listed in DeclaredScreens(), and a test checks each against the server.
#pragma once

#include "kv/client/ActionDecl.hpp"
#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfo.hpp"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <source_location>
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

// Who a screen is: held once, by the screen's declaration; the module controller registers it from
// there (kv/client/ActionDecl.hpp).
using kv::client::TkvActionDecl;
using kv::client::TkvPermitSet;

// A report the list opens for its current row (a query screen of kvQueries, by its caption): the
// row's id goes as `idParam`, its class as "TreeId". The command stays disabled while no module
// has registered the report.
struct TkvListReport {
    const char* name;     // the command's name ("actStockReport")
    const char* caption;  // what the clerk reads ("库存查询")
    const char* target;   // the report's action caption ("库存数量查询")
    const char* idParam;  // "GoodsId"
    const char* classField;  // the row's class ("GOODSCLASS_ID")
};

// A check before a delete: while it holds for the focused row's id, its text is shown and nothing
// is deleted ("该Pos机已被使用，不能删除！").
struct TkvDeleteRefusal {
    std::function<bool(std::int64_t id)> holds;
    const char* text;
};

// How 删除 deletes the focused row: the refusals in order, the question, then the row sent as a
// delete of the list's changes (a refusal of the server shown in its words), or `remove` on the
// server when the kind has a delete of its own; after a delete, a lookup table of kvSystem and the
// list are read again as declared.
struct TkvDeleteRule {
    const char* question = "确认删除当前记录吗？";
    std::vector<TkvDeleteRefusal> refusals = {};
    std::function<void(std::int64_t id)> remove = {};
    const char* refused = nullptr;  // shown in place of the server's words when `remove` fails (the row stays)
    int lookupTable = -1;
    bool reload = false;  // also after a delete by the list's changes, which only takes the row out
};

struct TkvBaseInfoScreen {
    const char* caption;
    const char* actionClass;
    const char* formClass;
    std::int64_t actionId;
    int actionType = 1;
    kv::client::TkvBaseInfoConfig config;
    const char* gridName = "gdMain";
    std::vector<kv::client::TkvColumnDecl> columns = {};
    std::vector<TkvRequiredField> required = {};
    const char* pinyinSource = nullptr;  // the pinyin code follows this field ("NAME_")
    int expPropertyKind = -1;            // the kind whose extended-property names caption P6..P9
    TkvToolbarKind toolbar = TkvToolbarKind::Standard;
    bool exportable = false;
    std::vector<TkvListReport> reports;
    TkvDeleteRule deleteRule = {};
    const char* countText = "共计：%1 个条目";  // the count under the list, %1 the rows shown
    std::source_location where = std::source_location::current();  // the declaring source

    TkvActionDecl Action() const {
        return {.caption = caption, .actionClass = actionClass, .formClass = formClass, .actionId = actionId, .actionType = actionType,
                .permits = TkvPermitSet::ListWindow, .kind = kv::client::TkvScreenKind::MasterData, .where = where};
    }
};

// One field of a record dialog.
enum class TkvFieldKind {
    Text,      // a line edit
    Lookup,    // a record of kvSystem's lookup table `lookup`, by id, shown by name
    Memo,      // several lines
    Check,     // a check box: 1 ticked, 0 not
    Date,      // a date (the field's time of day is kept at midnight)
    Number,    // a number with `decimals` places (0: a whole number)
    Choice,    // one of the fixed `choices`: the field holds the value, the clerk reads the caption
    Password,  // a line edit that shows dots
    PickList,  // one of the fixed `choices` by its caption: the field holds the caption itself ("男")
};

// A fixed value of a Choice field and what the clerk reads for it (a PickList holds the caption).
struct TkvChoice {
    int value = 0;
    const char* caption = "";
};

struct TkvEditField {
    const char* group = "";    // the group box it sits in (the page's first group when empty)
    const char* caption = "";  // a caption ending in "*" is bold and maroon (a field that must be filled)
    const char* control = "";  // the control's name ("edFullName")
    const char* field = "";    // the field of the editor's table
    TkvFieldKind kind = TkvFieldKind::Text;
    bool required = false;  // bold and maroon caption
    const char* lookup = nullptr;   // Lookup: the LogicalName of kvSystem's lookup table
    const char* page = nullptr;     // the page it sits on; the dialog's first page when none
    std::vector<TkvChoice> choices = {};  // Choice, PickList
    int decimals = 2;               // Number
    bool readOnly = false;
    const char* hint = nullptr;     // the control's tool tip
};

// A grid of detail rows on a page of the record dialog (a commission plan): the editor hands the
// table (TkvBaseInfoEditor::DetailTable by `name`), the dialog shows and edits it.
struct TkvEditGrid {
    const char* page;  // the page it fills (made when no field named it)
    const char* name;  // the grid's control name and the detail table's name
    std::vector<kv::client::TkvColumnDecl> columns;
    bool editable = true;  // 增加 and 删除 buttons, cells edited in place
};

struct TkvEditScreen {
    const char* caption;
    const char* page;  // the first page's caption
    std::vector<TkvEditField> fields;
    std::vector<TkvRequiredField> required = {};
    int expPropertyKind = -1;  // a "扩展属性" group with four edits on P6..P9
    int height = 0;
    const char* logicalName = nullptr;  // the dataset the fields come from (the declaration check reads it)
    std::vector<TkvEditGrid> grids = {};
    int width = 0;  // at least the tool bar's width
    int fieldsPerRow = 1;  // caption-and-field pairs a line in each group (a memo takes a line)
};

// Every declaration of the loaded modules, for the check against the server: a module adds its
// declarations when it starts.
struct TkvDeclaredScreens {
    std::vector<const TkvBaseInfoScreen*> lists;
    std::vector<const TkvEditScreen*> editors;
};
TkvDeclaredScreens& DeclaredScreens();
void Declare(const TkvBaseInfoScreen& screen);
void Declare(const TkvEditScreen& screen);

// The extended properties' names and kinds (the framework's, BaseInfo.hpp).
using kv::client::ExpPropertyNames;
using kv::client::TkvExpPropertyKind;
using kv::client::epGoods;
using kv::client::epPartner;
using kv::client::epEmployees;
using kv::client::epStoreHouse;
using kv::client::epMaterialFlowCompany;

// Whether the required field is empty in the dataset's current row.
bool IsEmptyField(const zembra::data::Dataset& ds, const TkvRequiredField& required);

} // namespace kv::baseforms
