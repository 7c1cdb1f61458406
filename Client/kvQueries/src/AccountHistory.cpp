/*
 * Shows one account over its periods in a modal dialog and works out a period's profit from the
 * income and cost accounts. The constructor lays out the grid and the three totals, then runs
 * Load, which fetches the rows, completes the open period's row, sums the movements and puts a new
 * model on the grid. The rows stay in one dataset that the model reads, so they are finished
 * before the model is built. Nulls from the server travel as empty figures through the sums and
 * end as "***".
 */
#include "SessionShop.hpp"
#include "AccountHistory.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/DatasetModel.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace kv::queries {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

TkvFigure FigureOf(const zd::Value& v) { return v.isNull() ? TkvFigure() : TkvFigure(v.asDouble()); }
// A column the dataset lacks counts as 0.0 and leaves a sum as it was, while a null in a column
// that exists is a withheld figure and makes the sum withheld.
TkvFigure FigureOf(const zd::Dataset& rows, std::size_t row, const char* field) {
    const int f = rows.fieldIndex(field);
    return f < 0 ? TkvFigure(0.0) : FigureOf(rows.visibleRow(row).values[static_cast<std::size_t>(f)]);
}

// Rounds to four decimals before formatting: 12.34567 becomes 123456.7, then 123457, then 12.3457.
QString Money(TkvFigure v) {
    return v ? DisplayText(zd::Value(std::round(*v * 10000) / 10000), TkvNumberKind::Money) : QString::fromLatin1(kWithheldFigure);
}

zembra::fb::Timestamp Timestamp(const QDate& d) { return zembra::fb::Timestamp::fromFields(d.year(), unsigned(d.month()), unsigned(d.day())); }

} // namespace

// Starts from zero, so a reply without 03 and 04 gives a profit of 0, not a withheld one. With a
// TOTALSUM of 1000 on 03 and 600 on 04 the movement is 400; with a null on 04 it is withheld,
// whichever row comes first.
TkvProfitFigures ProfitOfPeriod(std::int64_t historyId, std::int64_t shop) {
    auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetChildAccountsByParentCodeList("'03','04'", historyId, shop, false));
    TkvProfitFigures profit{0.0, 0.0, 0.0};
    if (sets.empty()) return profit;
    const auto& rows = sets.front();
    const int code = rows.fieldIndex("CODE_");
    for (std::size_t r = 0; code >= 0 && r < rows.recordCount(); ++r) {
        const QString c = QString::fromStdString(rows.visibleRow(r).values[static_cast<std::size_t>(code)].asString()).trimmed();
        // The code must be exactly 03 or 04 after trimming; a row such as 0301 is passed over.
        if (c != QLatin1String("03") && c != QLatin1String("04")) continue;
        // the income adds, the costs take away
        const auto add = [&](TkvFigure& into, const char* field) {
            const TkvFigure v = FigureOf(rows, r, field);
            into = c == QLatin1String("03") ? Plus(into, v) : Minus(into, v);
        };
        add(profit.broughtForward, "INIREMAIN");
        add(profit.movement, "TOTALSUM");
        add(profit.balance, "TOTALREMAIN");
    }
    return profit;
}

// Defined here because the header only forward-declares Dataset, and unique_ptr needs the complete
// type to delete it.
TfmAccountHistory::~TfmAccountHistory() = default;

TfmAccountHistory::TfmAccountHistory(const QString& accountCode, const QString& accountName, QWidget* parent)
    : QDialog(parent), rows_(std::make_unique<zd::Dataset>()) {
    setObjectName(QStringLiteral("TfmAccountHistory"));
    setWindowTitle(QStringLiteral("历史记录"));
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("科目：%1").arg(accountName));
    title->setObjectName(QStringLiteral("lbAccount"));
    layout->addWidget(title);
    grid_ = new QTableView;
    grid_->setObjectName(QStringLiteral("gdHistory"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    layout->addWidget(grid_, 1);
    auto* totals = new QFormLayout;
    const auto edit = [totals](const char* name, const char* caption) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        totals->addRow(QString::fromUtf8(caption), e);
        return e;
    };
    edIniRemain = edit("edIniRemain", "期初余额");
    edTotalSum = edit("edTotalSum", "累计发生额");
    edTotalRemain = edit("edTotalRemain", "累计余额");
    layout->addLayout(totals);
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // A model without columns, so that model_ is valid when Load deletes it, and also when Load
    // returns early on an empty reply.
    model_ = new TkvDatasetModel(*rows_, {}, {}, this);
    RunCommand([&] {
        Load(accountCode);
    });
}

