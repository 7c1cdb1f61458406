/*
 * Lets a user edit a report template as bands holding items, through a tree, a draggable canvas
 * and a property panel, with a rendered preview beside them. The template copy in tpl_ is the
 * model, and band_ and item_ index into it, with item_ at -1 when the band itself is selected. An
 * edit changes tpl_, sets modified_, then calls rebuild(), which recreates tree and canvas and
 * refreshes the preview, and after that the selection is restored or cleared. While loading_ is
 * set, widget signals caused by the code's own updates are ignored. Saving hands the serialized
 * template to the callback given to the constructor.
 */
#include "zembra/report/designer.hpp"

#include "zembra/report/limits.hpp"
#include "zembra/report/report.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace zembra::report {

namespace {

constexpr double kScale = 3.0;   // canvas pixels per millimetre
// bandTop() adds this gap above each band, and itemMoved() counts the lower half of it as part of
// the band below.
constexpr double kGap = 5.0;     // millimetres between bands on the canvas, for their names

struct BandCaption {
    BandKind kind;
    const char* caption;
};
constexpr BandCaption kBandCaptions[] = {
    {BandKind::Title, "标题"},         {BandKind::PageHeader, "页眉"},   {BandKind::GroupHeader, "分组头"},
    {BandKind::Detail, "明细"},        {BandKind::GroupFooter, "分组尾"}, {BandKind::Summary, "汇总"},
    {BandKind::PageFooter, "页脚"},
};

// A kind that has no entry in the table gives an empty caption.
QString captionOf(BandKind kind) {
    for (const auto& b : kBandCaptions)
        if (b.kind == kind) return QString::fromUtf8(b.caption);
    return {};
}

QString itemCaption(const Item& i) {
    switch (i.kind) {
    case ItemKind::Text: return QStringLiteral("文字：%1").arg(i.text);
    case ItemKind::Line: return QStringLiteral("线条");
    case ItemKind::Image: return QStringLiteral("图片");
    case ItemKind::Barcode: return QStringLiteral("条码：%1").arg(i.text);
    }
    return {};
}

// Rounds to the nearest 0.5 mm and cuts negatives to 0: 3.3 becomes 6.6, rounds to 7 and gives
// 3.5, while -2 gives 0.
double snap(double mm) { return std::max(0.0, std::round(mm * 2) / 2); }

// An item on the canvas: dragging it moves the template's item, to the half millimetre.
class CanvasItem : public QGraphicsRectItem {
public:
    // The rectangle is given in scene coordinates and the item's own position stays at (0, 0), so
    // after a drag pos() is the distance moved in pixels and not a place on the canvas.
    CanvasItem(const QRectF& rect, std::function<void(QPointF)> moved) : QGraphicsRectItem(rect), moved_(std::move(moved)) {
        setFlags(ItemIsMovable | ItemIsSelectable);
    }

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
        QGraphicsRectItem::mouseReleaseEvent(event);
        // A plain click leaves the position at zero and must not count as a move, or selecting an
        // item would mark the template as modified.
        if (pos() != QPointF(0, 0)) moved_(pos());
    }

private:
    std::function<void(QPointF)> moved_;
};

// Builds a spin box for a length in millimetres, from 0 to max with one decimal. Its arrows step
// by 0.5, the same grid that snap() uses for dragging.
QDoubleSpinBox* millimetres(QWidget* parent, double max = kMaxLength) {
    auto* s = new QDoubleSpinBox(parent);
    s->setRange(0, max);
    s->setDecimals(1);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" 毫米"));
    return s;
}

} // namespace

