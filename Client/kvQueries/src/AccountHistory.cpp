#include "SessionShop.hpp"
#include "AccountHistory.hpp"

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

double Number(const zd::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); }

QString Money(double v) { return DisplayText(zd::Value(std::round(v * 10000) / 10000), TkvNumberKind::Money); }

zembra::fb::Timestamp Timestamp(const QDate& d) { return zembra::fb::Timestamp::fromFields(d.year(), unsigned(d.month()), unsigned(d.day())); }

} // namespace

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
        const QDate begin = ClientConfig().PeriodBeginDate;
        rows.edit();
        rows.setValue("BEGINDATE", begin.isValid() && begin >= QDate(1900, 1, 1) ? zd::Value(Timestamp(begin)) : zd::Value());
        rows.setValue("ENDDATE", zd::Value(Timestamp(QDate::currentDate())));
        const QString code = accountCode.trimmed();
        if (code == QLatin1String("3142") || code == QLatin1String("05")) {
            auto& finance = ServiceProxy().GetFinanceService();
            const auto profit = [&](const char* field) {
                return finance.GetAccountFieldValue(field, "03", 0, shop).toDouble() - finance.GetAccountFieldValue(field, "04", 0, shop).toDouble();
            };
            const double movement = profit("TotalSum"), balance = profit("TotalRemain");
            const bool replace = code == QLatin1String("3142");
            rows.setValue("TOTALSUM", zd::Value((replace ? 0 : Number(rows.value("TOTALSUM"))) + movement));
            rows.setValue("TOTALREMAIN", zd::Value((replace ? 0 : Number(rows.value("TOTALREMAIN"))) + balance));
        }
        rows.post();
        edTotalRemain->setText(Money(Number(rows.value("TOTALREMAIN"))));
    }
    double moved = 0;
    int lastClosed = -1;
    for (std::size_t r = 0; r < rows.recordCount(); ++r) {
        const auto& row = rows.visibleRow(r).values;
        moved += Number(row[static_cast<std::size_t>(rows.fieldIndex("TOTALSUM"))]);
        if (Number(row[static_cast<std::size_t>(rows.fieldIndex("HISTORYID"))]) > 0) lastClosed = static_cast<int>(r);
    }
    delete model_;
    model_ = new TkvDatasetModel(rows, {QStringLiteral("NAME_"), QStringLiteral("BEGINDATE"), QStringLiteral("ENDDATE"), QStringLiteral("TOTALSUM")},
                                 {QStringLiteral("期间"), QStringLiteral("开始日期"), QStringLiteral("结束日期"), QStringLiteral("发生额")}, this);
    grid_->setModel(model_);
    grid_->resizeColumnsToContents();
    const int current = lastClosed >= 0 ? lastClosed : (rows.recordCount() > 0 ? 0 : -1);
    if (current >= 0) {
        grid_->setCurrentIndex(model_->index(current, 0));
        edIniRemain->setText(Money(Number(rows.visibleRow(static_cast<std::size_t>(current)).values[static_cast<std::size_t>(rows.fieldIndex("INIREMAIN"))])));
    }
    edTotalSum->setText(Money(moved));
}

int TfmAccountHistory::CurrentRow() const { return grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1; }

} // namespace kv::queries
