/*
 * Builds the retail query screens and the batch audit of draft till bills from declarations, and
 * registers each with a factory for its action. A declaration names its parameters by source
 * strings; when a query runs, BindQueryParams first settles the card where one is needed, and
 * SourceValue then turns those strings into values from the form's fields. A drill passes its
 * values by position, and ApplyIncoming on the target reads them by the same positions. The kept
 * card's id and code change together, so an unchanged code needs no second lookup. The points
 * history and the batch audit add their own work on the returned rows.
 */
#include "RetailQueries.hpp"

#include "FieldControls.hpp"
#include "QuerySources.hpp"
#include "hckvRetailController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/Framework.hpp"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QTableView>

#include <deque>
#include <memory>

namespace kv::retail {

using namespace kv::client;
using namespace kv::queries;
namespace zd = zembra::data;
namespace rm = zembra::remoting;
using F = TkvFooterKind;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The text a named edit style gives a number; the number itself without the style.
QString StyledText(const char* style, double value) {
    // Framework() is reached only after the Initialized test. Without a framework, a style or a
    // display format, the number gets two fixed decimals, so 12.5 reads 12.50.
    if (TkvFramework::Initialized())
        if (const auto* s = Framework().GetSystemInterface().GetBillRepositoryItem(U(style)); s && !s->DisplayFormat.isEmpty())
            return s->DisplayText(value);
    return QString::number(value, 'f', 2);
}

TkvQueryColumn Hidden(const char* field, const char* caption = nullptr) {
    return {.field = field, .caption = caption ? caption : field, .visible = false};
}
TkvQueryColumn DateColumn() { return {.field = "BILLDATE", .dateOnly = true}; }
TkvQueryColumn CodeColumn() { return {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细"}; }

// The form a screen's declaration makes.
template <class Form, class... Extra>
std::function<TfmQueryAction*(TkvQueryAction&, const TkvQueryScreen&)> MakeForm(Extra... extra) {
    // The extra arguments are copied into the function, because it runs after this call has
    // returned, each time a form is wanted. The form is handed over as a raw pointer; nothing here
    // keeps or deletes it.
    return [=](TkvQueryAction& action, const TkvQueryScreen& screen) { return new Form(action, screen, extra...); };
}

// The member screens: the card typed by its code, the period and, on all but the points history,
// whether returns count.
constexpr TkvConditionControl kWithReturn{.name = "ckWithReturn", .caption = "是否包含退货", .kind = TkvControlKind::Check};
// The terminal screens: the terminal list and the cashier.
constexpr TkvConditionControl kCashier{.name = "edOperator", .caption = "收银员", .kind = TkvControlKind::Employee};
// The cashier's source is the name of the control in kCashier, so renaming edOperator there means
// changing it here and in kTerminalDrillIn too.
const std::vector<TkvParamDecl> kTerminalParams = {{.name = "ASTARTDATE", .source = "@begin"}, {.name = "AENDDATE", .source = "@end"}, {.name = "APOSID", .source = "@pos"}, {.name = "AOPERATORID", .source = "edOperator"}};
// An incoming card: p1 its id, p2 the holder, p3 its code; then the period and the returns flag.
const std::vector<const char*> kCardDrillIn = {"@field:cardid", "@field:holder", "@field:cardcode", "@begin", "@end", "ckWithReturn"};
// An incoming terminal: p1 the terminal, p2 the cashier, p3 and p4 the period.
const std::vector<const char*> kTerminalDrillIn = {"@field:posid", "edOperator", "@begin", "@end"};

// Screens are registered in the order they are added here. A drill names its target by caption, so
// a caption changed on a detail screen must be changed in the drills that open it.
std::deque<TkvQueryScreen> DeclareScreens() {
    std::deque<TkvQueryScreen> out;

    TkvQueryScreen score{.caption = "VIP积分明细查询", .actionClass = "TkvVIPScoreDetailQueryAction", .formClass = "TfmVIPScoreDetailQuery", .actionType = 13, .id = 0x341CB5BC00D3D028,
                         .logicalName = "P_REPORT_SCOREDETAIL"};
    score.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "CARDID", .source = "@card"}};
    // When the result has all three score fields, the form overwrites CURSCORE after each query
    // with a running balance worked out from INCSCORE and DECSCORE.
    score.columns = {DateColumn(),
                     CodeColumn(),
                     {.field = "BILLTYPENAME"},
                     {.field = "OPERATORNAME", .caption = "操作人"},
                     {.field = "INCSCORE", .caption = "积分增加", .style = "StyleScore"},
                     {.field = "DECSCORE", .caption = "积分减少", .style = "StyleScore"},
                     {.field = "CURSCORE", .caption = "当前积分", .style = "StyleScore"},
                     {.field = "REMARK", .caption = "处理描述"},
                     Hidden("BILLSTATUS"),
                     Hidden("SPECIAL_ID")};
    score.drillIn = {"@field:cardid", "@field:holder", "@field:cardcode"};
    score.firstFocus = "edVIPCardNo";
    score.enterOpensBill = true;
    score.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) { return new TfmVIPScoreDetailQuery(action, screen); };
    out.push_back(std::move(score));