// Takes over its own copies of the template and sources, builds the widgets, and fills them last:
// rebuild() writes to the tree, the scene and the preview label, so these must exist before it
// runs.
ReportDesigner::ReportDesigner(ReportTemplate report, ReportSources sources, std::function<bool(const QString&)> save,
                               QWidget* parent)
    : QDialog(parent), tpl_(std::move(report)), sources_(std::move(sources)), save_(std::move(save)) {
    setWindowTitle(QStringLiteral("报表设计 - %1").arg(tpl_.name));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1200, 760);

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* bandButton = new QToolButton(bar);
    bandButton->setText(QStringLiteral("添加区域"));
    bandButton->setPopupMode(QToolButton::InstantPopup);
    auto* bandMenu = new QMenu(bandButton);
    // The kind is copied into the lambda, because the loop variable is gone by the time the action
    // is triggered.
    for (const auto& b : kBandCaptions) bandMenu->addAction(QString::fromUtf8(b.caption), this, [this, k = b.kind] { addBand(k); });
    bandButton->setMenu(bandMenu);
    bar->addWidget(bandButton);
    bar->addAction(QStringLiteral("添加文字"), this, [this] { addItem(ItemKind::Text); });
    bar->addAction(QStringLiteral("添加线条"), this, [this] { addItem(ItemKind::Line); });
    bar->addAction(QStringLiteral("添加条码"), this, [this] { addItem(ItemKind::Barcode); });
    bar->addAction(QStringLiteral("删除"), this, &ReportDesigner::deleteSelected);
    bar->addSeparator();
    bar->addAction(QStringLiteral("保存"), this, &ReportDesigner::save);
    // Goes through close() so that closeEvent() can ask about unsaved changes.
    bar->addAction(QStringLiteral("关闭"), this, &QDialog::close);

    tree_ = new QTreeWidget(this);
    tree_->setHeaderLabel(QStringLiteral("区域和元素"));
    // Each row carries its band index in UserRole and its item index in UserRole + 1. The loading_
    // test matters because rebuild() clears the tree, which changes the current row while the
    // indexes are being renewed.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (loading_ || !current) return;
        const int b = current->data(0, Qt::UserRole).toInt(), i = current->data(0, Qt::UserRole + 1).toInt();
        band_ = b;
        item_ = i;
        showProperties();
    });

    // the datasets' fields as the clerk reads them, each put into the selected text by a double click
    fields_ = new QTreeWidget(this);
    fields_->setObjectName(QStringLiteral("fieldList"));
    fields_->setHeaderLabel(QStringLiteral("数据字段"));
    QStringList names = sources_.datasets.keys();
    names.sort();
    for (const QString& name : names) {
        auto* node = new QTreeWidgetItem(fields_, {name});
        // The row shows the alias, and the alias is what gets inserted; the underlying field name
        // appears only as a tooltip. The dataset name is stored on the child so that the double
        // click handler needs no lookup.
        for (const FieldAlias& f : sources_.shownFields(name)) {
            auto* child = new QTreeWidgetItem(node, {f.alias});
            child->setToolTip(0, f.field);
            child->setData(0, Qt::UserRole, name);
        }
    }
    fields_->expandAll();
    connect(fields_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Top-level rows are the datasets themselves and have no parent, so a double click on them
        // inserts nothing.
        if (item && item->parent()) insertField(item->data(0, Qt::UserRole).toString(), item->text(0));
    });

    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setBackgroundBrush(QColor(0xE8, 0xE8, 0xE8));

    // properties of the selected band or item
    auto* properties = new QWidget(this);
    auto* propertyLayout = new QVBoxLayout(properties);
    bandPanel_ = new QWidget(properties);
    auto* bandForm = new QFormLayout(bandPanel_);
    bandKind_ = new QComboBox(bandPanel_);
    // The enum value travels as item data, so showProperties() and applyProperties() do not depend
    // on the order of the captions.
    for (const auto& b : kBandCaptions) bandKind_->addItem(QString::fromUtf8(b.caption), static_cast<int>(b.kind));
    bandHeight_ = millimetres(bandPanel_);
    bandDataset_ = new QLineEdit(bandPanel_);
    bandCondition_ = new QLineEdit(bandPanel_);
    bandForm->addRow(QStringLiteral("区域类型"), bandKind_);
    bandForm->addRow(QStringLiteral("高度"), bandHeight_);
    bandForm->addRow(QStringLiteral("数据集"), bandDataset_);
    bandForm->addRow(QStringLiteral("分组条件"), bandCondition_);
    itemPanel_ = new QWidget(properties);
    auto* itemForm = new QFormLayout(itemPanel_);
    x_ = millimetres(itemPanel_);
    y_ = millimetres(itemPanel_);
    w_ = millimetres(itemPanel_);
    h_ = millimetres(itemPanel_);
    text_ = new QLineEdit(itemPanel_);
    fontSize_ = new QDoubleSpinBox(itemPanel_);
    fontSize_->setRange(0, kMaxFontSize);
    fontSize_->setSuffix(QStringLiteral(" 磅"));
    // Qt shows the special text in place of the minimum value, so a size of 0 reads as the default
    // font size.
    fontSize_->setSpecialValueText(QStringLiteral("默认"));
    fontFamily_ = new QFontComboBox(itemPanel_);
    fontFamily_->setWritingSystem(QFontDatabase::SimplifiedChinese);
    bold_ = new QCheckBox(QStringLiteral("粗体"), itemPanel_);
    italic_ = new QCheckBox(QStringLiteral("斜体"), itemPanel_);
    frame_ = new QCheckBox(QStringLiteral("边框"), itemPanel_);
    align_ = new QComboBox(itemPanel_);
    // The order of these entries must match the values of HAlign, since the index is cast to and
    // from the enum directly.
    align_->addItems({QStringLiteral("左对齐"), QStringLiteral("居中"), QStringLiteral("右对齐")});
    format_ = new QLineEdit(itemPanel_);
    format_->setPlaceholderText(QStringLiteral("如 0.00、yyyy-MM-dd"));
    // the fields hold no more than a template may (limits.hpp)
    bandDataset_->setMaxLength(kMaxNameLength);
    bandCondition_->setMaxLength(kMaxExpressionLength);
    text_->setMaxLength(kMaxTextLength);
    format_->setMaxLength(kMaxFormatLength);
    itemForm->addRow(QStringLiteral("左"), x_);
    itemForm->addRow(QStringLiteral("上"), y_);
    itemForm->addRow(QStringLiteral("宽"), w_);
    itemForm->addRow(QStringLiteral("高"), h_);
    itemForm->addRow(QStringLiteral("内容"), text_);
    itemForm->addRow(QStringLiteral("字体"), fontFamily_);
    itemForm->addRow(QStringLiteral("字号"), fontSize_);
    itemForm->addRow(QString(), bold_);
    itemForm->addRow(QString(), italic_);
    itemForm->addRow(QString(), frame_);
    itemForm->addRow(QStringLiteral("对齐"), align_);
    itemForm->addRow(QStringLiteral("格式"), format_);
    propertyLayout->addWidget(bandPanel_);
    propertyLayout->addWidget(itemPanel_);
    propertyLayout->addStretch();
    // These signals come from finished user input: editingFinished on Enter or loss of focus,
    // activated and clicked on a user's choice. A rebuild therefore does not run on every
    // keystroke, and filling the widgets from code does not trigger the combo boxes and check
    // boxes.
    for (QDoubleSpinBox* s : {bandHeight_, x_, y_, w_, h_, fontSize_})
        connect(s, &QDoubleSpinBox::editingFinished, this, &ReportDesigner::applyProperties);
    for (QLineEdit* e : {bandDataset_, bandCondition_, text_, format_}) connect(e, &QLineEdit::editingFinished, this, &ReportDesigner::applyProperties);
    for (QComboBox* c : {bandKind_, align_}) connect(c, &QComboBox::activated, this, &ReportDesigner::applyProperties);
    for (QCheckBox* c : {bold_, italic_, frame_}) connect(c, &QCheckBox::clicked, this, &ReportDesigner::applyProperties);
    connect(fontFamily_, &QFontComboBox::activated, this, &ReportDesigner::applyProperties);

    previewLabel_ = new QLabel(this);
    previewLabel_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* previewScroll = new QScrollArea(this);
    previewScroll->setWidget(previewLabel_);
    previewScroll->setWidgetResizable(true);

    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(tree_);
    left->addWidget(fields_);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(view_);
    split->addWidget(properties);
    split->addWidget(previewScroll);
    // The whole scroll area is kept, not just the label, so that setPreviewShown() can hide the
    // pane together with its scroll bars.
    previewArea_ = previewScroll;
    split->setSizes({200, 420, 240, 340});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(split, 1);
    rebuild();
    if (!tpl_.bands.empty()) selectBand(0);
}

