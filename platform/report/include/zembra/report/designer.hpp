// The report designer: bands and their items on a page, placed by dragging or by numbers, with
// fonts, alignment and formats, and a live preview over the report's data. Saving hands the
// template's XML to the caller (the print styles keep it on the server).
#pragma once

#include "zembra/report/data.hpp"
#include "zembra/report/template.hpp"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zembra::report {

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    // `save` stores the template (its XML); it returns false with a message shown by itself when
    // the template could not be kept.
    ReportDesigner(ReportTemplate report, ReportSources sources, std::function<bool(const QString& xml)> save,
                   QWidget* parent = nullptr);

    const ReportTemplate& currentTemplate() const { return tpl_; }
    bool modified() const { return modified_; }

    // What the tool bar and the property fields do, for code and tests.
    void selectBand(int band);
    void selectItem(int band, int item);
    void addBand(BandKind kind);
    void addItem(ItemKind kind);
    void deleteSelected();
    // The selected item's box (mm within its band), as typing into the number fields does.
    void placeSelected(double x, double y, double width, double height);
    void setSelectedText(const QString& text);
    // The datasets' fields under their aliases ("数据字段"); a double click puts the field into the
    // selected text, as insertField does: "[frdsQuery."商品名称/类名称"]" for an alias,
    // "[frdsQuery.Qty]" for a field without one.
    QTreeWidget* fieldList() const { return fields_; }
    void insertField(const QString& dataset, const QString& name);
    bool save();
    // The preview's first page as it now stands; an error text when the template does not print.
    QImage previewImage() const { return preview_; }
    QString previewError() const { return error_; }
    QGraphicsView* canvas() const { return view_; }
    // The live preview shows the report's data: a user who may not see costs designs without it.
    void setPreviewShown(bool shown);
    bool previewShown() const { return previewShown_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuild();            // the tree, the canvas and the preview from tpl_
    void refreshPreview();
    void showProperties();
    void applyProperties();    // the property fields into the selected band or item
    void itemMoved(int band, int item, QPointF topLeftMm);
    double bandTop(int band) const;

    ReportTemplate tpl_;
    ReportSources sources_;
    std::function<bool(const QString&)> save_;
    int band_ = -1, item_ = -1;
    bool modified_ = false, loading_ = false, previewShown_ = true;
    QImage preview_;
    QString error_;

    QTreeWidget* tree_ = nullptr;
    QTreeWidget* fields_ = nullptr;
    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QWidget* previewArea_ = nullptr;
    QFontComboBox* fontFamily_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QComboBox* bandKind_ = nullptr;
    QDoubleSpinBox* bandHeight_ = nullptr;
    QLineEdit* bandDataset_ = nullptr;
    QLineEdit* bandCondition_ = nullptr;
    QDoubleSpinBox *x_ = nullptr, *y_ = nullptr, *w_ = nullptr, *h_ = nullptr, *fontSize_ = nullptr;
    QLineEdit* text_ = nullptr;
    QLineEdit* format_ = nullptr;
    QComboBox* align_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* frame_ = nullptr;
    QWidget* bandPanel_ = nullptr;
    QWidget* itemPanel_ = nullptr;
};

} // namespace zembra::report
