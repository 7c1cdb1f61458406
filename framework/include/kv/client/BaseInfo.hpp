// The client framework's master data: the grid model over a record table (editable in place, with
// check-box and lookup columns), the list action that loads, saves by delta and discards a kind of
// master data, and the record editor with its factory (one record in a dialog, locked while edited).
// The screens of the modules declare their columns and settings; these classes do the work.
#pragma once

#include "kv/client/Actions.hpp"
#include "kv/client/DataTable.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/RemoteRequest.hpp"

#include "zembra/data/dataset.hpp"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kv::client {

// --- columns -------------------------------------------------------------------------------------

enum class TkvColumnEditor { Text, Check, Lookup, Memo };

// The header role by which a grid model tells a column the clerk never sees (an id the screen
// needs, declared hidden): the column chooser leaves it out.
inline constexpr int kColumnNeverShownRole = Qt::UserRole + 0x4b1;

// One column of a declared grid.
struct TkvColumnDecl {
    const char* name = "";      // component name (clName)
    const char* caption = "";   // empty: the dictionary's caption of its field (FieldCaptions.hpp)
    const char* field = "";
    TkvColumnEditor editor = TkvColumnEditor::Text;
    const char* lookup = nullptr;  // Lookup: the LogicalName of kvSystem's lookup table (Id_ -> Name_)
    bool hidden = false;
    bool readOnly = false;
    const char* style = nullptr;  // the edit style of kvSystem that shows and edits it ("StyleMoneyEx")
};

// A table model over a dataset's view, columns as declared. Editable in place when asked: a cell's
// change posts the row at once (it enters the change log), check-box columns hold 1 or 0, lookup
// columns show the Name_ of the id, other cells as every grid shows them (GridDisplay.hpp) and, to
// edit, as they are. Sorting changes the dataset's order, never copies its rows.
class TkvGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TkvGridModel(zembra::data::Dataset& dataset, std::vector<TkvColumnDecl> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    zembra::data::Dataset& Dataset() { return dataset_; }
    const TkvColumnDecl& Column(int column) const { return columns_.at(static_cast<std::size_t>(column)); }
    int ColumnOfField(const QString& field) const;
    // A column's caption in place of the declared one (extended properties).
    void SetCaption(int column, const QString& caption);
    void SetEditable(bool on) { editable_ = on; }
    bool Editable() const { return editable_; }
    // The lookup table of a Lookup column (kvSystem's, by the column's LogicalName).
    void SetLookupTable(int column, TkvDataTable* table);
    // After the dataset's rows, order or fields changed.
    void Reset();
    // Appends a row (OnNewRecord fills it) and posts it; returns its position in the view.
    int AppendRow();

    // Runs in edit or insert state after a field changed (the pinyin of a name).
    std::function<void(zembra::data::Dataset&, const QString& field)> OnFieldChange;
    // Fills a new row before it is posted.
    std::function<void(zembra::data::Dataset&)> OnNewRecord;

private:
    void MapFields();
    zembra::data::Dataset& dataset_;
    std::vector<TkvColumnDecl> columns_;
    std::vector<int> fieldIndex_;
    std::vector<TkvNumberKind> kinds_;
    std::vector<QPointer<TkvDataTable>> lookups_;
    std::vector<QString> captions_;
    bool editable_ = false;
};

// Sends the delta of the dataset's change log to kvBaseInfoService.UpdateData under the LogicalName
// and takes back what the server stored; a refused change raises the server's text and leaves the
// change log as it was.
void ApplyDatasetChanges(zembra::data::Dataset& dataset, const QString& logicalName);

// The local time to the second, as CD_ and MD_ of new records take it.
zembra::data::Value NowStamp();

// The text of a value as it is (to edit, search or copy it); grids show DisplayText.
QString ValueText(const zembra::data::Value& v);

// The names the clerk gave the four extended properties of a kind (BASEINFOEXPPROPERTIES, kvSystem's
// cached copy); "扩展属性一" to "扩展属性四" where none is given.
QStringList ExpPropertyNames(int kind);
// The kinds of extended properties (BASEINFOTYPE of BASEINFOEXPPROPERTIES).
enum TkvExpPropertyKind { epGoods = 0, epPartner = 1, epEmployees = 2, epStoreHouse = 3, epMaterialFlowCompany = 4 };

// --- the list action ---------------------------------------------------------------------------

// What a kind of master data is: the record table, its class table and class-id field, the
// base-info type and the fields a free-text search looks at.
struct TkvBaseInfoConfig {
    QString LogicalName;
    QString ClassLogicalName;
    int BaseInfoType = -1;
    QString ClassIdField;
    QString QueryFields;
    bool HasTree() const { return !ClassLogicalName.isEmpty(); }
};