// Gives a band's upper edge on the canvas in millimetres. With heights 10 and 20, band 0 starts at
// 5 and band 1 at 5 + 10 + 5 = 20. Passing the number of bands is allowed and gives 45, the total
// canvas height including the last gap.
double ReportDesigner::bandTop(int band) const {
    double top = kGap;
    for (int b = 0; b < band; ++b) top += tpl_.bands[b].height + kGap;
    return top;
}

// Recreates all tree rows and canvas shapes from tpl_. The shapes capture band and item indexes,
// so it has to run after any insertion, removal or reordering. It leaves band_ and item_ alone but
// loses the tree's current row, which is why callers follow it with selectItem(), selectBand() or,
// after a deletion, showProperties().
void ReportDesigner::rebuild() {
    loading_ = true;
    tree_->clear();
    scene_->clear();
    // Only the printable width between the page margins is drawn, so an item's x counts from the
    // left margin.
    const double width = tpl_.page.width - tpl_.page.left - tpl_.page.right;
    for (int b = 0; b < static_cast<int>(tpl_.bands.size()); ++b) {
        const Band& band = tpl_.bands[b];
        auto* node = new QTreeWidgetItem(tree_, {captionOf(band.kind) + (band.dataset.isEmpty() ? QString() : QStringLiteral("（%1）").arg(band.dataset))});
        node->setData(0, Qt::UserRole, b);
        // The value -1 marks a row that stands for the band and not for one of its items.
        node->setData(0, Qt::UserRole + 1, -1);
        const double top = bandTop(b);
        auto* label = scene_->addSimpleText(captionOf(band.kind));
        // Places the name inside the gap, half a millimetre below its start, so it does not cover
        // the band's content.
        label->setPos(0, (top - kGap + 0.5) * kScale);
        label->setBrush(Qt::darkGray);
        // Added before the items, so the white band area is painted beneath them.
        scene_->addRect(QRectF(0, top * kScale, width * kScale, band.height * kScale), QPen(Qt::gray), QBrush(Qt::white));
        for (int i = 0; i < static_cast<int>(band.items.size()); ++i) {
            const Item& item = band.items[i];
            auto* child = new QTreeWidgetItem(node, {itemCaption(item)});
            child->setData(0, Qt::UserRole, b);
            child->setData(0, Qt::UserRole + 1, i);
            // Item coordinates are relative to the band, so the band's top is added before
            // scaling. Sides are at least 1 mm, or a line of height 0 could not be grabbed: 40 x 0
            // mm becomes 120 x 3 pixels.
            const QRectF box(item.x * kScale, (top + item.y) * kScale, std::max(1.0, item.width) * kScale, std::max(1.0, item.height) * kScale);
            auto* shape = new CanvasItem(box, [this, b, i, box](QPointF offset) {
                // Turns the pixel offset back into millimetres on the canvas: a box at 30 pixels
                // dragged by 6 gives 36 / 3 = 12 mm. The y value still counts from the canvas top,
                // and itemMoved() makes it relative to a band.
                itemMoved(b, i, QPointF(box.left() + offset.x(), box.top() + offset.y()) / kScale);
            });
            shape->setPen(QPen(b == band_ && i == item_ ? Qt::blue : Qt::darkCyan));
            scene_->addItem(shape);
            if (item.kind != ItemKind::Line) {
                // The text is a child of the shape, so it follows the drag without further code.
                auto* text = new QGraphicsSimpleTextItem(item.kind == ItemKind::Image ? QStringLiteral("图片") : item.text, shape);
                QFont f = text->font();
                // Keeps the label between 8 and 14 pixels: a 5 mm box is 15 pixels high and gets
                // 13, a 1 mm box gets 8 and a 10 mm box gets 14.
                f.setPixelSize(static_cast<int>(std::max(8.0, std::min(box.height() - 2, 14.0))));
                text->setFont(f);
                text->setPos(box.topLeft() + QPointF(1, 0));
            }
        }
    }
    tree_->expandAll();
    scene_->setSceneRect(QRectF(0, 0, width * kScale, bandTop(static_cast<int>(tpl_.bands.size())) * kScale));
    loading_ = false;
    refreshPreview();
}

