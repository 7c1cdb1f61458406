/*
 * Shows one bill's voucher as two read-only grids, debit lines left and credit lines right. The
 * constructor builds three tables and ties each grid's model to its side table; no data is read
 * until LoadCredence runs. That method fills cdsMain_ from the service, then filters it once for
 * each side, copies the rows that pass into the side's table and writes the total under the grid.
 * An amount the server left out travels as null through all these steps and ends as "***" in its
 * cell and in the side's total.
 */
#include "fuCredenceView.hpp"

#include "DataModules.hpp"
#include "duUI.hpp"

#include "kv/client/DataTable.hpp"
#include "kv/client/EditStyles.hpp"
#include "kv/client/RemoteService.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace kv::sysmodule {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

// One side of the voucher: its amount field, its grid title and the rows it takes from the voucher.
struct SideRow {
    const char* table;
    const char* amountField;
    // Decides the side of a line. Debit 500 with Credit 0 goes left, and so does a null Debit with
    // Credit 0. A line with 0 in both fields passes neither filter and appears on no side.
    const char* filter;
};

// An amount the server left out (a cost the user may not see) is NULL on its side.
constexpr SideRow kSides[] = {
    {"DebitDataSet", "Debit", "Credit = 0 and (Debit <> 0 or Debit is null)"},
    {"CreditDataSet", "Credit", "Debit = 0 and (Credit <> 0 or Credit is null)"},
};

const char* const kHidden = "***";

// The voucher's lines, an amount left out reading "***".
class TkvCredenceModel : public TkvDatasetModel {
public:
    using TkvDatasetModel::TkvDatasetModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // Column 1 is the amount. The null test reads EditRole, the value behind the cell, because
        // asking for DisplayRole here would test the text instead. Roles other than DisplayRole
        // still come from the base class.
        if (role == Qt::DisplayRole && index.column() == 1 && !TkvDatasetModel::data(index, Qt::EditRole).isValid())
            return QString::fromLatin1(kHidden);
        return TkvDatasetModel::data(index, role);
    }
};

// The visible rows of `from` copied into a dataset of the same fields.
zd::Dataset CopyVisible(const zd::Dataset& from) {
    zd::Dataset out(from.name(), from.fields());
    // visibleRow follows the filter set on the source, so the caller must set the side's filter
    // before it calls this.
    for (std::size_t i = 0; i < from.recordCount(); ++i) out.appendLoadedRow(from.visibleRow(i).values);
    out.loaded();
    return out;
}

// The side's total; none when an amount of it was left out.
std::optional<double> Sum(const zd::Dataset& d, const char* field) {
    const int f = d.fieldIndex(field);
    double sum = 0;
    for (std::size_t i = 0; f >= 0 && i < d.recordCount(); ++i) {
        const auto& v = d.visibleRow(i).values[static_cast<std::size_t>(f)];
        // One null makes the whole total unknown: 100 and null give no sum, not 100. A side
        // without rows gives 0.
        if (v.isNull()) return std::nullopt;
        sum += v.asDouble();
    }
    return sum;
}

} // namespace

TfmCredenceView::TfmCredenceView(std::int64_t billId, TkvRemoteService& billService, TkvDataTable* accounts, const TdmUI& ui,
                                 QWidget* parent)
    : QDialog(parent), billId_(billId), service_(billService), ui_(ui),
      cdsMain_(new TkvDataTable(QStringLiteral("cdsMain"), QStringLiteral("Credence"), this)),
      debit_(new TkvDataTable(QStringLiteral("DebitDataSet"), QStringLiteral("Credence"), this)),
      credit_(new TkvDataTable(QStringLiteral("CreditDataSet"), QStringLiteral("Credence"), this)) {
    setWindowTitle(QStringLiteral("查看凭证"));
    resize(640, 360);
    auto* layout = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    for (int side = 0; side < 2; ++side) {
        TkvDataTable& table = side == 0 ? *debit_ : *credit_;
        auto* column = new QVBoxLayout;
        QTableView* grid = MakeReadOnlyGrid(this);
        auto* model = new TkvCredenceModel(table.Data(), QStringList{QStringLiteral("Account_Id"), QString::fromLatin1(kSides[side].amountField)},
                                          QStringList{QStringLiteral("科目名称"), QStringLiteral("金 额")}, grid);
        model->SetLookupColumn(0, accounts, QStringLiteral("NAME_"));
        grid->setModel(model);
        grid->horizontalHeader()->setStretchLastSection(false);
        grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        ui_.SetColumnEditingStyle(grid, 1, QStringLiteral("StyleMoney"));
        // LoadCredence refills the side tables after the models exist, so each model has to reset
        // when its table reports a change.
        connect(&table, &TkvDataTable::Changed, model, &TkvDatasetModel::Reset);
        auto* sum = new QLabel(this);
        sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        column->addWidget(grid);
        column->addWidget(sum);
        sides->addLayout(column);
        (side == 0 ? DebitGrid : CreditGrid) = grid;
        (side == 0 ? DebitSum : CreditSum) = sum;
    }
    layout->addLayout(sides);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    buttons->addWidget(btnExit);
    layout->addLayout(buttons);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::accept);
}

TfmCredenceView::~TfmCredenceView() = default;

void TfmCredenceView::LoadCredence() {
    FillByCall(service_, QStringLiteral("GetBillCredence"), {{"ABillId", zembra::remoting::Variant(billId_)}}, *cdsMain_);
    // The sum under each side: "总计:" and the amount in the money style's format.
    const TkvEditStyle* money = ui_.GetBillRepositoryItem(QStringLiteral("StyleMoney"));
    const QString format = money ? money->Format() : QString();
    // Two sections split by a semicolon: the first for positive sums, the second for negative ones
    // with its own minus sign behind the label.
    const QString sumFormat = QStringLiteral("总计:") + format + QStringLiteral(";总计:-") + format;
    for (int side = 0; side < 2; ++side) {
        cdsMain_->SetFilter(QString::fromLatin1(kSides[side].filter));
        TkvDataTable& target = side == 0 ? *debit_ : *credit_;
        // The side table is filled before Sum runs, because the total is taken from the copied
        // rows and not from cdsMain_.
        target.Fill(CopyVisible(cdsMain_->Data()));
        const auto sum = Sum(target.Data(), kSides[side].amountField);
        (side == 0 ? DebitSum : CreditSum)->setText(sum ? FormatFloat(sumFormat, *sum) : QStringLiteral("总计:") + QString::fromLatin1(kHidden));
    }
    // Main() hands this table out, so the filter of the credit side must not stay on it.
    cdsMain_->SetFilter(QString());
}

} // namespace kv::sysmodule
