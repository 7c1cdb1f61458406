// The goods edit window: the goods record in the upper part (the declared fields run by the record
// dialog, the check boxes, cost method, unit list, numbers and photo bound here), and below it the
// unit rows, the prices and discounts of a unit, the commission plans and the extra bar codes.
#pragma once

#include "fuBaseInfoEdit.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

namespace kv::client {
class TkvGridModel;
}

namespace kv::baseinfo {

class TkvGoodsEditor;
class TfmGoodsMatrixPage;

const kv::baseforms::TkvEditScreen& GoodsEditScreen();

class TfmGoodsEdit : public kv::baseforms::TfmBaseInfoEdit {
    Q_OBJECT
public:
    TfmGoodsEdit();

    void SetEditor(kv::client::TkvBaseInfoEditor* editor) override;
    bool CheckInput() override;
    void RecordChanged() override;

    TkvGoodsEditor* GoodsEditor() const { return goods_; }

    QComboBox *edGoodsUnit, *cbCostECC;
    QCheckBox *ckSequenceManage, *ckStoped;
    QDoubleSpinBox *edVIPScoreRate, *edHelpRate;
    QSpinBox *edWarnDays, *edGuaranteeDays, *edWarranty;
    QLabel* edPhoto;
    QPushButton *btnSetUnitDefault, *btnLoadPhoto, *btnClearPhoto;
    QTabWidget* pcUnits;
    QTableView *cvUnits, *cvPriceLists, *cvDiscPermit, *cvPushMoneyPlan, *cvGoodsCodes;
    QLineEdit* edGoodsCodes;
    QPushButton* btnAddCode;
    QAction *actAddUnit, *actDeleteUnit, *actSetUnitDefault, *actDeleteCode, *actDeleteAllCodes, *actDeletePushMoneyPlan;
    // "选择提成方案": a goods plan of the shop picked in the picker joins the goods' plans (once).
    QAction* actSelectPushMoneyPlan;
    void SelectPushMoneyPlan();
    QLabel* lblUnitDescript;
    // "颜色属性": the colour and size matrix of clothing goods (shown for the clothing series, or
    // for a goods that has colours or sizes)
    TfmGoodsMatrixPage* tsColorSize = nullptr;

    // The picture file chosen in the dialog: read, refused above 512 K, shown.
    void LoadPhotoFile(const QString& path);
    void ClearPhoto();
    // The cost methods offered: all four, or only the moving average for serial-managed goods.
    void FillCostMethods(bool serialManaged);
    // The code of the goods as last loaded or saved (shared by every goods window).
    static QString& RememberedCode();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowGoods();
    void ShowPhoto();
    void RefreshGrids();
    void UpdateGoodsActions();
    void SequenceManageChanged(bool checked);
    void CheckCode();
    void AddCode();
    void RememberUnitNames();
    bool CheckUnits();
    void FocusUnitCell(const char* field);
    void WriteNumber(const char* field, const zembra::data::Value& v);

    TkvGoodsEditor* goods_ = nullptr;
    kv::client::TkvGridModel *units_ = nullptr, *prices_ = nullptr, *discs_ = nullptr, *plans_ = nullptr, *codes_ = nullptr;
    bool changing_ = false;  // the window itself sets the serial box or moves to another record
    bool loading_ = true;    // from creation until the window is shown
    bool showingOwn_ = false;
};

} // namespace kv::baseinfo
