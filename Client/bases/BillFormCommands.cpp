// The bill form's commands: the table of them, the one loop that makes their actions, the line's
// report commands, and the steps the commands run.
#include "fuBillWithGoods.hpp"

#include "fuActionForm.hpp"
#include "fuBillDialogs.hpp"
#include "fuSendSMS.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GlobalActions.hpp"
#include "kv/client/Printing.hpp"
#include "kv/client/Sms.hpp"
#include "kv/client/SystemInterfaces.hpp"

#include <QAction>
#include <QDate>
#include <QHeaderView>
#include <QPointer>

namespace kv::billactions {

using namespace kv::client;
using billmath::Num;

// The form's commands, in the order their actions are made: what each runs, when it is enabled, when
// the bill type or the modules bring none of it (hidden). A bill's family may change them or add its
// own (TkvBillFormPart::AddCommands); the line reports follow them (AddLineReportCommands).
const std::vector<TfmBillWithGoodsActionForm::CommandRow>& TfmBillWithGoodsActionForm::CommandRows() {
    using F = TfmBillWithGoodsActionForm;
    // Built on the first call and shared by all forms of this class, so the functions take the
    // form as their argument and keep nothing of it. BuildCommands binds them to one form.
    static const std::vector<CommandRow> rows = {
        {.Name = "actNewBill", .Caption = "新单", .Key = "Ctrl+N", .Run = [](F& f) { f.NewBill(); },
         .Enabled = [](F& f) { return f.HasPermit(ptNew) && f.engine_->Allows(TkvBillCommand::NewBill); }},
        {.Name = "actPrevBill", .Caption = "上一单", .Key = "F2", .Run = [](F& f) { f.StepBill(false); },
         .Enabled = [](F& f) { return f.engine_->State() != TkvBillState::Empty; }},
        {.Name = "actNextBill", .Caption = "下一单", .Key = "F3", .Run = [](F& f) { f.StepBill(true); },
         .Enabled = [](F& f) { return f.engine_->State() != TkvBillState::Empty; }},
        {.Name = "actSearchBill", .Caption = "查询", .Run = [](F& f) { f.SearchBill(); }, .Enabled = [](F&) { return true; },
         .Hidden = [](F& f) { return f.decl_.Options.PricesOnly; }},
        {.Name = "actSave", .Caption = "保存", .Key = "Ctrl+S", .Run = [](F& f) { f.SaveBill(); },
         .Enabled = [](F& f) {
             auto& e = *f.engine_;
             // Either permit is enough here, since saving serves both a new bill and a changed
             // one. A bill without lines can be saved only where its configuration has
             // AllowEmptyDetail.
             return (f.HasPermit(ptNew) || f.HasPermit(ptModify)) && e.CanModifyBill() && e.Allows(TkvBillCommand::Save) &&
                    (e.LineCount() > 0 || e.Config().AllowEmptyDetail);
         }},
        {.Name = "actAudit", .Caption = "审核", .Key = "Ctrl+A",
         .Run = [](F& f) { f.RunAsked(QStringLiteral("单据审核后不能再编辑，是否继续！"), [&f] { f.engine_->PostBill(); }); },
         .Enabled = [](F& f) {
             auto& e = *f.engine_;
             // Stricter than saving: at least one line is needed even where AllowEmptyDetail lets
             // an empty bill be saved.
             return f.HasPermit(ptPost) && e.CanModifyBill() && e.Allows(TkvBillCommand::Post) && e.LineCount() > 0;
         },
         // the opening stock is in force from its saving: nothing to post, reverse or book
         .Hidden = [](F& f) { return f.decl_.Options.OpeningStock; }},
        {.Name = "actRedWord", .Caption = "红冲",
         .Run = [](F& f) { f.RunAsked(QStringLiteral("确定要红字反冲此单据吗？"), [&f] { f.engine_->RedWordBill(); }); },
         .Enabled = [](F& f) { return f.HasPermit(ptRedWord) && f.engine_->CanModifyBill() && f.engine_->State() == TkvBillState::Posted; },
         .Hidden = [](F& f) { return f.decl_.Options.OrderLines || f.decl_.Options.OpeningStock; }},
        {.Name = "actDiscard", .Caption = "作废",
         .Run = [](F& f) { f.RunAsked(QStringLiteral("是否要作废此单？作废后将会被永久删除！"), [&f] { f.engine_->DiscardBill(); }); },
         .Enabled = [](F& f) {
             auto& e = *f.engine_;
             // IsNew rules out a bill that has not been stored yet, for which there is nothing to
             // delete on the server.
             return f.HasPermit(ptDelete) && e.CanModifyBill() && e.Allows(TkvBillCommand::Discard) && !e.IsNew();
         }},
        {.Name = "actCredenceView", .Caption = "查看凭证",
         .Run = [](F& f) { f.Guard([&f] { Framework().GetBillSupportInterface().ShowBillCredence(f.engine_->BillId()); }); },
         .Enabled = [](F& f) { return f.Posted() && f.HasPermit(ptCredence); },
         .Hidden = [](F& f) { return f.decl_.Options.OrderLines || f.decl_.Options.PricesOnly || f.decl_.Options.NoVoucher || f.decl_.Options.OpeningStock; }},
        // the settlements of a posted bill, on the query module's screen
        {.Name = "actShowAssignDetail", .Caption = "结算明细", .Run = [](F& f) { f.ShowSettlements(); },
         .Enabled = [](F& f) { return f.Posted(); },
         .Hidden = [](F& f) {
             // FindAction is asked while the form builds its commands, so the query module must
             // have registered its screen by then. The caption must be the same text that
             // ShowSettlements executes.
             return f.decl_.Options.OrderLines || f.decl_.Options.PricesOnly || f.decl_.Options.NoVoucher || f.decl_.Options.OpeningStock ||
                    !ActionRepository().FindAction(QStringLiteral("单据结算明细查询"));
         }},
        // an order: forced to completed, and what executed it so far
        {.Name = "actStopOrder", .Caption = "终止订单",
         .Run = [](F& f) { f.RunAsked(QStringLiteral("终止订单将强行将订单状态置为已完成，是否继续？"), [&f] { f.engine_->StopOrder(); }); },
         .Enabled = [](F& f) {
             auto& e = *f.engine_;
             // Needs status 1 exactly and an order not yet completed, so a completed order cannot
             // be stopped a second time.
             return f.HasPermit(ptModify) && e.CanModifyBill() && e.Status() == 1 && !e.OrderCompleted();
         },
         .Hidden = [](F& f) { return !f.decl_.Options.OrderLines; }},
        {.Name = "actShowRefDetail", .Caption = "执行情况", .Run = [](F& f) { f.ShowOrderExecution(); },
         .Enabled = [](F& f) { return f.engine_->Status() != 0 && f.engine_->State() != TkvBillState::New; },
         .Hidden = [](F& f) { return !f.decl_.Options.OrderLines || !ActionRepository().FindAction(QStringLiteral("订单执行明细")); }},
        {.Name = "actRefresh", .Caption = "刷新", .Run = [](F& f) { f.RefreshBill(); },
         .Enabled = [](F& f) { return f.engine_->Allows(TkvBillCommand::Refresh); }},
        {.Name = "actNewRecord", .Caption = "增加明细[&A]", .Key = "Ctrl+D", .Run = [](F& f) { f.AddLine(); },
         .Enabled = [](F& f) { return f.Draft() && f.HasPermit(ptModify); }},
        {.Name = "actDeleteRecord", .Caption = "删除明细[&D]", .Key = "Ctrl+Del", .Run = [](F& f) { f.DeleteLine(); },
         .Enabled = [](F& f) { return f.Draft() && f.CurrentLine() >= 0; }},
        // a bill that keeps no batches or no serial numbers has none of their commands (a stock take
        // counts its numbers with a command of its own)
        {.Name = "actEditBatch", .Caption = "批号", .Run = [](F& f) { f.EditBatch(); },
         .Enabled = [](F& f) { return f.Draft() && f.CurrentLine() >= 0 && f.engine_->TakesBatch(f.CurrentLine()); },
         .Hidden = [](F& f) { return !f.decl_.Options.UseBatch; }},
        {.Name = "actSequenceView", .Caption = "查看序列号", .Key = "F12", .Run = [](F& f) { f.ShowSerials(); },
         .Enabled = [](F& f) { return f.engine_->Config().SequenceMode != 0 && f.CurrentLine() >= 0; },
         .Hidden = [](F& f) { return !f.TypesSerials(); }},
        // going out: codes looked up in stock into the bill's lines; coming in: the current line's new codes
        {.Name = "actSequenceFastInput", .Caption = "序列号快速录入", .Key = "F11", .Run = [](F& f) { f.SequenceFastInput(); },
         .Enabled = [](F& f) { return f.Draft() && (f.SerialsGoOut() ? f.engine_->LineCount() > 0 : f.CurrentLine() >= 0); },
         .Hidden = [](F& f) { return !f.TypesSerials(); }},
        {.Name = "actShowMiniStockInfo", .Caption = "实时库存", .Run = [](F& f) { f.ShowStock(); }, .Enabled = [](F&) { return true; },
},
        {.Name = "actPrint", .Caption = "打印", .Key = "Ctrl+P",
         .Run = [](F& f) {
             // The print permit is tested when the command runs, not in Enabled: a clerk without
             // it finds the button live and reads why nothing prints. Preview tests its permit in
             // Enabled instead and is simply greyed.
             if (!f.HasPermit(ptPrint)) return ShowTip(QStringLiteral("您没有打印的权限！"));
             f.Guard([&f] { f.BillPrinter().Print(&f); });
         },
         .Enabled = [](F& f) { return f.Printable(); }},
        {.Name = "actPreview", .Caption = "打印预览", .Key = "Ctrl+W", .Run = [](F& f) { f.Guard([&f] { f.BillPrinter().Preview(&f); }); },
         .Enabled = [](F& f) { return f.HasPermit(ptPreview) && f.Printable(); }},
        {.Name = "actDesign", .Caption = "打印样式", .Run = [](F& f) { f.Guard([&f] { f.BillPrinter().SelectStyle(&f); }); },
         .Enabled = [](F& f) { return f.engine_->State() != TkvBillState::Empty; }},
        {.Name = "actExportBill", .Caption = "导出单据", .Run = [](F& f) { f.ExportBill(); },
         .Enabled = [](F& f) {
             // Export and import share one permit but differ in state: export takes any bill that
             // has lines, import only a draft.
             return f.HasPermit(kv::baseforms::kPermitQuickExport) && f.engine_->State() != TkvBillState::Empty && f.engine_->LineCount() > 0;
         },
         .Hidden = [](F& f) { return f.decl_.Options.NoBillFiles; }},
        {.Name = "actImportBill", .Caption = "导入单据", .Run = [](F& f) { f.ImportBill(); },
         .Enabled = [](F& f) { return f.HasPermit(kv::baseforms::kPermitQuickExport) && f.Draft(); },
         .Hidden = [](F& f) { return f.decl_.Options.NoBillFiles; }},
        // "调单": an order or a bill called into a draft (its caption the bill type's), or a
        // quotation's prices; a bill type that calls none has neither
        {.Name = "actRefBill", .Caption = nullptr, .Run = [](F& f) { f.CallBill(f.decl_.Options.RefBillTypes, f.decl_.Options.UseHopeDate); },
         .Enabled = [](F& f) { return f.MayCallBill(); }, .Hidden = [](F& f) { return f.decl_.Options.RefBillTypes.isEmpty(); }},
        {.Name = "actRefPriceBill", .Caption = "调用报价单", .Run = [](F& f) { f.CallQuotation(); },
         .Enabled = [](F& f) { return f.MayCallBill(); }, .Hidden = [](F& f) { return f.decl_.Options.QuotationBillType.isEmpty(); }},
        // the user's defaults of the bill type: the header's partner, storehouse and operator
        {.Name = "actSaveBillDefaultItems", .Caption = "默认选择设置", .Run = [](F& f) { f.SaveDefaultItems(); },
         .Enabled = [](F& f) { return f.engine_->BillTypeId() > 0; }, .Hidden = [](F& f) { return !f.decl_.Options.UseDefaultItems; }},
        {.Name = "actDiscardBillDefaultItems", .Caption = "取消默认选择设置", .Run = [](F& f) { f.DiscardDefaultItems(); },
         .Enabled = [](F& f) { return f.engine_->BillTypeId() > 0; }, .Hidden = [](F& f) { return !f.decl_.Options.UseDefaultItems; }},
        {.Name = "actPartnerInfo", .Caption = "往来单位信息",
         .Run = [](F& f) { f.Guard([&f] { GlobalActions().EditPartner(f.HeaderId("PARTNER_ID")); }); },
         .Enabled = [](F& f) { return f.HeaderShown("PARTNER_ID") && f.HeaderId("PARTNER_ID") > 0; },
         .Hidden = [](F&) { return !GlobalActions().CanEditPartner(); }},
        // a message to the bill's partner, operator or maker, for a user who may send them
        {.Name = "actSendSMSToPartner", .Caption = "发送短信到往来单位", .Run = [](F& f) { f.SendSms("PARTNER_ID", TkvSmsKind::Partner); },
         .Enabled = [](F& f) { return f.MaySendSms("PARTNER_ID", TkvSmsKind::Partner); }},
        {.Name = "actSendSMSToOperator", .Caption = "发送短信到经手人", .Run = [](F& f) { f.SendSms("OPERATOR_ID", TkvSmsKind::Employee); },
         .Enabled = [](F& f) { return f.MaySendSms("OPERATOR_ID", TkvSmsKind::Employee); }},
        {.Name = "actSendSMSToBillMaker", .Caption = "发送短信到制单人", .Run = [](F& f) { f.SendSms("BILLMAKER_ID", TkvSmsKind::Employee); },
         .Enabled = [](F& f) { return f.MaySendSms("BILLMAKER_ID", TkvSmsKind::Employee); }},
        // the lines' cost read again from the stock of their storehouse (a stock take and a split bring their own)
        {.Name = "actRefreshCost", .Caption = "刷新成本", .Run = [](F& f) { f.Guard([&f] { f.engine_->RefreshGoodsCostPrice(); }); },
         .Enabled = [](F& f) { return f.Draft() && f.engine_->Status() == 0; }, .Made = [](F& f) { return f.decl_.Options.RefreshCost; }},
        {.Name = "actUnsort", .Caption = "取消排序",
         .Run = [](F& f) { f.grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); },
         .Enabled = [](F& f) { return f.lines_->Sorted(); }},
        // a stored bill's stock movements of the current line
        {.Name = "actShowBatchDetail", .Caption = "出入库记录", .Key = "F9", .Run = [](F& f) { f.ShowStockMovements(); },
         .Enabled = [](F& f) { return f.CurrentLine() >= 0 && !f.engine_->Line(f.CurrentLine(), "BASEGOODSID").isNull(); },
         .Visible = [](F& f) { return !f.engine_->Editable() && f.engine_->State() != TkvBillState::Empty; }},
    };
    return rows;
}