    TkvQueryScreen consumed{.caption = "VIP消费统计", .actionClass = "TkvVIPConsumedQueryAction", .formClass = "TfmVIPConsumedQuery", .actionType = 13, .id = 0x7A1C2B2F00D3D028, .logicalName = "P_REPORT_VIPCONSUME"};
    consumed.controls = {kWithReturn};
    // The card goes out in two ways: the code as typed, which may be empty, and the id handed over
    // by the member list. That id is set back to -1 after the incoming parameters are handled, so
    // later queries go by the code.
    consumed.params = {{.name = "ASTARTDATE", .source = "@begin"}, {.name = "AENDDATE", .source = "@end"}, {.name = "ACARDCODE", .source = "@cardcode"}, {.name = "AISWITHRETURN", .source = "ckWithReturn"},
                       {.name = "ACardId", .source = "@listcard"}};
    consumed.columns = {{.field = "CARDCODE", .caption = "VIP卡号", .footer = F::Count, .footerText = "共计:0条明细"},
                        {.field = "HOLDERNAME", .caption = "持卡人"},
                        {.field = "CARDTYPENAME", .caption = "卡类型"},
                        {.field = "RETAILSUM", .caption = "零售金额", .style = "StyleMoney", .footer = F::Sum},
                        {.field = "RETURNSUM", .caption = "其中退货金额", .style = "StyleMoney", .footer = F::Sum},
                        {.field = "COSTSUM", .caption = "成本金额", .style = "StyleCostSum", .footer = F::Sum},
                        {.field = "PROFIT", .caption = "毛利", .style = "StyleCostSum", .footer = F::Sum},
                        {.field = "BILLQTY", .caption = "开单数量", .footer = F::Sum, .footerText = "合计:"},
                        {.field = "BILLMONEY", .caption = "每单金额", .style = "StyleMoney", .footer = F::Sum},
                        Hidden("SPECIAL_ID")};
    // The order must match kCardDrillIn position by position: id, holder, code, period, returns
    // flag. Both detail screens can share the list because both declare kCardDrillIn.
    const std::vector<const char*> toDetail = {"@row:CARDID", "@row:HOLDERNAME", "@row:CARDCODE", "@begin", "@end", "ckWithReturn"};
    consumed.drills = {{.action = "actBillDetail", .caption = "消费明细(按单据)", .target = "VIP消费明细查询(按单据)", .params = toDetail, .objectRowsOnly = false},
                       {.action = "actGoodsDetail", .caption = "消费明细(按商品)", .target = "VIP消费明细查询(按商品)", .params = toDetail, .objectRowsOnly = false}};
    consumed.toolbar = TkvToolbarLayout::B;
    // from the member list: p1 the card's code, p2 its id
    consumed.drillIn = {"@field:cardcode", "@field:acardid"};
    consumed.firstFocus = "edVIPCardNo";
    // CardCode has no holder field and looks nothing up, so an empty code goes to the query as it
    // is. The detail screens use Card, which refuses to query without a known card.
    consumed.makeForm = MakeForm<TfmRetailQuery>(TkvRetailConditions::CardCode);
    out.push_back(std::move(consumed));

