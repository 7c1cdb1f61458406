/*
 * Runs the business alarms and shows those that hold. A constant table gives an alarm its
 * captions, its configuration switch and its question to the server; the controller wraps the rows
 * in processors, asks the enabled ones in table order and adds a window line for each that holds.
 * The window keeps plain pointers to these processors and passes a click back to the chosen one,
 * which opens its detail screen. Start-up and the action share one controller; StartUp and, for
 * the action, Window must be set before Check runs.
 */
#include "fuWarnInfo.hpp"

#include "hckvSystemController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/Permit.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kv::sysmodule {

using namespace kv::client;

namespace {

const char* const kWarnCaption = "系统报警";
// Check tests the open permit of this id at start-up, so it must stay equal to the actionId given
// in RegisterWarnInfoScreen.
constexpr std::int64_t kWarnActionId = 0x527B6136011F5488;

// Looks the service up at each call and keeps no reference; dmServices must already exist, which
// StartSystemModule sees to.
template <class I>
I& Service(const char* name) {
    return SystemGlobals().dmServices->GetServiceByName(QString::fromLatin1(name)).As<I>();
}

// One row per alarm, in display order: the switch of the configuration that turns it on (none:
// always on), whether it needs the retail module, the server's answer and the details opened.
struct WarnRow {
    const char* processor;
    const char* caption;
    int image;
    const char* enabledBy;
    bool needsRetail;
    // The condition; `remembered` keeps what the details need (the storehouse of the stock alarm).
    bool (*check)(std::int64_t& remembered);
    // The caption of a registered action: the window looks it up to enable the details button and
    // ShowDetails executes it.
    const char* detailAction;
    const char* detailParam;  // "StoreHouseId" takes the remembered value; the others 1 or true
};

// The order here is the order of the window's lines. The lambdas capture nothing, so they convert
// to plain function pointers; a result to be kept goes out through the reference parameter.
const WarnRow kWarnRows[] = {
    {"TkvStockWarnProcessor", "商品库存上下限报警", 178, "CanStockWarn", false,
     [](std::int64_t& storehouse) {
         // The answer is a storehouse id and not a flag: 0 means no alarm, while 12 raises it and
         // is kept so that the details open for storehouse 12.
         storehouse = Service<::kvLibrary::IkvQueryService>("kvQueryService").CheckStockWarn(ClientConfig().ShopId);
         return storehouse != 0;
     },
     "商品库存上下限报警", "StoreHouseId"},
    {"TkvParnterAccountWarnProcessor", "往来单位信用额度报警", 179, "CanPartnerAccountWarn", false,
     [](std::int64_t&) { return Service<::kvLibrary::IkvQueryService>("kvQueryService").CheckPartnerAccountWarn(ClientConfig().ShopId); },
     "往来单位信用额度报警", "RunQuery"},
    {"TkvOverLimitDayWarnProcessor", "往来账超期报警", 177, "CanOverLimitDayWarn", false,
     [](std::int64_t&) { return Service<::kvLibrary::IkvQueryService>("kvQueryService").CheckOverLimitDayWarn(ClientConfig().ShopId); },
     "往来账超期报警", "RunQuery"},
    {"TkvVIPBirthPromptProcessor", "会员生日提示", 176, "VIPBirthPrompt", true,
     [](std::int64_t&) {
         // A blank or non-numeric setting gives 0 here, and the server is then asked with 0 days.
         const int days = ClientConfig().DBValue(QStringLiteral("VIPBirthPromptBeforeDays")).toInt();
         return Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService").GetVIPBirthPromptCount(days) > 0;
     },
     "VIP管理", "VIPBirthPrompt"},
    {"TkvCompanyAccountWarnProcessor", "公司应收应付超额报警", 167, "CanCompanyAccountWarn", false,
     [](std::int64_t&) { return Service<::kvLibrary::IkvQueryService>("kvQueryService").CheckCompanyAccountWarn(); },
     "单位应收应付查询", "RunQuery"},
    {"TkvOrderDaysOverProcessor", "往来单位订货日期超期提醒", 177, nullptr, false,
     [](std::int64_t&) { return Service<::kvLibrary::IkvSystemService>("kvSystemService").HasOrderDaysOver(); },
     "往来单位订货超期提醒", "RunQuery"},
};

class TkvRowWarnProcessor final : public TkvWarnProcessor {
public:
    explicit TkvRowWarnProcessor(const WarnRow& row) : row_(row) {}
    QString GetCaption() const override { return QString::fromUtf8(row_.caption); }
    int GetImageIndex() const override { return row_.image; }
    bool IsEnabled() const override {
        // Without a framework there is no module manager to ask, so an alarm that needs the retail
        // module counts as off.
        if (row_.needsRetail && !(TkvFramework::Initialized() && ModuleManager().RetailLoaded())) return false;
        return !row_.enabledBy || ConfigFlag(QString::fromLatin1(row_.enabledBy));
    }
    bool Check() override { return row_.check(remembered_); }
    // Uses what the last Check stored, so for the stock alarm Check has to run first; until then
    // the id is 0.
    void ShowDetails() override {
        TkvParams params;
        const QString name = QString::fromLatin1(row_.detailParam);
        // The explicit qlonglong fixes the variant's type, because std::int64_t is long on some
        // platforms.
        if (name == QLatin1String("StoreHouseId")) params.AddParam(name, QVariant::fromValue<qlonglong>(remembered_));
        else if (name == QLatin1String("VIPBirthPrompt")) params.AddParam(name, 1);
        else params.AddParam(name, true);
        ActionController().ExecuteWithParams(DetailScreen(), params);
    }
    QString DetailScreen() const override { return QString::fromUtf8(row_.detailAction); }

private:
    // Refers into the constant table, which outlives the processors.
    const WarnRow& row_;
    std::int64_t remembered_ = 0;
};

TkvWarnController* g_warn = nullptr;

// "系统报警": a new window searching, then filled by the check.
class TkvWarnInfoAction final : public TkvActionHandler {
public:
    // The window is shown before the server is asked, so it is already up while the checks run.
    void ExecuteWithParams(const TkvParams&) override {
        auto* window = new TfmWarnInfo(Framework().MainWidget());
        window->setWindowTitle(window->windowTitle() + QStringLiteral("-") + TfmWarnInfo::Searching());
        window->AddLine(TfmWarnInfo::Searching(), -1, nullptr);
        window->show();
        TkvWarnController& controller = WarnController();
        // With a window given and StartUp off, Check skips the permit and the start-up switch and
        // makes no window itself.
        controller.Window = window;
        controller.StartUp = false;
        controller.Check();
        // Check empties the list before its first alarm, so a first line still holding the search
        // text means that no alarm was added.
        if (window->lvWarn->count() > 0 && window->lvWarn->item(0)->text() == TfmWarnInfo::Searching()) {
            window->lvWarn->item(0)->setText(QStringLiteral("系统当前没有发现任何报警信息！"));
            window->btnDetails->setEnabled(false);
        }
        window->setWindowTitle(QString::fromUtf8(kWarnCaption));
    }
};

} // namespace