// Works in two passes. The first turns the table's rows into this form's commands, followed by the
// line reports and whatever the bill's part adds; the second makes an action for each command in
// the finished list. Made and Hidden are answered once, here, while Enabled and Visible are kept
// as functions and asked again later.
void TfmBillWithGoodsActionForm::BuildCommands() {
    for (const auto& row : CommandRows()) {
        // A row refused by Made gives no command at all, so CommandAction answers nullptr for its
        // name. A hidden command still gets an action, only an invisible one.
        if (row.Made && !row.Made(*this)) continue;
        // A null caption stands for the bill type's RefBillCaption, as in actRefBill. PortableText
        // reads names such as "Ctrl+Del" the same way in every language of the system. The
        // functions are copied out of the row and hold this form's pointer, so the commands must
        // not outlive the form.
        Command c{row.Name, row.Caption ? QString::fromUtf8(row.Caption) : decl_.RefBillCaption,
                  row.Key ? QKeySequence(QString::fromLatin1(row.Key), QKeySequence::PortableText) : QKeySequence(),
                  [this, run = row.Run] { run(*this); }, [this, enabled = row.Enabled] { return enabled(*this); },
                  row.Hidden && row.Hidden(*this)};
        // Left empty for a row without the test, which is why Run checks Visible for emptiness
        // before calling it.
        if (row.Visible) c.Visible = [this, visible = row.Visible] { return visible(*this); };
        commands_.push_back(std::move(c));
    }
    AddLineReportCommands();
    // The part receives the list itself and may change what is already there, so it comes after
    // the table and the reports. It must come before the loop below, or its commands would have no
    // action, key or connection.
    if (part_) part_->AddCommands(commands_);
    for (auto& c : commands_) {
        c.Action = NewAction(QString::fromLatin1(c.Name), c.Caption, c.Key);
        c.Action->setVisible(!c.Hidden);
        // The connection keeps a copy of the name and Run looks the command up again, so no
        // reference into the vector is held. Names must therefore be unique: Run and CommandAction
        // both stop at the first match.
        const std::string name = c.Name;
        connect(c.Action, &QAction::triggered, this, [this, name] { Run(name.c_str()); });
    }
    // These keys work only while the focus is inside this form. With Qt's default window context,
    // two forms in one window with the same key would make it ambiguous and neither action would
    // be triggered.
    for (auto* a : {actExit, actGridColumnCustomize, actQuickExport}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// The commands' steps that take more than a line (the save's is beside the form's, with the shop's options).

void TfmBillWithGoodsActionForm::NewBill() {
    Guard([this] { engine_->NewBill(); });
    RefreshStockWindow(0);  // a new bill starts with an empty stock window
    // the keys go to the first field of the bill, not to the button pressed
    if (auto* w = GetFirstFocusControl()) w->setFocus();
}

void TfmBillWithGoodsActionForm::StepBill(bool next) {
    // Lookup and opening share one guarded step: if the server call throws, OpenBill is not
    // reached and the bill shown stays.
    Guard([this, next] {
        auto& bills = ServiceProxy().GetBillService();
        const std::string type = decl_.Code.toStdString();
        const std::int64_t id = next ? bills.NextBillId(engine_->BillId(), type) : bills.PrevBillId(engine_->BillId(), type);
        // past the first or the last bill of the type the server answers the bill shown (or none)
        if (id <= 0 || id == engine_->BillId()) return ShowTip(next ? QStringLiteral("没有下一张单据！") : QStringLiteral("没有上一张单据！"));
        // The form's own OpenBill, where ShowNewestBill goes straight to the engine.
        OpenBill(id);
    });
}

void TfmBillWithGoodsActionForm::ShowNewestBill() {
    // Does not fit in 32 bits, so the id has to stay a 64-bit number all the way to the service.
    static constexpr std::int64_t kPastTheLastBill = 10000000000000;  // above every bill id
    Guard([this] {
        // Finds the newest bill by asking for the one before an id beyond them all: with bills 10
        // and 25 of this type the answer is 25. When there is none, the answer is the id sent or
        // nothing above zero, and the form is left as it is without a tip.
        const std::int64_t id = ServiceProxy().GetBillService().PrevBillId(kPastTheLastBill, decl_.Code.toStdString());
        if (id > 0 && id != kPastTheLastBill) engine_->OpenBill(id);
    });
}

void TfmBillWithGoodsActionForm::RunAsked(const QString& question, const std::function<void()>& step) {
    // The question is put before the guarded step begins; on a refusal the step is not started at
    // all.
    if (Ask(question)) Guard(step);
}

void TfmBillWithGoodsActionForm::RefreshBill() {
    // Only a bill in state Changed is asked about; in any other state the refresh starts at once.
    // A refusal returns before the engine is touched, so the edits stay.
    if (engine_->State() == TkvBillState::Changed && !Ask(QStringLiteral("当前单据内容已经改变，刷新将丢失已经修改的数据，是否继续？"))) return;
    Guard([this] { engine_->Refresh(); });
}

void TfmBillWithGoodsActionForm::ShowSettlements() {
    // Read once and sent as both p3 and p4, so the two dates cannot differ when the call falls on
    // midnight.
    const QVariant today = QDate::currentDate();
    TkvParams params;
    params.AddParam(QStringLiteral("p1"), QVariant::fromValue<qlonglong>(engine_->BillId()));
    params.AddParam(QStringLiteral("p2"), engine_->Code());
    params.AddParam(QStringLiteral("p3"), today);
    params.AddParam(QStringLiteral("p4"), today);
    params.AddParam(QStringLiteral("p5"), Num(engine_->Header("TOTALMONEY")).toDouble());
    params.AddParam(QStringLiteral("p6"), 6);
    // The step refers to the local params, so it relies on Guard running it before this method
    // returns.
    Guard([&] { ActionController().ExecuteWithParams(QStringLiteral("单据结算明细查询"), params); });
}

void TfmBillWithGoodsActionForm::ShowOrderExecution() {
    TkvParams params;
    params.AddParam(QStringLiteral("RefOrderBillId"), QVariant::fromValue<qlonglong>(engine_->BillId()));
    // Looked up by the same caption that hides actShowRefDetail when it is not registered; a
    // change of the text has to be made in both places.
    Guard([&] { ActionController().ExecuteWithParams(QStringLiteral("订单执行明细"), params); });
}

void TfmBillWithGoodsActionForm::CallQuotation() {
    // the quotation's lines need a storehouse to come into
    const auto store = [this] { return !engine_->Header("DESTSTOREHOUSE_ID").isNull() && engine_->Header("DESTSTOREHOUSE_ID").asInt64() > 0; };
    // The storehouse is tested on both sides of the connection check. The lambda reads the header
    // anew each time, so the second test sees the header as it stands after that check, not the
    // earlier answer.
    if (!store()) return ShowTip(QStringLiteral("引用报价单前请先选择仓库！"));
    // Without an initialised framework there is no connection to check, and the call goes on
    // directly.
    if (TkvFramework::Initialized()) Framework().CheckConnection(true);
    if (!store()) return ShowTip(QStringLiteral("请先选择仓库"));
    // Goes the same way as actRefBill, with a list of just one bill type; the false takes the
    // place of that command's UseHopeDate.
    CallBill({decl_.Options.QuotationBillType}, false);
}

void TfmBillWithGoodsActionForm::DiscardDefaultItems() {
    bool done = false;
    Guard([&] {
        engine_->DiscardDefaultItems();
        // Reached only when the engine call has returned without throwing, so the success tip
        // below is not shown after a failure.
        done = true;
    });
    if (done) ShowTip(QStringLiteral("删除默认设置成功！"));
}

void TfmBillWithGoodsActionForm::SendSms(const char* field, TkvSmsKind kind) { kv::baseforms::SendSMSTo(kind, HeaderId(field), this); }

bool TfmBillWithGoodsActionForm::MaySendSms(const char* field, TkvSmsKind kind) const {
    // A partner is known by an id above zero. For the other kinds a field that is not null is
    // enough, and the state and the empty-bill test come first so that Header is not read when
    // there is no bill row.
    const bool known = kind == TkvSmsKind::Partner
                           ? HeaderId(field) > 0
                           : engine_->State() != TkvBillState::Empty && !engine_->Data().Bill.empty() && !engine_->Header(field).isNull();
    return HeaderShown(field) && known && CanSendSMS();
}

// The line's pop-up commands: the goods card and the reports of the line's goods, the bill's partner
// and its operator (GlobalActions), each hidden while no module has brought its screen.
void TfmBillWithGoodsActionForm::AddLineReportCommands() {
    constexpr int kGoodsCard = 7;  // the goods' base-info type: its record editor
    // A plain pointer copied into functions that stay in commands_, so the engine must live as
    // long as the commands and must not be replaced under them.
    auto* e = engine_.get();
    // Reads the current line at the moment of the call, so a report follows the cursor. No current
    // line and a null field both give 0, which lets one test for above zero cover every case of
    // nothing to show.
    const auto lineGoods = [this, e](const char* field) -> std::int64_t {
        const int row = CurrentLine();
        if (row < 0) return 0;
        const auto& v = e->Line(row, field);
        return v.isNull() ? 0 : v.asInt64();
    };
    // The same rule for the bill's header: an empty bill answers 0 before Header is read.
    const auto header = [e](const char* field) -> std::int64_t {
        if (e->State() == TkvBillState::Empty || e->Data().Bill.empty()) return 0;
        const auto& v = e->Header(field);
        return v.isNull() ? 0 : v.asInt64();
    };
    const auto goodsClass = [e](std::int64_t baseGoods) -> std::int64_t {
        const auto* g = e->Goods().FindByBase(baseGoods);
        // Goods the engine does not hold get class 0, and the report is still opened with their
        // id.
        return g ? g->GoodsClassId : 0;
    };
    // Answered once and copied into the functions below, so the header's editors must exist before
    // the commands are built.
    const bool partnerShown = HeaderEditor(QStringLiteral("PARTNER_ID")) != nullptr;
    commands_.push_back({"actGoodsInfo", QStringLiteral("商品信息"), {},
                         [this, lineGoods] {
                             // Run stops at a hidden command, so this is reached only if the
                             // factory had the goods editor when the commands were built. A new
                             // editor is made for each click.
                             auto editor = BaseInfoEditorFactory().Create(kGoodsCard);
                             Guard([&] { editor->Execute(lineGoods("BASEGOODSID")); });
                         },
                         [lineGoods] { return lineGoods("GOODS_ID") > 0; }, !BaseInfoEditorFactory().Has(kGoodsCard)});
    for (const auto& r : ObjectReports()) {
        // Reports are picked by caption: a text in the bill type's LineReports that differs from
        // the report's own by one character leaves the command out without a message.
        if (!decl_.LineReports.contains(QString::fromUtf8(r.Caption))) continue;
        // Each kind of report in the list needs a case that fills both functions. An empty one
        // would throw std::bad_function_call as soon as it is asked.
        std::function<void()> run;
        std::function<bool()> enabled;
        switch (r.Report) {
        case TkvObjectReport::GoodsSale:
            // The capture copies the small readers, not their values, so the ids are read on the
            // click. For base goods 120 of class 4 the report gets 120 and 4; if the engine does
            // not hold them, 120 and 0.
            run = [=] { GlobalActions().ShowGoodsSaleReport(lineGoods("BASEGOODSID"), goodsClass(lineGoods("BASEGOODSID"))); };
            enabled = [=] { return lineGoods("GOODS_ID") > 0; };
            break;
        case TkvObjectReport::GoodsStockDistribute:
            run = [=] { GlobalActions().ShowGoodsStockDistribute(lineGoods("BASEGOODSID"), goodsClass(lineGoods("BASEGOODSID"))); };
            enabled = [=] { return lineGoods("BASEGOODSID") > 0; };
            break;
        case TkvObjectReport::PartnerSale:
            run = [=] { GlobalActions().ShowPartnerSaleReport(header("PARTNER_ID")); };
            enabled = [=] { return header("PARTNER_ID") > 0; };
            break;
        case TkvObjectReport::UserSale:
            run = [=] { GlobalActions().ShowUserSaleReport(header("OPERATOR_ID")); };
            enabled = [=] { return header("OPERATOR_ID") > 0; };
            break;
        case TkvObjectReport::PartnerAccount:
            run = [=] { GlobalActions().ShowPartnerAccountQuery(header("PARTNER_ID")); };
            // Unlike the partner's sales report, this one also needs the partner field on the
            // form; a bill type that does not show it keeps the command disabled even when the
            // header holds an id.
            enabled = [=] { return partnerShown && header("PARTNER_ID") > 0; };
            break;
        case TkvObjectReport::GoodsPurchasePrices:
        case TkvObjectReport::GoodsSalePrices: {
            // Settled now and copied, so the stored function does not depend on the loop's r,
            // which is gone by the time of the click.
            const bool purchase = r.Report == TkvObjectReport::GoodsPurchasePrices;
            run = [=] {
                // a line that may change takes a price back from the history
                const std::int64_t line = lineGoods("ID_");
                // Stays empty when the bill may not take a price, and the history is then opened
                // without a way back into the line. The line is remembered by its ID_, not its row
                // number, because rows can be sorted or deleted before a price is chosen.
                TkvGlobalActions::TkvPriceTaker taker;
                if (MayTakePrice())
                    taker = [form = QPointer<TfmBillWithGoodsActionForm>(this), line](double price, const QString& unit) {
                        // The QPointer turns null when the form is destroyed, so a price chosen
                        // after that answers false instead of reaching a dead form.
                        return form && form->TakeHistoryPrice(line, price, unit);
                    };
                if (purchase) GlobalActions().ShowGoodsPurchasePriceHis(header("PARTNER_ID"), lineGoods("BASEGOODSID"), taker);
                else GlobalActions().ShowGoodsSalePriceHis(header("PARTNER_ID"), lineGoods("BASEGOODSID"), taker);
            };
            enabled = [=] { return partnerShown && header("PARTNER_ID") > 0 && lineGoods("BASEGOODSID") > 0; };
            break;
        }
        }
        // Guard is put around the report here, once for all the cases. Available is asked while
        // the commands are built, so a module that registers its report later does not unhide it
        // in this form.
        commands_.push_back({r.Command, QString::fromUtf8(r.Caption), {}, [this, run] { Guard(run); }, enabled,
                             !GlobalActions().Available(r.Report)});
    }
}

QAction* TfmBillWithGoodsActionForm::CommandAction(const char* name) const {
    for (const auto& c : commands_)
        if (qstrcmp(c.Name, name) == 0) return c.Action;
    // An unknown name and a command left out by Made both end here, so a caller has to test the
    // result before using it.
    return nullptr;
}

void TfmBillWithGoodsActionForm::Run(const char* name) {
    for (auto& c : commands_)
        if (qstrcmp(c.Name, name) == 0) {
            // The tests are made again at the moment of running, since the action may still look
            // enabled from an earlier state of the bill. Hidden is asked first, which spares the
            // other two for a command this bill type does not have; Enabled must be set for each
            // command, Visible need not be.
            if (c.Hidden || (c.Visible && !c.Visible()) || !c.Enabled()) return;
            grid_->CommitEdit();  // the cell being typed goes in first
            // The function being run is stored inside commands_, so a step must not add to, remove
            // from or reorder that vector while it works.
            c.Run();
            // a posting moves stock: the stock window shows what it left
            if (qstrcmp(name, "actAudit") == 0 || qstrcmp(name, "actRedWord") == 0) FollowStock(true);
            UpdateActions();
            return;
        }
}

} // namespace kv::billactions