    TkvQueryScreen byBill{.caption = "VIP消费明细查询(按单据)", .actionClass = "TkvVIPConsumedBillDetailQueryAction", .formClass = "TfmVIPConsumedBillDetailQuery", .actionType = 13,
                          .id = 0x0517796700D3D028, .logicalName = "P_REPORT_CONSUMEDBILLDETAIL"};
    byBill.controls = {kWithReturn};
    byBill.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "CARDID", .source = "@card"}, {.name = "AISWITHRETURN", .source = "ckWithReturn"}};
    byBill.columns = {DateColumn(),
                      CodeColumn(),
                      {.field = "BILLTYPENAME"},
                      {.field = "OPERATORNAME", .caption = "操作人"},
                      {.field = "TOTALMONEY", .caption = "零售收入", .style = "StyleMoney", .footer = F::Sum},
                      {.field = "COSTSUM", .caption = "零售成本", .style = "StyleCostSum", .footer = F::Sum},
                      {.field = "PROFIT", .caption = "毛利", .style = "StyleCostSum", .footer = F::Sum},
                      {.field = "REMARK"},
                      Hidden("BILLSTATUS"),
                      Hidden("SPECIAL_ID")};
    byBill.drillIn = kCardDrillIn;
    byBill.firstFocus = "edVIPCardNo";
    byBill.enterOpensBill = true;
    byBill.makeForm = MakeForm<TfmRetailQuery>(TkvRetailConditions::Card);
    out.push_back(std::move(byBill));

    TkvQueryScreen byGoods{.caption = "VIP消费明细查询(按商品)", .actionClass = "TkvVIPConsumedGoodsDetailQueryAction", .formClass = "TfmVIPConsumedGoodsDetailQuery", .actionType = 13,
                           .id = 0x702A3E1400D3BFFC, .logicalName = "P_REPORT_CONSUMEDGOODSDETAIL"};
    byGoods.controls = {kWithReturn};
    byGoods.params = {{.name = "STARTDATE", .source = "@begin"}, {.name = "ENDDATE", .source = "@end"}, {.name = "CARDID", .source = "@card"}, {.name = "AISWITHRETURN", .source = "ckWithReturn"},
                      {.name = "AMULTIUNITDESCRIPT", .source = "@multiunit"}};
    byGoods.columns = {{.field = "NAME", .caption = "商品名称", .footer = F::Count, .footerText = "共计:0条明细"},
                       {.field = "CODE", .caption = "商品编码"},
                       {.field = "BARCODE"},
                       {.field = "SPECIAL"},
                       {.field = "UNIT"},
                       {.field = "QTY", .caption = "零售数量", .style = "StyleQty", .footer = F::Sum},
                       {.field = "TOTALMONEY", .caption = "零售金额", .style = "StyleMoney"},
                       {.field = "COSTPRICE", .caption = "成本单价", .style = "StyleCostSum"},
                       {.field = "COSTSUM", .caption = "成本金额", .style = "StyleCostSum", .footer = F::Sum},
                       {.field = "PROFIT", .caption = "毛利", .style = "StyleCostSum", .footer = F::Sum}};
    byGoods.drillIn = kCardDrillIn;
    byGoods.firstFocus = "edVIPCardNo";
    byGoods.makeForm = MakeForm<TfmRetailQuery>(TkvRetailConditions::Card);
    out.push_back(std::move(byGoods));

    const auto moneyColumn = [](const char* field, const char* caption) { return TkvQueryColumn{.field = field, .caption = caption, .style = "StyleMoney", .footer = F::Sum}; };
    TkvQueryScreen takings{.caption = "零售收银报表", .actionClass = "TkvRetailMoneyQueryAction", .formClass = "TfmRetailMoneyQuery", .actionType = 13, .id = 0x7705CAE000D3BFFC, .logicalName = "P_REPORT_RETAILMONEY"};
    takings.controls = {kCashier};
    takings.params = kTerminalParams;
    takings.columns = {{.field = "POSNAME", .caption = "POS机名称", .footer = F::Count, .footerText = "共计:0条明细"},
                       {.field = "OPERATORCODE", .caption = "收银员编号"},
                       {.field = "OPERATORNAME", .caption = "收银员名称"},
                       moneyColumn("CASHTOTAL", "现款"),
                       moneyColumn("BANKMONEYTOTAL", "银行款"),
                       moneyColumn("PARTNERTOTAL", "未收款"),
                       moneyColumn("EFFACETOTAL", "抹零"),
                       moneyColumn("GIVEUPMONEY", "折让"),
                       moneyColumn("TOTALMONEY", "总金额")};
    // The four values must line up with kTerminalDrillIn: a row for terminal 3 and cashier 8
    // arrives as p1 = 3 and p2 = 8, followed by the period set on this screen.
    takings.drills = {{.action = "actShowDetail", .caption = "明细查询", .target = "零售收银明细查询", .params = {"@row:POSID", "@row:OPERATORID", "@begin", "@end"}, .objectRowsOnly = false}};
    takings.toolbar = TkvToolbarLayout::B;
    takings.firstFocus = "cbPos";
    takings.makeForm = MakeForm<TfmRetailQuery>(TkvRetailConditions::Terminal);
    out.push_back(std::move(takings));

    TkvQueryScreen takingsDetail{.caption = "零售收银明细查询", .actionClass = "TkvRetailMoneyDetailQueryAction", .formClass = "TfmRetailMoneyDetailQuery", .actionType = 13, .id = 0x30C248DD00D3BFFC,
                                 .logicalName = "P_REPORT_RETAILDETAILMONEY"};
    takingsDetail.controls = {kCashier};
    takingsDetail.params = kTerminalParams;
    // The bank money comes from BANKTOTAL here but from BANKMONEYTOTAL on the summary screen, so
    // the two lists cannot simply share that column. The average price has no footer, as a sum of
    // averages would mean nothing.
    takingsDetail.columns = {DateColumn(),
                             CodeColumn(),
                             {.field = "BILLTYPENAME"},
                             {.field = "CARDNO", .caption = "VIP卡号"},
                             {.field = "POSNAME", .caption = "POS机名称"},
                             {.field = "OPERATORNAME", .caption = "收银员"},
                             {.field = "QTY", .caption = "零售数量", .style = "StyleQty", .footer = F::Sum},
                             {.field = "PRICE", .caption = "均价", .style = "StylePrice"},
                             moneyColumn("CASHTOTAL", "现款"),
                             moneyColumn("BANKTOTAL", "银行款"),
                             moneyColumn("PARTNERTOTAL", "未收款"),
                             moneyColumn("GIVEUPMONEY", "折让"),
                             moneyColumn("EFFACETOTAL", "抹零"),
                             moneyColumn("TOTALMONEY", "总金额"),
                             {.field = "REMARK"},
                             Hidden("BILLSTATUS"),
                             Hidden("SPECIAL_ID")};
    takingsDetail.drillIn = kTerminalDrillIn;
    takingsDetail.firstFocus = "cbPos";
    takingsDetail.enterOpensBill = true;
    takingsDetail.makeForm = MakeForm<TfmRetailQuery>(TkvRetailConditions::Terminal);
    out.push_back(std::move(takingsDetail));

    TkvQueryScreen audit{.caption = "零售单批量审核", .actionClass = "TkvRetailBatchAuditAction", .formClass = "TfmRetailBatchAudit", .actionType = 12, .id = 0x010D662500D3D028, .logicalName = "P_GETRETAILDRAFT"};
    audit.controls = {kCashier};
    audit.params = kTerminalParams;
    // BILLID is hidden from the user, but the batch needs it in the result, together with BILLDATE
    // and BILLCODE, for each bill it posts.
    audit.columns = {Hidden("BILLID"),
                     DateColumn(),
                     {.field = "BILLCODE", .footer = F::Count, .footerText = "共计:0条明细", .width = 180},
                     {.field = "BILLTYPENAME", .caption = "单据类别"},
                     {.field = "CARDNO", .caption = "会员卡号"},
                     {.field = "POSNAME", .caption = "POS机名称"},
                     {.field = "OPERATORNAME", .caption = "收银员"},
                     {.field = "QTY", .caption = "零售数量", .style = "StyleQty", .footer = F::Sum},
                     {.field = "PRICE", .caption = "均价", .style = "StylePrice"},
                     moneyColumn("EFFACETOTAL", "抹零"),
                     moneyColumn("TOTALMONEY", "总金额"),
                     {.field = "REMARK"},
                     Hidden("SPECIAL_ID"),
                     Hidden("BILLTYPECODE", "单据类别编码")};
    audit.drillIn = kTerminalDrillIn;
    audit.firstFocus = "cbPos";
    audit.makeForm = [](TkvQueryAction& action, const TkvQueryScreen& screen) { return new TfmRetailBatchAudit(action, screen); };
    out.push_back(std::move(audit));
    return out;
}

} // namespace

