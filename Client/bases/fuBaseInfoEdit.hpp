// The record dialog of master data: the editor's record in the declared fields, the nine commands,
// the lock banner, the close question, the pinyin code that follows the name, Enter and Esc.
#pragma once

#include "BaseInfoScreen.hpp"
#include "FieldControls.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/BaseInfoEdit.hpp"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QDate>

#include <map>
#include <set>
#include <vector>

class QTimer;

namespace kv::client {
class TdgBaseInfoEdit;
}

namespace kv::baseforms {

class TfmBaseInfoEdit : public QDialog, public kv::client::IkvBaseInfoEditForm {
    Q_OBJECT
public:
    TfmBaseInfoEdit(const TkvEditScreen& screen, QWidget* parent = nullptr);

    void SetEditor(kv::client::TkvBaseInfoEditor* editor) override;
    bool CheckInput() override;
    void RecordChanged() override;
    int Exec() override { return exec(); }

    // Asks before the window closes with unsaved changes; false keeps it open.
    bool CanCloseEditor();
    void UpdateLockStatus();
    void UpdateActions();

    QAction *actPrev, *actNext, *actSave, *actSaveAndNew, *actSaveAndClose, *actCancel, *actClose, *actNew, *actCopyAndNew;
    QLabel* dbsStatus;
    QToolBar* toolBar;
    // The control of a field ("edFullName"), nullptr when none.
    QWidget* Control(const QString& name) const;
    QLabel* Caption(const QString& control) const;
    QGroupBox* ExtGroup() const { return extGroup_; }
    // The pages (one per page caption of the declaration, in order of first use).
    QTabWidget* Pages() const { return pages_; }
    // The detail grid of that name; nullptr when none.
    QTableView* Grid(const QString& name) const;
    // 增加 and 删除 of a detail grid.
    void AddDetailRow(const QString& name);
    void DeleteDetailRow(const QString& name);

    QLabel* ExpLabel(int i) const { return expLabels_[i]; }

protected:
    // The control of a field to the record and back.
    void ShowRecord();
    void WriteField(const QString& field, const zembra::data::Value& v);
    bool Save();
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* Page(const QString& caption);
    QWidget* MakeControl(const TkvEditField& field);
    void AddGrid(const TkvEditGrid& grid);
    // The detail grids over the editor's detail tables (again after every load).
    void BindGrids();
    struct DetailGrid {
        const TkvEditGrid* decl;
        QTableView* view;
        kv::client::TkvGridModel* model;
    };
    const TkvEditScreen& screen_;
    QTabWidget* pages_ = nullptr;
    std::vector<DetailGrid> grids_;
    std::set<QWidget*> gridPages_;
    kv::client::TkvBaseInfoEditor* editor_ = nullptr;
    QString caption_;
    std::map<QString, QWidget*> controls_;  // by field, upper case
    std::map<QString, QLabel*> captions_;   // by control name
    QAction* neighbours_ = nullptr;  // the separator after previous and next
    QGroupBox* extGroup_ = nullptr;
    QLabel* expLabels_[4] = {};
    bool showing_ = false;  // the record is being put into the controls
    bool closing_ = false;
    QTimer* idle_;
};

} // namespace kv::baseforms
