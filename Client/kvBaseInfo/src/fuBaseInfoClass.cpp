// "商品类别", "往来单位类别", "仓库类别" and "部门信息": trees edited in place, declared here and run
// by the tree engine (TfmBaseInfoClass).
#include "hckvBaseInfoController.hpp"

#include "fuBaseInfoClass.hpp"

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;

namespace {

// The three class trees differ only in who they are and which classes they hold.
TkvClassTreeScreen ClassScreen(const char* caption, const char* actionClass, std::int64_t id, int type, const char* classType) {
    // The class type is used as the config name, the parent lookup, the logical name and the
    // tree's own type, so a parent is chosen from the same kind of class: "GOODSCLASS" entries
    // look up "GOODSCLASS". Caption and action class are passed on as plain pointers, so give
    // string literals.
    return {
        .list = {.caption = caption, .actionClass = actionClass, .formClass = "TfmBaseInfoClass", .actionId = id,
                 .config = {QString::fromLatin1(classType), QString(), type, QString(), QString()}},
        .panel = {.caption = caption, .page = caption, .fields = {
                      {.caption = "类别全称*", .control = "edFullName", .field = "NAME_", .required = true},
                      {.caption = "拼 音 码*", .control = "edPYCode", .field = "PY_", .required = true},
                      {.caption = "类别编码", .control = "edCode", .field = "CODE_"},
                      {.caption = "上级类别", .control = "lbParentType", .field = "PARENTID", .kind = TkvFieldKind::Lookup, .lookup = classType},
                      {.caption = "备    注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo}},
                  .required = {{.field = "NAME_", .message = "请输入类别全称!"}, {.field = "PY_", .message = "请输入拼音码!"}},
                  .logicalName = classType},
        .classType = classType,
        .parentRefused = "上级类别设置错误！请重新选择上级类别",
        .childrenRefused = "该类别下面有子类别，请先删除子类别!",
        .exitQuestion = "类别信息已经修改，是否保存？",
    };
}

// These objects live at namespace scope because the factories registered below keep references to
// them. The number after the action id goes into the config and differs for each tree: 4, 5 and 6
// here, 1 for departments.
const TkvClassTreeScreen kGoodsClasses = ClassScreen("商品类别", "TkvGoodsClassAction", 0x367A66D801049F8C, 4, "GOODSCLASS");
const TkvClassTreeScreen kPartnerClasses = ClassScreen("往来单位类别", "TkvPartnerClassAction", 0x5F1B607D00EEA008, 5, "PARTNERCLASS");
const TkvClassTreeScreen kStorehouseClasses = ClassScreen("仓库类别", "TkvStoreHouseClassAction", 0x240B2D6D00EEA05C, 6, "STOREHOUSECLASS");

// Written out instead of using ClassScreen, because departments carry contact fields, a hint on
// the parent, a panel name and the ownShop setting.
const TkvClassTreeScreen kDepartments{
    .list = {.caption = "部门信息", .actionClass = "TkvDepartmentAction", .formClass = "TfmDepartment", .actionId = 0x4E98E80D01049F8C,
             .config = {QStringLiteral("Department"), QString(), 1, QString(), QString()}},
    .panel = {.caption = "部门信息", .page = "部门信息", .fields = {
                  {.caption = "部门全称*", .control = "edFullName", .field = "NAME_", .required = true},
                  {.caption = "拼 音 码*", .control = "edPYCode", .field = "PY_", .required = true},
                  {.caption = "部门编码", .control = "edCode", .field = "CODE_"},
                  {.caption = "上级部门", .control = "lbParent", .field = "PARENTID", .kind = TkvFieldKind::Lookup, .lookup = "DEPARTMENT",
                   .hint = "使用Ctrl+B可以清除内容"},
                  {.caption = "负 责 人", .control = "edPrincipal", .field = "LINKMAN"},
                  {.caption = "电话号码", .control = "edPhone1", .field = "PHONE"},
                  {.caption = "传真号码", .control = "edPhone2", .field = "FAX"},
                  {.caption = "备    注", .control = "edRemark", .field = "REMARK", .kind = TkvFieldKind::Memo}},
              .required = {{.field = "NAME_", .message = "请输入部门全称!"}, {.field = "PY_", .message = "请输入拼音码!"}},
              .logicalName = "DEPARTMENT"},
    .panelName = "cxGroupBox1",
    .ownShop = true,
    .parentRefused = "上级部门设置错误！请重新选择上级部门!",
    .childrenRefused = "该部门下面有子部门，请先删除子部门!",
    .exitQuestion = "部门信息已经修改，是否保存？",
};

// The tree must live as long as the registered screen: both lambdas capture it by reference and
// run later, when the screen is opened.
void AddTreeScreen(const TkvClassTreeScreen& tree) {
    Declare(tree.list);
    Declare(tree.panel);
    AddScreen(tree.list.Action(), [&tree] {
        // The outer factory makes the action, and the action receives the inner one, which makes
        // its form. So the form can be given the action it belongs to.
        return std::make_unique<TkvBaseInfoAction>(tree.list.config, [&tree](TkvBaseInfoAction& action) -> QWidget* {
            auto* form = new TfmBaseInfoClass(action, tree);
            // A separate step after the constructor, so it runs on the finished object.
            form->Build();
            return form;
        });
    });
}

} // namespace

void RegisterClassTreeScreens() {
    // The loop goes over pointers to the constants. A list of values would hold copies that die
    // with the loop, and the references captured in AddTreeScreen would dangle.
    for (const auto* tree : {&kGoodsClasses, &kPartnerClasses, &kStorehouseClasses, &kDepartments}) AddTreeScreen(*tree);
}

} // namespace kv::baseinfo