void TfmAccountHistory::Load(const QString& accountCode) {
    const std::int64_t shop = kv::baseforms::SessionShop();
    auto sets = zd::readDatasets(ServiceProxy().GetSystemService().GetAccountHistoryData(accountCode.toStdString(), shop));
    if (sets.empty()) return;
    *rows_ = std::move(sets.front());
    auto& rows = *rows_;
    // the open period: from the books' period start to today, with the profit not yet closed
    // carried by the period's profit and by the owner's equity
    if (rows.locate("HISTORYID", zd::Value(std::int64_t(0)))) {
        // locate has made the open period's row the current record; the edit, the values and the
        // post below all work on it.
        const QDate begin = ClientConfig().PeriodBeginDate;
        rows.edit();
        rows.setValue("BEGINDATE", begin.isValid() && begin >= QDate(1900, 1, 1) ? zd::Value(Timestamp(begin)) : zd::Value());
        rows.setValue("ENDDATE", zd::Value(Timestamp(QDate::currentDate())));
        const QString code = accountCode.trimmed();
        if (code == QLatin1String("3142") || code == QLatin1String("05")) {
            const TkvProfitFigures profit = ProfitOfPeriod(0, shop);
            // 3142 takes the profit in place of its own figures, 05 has it added: with a movement
            // of 400, a TOTALSUM of 200 becomes 400 on 3142 and 600 on 05.
            const bool replace = code == QLatin1String("3142");
            const auto put = [&](const char* field, TkvFigure v) {
                const TkvFigure figure = replace ? v : Plus(FigureOf(rows.value(field)), v);
                rows.setValue(field, figure ? zd::Value(*figure) : zd::Value());
            };
            put("TOTALSUM", profit.movement);
            put("TOTALREMAIN", profit.balance);
        }
        rows.post();
        edTotalRemain->setText(Money(FigureOf(rows.value("TOTALREMAIN"))));
    }
    // Summed after the open row was completed, so the profit put there counts. One null makes the
    // whole sum withheld.
    TkvFigure moved = 0.0;
    int lastClosed = -1;
    for (std::size_t r = 0; r < rows.recordCount(); ++r) {
        moved = Plus(moved, FigureOf(rows, r, "TOTALSUM"));
        const auto& history = rows.visibleRow(r).values[static_cast<std::size_t>(rows.fieldIndex("HISTORYID"))];
        // The last row with a positive id wins: ids 7, 8, 0 give row 1.
        if (!history.isNull() && history.asInt64() > 0) lastClosed = static_cast<int>(r);
    }
    delete model_;
    auto* model = new TkvQueryModel(rows, {QStringLiteral("NAME_"), QStringLiteral("BEGINDATE"), QStringLiteral("ENDDATE"), QStringLiteral("TOTALSUM")},
                                    {QStringLiteral("期间"), QStringLiteral("开始日期"), QStringLiteral("结束日期"), QStringLiteral("发生额")}, this);
    // a movement the server withheld reads as withheld
    const int totalSum = rows.fieldIndex("TOTALSUM");
    model->SetCellText([totalSum](const zd::Row& row, const QString& field) -> std::optional<QString> {
        if (field == QLatin1String("TOTALSUM") && totalSum >= 0 && row.values[static_cast<std::size_t>(totalSum)].isNull())
            return QString::fromLatin1(kWithheldFigure);
        return std::nullopt;
    });
    model_ = model;
    grid_->setModel(model_);
    grid_->resizeColumnsToContents();
    const int current = lastClosed >= 0 ? lastClosed : (rows.recordCount() > 0 ? 0 : -1);
    if (current >= 0) {
        // Needs the model on the grid first. The balance brought forward comes from this row, the
        // balance now from the open period's row.
        grid_->setCurrentIndex(model_->index(current, 0));
        edIniRemain->setText(Money(FigureOf(rows, static_cast<std::size_t>(current), "INIREMAIN")));
    }
    edTotalSum->setText(Money(moved));
}

// Asks the grid, so it follows a later selection by the user.
int TfmAccountHistory::CurrentRow() const { return grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1; }

} // namespace kv::queries