// --- the conditions ---------------------------------------------------------------------------------

TfmRetailQuery::TfmRetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen, TkvRetailConditions conditions)
    : TfmQueryAction(action, screen), conditions_(conditions) {
    auto* grid = ConditionsLayout();
    // Each condition takes two cells of row 0, the label and then the edit: column 0 fills cells 0
    // and 1, column 1 fills cells 2 and 3.
    const auto place = [grid](int column, const QString& caption, QWidget* edit) {
        grid->addWidget(new QLabel(caption), 0, column * 2);
        grid->addWidget(edit, 0, column * 2 + 1);
        edit->setMaximumWidth(260);
    };
    if (conditions_ == TkvRetailConditions::Terminal) {
        // the terminal first: the cashier the declaration placed moves one place on
        auto* label = grid->itemAtPosition(0, 0) ? grid->itemAtPosition(0, 0)->widget() : nullptr;
        // Both cells are looked at before anything moves, and if one is empty the layout stays as
        // it is. Moving the pair to cells 2 and 3 frees the two cells that place(0, ...) fills.
        auto* cashier = grid->itemAtPosition(0, 1) ? grid->itemAtPosition(0, 1)->widget() : nullptr;
        if (label && cashier) {
            grid->removeWidget(label);
            grid->removeWidget(cashier);
            grid->addWidget(label, 0, 2);
            grid->addWidget(cashier, 0, 3);
        }
        cbPos = new QComboBox;
        cbPos->setObjectName(QStringLiteral("cbPos"));
        cbPos->setToolTip(QStringLiteral("按DEL键删除"));
        cbPos->setMinimumWidth(160);
        cbPos->installEventFilter(this);
        place(0, QStringLiteral("POS机名称"), cbPos);
        LoadTerminals();
        return;
    }
    edVIPCardNo = new QLineEdit;
    edVIPCardNo->setObjectName(QStringLiteral("edVIPCardNo"));
    edVIPCardNo->setMinimumWidth(160);
    place(0, QStringLiteral("VIP卡号"), edVIPCardNo);
    if (conditions_ != TkvRetailConditions::Card) return;
    edHolderName = new QLineEdit;
    edHolderName->setObjectName(QStringLiteral("edHolderName"));
    edHolderName->setReadOnly(true);
    place(1, QStringLiteral("持卡人"), edHolderName);
    // "查询" asks for the card before anything else
    disconnect(actQuery, &QAction::triggered, this, nullptr);
    // With the earlier connections to this form removed, a click runs only this check and then
    // RunQuery. FindCard tests for an empty code again, whatever started the query.
    connect(actQuery, &QAction::triggered, this, [this] {
        if (edVIPCardNo->text().trimmed().isEmpty()) {
            ShowTip(QStringLiteral("请先输入VIP卡号"));
            edVIPCardNo->setFocus();
            return;
        }
        RunQuery();
    });
}

