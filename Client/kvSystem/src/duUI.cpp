/*
 * Turns constant tables into the editing styles, display styles and icons that grids use. The
 * constructor fills the lists once, joining kEditStyles with the choices in kComboItems; the
 * lookups then search them by name in any case. SetColumnEditingStyle puts a named style on a grid
 * column, and CreateStockQueryView does so for the columns of kStockQueryView. The QApplication
 * has to exist before a TdmUI is made, because palette, style and icons are taken from it.
 */
#include "duUI.hpp"

#include <QApplication>
#include <QStyle>
#include <QHeaderView>
#include <QTableView>

#include "kv/client/DatasetModel.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/UILook.hpp"

namespace kv::sysmodule {

using namespace kv::client;

namespace {

using K = TkvEditorKind;
using C = TkvInputCheck;

// The edit repository: one row per style.
//  name, kind, float, display format, edit format, spin buttons, Ctrl increment, error on invalid, check
struct StyleRow {
    // The rows of kEditStyles fill these members by position. A new member belongs at the end with
    // a default, as shop has, or else the existing rows have to change.
    const char* name;
    K kind;
    bool isFloat;
    const char* display;
    const char* edit;
    bool spinButtons;
    bool ctrlIncrement;
    bool errorOnInvalid;
    C check;
    TkvNumberKind shop = TkvNumberKind::Other;  // money and prices show at the shop's decimals
};

// A row that leaves out the last value gets TkvNumberKind::Other. StyleMoney, StyleMoneyEx,
// StylePrice and StylePositivePrice name a kind; StyleCostPrice and StyleCostSum do not, so they
// keep Other.
constexpr StyleRow kEditStyles[] = {
    {"styleGoodsId", K::ButtonEdit, false, "", "", false, false, false, C::None},
    {"styleGoodsName", K::TextEdit, false, "", "", false, false, false, C::None},
    {"styleGoodsUnit", K::TextEdit, false, "", "", false, false, false, C::None},
    {"stylePartnerID", K::LookupComboBox, false, "", "", false, false, false, C::None},
    {"StyleRate", K::SpinEdit, true, "0.0", "0.0", true, false, false, C::Number},
    {"StyleMoney", K::SpinEdit, true, "0.00", "", false, true, false, C::Number, TkvNumberKind::Money},
    {"StylePrice", K::SpinEdit, true, "0.0000", "0.0000", false, true, true, C::Number, TkvNumberKind::Price},
    {"StyleQty", K::SpinEdit, true, "", "", false, true, false, C::Number},
    {"StyleCostPrice", K::SpinEdit, true, "", "", false, true, false, C::Number},
    {"StyleCostSum", K::SpinEdit, true, "", "", false, true, false, C::Number},
    {"StyleProfitRate", K::SpinEdit, false, "0.0", "", false, false, false, C::Number},
    {"StyleGoodsRate", K::SpinEdit, true, "0.000", "0.000", true, false, false, C::Number},
    {"StyleScore", K::SpinEdit, false, "0.00", "0.00", false, true, false, C::None},
    {"StyleMoneyEx", K::SpinEdit, true, "0.0000;-0.0000", "", false, true, false, C::Number, TkvNumberKind::Money},
    {"StyleHelpRate", K::SpinEdit, false, "0.00000000", "0.00000000", true, false, false, C::Number},
    {"StylePositivePrice", K::SpinEdit, false, "0.0000", "0.0000", false, true, true, C::NonNegativePrice, TkvNumberKind::Price},
    {"StyleMadeDate", K::DateEdit, false, "", "", false, false, false, C::None},
    {"styleAliOrderStatus", K::ImageComboBox, false, "", "", false, false, false, C::None},
    {"styleAliTradeType", K::ImageComboBox, false, "", "", false, false, false, C::None},
};

struct ItemRow {
    // Has to equal a name in kEditStyles including case, because the constructor compares exactly.
    // An item whose style matches none is dropped without a message.
    const char* style;
    const char* caption;
    // Stays text even where it looks like a number, as in "1" and "4".
    const char* value;
};

constexpr ItemRow kComboItems[] = {
    {"styleAliOrderStatus", "等待买家付款", "waitbuyerpay"},
    {"styleAliOrderStatus", "等待卖家发货", "waitsellersend"},
    {"styleAliOrderStatus", "等待确认收货", "waitbuyerreceive"},
    {"styleAliOrderStatus", "交易成功", "success"},
    {"styleAliOrderStatus", "交易关闭", "cancel"},
    {"styleAliTradeType", "支付宝担保交易", "1"},
    {"styleAliTradeType", "即时到账交易", "4"},
};

} // namespace

TdmUI::TdmUI(QObject* parent) : TkvDataModule(QStringLiteral("dmUI"), parent) {
    for (const auto& r : kEditStyles) {
        TkvEditStyle s;
        s.Name = QString::fromLatin1(r.name);
        s.Kind = r.kind;
        s.Float = r.isFloat;
        s.DisplayFormat = QString::fromLatin1(r.display);
        s.EditFormat = QString::fromLatin1(r.edit);
        s.SpinButtons = r.spinButtons;
        s.CtrlIncrement = r.ctrlIncrement;
        s.ErrorOnInvalid = r.errorOnInvalid;
        s.Check = r.check;
        s.ShopFormat = r.shop;
        if (r.kind == K::ButtonEdit) s.Buttons = 2;
        // The whole item table is scanned for each style, and matches are added in table order:
        // styleAliOrderStatus ends up with five items, styleAliTradeType with two and the others
        // with none.
        for (const auto& item : kComboItems)
            if (s.Name == QLatin1String(item.style)) s.Items.emplace_back(QString::fromUtf8(item.caption), QString::fromLatin1(item.value));
        editStyles_.push_back(std::move(s));
    }
    // Read once, so ColFont keeps these colours even if the application palette changes later.
    const QPalette palette = QApplication::palette();
    displayStyles_ = {
        {QStringLiteral("EditSum"), {}, {}, QStringLiteral("宋体"), false},
        {QStringLiteral("ColEven"), {}, {}, {}, false},
        {QStringLiteral("ColOdd"), ColourOf(13434879), {}, {}, false},
        {QStringLiteral("ColFont"), palette.color(QPalette::Light), palette.color(QPalette::Window), QStringLiteral("MS Sans Serif"), false},
        {QStringLiteral("ColSelected"), {}, {}, {}, false},
        {QStringLiteral("StyleSelected"), QColor(Qt::blue), QColor(Qt::white), {}, false},
    };
    QStyle* style = QApplication::style();
    for (auto icon : {QStyle::SP_FileIcon, QStyle::SP_DirIcon, QStyle::SP_DialogSaveButton, QStyle::SP_DialogOkButton,
                      QStyle::SP_DialogCancelButton, QStyle::SP_BrowserReload, QStyle::SP_FileDialogContentsView}) {
        // Both lists take the same icon at the same position, so one index fits either. Inserting
        // an icon in the middle of the loop's list shifts the indexes after it.
        small_ << style->standardIcon(icon);
        big_ << style->standardIcon(icon);
    }
}

// The pointer leads into editStyles_ and is valid only while that list is unchanged.
const TkvEditStyle* TdmUI::GetBillRepositoryItem(const QString& name) const {
    for (const auto& s : editStyles_)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// Searches the display styles, not the editing styles: "ColOdd" is found here, while "StyleMoney"
// gives nullptr and is found by GetBillRepositoryItem.
const TkvDisplayStyle* TdmUI::GetEditStyleByName(const QString& name) const {
    for (const auto& s : displayStyles_)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

bool TdmUI::SetColumnEditingStyle(QTableView* view, int column, const QString& styleName) const {
    const TkvEditStyle* style = GetBillRepositoryItem(styleName);
    // Tested before the view is touched, so an unknown name leaves the column with the delegate it
    // had.
    if (!style) return false;
    view->setItemDelegateForColumn(column, style->CreateDelegate(view));
    return true;
}

QTableView* MakeReadOnlyGrid(QWidget* parent) {
    auto* grid = new QTableView(parent);
    // The user cannot open an editor, yet column delegates still draw their cells. That is why
    // CreateStockQueryView can put editing styles on a read-only grid.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    FitColumnsToContent(grid);
    return grid;
}

QTableView* TdmUI::CreateStockQueryView(zembra::data::Dataset& stock, QWidget* parent) const {
    QTableView* view = MakeReadOnlyGrid(parent);
    view->setObjectName(QStringLiteral("StockQueryView"));
    // setModel does not take ownership, so the model is given the view as its parent and goes with
    // it.
    view->setModel(new TkvDatasetModel(stock, StockQueryFields(), StockQueryCaptions(), view));
    // Column c of the view is row c of kStockQueryView, since fields and captions are both built
    // from that table in order. A row with a null style keeps the default delegate, and the result
    // for an unknown style name is ignored.
    for (int c = 0; c < static_cast<int>(std::size(kStockQueryView)); ++c)
        if (kStockQueryView[c].style) SetColumnEditingStyle(view, c, QString::fromLatin1(kStockQueryView[c].style));
    return view;
}

// Keeps the table's order, as StockQueryCaptions does: the model pairs the two lists by position,
// so neither may skip or sort rows.
QStringList TdmUI::StockQueryFields() {
    QStringList l;
    for (const auto& c : kStockQueryView) l << QString::fromLatin1(c.field);
    return l;
}

QStringList TdmUI::StockQueryCaptions() {
    QStringList l;
    for (const auto& c : kStockQueryView) l << QString::fromUtf8(c.caption);
    return l;
}

} // namespace kv::sysmodule