// Blanks around the value and the case of "true" do not matter: " True " and "1" are on; "yes",
// "0" and an empty value are off.
bool ConfigFlag(const QString& key) {
    const QString v = ClientConfig().DBValue(key).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

TkvWarnController::TkvWarnController() {
    // The processors are held by pointer, so the addresses given to the window stay valid until
    // the controller is deleted.
    for (const auto& row : kWarnRows) processors_.push_back(std::make_unique<TkvRowWarnProcessor>(row));
}

TkvWarnController::~TkvWarnController() = default;

void TkvWarnController::Check() {
    // The permit and the switch bind the start-up run alone. StartUp is cleared by hand because
    // the guard object below does not exist yet.
    if (StartUp && !(UserPermit().HasPermit(kWarnActionId, ptOpen) && ConfigFlag(QStringLiteral("WarnOnStart")))) {
        StartUp = false;
        return;
    }
    // Clears the flag on every way out, an exception included; otherwise the next run would be
    // taken for a start-up run.
    struct ClearStartUp {
        bool& flag;
        ~ClearStartUp() { flag = false; }
    } clear{StartUp};
    // A check the server fails is told once at the end; it never keeps the others from running.
    QStringList failed;
    for (const auto& p : processors_) {
        if (!p->IsEnabled()) continue;
        bool holds = false;
        try {
            holds = p->Check();
        } catch (const std::exception& e) {
            failed << p->GetCaption() + QStringLiteral("：") + GetErrorMessage(e);
            continue;
        }
        if (!holds) continue;
        // The first alarm that holds makes the window, and clearing the flag at once lets later
        // ones join it: if the second and fifth hold, the second makes the window and the fifth
        // adds a line.
        if (StartUp) {
            Window = new TfmWarnInfo(TkvFramework::Initialized() ? Framework().MainWidget() : nullptr);
            StartUp = false;
        }
        // The pointer becomes null when the window is destroyed; the remaining checks still run
        // but add no line.
        if (!Window) continue;
        if (Window->lvWarn->count() > 0 && Window->lvWarn->item(0)->text() == TfmWarnInfo::Searching()) Window->lvWarn->clear();
        Window->AddLine(p->GetCaption(), p->GetImageIndex(), p.get());
    }
    if (Window) Window->show();
    if (!failed.isEmpty()) ShowError(QStringLiteral("以下报警检查失败：\n") + failed.join(QLatin1Char('\n')));
}

TkvWarnController& WarnController() {
    if (!g_warn) g_warn = new TkvWarnController;
    return *g_warn;
}

// With false, Check makes no window, so alarms appear only in one that is already open.
void CheckWarningsNow(bool atStartup) {
    TkvWarnController& warn = WarnController();
    warn.StartUp = atStartup;
    warn.Check();
}

void EndWarnController() {
    // The window goes first because its lines hold plain pointers to the controller's processors.
    if (g_warn && g_warn->Window) delete g_warn->Window.data();
    delete g_warn;
    g_warn = nullptr;
}

// --- the window ------------------------------------------------------------------------------

const QString& TfmWarnInfo::Searching() {
    // Also the marker by which Check and the action recognise the placeholder line, so they must
    // all take the text from here.
    static const QString text = QStringLiteral("正在查找报警信息......");
    return text;
}

TfmWarnInfo::TfmWarnInfo(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    // Closing destroys the window, which also empties the controller's Window pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(kWarnCaption));
    resize(360, 240);
    auto* layout = new QVBoxLayout(this);
    lvWarn = new QListWidget(this);
    lvWarn->setSelectionMode(QAbstractItemView::SingleSelection);
    lvWarn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvWarn->setMouseTracking(true);
    lvWarn->viewport()->setCursor(Qt::PointingHandCursor);
    layout->addWidget(lvWarn);
    auto* bottom = new QHBoxLayout;
    ckWarnOnStart = new QCheckBox(QStringLiteral("启动时检查"), this);
    btnDetails = new QPushButton(QStringLiteral("查看详情[&V]"), this);
    btnExit = new QPushButton(QStringLiteral("退 出[&X]"), this);
    bottom->addWidget(ckWarnOnStart);
    bottom->addStretch();
    bottom->addWidget(btnDetails);
    bottom->addWidget(btnExit);
    layout->addLayout(bottom);
    setObjectName(QStringLiteral("fmWarnInfo"));
    lvWarn->setObjectName(QStringLiteral("lvWarn"));
    ckWarnOnStart->setObjectName(QStringLiteral("ckWarnOnStart"));
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    btnExit->setObjectName(QStringLiteral("btnExit"));
    connect(btnDetails, &QPushButton::clicked, this, &TfmWarnInfo::ViewDetails);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::close);
    connect(lvWarn, &QListWidget::itemClicked, this, [this] { ViewDetails(); });
    connect(lvWarn, &QListWidget::currentRowChanged, this, &TfmWarnInfo::FollowLine);
    // Exit, Esc and the window's close all end here once.
    connect(this, &QDialog::finished, this, &TfmWarnInfo::Closed);
    // Centres the window on its parent, after the resize above: 360 by 240 over an 800 by 600
    // parent at 0,0 lands at 220,180.
    if (parent) move(parent->geometry().center() - rect().center());
}