void TfmRetailQuery::LoadTerminals() {
    if (!cbPos || !TkvFramework::Initialized()) return;
    const QVariant chosen = cbPos->currentData();
    cbPos->clear();
    for (const auto& pos : kv::baseforms::OfferedItems(QStringLiteral("POS"))) cbPos->addItem(pos.Name, QVariant::fromValue<qlonglong>(pos.Id));
    // Adding the first item to an empty combo box selects it, so without this line a terminal
    // nobody chose would limit the query. The earlier choice is found again by id, not by index;
    // an id no longer offered gives -1, no choice.
    cbPos->setCurrentIndex(chosen.isValid() ? cbPos->findData(chosen) : -1);
}

// An id of 0 or less, as when the parameter is missing, clears the choice, and so does an id not
// in the list. An empty list is loaded first, or no id could be found.
void TfmRetailQuery::SetPos(std::int64_t posId) {
    if (!cbPos) return;
    if (cbPos->count() == 0) LoadTerminals();
    cbPos->setCurrentIndex(posId > 0 ? cbPos->findData(QVariant::fromValue<qlonglong>(posId)) : -1);
}

// The terminals are loaded again before the base does its part, and a choice already made survives
// because LoadTerminals restores it by id. On card screens that call returns at once.
void TfmRetailQuery::InitOnShow() {
    LoadTerminals();
    TfmQueryAction::InitOnShow();
}

bool TfmRetailQuery::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbPos && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        cbPos->setCurrentIndex(-1);
        return true;
    }
    return TfmQueryAction::eventFilter(watched, event);
}

