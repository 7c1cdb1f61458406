// "查看凭证": the voucher that posting made for a bill, debit lines on the left and credit lines on
// the right, each with the account's name and the amount, and a sum under each side.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace kv::client {
class TkvDataTable;
class TkvRemoteService;
} // namespace kv::client

namespace kv::sysmodule {

class TdmUI;

class TfmCredenceView : public QDialog {
    Q_OBJECT
public:
    // `billService`: the registry's kvBillService; `accounts`: the account lookup table.
    TfmCredenceView(std::int64_t billId, kv::client::TkvRemoteService& billService, kv::client::TkvDataTable* accounts,
                    const TdmUI& ui, QWidget* parent = nullptr);
    ~TfmCredenceView() override;

    // Reads the bill's voucher (kvBillService.GetBillCredence) and splits it into the two sides.
    void LoadCredence();

    kv::client::TkvDataTable& Main() { return *cdsMain_; }
    kv::client::TkvDataTable& Debit() { return *debit_; }
    kv::client::TkvDataTable& Credit() { return *credit_; }
    QTableView* DebitGrid;
    QTableView* CreditGrid;
    QLabel* DebitSum;
    QLabel* CreditSum;
    QPushButton* btnExit;

private:
    std::int64_t billId_;
    kv::client::TkvRemoteService& service_;
    const TdmUI& ui_;
    kv::client::TkvDataTable* cdsMain_;
    kv::client::TkvDataTable* debit_;
    kv::client::TkvDataTable* credit_;
};

} // namespace kv::sysmodule