enum class TkvQueryMode { ByClass, QueryAny };

class TkvBaseInfoForm;

// The master-data list action: its record table (and class table), loading by class, by free text
// or whole, saving the in-grid edits by delta, discarding them, deleting and running the record
// editor of its base-info type. Its form is docked as a tab.
class TkvBaseInfoAction : public TkvActionHandler {
public:
    using FormFactory = std::function<QWidget*(TkvBaseInfoAction&)>;
    TkvBaseInfoAction(TkvBaseInfoConfig config, FormFactory makeForm);
    ~TkvBaseInfoAction() override;

    void ExecuteWithParams(const TkvParams& params) override;
    bool CanClose() override;

    const TkvBaseInfoConfig& Config() const { return config_; }
    TkvDataTable& MainTable() { return main_; }
    TkvDataTable& ClassTable() { return classes_; }

    TkvQueryMode QueryMode = TkvQueryMode::ByClass;
    std::int64_t CurrentClassId = -1;
    std::int64_t NewRecordClassId = -1;
    QString QueryString;

    // The whole table (GetData of the LogicalName).
    void OpenDataSet();
    // A kind with reads of its own (the goods) overrides the two loads; Fill does the call.
    virtual void LoadBaseInfoByClassId(std::int64_t classId);
    // QueryAnyBaseInfo with the query fields and string; `where` only as the service takes it.
    virtual void QueryAny(const QString& where = QString());
    void OpenClassTable();
    // Loads again what was loaded last; pending edits are discarded.
    void Refresh();
    // The in-grid edits: pending, saved by delta (UpdateData; the rows take what the server stored),
    // discarded.
    bool IsEditing() const;
    void Save();
    void CancelEditing();
    // The current row, after the question; false when the clerk says no or the table is empty.
    virtual bool DeleteCurrent(const QString& question = QStringLiteral("确认删除当前记录吗？"));
    // The record editor of the base-info type (BaseInfoEditorFactory); false when none is registered.
    bool NewRecord();
    bool EditRecord();
    // The form, when it answers the list window's questions (next and previous ids).
    TkvBaseInfoForm* ListForm() const;

    // Called by Refresh and the loads after the table changed.
    std::function<void()> OnLoaded;
    // Asked before the screen closes (the form's exit question); false keeps it open.
    std::function<bool()> CloseQuery;

protected:
    enum class Loaded { None, All, ByClass, Query };
    // Fills the record table from a read of the master-data service.
    void Fill(const QString& method, const std::map<std::string, TkvRemoteValue>& params);
    Loaded loaded_ = Loaded::None;

private:
    TkvBaseInfoConfig config_;
    FormFactory makeForm_;
    TkvDataTable main_;
    TkvDataTable classes_;
    QString lastWhere_;
};

// What the record editor asks of the list window behind it.
class TkvBaseInfoForm {
public:
    virtual ~TkvBaseInfoForm() = default;
    // Moves the focus one row down (up) and returns its Id_; -1 at the end or without rows.
    virtual std::int64_t GetNextRecordId() = 0;
    virtual std::int64_t GetPrevRecordId() = 0;
};

// --- the record editor ---------------------------------------------------------------------------

class TkvBaseInfoEditor;

// The dialog of a record editor: shows the editor's table and runs the modal loop.
class IkvBaseInfoEditForm {
public:
    virtual ~IkvBaseInfoEditForm() = default;
    virtual void SetEditor(TkvBaseInfoEditor* editor) = 0;
    virtual bool CheckInput() = 0;
    // The editor's record was loaded or replaced.
    virtual void RecordChanged() = 0;
    virtual int Exec() = 0;
};

// Edits one record of a kind in a dialog: loads it (GetBaseInfoById), locks it against a second
// editing session (LockBaseInfoEditing; a record another user holds opens read-only), saves it by
// delta (UpdateData), makes new and copied records and moves to the list's neighbours.
class TkvBaseInfoEditor {
public:
    TkvBaseInfoEditor(int baseInfoType, QString logicalName, std::int64_t actionId);
    virtual ~TkvBaseInfoEditor();

    int BaseInfoType() const { return type_; }
    const QString& LogicalName() const { return logicalName_; }
    std::int64_t ActionId() const { return actionId_; }
    zembra::data::Dataset& Table() { return table_; }
    TkvBaseInfoForm* ListForm() const { return list_; }
    void SetListForm(TkvBaseInfoForm* list) { list_ = list; }
    std::int64_t ClassPreset = -1;