// Answers the sources that depend on the card and terminal fields and leaves the rest to the base.
// "@pos" gives an invalid QVariant, not 0, when no terminal is chosen. "@card" is the kept id, so
// it matches the typed code only after FindCard has compared the two.
QVariant TfmRetailQuery::SourceValue(const QString& source) const {
    if (source == QLatin1String("@card")) return QVariant(qint64(cardId_));
    if (source == QLatin1String("@cardcode")) return edVIPCardNo ? edVIPCardNo->text().trimmed() : QString();
    if (source == QLatin1String("@listcard")) return QVariant(qint64(listCardId_));
    if (source == QLatin1String("@pos")) {
        const QVariant id = cbPos && cbPos->currentIndex() >= 0 ? cbPos->currentData() : QVariant();
        return id.isValid() ? QVariant(qint64(id.toLongLong())) : QVariant();
    }
    return TfmQueryAction::SourceValue(source);
}

// Id and code must be set together, because FindCard reuses the id while the typed text equals
// cardCode_. Passing 0 and empty strings forgets the card and also clears what was typed.
void TfmRetailQuery::KeepCard(std::int64_t id, const QString& code, const QString& holder) {
    cardId_ = id;
    cardCode_ = code;
    if (edVIPCardNo) edVIPCardNo->setText(code);
    if (edHolderName) edHolderName->setText(holder);
}

std::optional<std::int64_t> TfmRetailQuery::FindCard() {
    const QString code = edVIPCardNo->text().trimmed();
    if (code.isEmpty()) {
        ShowTip(QStringLiteral("请先输入VIP卡号!"));
        return std::nullopt;
    }
    // The kept card is reused while the code is unchanged apart from case: with id 7 kept for
    // V001, typing v001 gives 7 without a service call, while V002 is looked up. An id of 0 means
    // no card is kept.
    if (cardId_ > 0 && code.compare(cardCode_, Qt::CaseInsensitive) == 0) return cardId_;
    const auto card = ServiceProxy().GetBaseInfoService().GetVIPCardInfo(code.toStdString());
    if (!card || card->Id <= 0) {
        ShowTip(QStringLiteral("此VIP卡号不存在，请重新录入!"));
        // Forgetting the old card keeps "@card" from giving its id, and its holder from standing
        // beside a code that was not found.
        KeepCard(0, QString(), QString());
        return std::nullopt;
    }
    KeepCard(card->Id, QString::fromStdString(card->Code), QString::fromStdString(card->HolderName));
    return cardId_;
}

// FindCard runs before the base binds the parameters, so that "@card" already holds the id of the
// card now typed. On false, FindCard has already told the user why.
bool TfmRetailQuery::BindQueryParams(TkvQueryParamObject& params) {
    if (conditions_ == TkvRetailConditions::Card && !FindCard()) return false;
    return TfmQueryAction::BindQueryParams(params);
}

void TfmRetailQuery::ApplyIncoming(const TkvParams& params) {
    const auto& items = params.Items();
    const auto item = [&items](std::size_t i) { return i < items.size() ? items[i].value : QVariant(); };
    switch (conditions_) {
    case TkvRetailConditions::Card:
        // The values arrive as id, holder, code, but KeepCard takes id, code, holder, hence item 2
        // before item 1. Keeping id and code as a pair lets the next query use this card without a
        // lookup.
        KeepCard(item(0).toLongLong(), item(2).toString(), item(1).toString());
        break;
    case TkvRetailConditions::CardCode:
        edVIPCardNo->setText(item(0).toString());
        listCardId_ = item(1).toLongLong();
        break;
    case TkvRetailConditions::Terminal:
        SetPos(item(0).toLongLong());
        break;
    }
    // The card or terminal is filled in before the base handles the parameters, because a query
    // started there reads them through SourceValue.
    TfmQueryAction::ApplyIncoming(params);
    // the member list's card counts for the query it opened with; afterwards the code alone
    if (conditions_ == TkvRetailConditions::CardCode) listCardId_ = -1;
}

// --- opening a row's bill -----------------------------------------------------------------------------