void TfmWarnInfo::AddLine(const QString& caption, int imageIndex, TkvWarnProcessor* processor) {
    auto* item = new QListWidgetItem(caption, lvWarn);
    // the host's picture of the alarm
    if (auto* host = TkvFramework::Initialized() ? Framework().GetAppHost() : nullptr; host && imageIndex >= 0)
        item->setIcon(host->Image(imageIndex));
    // The line carries its index in processors_, since rows and indexes drift apart: clearing the
    // placeholder leaves its null entry at 0, so the first alarm is row 0 but index 1.
    item->setData(Qt::UserRole, static_cast<int>(processors_.size()));
    processors_.push_back(processor);
    // Comes after the processor is stored, because the lookup for the button reads it.
    FollowLine();
}

TkvWarnProcessor* TfmWarnInfo::LineProcessor(int row) const {
    const QListWidgetItem* item = lvWarn->item(row);
    if (!item) return nullptr;
    const int index = item->data(Qt::UserRole).toInt();
    return index >= 0 && static_cast<std::size_t>(index) < processors_.size() ? processors_[static_cast<std::size_t>(index)] : nullptr;
}

bool TfmWarnInfo::LineHasScreen(int row) const {
    const TkvWarnProcessor* p = LineProcessor(row);
    return p && TkvFramework::Initialized() && ActionRepository().FindAction(p->DetailScreen()) != nullptr;
}