    void LoadRecord(std::int64_t id);
    void NewRecord();
    // Checks (the form's input check, then Validate), saves, merges; throws with the server's text.
    void Save();
    void Cancel();
    void CopyRecord();
    void PasteRecord();
    bool NextRecord();
    bool PrevRecord();

    // Writes a field of the record (entering edit state); the record counts as modified after it.
    void SetFieldValue(const QString& field, const zembra::data::Value& value);
    bool Modified() const;
    // The detail rows the record's read brings after the record (the further datasets of
    // GetBaseInfoById, by their names: an employee's "EMPLOYEEPUSHMONEYPLAN"); nullptr for none of
    // that name. They are cancelled with the record, emptied for a new one and count as its changes.
    zembra::data::Dataset* DetailTable(const QString& name);
    // Appends a detail row the clerk adds: Id_ from the generator, then NewDetailRow fills it.
    void AppendDetailRow(const QString& name);
    bool IsNew() const { return isNew_; }
    bool LockedByOther() const { return !lockedBy_.isEmpty(); }
    const QString& LockedBy() const { return lockedBy_; }
    bool HasPermit(int type) const;

    // Makes the dialog (kept by the editor) on a loaded (id >= 0) or new record, without running it.
    IkvBaseInfoEditForm& Open(std::int64_t id);
    // Open, then runs the dialog modally; returns its result.
    int Execute(std::int64_t id);
    void SetForm(IkvBaseInfoEditForm* form) { form_ = form; }
    IkvBaseInfoEditForm* Form() const { return form_; }

protected:
    // Reads the record `id` into Table() (and a kind's other tables); -1 reads none, only the fields
    // a new record needs. The default: GetBaseInfoById of the LogicalName.
    virtual void DoLoadRecord(std::int64_t id);
    // A new record's defaults (Id_, CD_, MD_ are set before).
    virtual void DoNewRecord() {}
    // Pending changes of a kind's other tables; dropped by DoCancel.
    virtual bool DoModified() const { return false; }
    virtual void DoCancel() {}
    // Copy and new of what a kind keeps beside the record.
    virtual void DoCopyRecord() {}
    virtual void DoPasteRecord() {}
    // A field of the record was written through SetFieldValue.
    virtual void DoFieldChanged(const QString& field) { (void)field; }
    // Server-side checks before the delta goes (CheckBaseInfo); throw to refuse.
    virtual void Validate() {}
    // The dialog of the kind.
    virtual std::unique_ptr<IkvBaseInfoEditForm> CreateForm() = 0;
    // Sends the record and its details to the server; by default each table's delta (UpdateData)
    // under its name, the record first.
    virtual void StoreRecord();
    // Fills a new detail row (the link to the record); Id_ is set before.
    virtual void NewDetailRow(const QString& name, zembra::data::Dataset& detail) {
        (void)name;
        (void)detail;
    }
    std::map<QString, zembra::data::Dataset>& Details() { return details_; }

private:
    void Lock(std::int64_t id);
    void Unlock();
    int type_;
    QString logicalName_;
    std::int64_t actionId_;
    zembra::data::Dataset table_;
    std::map<QString, zembra::data::Dataset> details_;  // by upper-case name
    std::vector<zembra::data::Value> copied_;
    TkvBaseInfoForm* list_ = nullptr;
    IkvBaseInfoEditForm* form_ = nullptr;
    std::unique_ptr<IkvBaseInfoEditForm> ownForm_;
    QString lockedBy_;
    bool locked_ = false;
    bool isNew_ = false;
    bool touched_ = false;
};

// Record editors by base-info type; each with the action whose rights govern it.
class TkvBaseInfoEditorFactory {
public:
    using Maker = std::function<std::unique_ptr<TkvBaseInfoEditor>()>;
    void RegisterEditor(int baseInfoType, QString editorClass, QString actionClass, Maker maker);
    bool Has(int baseInfoType) const { return editors_.count(baseInfoType) > 0; }
    std::unique_ptr<TkvBaseInfoEditor> Create(int baseInfoType) const;
    QString EditorClass(int baseInfoType) const;
    QString ActionClass(int baseInfoType) const;
    void Unregister(int baseInfoType) { editors_.erase(baseInfoType); }

private:
    struct Entry {
        QString editorClass, actionClass;
        Maker maker;
    };
    std::map<int, Entry> editors_;
};
TkvBaseInfoEditorFactory& BaseInfoEditorFactory();

} // namespace kv::client