bool TfmRetailQuery::OpenRowBill() {
    if (!Result().Active() || Rows().recordCount() == 0) return false;
    const std::int64_t id = RowValue(QStringLiteral("BILLID")).toLongLong();
    if (id <= 0) return false;  // a change of points by hand
    // The type is told by its name in the row, so the two texts compared below must stay equal to
    // the names the query returns.
    const QString type = RowValue(QStringLiteral("BILLTYPENAME")).toString().trimmed();
    // till bills open in the till, which shows a sale or a return read only
    if (type == QStringLiteral("零售单") || type == QStringLiteral("零售退货单")) {
        TkvParams params;
        params.AddParam(QStringLiteral("BillId"), QVariant::fromValue<qlonglong>(id));
        return ActionController().ExecuteWithParams(QStringLiteral("零售单"), params);
    }
    return ActionController().OpenBill(id);
}

void TfmRetailQuery::GridDoubleClicked(const QModelIndex& index) {
    if (Screen().enterOpensBill) OpenRowBill();
    else TfmQueryAction::GridDoubleClicked(index);
}

void TfmRetailQuery::GridKey(QKeyEvent* event) {
    // Where Enter opens the bill the base handler is not called, so keys other than Return and
    // Enter have no effect in this method.
    if (!Screen().enterOpensBill) return TfmQueryAction::GridKey(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) OpenRowBill();
}

// --- the points history ---------------------------------------------------------------------------

TfmVIPScoreDetailQuery::TfmVIPScoreDetailQuery(TkvQueryAction& action, const TkvQueryScreen& screen)
    : TfmRetailQuery(action, screen, TkvRetailConditions::Card) {
    edPreScore = new QLineEdit;
    edPreScore->setObjectName(QStringLiteral("edPreScore"));
    edPreScore->setReadOnly(true);
    edPreScore->setAlignment(Qt::AlignRight);
    edPreScore->setMaximumWidth(160);
    ConditionsLayout()->addWidget(new QLabel(QStringLiteral("此前积分")), 0, 4);
    ConditionsLayout()->addWidget(edPreScore, 0, 5);
    // the running balance holds only in the order the rows came
    disconnect(gdQuery->horizontalHeader(), &QHeaderView::sectionClicked, this, nullptr);
    // A header click no longer reaches the form, so the arrow that would promise sorting is hidden
    // as well.
    gdQuery->horizontalHeader()->setSortIndicatorShown(false);
}

void TfmVIPScoreDetailQuery::DoAfterQueryData() {
    const auto begin = edBeginDate->date();
    const double before = ServiceProxy().GetBaseInfoService().GetPreScore(
        SourceValue(QStringLiteral("@card")).toLongLong(),
        rm::DateTime::fromCivil(begin.year(), static_cast<unsigned>(begin.month()), static_cast<unsigned>(begin.day())));
    edPreScore->setText(StyledText("StyleScore", before));
    auto& ds = Rows();
    const int inc = ds.fieldIndex("INCSCORE"), dec = ds.fieldIndex("DECSCORE"), cur = ds.fieldIndex("CURSCORE");
    if (inc >= 0 && dec >= 0 && cur >= 0) {
        gdQuery->setUpdatesEnabled(false);
        double balance = before;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            ds.moveTo(r);
            const auto& in = ds.value(static_cast<std::size_t>(inc));
            const auto& out = ds.value(static_cast<std::size_t>(dec));
            // A null counts as 0, so a row with only an increase or only a decrease still works.
            balance += (in.isNull() ? 0.0 : in.asDouble()) - (out.isNull() ? 0.0 : out.asDouble());
            // Rounding to two decimals on each row keeps binary fractions from adding up: 0.1 +
            // 0.2 would otherwise give 0.30000000000000004.
            balance = std::round(balance * 100) / 100;
            ds.edit();
            ds.setValue(static_cast<std::size_t>(cur), zd::Value(balance));
            ds.post();
        }
        ds.mergeChangeLog();
        gdQuery->setUpdatesEnabled(true);
    }
    TfmRetailQuery::DoAfterQueryData();
    // The loop leaves the data set on its last row, so the first row is made current once the base
    // is done.
    SetCurrentRow(0);
}

// --- the batch audit ------------------------------------------------------------------------------

TfmRetailBatchAudit::TfmRetailBatchAudit(TkvQueryAction& action, const TkvQueryScreen& screen)
    : TfmRetailQuery(action, screen, TkvRetailConditions::Terminal) {
    actBatchAudit = NewAction(QStringLiteral("actBatchAudit"), QStringLiteral("批量审核"));
    connect(actBatchAudit, &QAction::triggered, this, [this] { Run([this] { BatchAudit(); }); });
}