// Builds a Report from the current template and draws its first page. The Report is constructed
// even when the preview is hidden, because an exception from it is what fills error_, and save()
// refuses to write while error_ is set.
void ReportDesigner::refreshPreview() {
    try {
        const Report report(tpl_, sources_);
        preview_ = previewShown_ ? report.pageImage(0, 60) : QImage();
        error_.clear();
        // With the preview hidden the image is null, which empties the label and also removes an
        // earlier error message.
        previewLabel_->setPixmap(QPixmap::fromImage(preview_));
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        preview_ = {};
        previewLabel_->setPixmap({});
        previewLabel_->setText(error_);
    }
}

void ReportDesigner::setPreviewShown(bool shown) {
    previewShown_ = shown;
    previewArea_->setVisible(shown);
    // Draws the page when the pane appears and drops the image when it is hidden.
    refreshPreview();
}

void ReportDesigner::selectBand(int band) { selectItem(band, -1); }

// Makes the given band or item current in the tree and the property panel. The tree must already
// match tpl_, so after a change call rebuild() first.
void ReportDesigner::selectItem(int band, int item) {
    band_ = band;
    item_ = item;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == band && (*it)->data(0, Qt::UserRole + 1).toInt() == item) {
            // Without the guard, setCurrentItem() would run the tree's handler and fill the panel
            // a second time.
            loading_ = true;
            tree_->setCurrentItem(*it);
            loading_ = false;
        }
    showProperties();
}

