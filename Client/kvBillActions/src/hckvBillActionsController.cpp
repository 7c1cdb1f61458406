#include "hckvBillActionsController.hpp"

#include "BillDeclarations.hpp"
#include "Promotion.hpp"
#include "fuBillDialogs.hpp"
#include "fuBillWithMoney.hpp"
#include "fuSaleSources.hpp"
#include "fuStockWarnConfig.hpp"
#include "fuSplitTemplate.hpp"

#include "kv/client/ActionDecl.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

namespace kv::billactions {

using namespace kv::client;

namespace {
TkvBillActionsController* g_controller = nullptr;

// The module's screens that are no bills, by caption.
TkvActionFactory ScreenFactory(const QString& caption) {
    if (caption == QStringLiteral("价格/折扣优先级设置")) return [] { return std::make_unique<TkvPricePriorityAction>(); };
    if (caption == QStringLiteral("商品库存上下限报警设置")) return [] { return std::make_unique<TkvStockWarnConfigAction>(); };
    if (caption == QStringLiteral("拆装模板")) return [] { return std::make_unique<TkvSplitTemplateAction>(); };
    if (caption == QString::fromUtf8(PromotionScreen().caption)) return [] { return std::make_unique<TkvPromotionAction>(); };
    return {};
}

// Screens that work on another screen (no bill type, and no form of their own in the menus): the
// shortcut search finds them, the menus leave them to that screen.
bool HelperScreen(const TkvBillActionRow& row) { return QString::fromUtf8(row.Caption) == QStringLiteral("拆装模板"); }
} // namespace

// The templates of the split bill open: opened by itself (the shortcut search), on the split bill
// it opens first.
void TkvSplitTemplateAction::ExecuteWithParams(const TkvParams&) {
    if (!ActionController().OpenAction(QStringLiteral("拆装单")) && !ActionController().ExecuteAction(QStringLiteral("拆装单"))) return;
    auto* split = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QStringLiteral("拆装单")));
    if (split && split->BillForm()) RunSplitTemplate(*split->BillForm());
}

std::vector<const TkvBillActionRow*> LiveActionRows() {
    std::vector<const TkvBillActionRow*> rows;
    for (const auto& row : kBillActionRows) {
        const QString caption = QString::fromUtf8(row.Caption);
        if (FindBillDeclaration(caption) || ScreenFactory(caption)) rows.push_back(&row);
    }
    return rows;
}

TfmBillWithGoodsActionForm* TkvBillAction::BillForm() const { return qobject_cast<TfmBillWithGoodsActionForm*>(Form()); }

void TkvBillAction::ExecuteWithParams(const TkvParams& params) {
    if (!BillForm() && declaration_.Options.NeedsDefaultPayment && !DefaultPaymentConfigured()) {
        ShowError(QStringLiteral("请先配置默认支付方式！"));
        return;
    }
    if (!BillForm()) {
        auto declaration = declaration_;
        // serial numbers only while the client has them switched on
        if (!ClientConfig().SequenceEnabled) declaration.Options.SequenceMode = 0;
        auto engine = std::make_unique<TkvBillActionHandler>(declaration, TkvBillServices::FromFramework(),
                                                             TkvBillUser::FromFramework(Info().Id));
        auto* form = new TfmBillWithGoodsActionForm(this, declaration, std::move(engine));
        form->Build();
        SetForm(form);
    }
    if (const qlonglong id = params.Value(QStringLiteral("BillId")).toLongLong(); id > 0) BillForm()->OpenBill(id);
}

bool TkvBillAction::CanClose() { return !BillForm() || BillForm()->CanClose(); }

void TkvBillAction::RefreshControlsEditingStyle() {
    if (auto* form = BillForm()) form->RefreshFormats();
    TkvActionHandler::RefreshControlsEditingStyle();
}

std::vector<TkvScreenListing> TkvBillActionsController::ListScreens() const {
    std::vector<TkvScreenListing> rows;
    for (const auto& row : kBillActionRows) {
        const QString caption = QString::fromUtf8(row.Caption);
        if (const auto* declaration = FindBillDeclaration(caption))
            rows.push_back({.caption = caption, .kind = TkvScreenKind::Bill, .declaredIn = SourceFileOf(declaration->Where), .built = true});
        else if (ScreenFactory(caption))
            rows.push_back({.caption = caption, .declaredIn = SourceFileOf(std::source_location::current()), .built = true});
        else
            rows.push_back({.caption = caption});
    }
    return rows;
}

void TkvBillActionsController::RegisterModuleActions() {
    for (const auto* row : LiveActionRows()) {
        const auto* declaration = FindBillDeclaration(QString::fromUtf8(row->Caption));
        TkvActionFactory factory = ScreenFactory(QString::fromUtf8(row->Caption));
        if (declaration) factory = [declaration] { return std::make_unique<TkvBillAction>(*declaration); };
        auto& info = ActionRepository().RegisterAction(row->ActionId, QString::fromUtf8(row->Caption), QString::fromLatin1(row->ActionClass),
                                                       QString::fromLatin1(row->FormClass), row->ActionType, std::move(factory));
        info.BillTypeCode = QString::fromUtf8(row->BillTypeCode);
        info.GoodsBill = row->BillFlag == 1;
        if (HelperScreen(*row)) info.Standalone = false;
        // a bill screen asks every right of a bill; the other screens only whether they open
        if (declaration) info.RegisterPermitTypes(kBillPermitTypes);
    }
    // other screens open a stored bill in the screen of its bill type
    ActionController().SetBillOpener([](std::int64_t billId, int) {
        const auto info = ServiceProxy().GetBillService().GetBillInfo(billId);
        if (!info) {
            ShowTip(QStringLiteral("单据不存在，可能已被删除！"));
            return false;
        }
        for (const auto& d : BillDeclarations())
            if (d.Code.compare(QString::fromStdString(info->BillTypeCode), Qt::CaseInsensitive) == 0) {
                TkvParams params;
                params.AddParam(QStringLiteral("BillId"), QVariant::fromValue<qlonglong>(billId));
                return ActionController().ExecuteWithParams(d.Caption, params);
            }
        // a bill type whose screen is not built yet: the clerk is told which, never left without a word
        ShowTip(QStringLiteral("“%1”还没有单据界面，不能打开单据 %2！")
                    .arg(QString::fromStdString(info->BillTypeName.empty() ? info->BillTypeCode : info->BillTypeName),
                         QString::fromStdString(info->BillCode)));
        return false;
    });
}

TkvBillActionsController* StartBillActionsModule() {
    if (!g_controller) g_controller = new TkvBillActionsController;
    return g_controller;
}

void StopBillActionsModule() {
    if (TkvFramework::Initialized()) ActionController().SetBillOpener(nullptr);
    delete StockWindow();
    delete g_controller;
    g_controller = nullptr;
}

} // namespace kv::billactions