void TfmRetailBatchAudit::InitToolBar() {
    AddActionButtons({actPrint, actPrintPreview, actPrintStyles, actQuickExport});
    AddActionButtons({actExport, actQuery}, true);
    AddActionButtons({actLocate, actGridColumnCustomize}, true);
    AddActionButton(actBatchAudit, true);
    AddActionButton(actExit, true);
}

void TfmRetailBatchAudit::UpdateActions() {
    TfmRetailQuery::UpdateActions();
    // The button is off during a query and while the list is empty. BatchAudit calls this again at
    // its end, since it empties the list itself.
    actBatchAudit->setEnabled(!IsQuerying() && Result().Active() && Rows().recordCount() > 0);
}

// Posts the listed drafts one after the other from the top. Each pass removes its row, whether the
// bill was posted, failed or was passed over, so the loop comes to an end: with three rows, the
// second moves up once the first is gone. True means the batch ran, even with failures; false
// means there was nothing to do.
bool TfmRetailBatchAudit::BatchAudit() {
    if (!Result().Active() || Rows().recordCount() == 0) return false;
    auto& ds = Rows();
    SetCurrentRow(0);
    const auto steps = static_cast<int>(ds.recordCount());
    std::unique_ptr<QProgressDialog> progress;  // closed however the batch ends
    // For a single bill no progress window is made, so progress stays null and is tested before
    // each use in the loop. A minimum duration of 0 makes the window appear without delay.
    if (steps > 1) {
        progress = std::make_unique<QProgressDialog>(this);
        progress->setCancelButton(nullptr);
        progress->setRange(0, steps);
        progress->setMinimumDuration(0);
        progress->show();
    }
    const QDate periodBegin = ClientConfig().PeriodBeginDate;
    QString failure;
    bool failed = false;
    int done = 0;
    while (ds.recordCount() > 0) {
        ds.moveTo(static_cast<std::size_t>(std::max(0, CurrentRow())));
        // A null date becomes an invalid QDate, which the period test below lets through. With a
        // period beginning on 1 May, a bill of 30 April is passed over, while one of 1 May or
        // without a date is posted.
        const QDate date = ds.isNull("BILLDATE") ? QDate() : RowValue(QStringLiteral("BILLDATE")).toDateTime().date();
        const std::int64_t id = ds.value("BILLID").asInt64();
        const QString code = QString::fromStdString(ds.isNull("BILLCODE") ? std::string() : ds.value("BILLCODE").asString());
        if (progress) {
            progress->setWindowTitle(QStringLiteral("正在审核：[%1]").arg(code));
            progress->setLabelText(progress->windowTitle());
            if (OnProgress) OnProgress(*progress);
        }
        // a bill dated before the open period is not posted; the next query lists it again
        if (!periodBegin.isValid() || !date.isValid() || date >= periodBegin) {
            try {
                ServiceProxy().GetRetailService().PostRetailBill(id, code.toStdString(), ClientConfig().UserId);
            } catch (const std::exception& e) {
                // One bill's failure does not stop the rest. The last message is the one kept, and
                // the separate flag makes a failure count even if its message is empty.
                failure = GetErrorMessage(e);
                failed = true;
            }
        }
        ds.remove();
        RefreshGrid();
        if (progress) progress->setValue(++done);
    }
    // The progress window is closed before the error is shown, so it cannot stand in front of it.
    progress.reset();
    UpdateActions();
    if (failed) {
        ShowError(QStringLiteral("部分单据审核不成功！") + failure);
        // Failed bills have left the list like the others, so the query runs again to show what is
        // still in draft.
        RunQuery();
    }
    return true;
}

// --- registration ---------------------------------------------------------------------------------

void RegisterRetailQueries() {
    // declared once per process: the actions registered before keep pointing at them
    static const std::deque<TkvQueryScreen> screens = DeclareScreens();
    // Each factory holds a reference to its declaration, not a copy. That works because the deque
    // is static and const, so its elements keep their addresses after this function returns. A
    // second call would reuse the declarations but add the screens again.
    for (const auto& screen : screens) {
        RefuseUnknownSources(screen);
        AddRetailScreen(screen.Action(), [&screen] { return std::make_unique<TkvQueryAction>(screen); });
    }
}

} // namespace kv::retail