// Copies the selected band or item into the panel. Both indexes are checked against tpl_, so a
// selection of -1 hides both forms.
void ReportDesigner::showProperties() {
    loading_ = true;
    const bool hasBand = band_ >= 0 && band_ < static_cast<int>(tpl_.bands.size());
    const bool hasItem = hasBand && item_ >= 0 && item_ < static_cast<int>(tpl_.bands[band_].items.size());
    bandPanel_->setVisible(hasBand && !hasItem);
    itemPanel_->setVisible(hasItem);
    if (hasBand) {
        const Band& b = tpl_.bands[band_];
        bandKind_->setCurrentIndex(bandKind_->findData(static_cast<int>(b.kind)));
        bandHeight_->setValue(b.height);
        bandDataset_->setText(b.dataset);
        bandCondition_->setText(b.condition);
    }
    if (hasItem) {
        const Item& i = tpl_.bands[band_].items[item_];
        x_->setValue(i.x);
        y_->setValue(i.y);
        w_->setValue(i.width);
        h_->setValue(i.height);
        text_->setText(i.text);
        // The enabled state doubles as a flag: applyProperties() writes the text back only while
        // this field is enabled, so lines and images keep the text they have.
        text_->setEnabled(i.kind == ItemKind::Text || i.kind == ItemKind::Barcode);
        fontSize_->setValue(i.font.size);
        bold_->setChecked(i.font.bold);
        italic_->setChecked(i.font.italic);
        // An empty family means the template's font. The box shows that font by name, and
        // applyProperties() turns the same name back into an empty string, so the item keeps
        // following the template.
        fontFamily_->setCurrentFont(QFont(i.font.family.isEmpty() ? tpl_.font.family : i.font.family));
        frame_->setChecked(!i.frame.isEmpty());
        align_->setCurrentIndex(static_cast<int>(i.align));
        format_->setText(i.format);
    }
    loading_ = false;
}

