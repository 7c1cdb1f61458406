// Trees of master data edited in place (classes of goods, partners and storehouses, departments):
// the tree shows the record table itself, the panel beside it edits the focused node, and nothing
// reaches the server before 保存. One engine runs every such declaration.
#pragma once

#include "BaseInfoScreen.hpp"
#include "fuActionForm.hpp"

#include "kv/client/BaseInfoEdit.hpp"

#include <QGroupBox>
#include <QTreeWidget>

#include <map>

namespace kv::baseforms {

struct TkvClassTreeScreen {
    TkvBaseInfoScreen list;  // who the screen is and its record table (loaded whole)
    TkvEditScreen panel;     // the panel beside the tree: its group caption, fields and required fields
    const char* panelName = "Panel1";
    const char* classType = nullptr;  // CLASSTYPE written on new rows; none for departments
    bool ownShop = false;             // new rows belong to the logged-in shop (SHOP_ID)
    const char* parentRefused = "";   // the chosen parent lies below the row
    const char* childrenRefused = ""; // a node with children cannot be deleted
    const char* exitQuestion = "";    // closing with changes not saved
};

class TfmBaseInfoClass : public TkvActionForm {
    Q_OBJECT
public:
    TfmBaseInfoClass(kv::client::TkvBaseInfoAction& action, const TkvClassTreeScreen& screen, QWidget* parent = nullptr);

    kv::client::TkvBaseInfoAction& Action() { return action_; }
    const TkvClassTreeScreen& Screen() const { return screen_; }
    QTreeWidget* ClassTree;
    QGroupBox* Panel;
    QAction *aiNew, *actNewChild, *aiModify, *aiDelete, *aiRefresh, *aiSave, *aiCancel;
    // The control of a field of the panel ("edFullName").
    QWidget* Control(const QString& name) const;

    // The commands; each reports its refusal in a message and returns false then.
    bool NewSibling();
    bool NewChild();
    void ModifyExecute();
    bool DeleteExecute();
    void RefreshExecute();
    bool SaveExecute();
    void CancelExecute();
    // Whether the exit may go on: with changes not saved, the question (yes saves, no discards).
    bool CanCloseForm();
    // Edits pending (in the table or an open editor).
    bool Pending() const;
    // The id of the focused node; -1 without one.
    std::int64_t CurrentId() const;
    // Focuses the node (and row) of the id; false when there is none.
    bool Locate(std::int64_t id);
    // Whether `parent` may be the parent of `own`: climbing from it to the top never meets `own`.
    // A cycle or a missing row in the data ends the climb.
    bool IsValidParent(std::int64_t parent, std::int64_t own) const;
    // Makes the focused row a child of `parent` (dragging a node onto another); false when refused.
    bool MoveTo(std::int64_t parent);
    void UpdateActions() override;

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    QWidget* GetFirstFocusControl() override { return ClassTree; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild(std::int64_t focus);
    void ShowCurrent();
    void Write(const QString& field, zembra::data::Value v);
    bool NewRow(std::int64_t parent);
    bool CheckBeforeSave();
    std::int64_t ParentOf(std::int64_t id) const;
    int RowOf(std::int64_t id) const;
    std::vector<kv::client::TkvLookupItem> ParentCandidates() const;

    kv::client::TkvBaseInfoAction& action_;
    const TkvClassTreeScreen& screen_;
    std::map<QString, QWidget*> controls_;  // by field, upper case
    bool showing_ = false;
};

} // namespace kv::baseforms
