// The preset price or discount picker of a goods ("商品价格选择", "商品折扣率选择"): a grid of the
// goods' preset prices (or discount rates) with the list's name; OK takes the current row, exit
// takes nothing.
#pragma once

#include "fuPickDialog.hpp"

class QPushButton;
class QTableView;

namespace kv::client {
class TkvDataTable;
}

namespace kv::sysmodule {

class TdmUI;

enum class TkvPickMode { Price, Discount };

class TfmSelectPriceAndDisc : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    // `rows`: the goods' preset prices (PriceId, Price, RecId) or discounts (DiscId, DiscRate);
    // `names`: the lookup table of the price or discount lists (Id_, Name_).
    TfmSelectPriceAndDisc(TkvPickMode mode, kv::client::TkvDataTable& rows, kv::client::TkvDataTable* names,
                          const TdmUI& ui, QWidget* parent = nullptr);

    // The chosen row's value (Price or DiscRate); meaningful after OK.
    double Chosen() const { return chosen_; }
    // "确定" (Enter, a double click): the current row's value; an empty list says so and stays.
    void OK();

    QTableView* Grid;
    QPushButton* btnOK;
    QPushButton* btnExit;

private:
    bool Choose();
    TkvPickMode mode_;
    kv::client::TkvDataTable& rows_;
    double chosen_ = -1;
};

} // namespace kv::sysmodule