// Writes the entire visible form back into tpl_, not just the field that changed. The form must
// therefore already hold the values of the selected band or item, which showProperties() sees to.
void ReportDesigner::applyProperties() {
    if (loading_ || band_ < 0 || band_ >= static_cast<int>(tpl_.bands.size())) return;
    Band& b = tpl_.bands[band_];
    if (item_ < 0) {
        b.kind = static_cast<BandKind>(bandKind_->currentData().toInt());
        b.height = bandHeight_->value();
        b.dataset = bandDataset_->text().trimmed();
        b.condition = bandCondition_->text().trimmed();
    } else if (item_ < static_cast<int>(b.items.size())) {
        Item& i = b.items[item_];
        i.x = x_->value();
        i.y = y_->value();
        i.width = w_->value();
        i.height = h_->value();
        if (text_->isEnabled()) i.text = text_->text();
        i.font.size = fontSize_->value();
        i.font.bold = bold_->isChecked();
        i.font.italic = italic_->isChecked();
        const QString family = fontFamily_->currentFont().family();
        i.font.family = family == tpl_.font.family ? QString() : family;
        // The check box knows only on and off. A frame that is already set keeps its own value
        // when another property changes; "all" is used only when a frame is newly switched on.
        i.frame = frame_->isChecked() ? (i.frame.isEmpty() ? QStringLiteral("all") : i.frame) : QString();
        i.align = static_cast<HAlign>(align_->currentIndex());
        i.format = format_->text().trimmed();
    }
    modified_ = true;
    const int band = band_, item = item_;
    rebuild();
    selectItem(band, item);
}

// Receives the item's new corner in canvas millimetres, finds the band it was dropped on and
// stores the position relative to that band.
void ReportDesigner::itemMoved(int band, int item, QPointF topLeftMm) {
    // a drop goes to the band under it, if another
    int target = band;
    // A band's drop area starts half a gap above it. With tops at 5 and 20 and heights 10 and 20,
    // a drop at y 23.3 lies between 17.5 and 40 and goes to band 1. A drop that hits no band stays
    // with the original one.
    for (int b = 0; b < static_cast<int>(tpl_.bands.size()); ++b)
        if (topLeftMm.y() >= bandTop(b) - kGap / 2 && topLeftMm.y() < bandTop(b) + tpl_.bands[b].height) target = b;
    Item moved = tpl_.bands[band].items[item];
    moved.x = snap(topLeftMm.x());
    // For that drop, 23.3 - 20 = 3.3 snaps to 3.5. The result is held at least 0.5 mm above the
    // band's lower edge, so a band 8 mm high allows 7.5 at most, and the item stays within reach.
    moved.y = std::min(snap(topLeftMm.y() - bandTop(target)), std::max(0.0, tpl_.bands[target].height - 0.5));
    int index = item;
    if (target != band) {
        // The item was copied above, since erasing it ends the original. In the new band it goes
        // to the end, so its index changes and the selection needs the new one.
        tpl_.bands[band].items.erase(tpl_.bands[band].items.begin() + item);
        tpl_.bands[target].items.push_back(moved);
        index = static_cast<int>(tpl_.bands[target].items.size()) - 1;
    } else {
        tpl_.bands[band].items[item] = moved;
    }
    modified_ = true;
    // the canvas is rebuilt once the drag's event has finished with the dragged item
    QMetaObject::invokeMethod(this, [this, target, index] {
        rebuild();
        selectItem(target, index);
    }, Qt::QueuedConnection);
}

// Goes through the spin boxes, so the values get the same limits and rounding as typed ones. Does
// nothing when no item is selected.
void ReportDesigner::placeSelected(double x, double y, double width, double height) {
    if (item_ < 0) return;
    x_->setValue(x);
    y_->setValue(y);
    w_->setValue(width);
    h_->setValue(height);
    applyProperties();
}

void ReportDesigner::setSelectedText(const QString& text) {
    if (item_ < 0) return;
    text_->setText(text);
    applyProperties();
}