// currentRow is -1 without a current line, which becomes row 0; in an empty list that row has no
// item and the button goes off.
void TfmWarnInfo::FollowLine() { btnDetails->setEnabled(LineHasScreen(std::max(0, lvWarn->currentRow()))); }

void TfmWarnInfo::ViewDetails() {
    if (lvWarn->count() == 0) return;
    if (!lvWarn->currentItem()) lvWarn->setCurrentRow(0);
    // a screen that is not installed is named by the action controller's message
    if (TkvWarnProcessor* p = LineProcessor(lvWarn->currentRow())) p->ShowDetails();
}

void TfmWarnInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Kept as the value to compare with on closing.
    shownWarnOnStart_ = ConfigFlag(QStringLiteral("WarnOnStart"));
    ckWarnOnStart->setChecked(shownWarnOnStart_);
    btnExit->setFocus();
}

void TfmWarnInfo::Closed() {
    // The configuration is written only when the switch changed.
    if (ckWarnOnStart->isChecked() != shownWarnOnStart_) {
        // ConfigFlag reads these words back as well as "1" and "0".
        ClientConfig().SetDBValue(QStringLiteral("WarnOnStart"), ckWarnOnStart->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
        ClientConfig().SaveDBConfig();
        shownWarnOnStart_ = ckWarnOnStart->isChecked();
    }
    if (TkvFramework::Initialized()) ActionController().CloseAction(QString::fromUtf8(kWarnCaption), false);
}

void RegisterWarnInfoScreen() {
    // The caption is the key under which RegisterModuleActions finds the screen, so it must match
    // the caption in the action table.
    RegisterSystemScreen({.caption = kWarnCaption, .actionClass = "TkvWarnInfoAction", .formClass = "TfmWarnInfo", .actionId = 0x527B6136011F5488},
                         [] { return std::make_unique<TkvWarnInfoAction>(); });
}

} // namespace kv::sysmodule