void ReportDesigner::insertField(const QString& dataset, const QString& name) {
    if (band_ < 0 || item_ < 0 || tpl_.bands[band_].items[item_].kind == ItemKind::Line) return;
    bool plain = !name.isEmpty();
    // Letters and digits of any script count as plain, Chinese ones included. A name with other
    // characters, or an empty one, is quoted: dataset Sales with field Unit price gives
    // [Sales."Unit price"].
    for (const QChar c : name) plain = plain && (c.isLetterOrNumber() || c == u'_');
    const QString field = plain ? name : QStringLiteral("\"%1\"").arg(name);
    // The reference is appended to the end of the item's stored text, whatever the cursor position
    // in the text field.
    setSelectedText(tpl_.bands[band_].items[item_].text + QStringLiteral("[%1.%2]").arg(dataset, field));
}

void ReportDesigner::addBand(BandKind kind) {
    Band b;
    b.kind = kind;
    b.height = 8;
    if (kind == BandKind::GroupHeader) b.condition = QStringLiteral("[Line]");
    // in reading order: after the last band of the same or an earlier kind
    auto at = tpl_.bands.begin();
    // Scans to the end without stopping, so the last match decides. With kinds of value 0, 3, 3
    // and 6, a new 3 goes to index 3. If no band matches, the new one goes first.
    for (auto it = tpl_.bands.begin(); it != tpl_.bands.end(); ++it)
        if (static_cast<int>(it->kind) <= static_cast<int>(kind)) at = it + 1;
    // Taken before the insertion, which invalidates the iterator.
    const int index = static_cast<int>(at - tpl_.bands.begin());
    tpl_.bands.insert(at, b);
    modified_ = true;
    rebuild();
    selectBand(index);
}

// Appends an item with default size and content to the selected band, also when one of that band's
// items is the current selection, and then selects it.
void ReportDesigner::addItem(ItemKind kind) {
    if (band_ < 0) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("请先选择一个区域！"));
        return;
    }
    Item i;
    i.kind = kind;
    i.width = kind == ItemKind::Line ? 40 : 30;
    i.height = kind == ItemKind::Line ? 0 : kind == ItemKind::Barcode ? 10 : 5;
    i.text = kind == ItemKind::Text ? QStringLiteral("文字") : kind == ItemKind::Barcode ? QStringLiteral("123456") : QString();
    if (kind == ItemKind::Barcode) i.barcodeType = QStringLiteral("code128");
    auto& items = tpl_.bands[band_].items;
    items.push_back(i);
    modified_ = true;
    const int band = band_, item = static_cast<int>(items.size()) - 1;
    rebuild();
    selectItem(band, item);
}

// Removes the selected item or, if none is selected, the whole band with its items.
void ReportDesigner::deleteSelected() {
    if (band_ < 0 || band_ >= static_cast<int>(tpl_.bands.size())) return;
    if (item_ >= 0) tpl_.bands[band_].items.erase(tpl_.bands[band_].items.begin() + item_);
    else tpl_.bands.erase(tpl_.bands.begin() + band_);
    modified_ = true;
    // Reset before rebuilding, because the old indexes would now point to the next item or band,
    // or past the end.
    band_ = item_ = -1;
    rebuild();
    showProperties();
}

// Returns true only if the callback accepted the template. On failure modified_ stays set, so
// closing the dialog asks again.
bool ReportDesigner::save() {
    if (!error_.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("报表模板有错误，不能保存：%1").arg(error_));
        return false;
    }
    if (!save_ || !save_(writeTemplate(tpl_))) return false;
    modified_ = false;
    return true;
}

void ReportDesigner::closeEvent(QCloseEvent* event) {
    if (modified_) {
        const auto answer = QMessageBox::question(this, windowTitle(), QStringLiteral("报表模板已修改，是否保存？"),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel keeps the dialog open, and so does Yes when saving fails, so the edits are not
        // lost. No discards them.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save())) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

} // namespace zembra::report
