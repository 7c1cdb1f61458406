/*
 * Shows, edits and stores base information records held in in-memory datasets. The grid model
 * presents a dataset to Qt views and writes cell edits back into it; the list action fills its
 * table through one of three remote reads and remembers which, so that Refresh can repeat it. The
 * record editor works on one record plus its detail tables, holding an editing lock on the server
 * for a stored record. Both save through ApplyChanges, which posts an open edit, sends the change
 * log as a delta and merges the reply.
 */
#include "kv/client/BaseInfo.hpp"
#include "kv/client/Deltas.hpp"
#include "kv/client/FieldCaptions.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/RemoteService.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/stream.hpp"

#include <QDateTime>

namespace kv::client {

namespace zd = zembra::data;

// --- TkvGridModel ----------------------------------------------------------------------------------

zd::Value NowStamp() {
    const auto now = QDateTime::currentDateTime();
    return zd::Value(zembra::fb::Timestamp::fromFields(now.date().year(), now.date().month(), now.date().day(),
                                                       now.time().hour(), now.time().minute(), now.time().second()));
}

QString ValueText(const zd::Value& v) {
    switch (v.kind()) {
    case zembra::fb::ValueKind::Null: return {};
    case zembra::fb::ValueKind::Int: return QString::number(v.asInt64());
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", where seventeen
    // digits would give "0.30000000000000004".
    case zembra::fb::ValueKind::Double: return QString::number(v.asDouble(), 'g', 15);
    default: return QString::fromStdString(v.asString());
    }
}

TkvGridModel::TkvGridModel(zd::Dataset& dataset, std::vector<TkvColumnDecl> columns, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), columns_(std::move(columns)), lookups_(columns_.size()) {
    for (auto& c : columns_) {
        // Only a column declared without a caption takes one from the field captions; if there is
        // none either, the header stays empty.
        if (!*c.caption)
            if (const char* caption = CaptionOf(c.field)) c.caption = caption;
        captions_.push_back(QString::fromUtf8(c.caption));
    }
    MapFields();
}

void TkvGridModel::SetCaption(int column, const QString& caption) {
    captions_.at(static_cast<std::size_t>(column)) = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TkvGridModel::MapFields() {
    // Caches the dataset position and number kind for each column. A negative position marks a
    // column whose field the dataset lacks: it shows nothing and refuses edits and sorting. The
    // positions hold only until the dataset gets other fields, so Reset maps them again.
    fieldIndex_.clear();
    kinds_.clear();
    for (const auto& c : columns_) {
        fieldIndex_.push_back(dataset_.fieldIndex(c.field));
        kinds_.push_back(NumberKindOf(c.field));
    }
}

int TkvGridModel::rowCount(const QModelIndex& parent) const {
    // Qt asks a table model for the children of a cell through the same method; a flat table has
    // none.
    return parent.isValid() ? 0 : static_cast<int>(dataset_.recordCount());
}

int TkvGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

int TkvGridModel::ColumnOfField(const QString& field) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (field.compare(QLatin1String(columns_[i].field), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

void TkvGridModel::SetLookupTable(int column, TkvDataTable* table) {
    lookups_.at(static_cast<std::size_t>(column)) = table;
}

QVariant TkvGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto c = static_cast<std::size_t>(index.column());
    const int field = fieldIndex_[c];
    if (field < 0) return {};
    const auto& col = columns_[c];
    const auto& v = dataset_.visibleRow(static_cast<std::size_t>(index.row())).values[static_cast<std::size_t>(field)];
    if (col.editor == TkvColumnEditor::Check) {
        // Only 1 counts as ticked; null, 0 and other numbers show an empty box. Other roles return
        // nothing, so no number appears beside the box.
        if (role == Qt::CheckStateRole) return (!v.isNull() && v.asInt64() == 1) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (col.editor == TkvColumnEditor::Lookup) {
            // The cell holds an id and shows the name behind it; it stays blank while no lookup
            // table is attached.
            if (v.isNull() || !lookups_[c]) return {};
            return lookups_[c]->NameOf(v.asInt64());
        }
        return DisplayText(v, kinds_[c]);
    case Qt::EditRole:
        // The editor gets the id, not the name, because setData writes back what the editor
        // delivers.
        if (col.editor == TkvColumnEditor::Lookup) return v.isNull() ? QVariant() : QVariant::fromValue<qlonglong>(v.asInt64());
        return ValueText(v);
    case Qt::TextAlignmentRole:
        // Whole numbers are left out, so they keep the view's default alignment.
        if (v.kind() == zembra::fb::ValueKind::Double || v.kind() == zembra::fb::ValueKind::Numeric)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default: return {};
    }
}

QVariant TkvGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();  // line numbers
    if (section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return captions_[static_cast<std::size_t>(section)];
    if (role == kColumnNeverShownRole) return columns_[static_cast<std::size_t>(section)].hidden;
    return {};
}

Qt::ItemFlags TkvGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const auto& col = columns_[static_cast<std::size_t>(index.column())];
    // A check column is made checkable instead of editable, so a click toggles it and no text
    // editor opens.
    if (editable_ && !col.readOnly)
        f |= col.editor == TkvColumnEditor::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

bool TkvGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !editable_) return false;
    const auto c = static_cast<std::size_t>(index.column());
    const auto& col = columns_[c];
    const int field = fieldIndex_[c];
    if (field < 0 || col.readOnly) return false;
    zd::Value v;
    if (col.editor == TkvColumnEditor::Check) {
        if (role != Qt::CheckStateRole) return false;
        // Qt::Checked is 2, so a ticked box arrives as 2 and is stored as 1; unchecked (0) and
        // partially checked (1) are both stored as 0.
        v = zd::Value(static_cast<std::int64_t>(value.toInt() == Qt::Checked ? 1 : 0));
    } else {
        if (role != Qt::EditRole) return false;
        // Null clears any column, but an empty text clears only a lookup column; in the others it
        // is passed on as an empty text. Integers keep their type, and everything else, fractions
        // included, goes to the dataset as text.
        if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty() &&
                               col.editor == TkvColumnEditor::Lookup))
            v = zd::Value();
        else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
            v = zd::Value(static_cast<std::int64_t>(value.toLongLong()));
        else
            v = zd::Value(value.toString().toStdString());
    }
    if (static_cast<std::size_t>(index.row()) >= dataset_.recordCount()) return false;
    // called from the view's event handling: a refusal is shown here, never thrown through Qt
    bool started = false;
    try {
        dataset_.moveTo(static_cast<std::size_t>(index.row()));
        // Remembers whether this call opened the edit. On failure only such an edit is cancelled;
        // one that was already open on the row is left to whoever began it.
        started = dataset_.mode() == zd::EditMode::Browse;
        if (started) dataset_.edit();
        dataset_.setValue(static_cast<std::size_t>(field), v);
        // Runs before the post, so fields the hook fills in belong to the same edit, and an
        // exception from it takes the cell's change back as well.
        if (OnFieldChange) OnFieldChange(dataset_, QString::fromUtf8(col.field));
        dataset_.post();
    } catch (const std::exception& e) {
        if (started && dataset_.mode() != zd::EditMode::Browse) dataset_.cancel();
        ShowError(GetErrorMessage(e));
        return false;
    }
    // The whole row is reported, because the hook may have changed other cells than the edited
    // one.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

void TkvGridModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount() || fieldIndex_[static_cast<std::size_t>(column)] < 0) return;
    std::vector<zd::SortKey> keys{{columns_[static_cast<std::size_t>(column)].field, order == Qt::DescendingOrder}};
    // Sorting may move every row, so the views are told to start over; selections and persistent
    // indexes do not survive this.
    beginResetModel();
    dataset_.sortBy(std::move(keys));
    endResetModel();
}

void TkvGridModel::Reset() {
    // To be called after the dataset was refilled from outside, as the model does not notice that
    // by itself.
    beginResetModel();
    MapFields();
    endResetModel();
}

int TkvGridModel::AppendRow() {
    // A dataset that was never loaded has no fields to append to; the check stands before
    // beginResetModel so that no reset is left open.
    if (dataset_.fields().empty()) return -1;
    beginResetModel();
    dataset_.append();
    try {
        if (OnNewRecord) OnNewRecord(dataset_);
        dataset_.post();
    } catch (...) {
        // The reset has to be ended on this path too, or the views would stay suspended. Unlike
        // setData, the error goes on to the caller.
        dataset_.cancel();
        endResetModel();
        throw;
    }
    endResetModel();
    return dataset_.recNo();
}

// --- TkvBaseInfoAction ---------------------------------------------------------------------------

namespace {

TkvRemoteService& BaseInfoService() {
    return Framework().GetSystemInterface().GetRemoteServiceByName(QStringLiteral("kvBaseInfoService"));
}

TkvRemoteService& LookupService() {
    return Framework().GetSystemInterface().GetRemoteServiceByName(QStringLiteral("kvLookupService"));
}

// Sends the delta of `dataset`'s change log (only the rows of `rowIds`, when given) and takes back
// what the server stored; a change the server refused raises its text with the rows as they were.
void ApplyChanges(zd::Dataset& dataset, const QString& logicalName, const std::vector<std::uint32_t>* rowIds = nullptr) {
    // A row still being edited is not yet in the change log, so it is posted first; otherwise its
    // values would be left out of the delta.
    if (dataset.mode() != zd::EditMode::Browse) dataset.post();
    if (!dataset.hasChanges()) return;
    zd::Delta delta = zd::makeDelta(dataset);
    delta.name = logicalName.toStdString();
    if (rowIds) {
        // Trims only the delta. Changes of other rows stay in the dataset's log and go out with a
        // later save.
        std::erase_if(delta.changes, [&](const zd::DeltaChange& c) {
            return std::find(rowIds->begin(), rowIds->end(), c.rowId) == rowIds->end();
        });
        if (delta.changes.empty()) return;
    }
    for (const auto& r : ApplyDelta(BaseInfoService().As<::kvLibrary::IDataAbstractService>(), delta)) zd::mergeDeltaResult(dataset, r);
}

} // namespace

void ApplyDatasetChanges(zd::Dataset& dataset, const QString& logicalName) { ApplyChanges(dataset, logicalName); }

TkvBaseInfoAction::TkvBaseInfoAction(TkvBaseInfoConfig config, FormFactory makeForm)
    : config_(std::move(config)), makeForm_(std::move(makeForm)),
      main_(QStringLiteral("cdsMain"), config_.LogicalName), classes_(QStringLiteral("cdsClassTree"), config_.ClassLogicalName) {}

// the form's grid and editors work on the tables: it goes first
TkvBaseInfoAction::~TkvBaseInfoAction() { CloseForm(); }

void TkvBaseInfoAction::ExecuteWithParams(const TkvParams&) {
    // The parameters are ignored, and executing again keeps the existing form.
    if (!Form()) SetForm(makeForm_(*this));
}

bool TkvBaseInfoAction::CanClose() { return CloseQuery ? CloseQuery() : true; }

void TkvBaseInfoAction::Fill(const QString& method, const std::map<std::string, TkvRemoteValue>& params) {
    TkvRemoteDataAdapter adapter(QStringLiteral("DataAdapter"));
    adapter.SetRemoteService(&BaseInfoService());
    adapter.DataRequest.MethodName = method;
    adapter.DataRequest.Params = params;
    adapter.Fill({&main_});
    // Runs before the calling load method records its mode, class id or where clause, so the hook
    // must not rely on those being up to date.
    if (OnLoaded) OnLoaded();
}

void TkvBaseInfoAction::OpenDataSet() {
    Fill(QStringLiteral("GetData"), {});
    // Set only after the read succeeded, so after a failed one Refresh repeats the last load that
    // worked.
    loaded_ = Loaded::All;
}

void TkvBaseInfoAction::LoadBaseInfoByClassId(std::int64_t classId) {
    Fill(QStringLiteral("GetBaseInfoByClassId"),
         {{"ALogicalName", rm::Variant(config_.LogicalName.toStdString())}, {"AClassId", rm::Variant(classId)}});
    CurrentClassId = classId;
    loaded_ = Loaded::ByClass;
}

void TkvBaseInfoAction::QueryAny(const QString& where) {
    Fill(QStringLiteral("QueryAnyBaseInfo"), {{"ALogicalName", rm::Variant(config_.LogicalName.toStdString())},
                                              {"AQueryFields", rm::Variant(config_.QueryFields.toStdString())},
                                              {"AQueryStr", rm::Variant(QueryString.toStdString())},
                                              {"AWhereClause", rm::Variant(where.toStdString())}});
    // Only the where clause is remembered; a repeat through Refresh takes QueryString as it is at
    // that moment.
    lastWhere_ = where;
    loaded_ = Loaded::Query;
}

void TkvBaseInfoAction::OpenClassTable() {
    // A kind without a class tree has no class table to fetch.
    if (!config_.HasTree()) return;
    TkvRemoteDataAdapter adapter(QStringLiteral("TreeDataAdapter"));
    adapter.SetRemoteService(&LookupService());
    adapter.Fill({&classes_});
}

void TkvBaseInfoAction::Refresh() {
    // Refresh discards unsaved rows and open edits; a caller that wants to keep them has to call
    // Save before.
    CancelEditing();
    switch (loaded_) {
    case Loaded::ByClass: LoadBaseInfoByClassId(CurrentClassId); break;
    case Loaded::Query: QueryAny(lastWhere_); break;
    // Also taken when nothing has been loaded yet: the full list is read.
    default: OpenDataSet(); break;
    }
}

bool TkvBaseInfoAction::IsEditing() const {
    const auto& ds = main_.Data();
    // Counts both a row still being typed and posted rows that have not been sent.
    return ds.mode() != zd::EditMode::Browse || ds.hasChanges();
}

void TkvBaseInfoAction::Save() {
    ApplyChanges(main_.Data(), config_.LogicalName);
    emit main_.Changed();
}

void TkvBaseInfoAction::CancelEditing() {
    auto& ds = main_.Data();
    // The open edit is ended first; cancelUpdates then takes back the rows already posted to the
    // log.
    if (ds.mode() != zd::EditMode::Browse) ds.cancel();
    if (ds.hasChanges()) ds.cancelUpdates();
    emit main_.Changed();
}

bool TkvBaseInfoAction::DeleteCurrent(const QString& question) {
    auto& ds = main_.Data();
    // An empty list and a "no" to the question both return false; a refusal by the server is
    // thrown instead.
    if (ds.empty()) return false;
    if (!Ask(question)) return false;
    // Id and state must be read before remove(), after which the current row is a different one.
    const std::uint32_t rowId = ds.currentRow().id;
    const bool stored = ds.currentState() != zd::RowState::Inserted;
    zd::Dataset before = ds;  // a refused delete brings the row back, the other pending edits stay
    ds.remove();
    // A row that was only inserted locally is unknown to the server, so removing it from the
    // dataset is enough.
    if (stored) {
        // Sends this one deletion and no other pending edit of the list.
        const std::vector<std::uint32_t> only{rowId};
        try {
            ApplyChanges(ds, config_.LogicalName, &only);
        } catch (...) {
            ds = std::move(before);
            emit main_.Changed();
            throw;
        }
    }
    emit main_.Changed();
    return true;
}

// Null when there is no form or it is of another type; the editor then has no list to step
// through.
TkvBaseInfoForm* TkvBaseInfoAction::ListForm() const { return dynamic_cast<TkvBaseInfoForm*>(Form()); }

bool TkvBaseInfoAction::NewRecord() {
    auto editor = BaseInfoEditorFactory().Create(config_.BaseInfoType);
    if (!editor) return false;
    editor->SetListForm(ListForm());
    editor->ClassPreset = NewRecordClassId;
    // A negative id makes the editor open on a new record. The list is read again whatever the
    // dialog returned, since records may have been saved before it closed.
    editor->Execute(-1);
    Refresh();
    return true;
}

bool TkvBaseInfoAction::EditRecord() {
    auto& ds = main_.Data();
    if (ds.empty()) return false;
    auto editor = BaseInfoEditorFactory().Create(config_.BaseInfoType);
    if (!editor) return false;
    editor->SetListForm(ListForm());
    editor->ClassPreset = NewRecordClassId;
    editor->Execute(ds.value("Id_").asInt64());
    Refresh();
    return true;
}

// --- TkvBaseInfoEditor ---------------------------------------------------------------------------

namespace {
// The record's own dataset and its details, from one read of GetBaseInfoById.
void TakeDetails(std::vector<zd::Dataset>& sets, std::map<QString, zd::Dataset>& details) {
    details.clear();
    // Set 0 is the record itself and was already moved into table_. The others are keyed by
    // upper-cased name, and DetailTable upper-cases its argument to match.
    for (std::size_t i = 1; i < sets.size(); ++i)
        details[QString::fromStdString(sets[i].name()).toUpper()] = std::move(sets[i]);
}
} // namespace

TkvBaseInfoEditor::TkvBaseInfoEditor(int baseInfoType, QString logicalName, std::int64_t actionId)
    : type_(baseInfoType), logicalName_(std::move(logicalName)), actionId_(actionId) {}

TkvBaseInfoEditor::~TkvBaseInfoEditor() {
    // The form works on this editor, so it goes first. A failing unlock is swallowed below,
    // because an exception leaving a destructor would end the program.
    form_ = nullptr;
    ownForm_.reset();
    try {
        Unlock();
    } catch (...) {
    }
}

bool TkvBaseInfoEditor::HasPermit(int type) const { return UserPermit().HasPermit(actionId_, type); }

void TkvBaseInfoEditor::Lock(std::int64_t id) {
    std::string holder;
    // A refused lock is not an error: the record stays loaded, locked_ stays false and lockedBy_
    // tells who holds it.
    if (ServiceProxy().GetBaseInfoService().LockBaseInfoEditing(type_, id, holder)) {
        locked_ = true;
        lockedBy_.clear();
    } else {
        lockedBy_ = QString::fromStdString(holder);
    }
}

void TkvBaseInfoEditor::Unlock() {
    if (!locked_) return;
    // Cleared before the call, so that a failed unlock is not tried again by the destructor.
    locked_ = false;
    ServiceProxy().GetBaseInfoService().UnlockBaseInfoEditing();
}

void TkvBaseInfoEditor::DoLoadRecord(std::int64_t id) {
    const auto stream = ServiceProxy().GetBaseInfoService().GetBaseInfoById(logicalName_.toStdString(), id, std::nullopt);
    auto sets = zd::readDatasets(stream);
    // Thrown before table_ is replaced, so the previous record stays in the editor.
    if (sets.empty()) throw std::runtime_error("没有找到该基本信息！");
    table_ = std::move(sets.front());
    TakeDetails(sets, details_);
}

void TkvBaseInfoEditor::LoadRecord(std::int64_t id) {
    // The unlock request names no record, so the lock of the previous record is released before a
    // new one is taken.
    Unlock();
    DoLoadRecord(id);
    table_.first();
    isNew_ = false;
    touched_ = false;
    Lock(id);
    if (form_) form_->RecordChanged();
}

void TkvBaseInfoEditor::NewRecord() {
    // A new record holds no lock, as nothing is stored yet; Save takes one after the first
    // successful store.
    Unlock();
    lockedBy_.clear();
    if (table_.fields().empty()) DoLoadRecord(-1);  // the fields of the kind, from an empty read
    if (table_.mode() != zd::EditMode::Browse) table_.cancel();
    table_.clear();
    for (auto& [name, detail] : details_) {
        if (detail.mode() != zd::EditMode::Browse) detail.cancel();
        detail.clear();
    }
    table_.append();
    table_.setValue("Id_", zd::Value(Framework().GetId()));
    const zd::Value stamp = NowStamp();
    // Not every kind has the stamp fields. Both get the same value, taken once, so creation and
    // change cannot differ by a second.
    if (table_.fieldIndex("CD_") >= 0) table_.setValue("CD_", stamp);
    if (table_.fieldIndex("MD_") >= 0) table_.setValue("MD_", stamp);
    DoNewRecord();
    isNew_ = true;
    // Reset after DoNewRecord, so defaults that hook sets through SetFieldValue do not count as
    // input.
    touched_ = false;
    if (form_) form_->RecordChanged();
}

void TkvBaseInfoEditor::SetFieldValue(const QString& field, const zd::Value& value) {
    // The first change opens the edit, which then stays open until Save or Cancel. With no record
    // at all the value is dropped silently.
    if (table_.mode() == zd::EditMode::Browse) {
        if (table_.empty()) return;
        table_.edit();
    }
    table_.setValue(field.toStdString(), value);
    touched_ = true;
    DoFieldChanged(field);
}

bool TkvBaseInfoEditor::Modified() const {
    // touched_ stands for input in the record's open edit, which the log does not hold yet. The
    // open edit itself is no sign of a change, because a new record is in append mode from the
    // start.
    if (touched_ || table_.hasChanges() || DoModified()) return true;
    for (const auto& [name, detail] : details_)
        if (detail.hasChanges() || detail.mode() != zd::EditMode::Browse) return true;
    return false;
}

void TkvBaseInfoEditor::StoreRecord() {
    // The record goes before its details, each table as its own delta under its own name; an
    // exception stops the tables after it.
    ApplyChanges(table_, logicalName_);
    for (auto& [name, detail] : details_) ApplyChanges(detail, QString::fromStdString(detail.name()));
}

zd::Dataset* TkvBaseInfoEditor::DetailTable(const QString& name) {
    auto it = details_.find(name.toUpper());
    return it == details_.end() ? nullptr : &it->second;
}

void TkvBaseInfoEditor::AppendDetailRow(const QString& name) {
    zd::Dataset* detail = DetailTable(name);
    if (!detail) return;
    // A detail row still being edited is kept, not lost, when the next one is added.
    if (detail->mode() != zd::EditMode::Browse) detail->post();
    detail->append();
    try {
        // The id is set before NewDetailRow, which can therefore use it; if that hook throws, only
        // the new row is cancelled.
        detail->setValue("ID_", zd::Value(Framework().GetId()));
        NewDetailRow(name, *detail);
        detail->post();
    } catch (...) {
        detail->cancel();
        throw;
    }
}


void TkvBaseInfoEditor::Save() {
    // The abort carries no message of its own, so telling the user what is wrong is up to the
    // form's check.
    if (form_ && !form_->CheckInput()) throw TkvSilentAbort();
    if (table_.mode() != zd::EditMode::Browse) table_.post();
    Validate();
    StoreRecord();
    // Reached only when everything was stored; after an exception the record still counts as
    // modified and, if new, as new.
    touched_ = false;
    if (isNew_) {
        isNew_ = false;
        table_.first();
        // From now on the record exists on the server, so it is locked like a loaded one.
        if (!table_.empty()) Lock(table_.value("Id_").asInt64());
    }
    if (form_) form_->RecordChanged();
}

void TkvBaseInfoEditor::Cancel() {
    if (table_.mode() != zd::EditMode::Browse) table_.cancel();
    table_.cancelUpdates();
    DoCancel();
    for (auto& [name, detail] : details_) {
        if (detail.mode() != zd::EditMode::Browse) detail.cancel();
        detail.cancelUpdates();
    }
    touched_ = false;
    // Cancelling a new record starts another blank one with a fresh id, instead of leaving the
    // editor without a record.
    if (isNew_) NewRecord();
    else if (form_) form_->RecordChanged();
}

void TkvBaseInfoEditor::CopyRecord() {
    // A new record not yet posted can be copied too, which is why an empty table alone is no
    // reason to stop.
    if (table_.empty() && table_.mode() == zd::EditMode::Browse) return;
    copied_.clear();
    for (std::size_t i = 0; i < table_.fields().size(); ++i) copied_.push_back(table_.value(i));
    DoCopyRecord();
}

void TkvBaseInfoEditor::PasteRecord() {
    // Pasting needs an open edit. NewRecord leaves one, while a freshly loaded record takes no
    // paste until one of its fields is changed.
    if (copied_.empty() || table_.mode() == zd::EditMode::Browse) return;
    // Written in upper case because the field names are upper-cased before the comparison, so
    // "Id_" is recognised as "ID_".
    static const QStringList own{QStringLiteral("ID_"), QStringLiteral("CD_"), QStringLiteral("MD_"), QStringLiteral("CODE_")};
    for (std::size_t i = 0; i < copied_.size() && i < table_.fields().size(); ++i) {
        // the new record keeps its own identity and stamps; a code must be typed anew
        if (own.contains(QString::fromStdString(table_.field(i).name).toUpper())) continue;
        table_.setValue(i, copied_[i]);
    }
    DoPasteRecord();
    if (form_) form_->RecordChanged();
}

bool TkvBaseInfoEditor::NextRecord() {
    if (!list_) return false;
    // The list form moves its own position and answers with an id, negative at the end. LoadRecord
    // then replaces the record without asking, so unsaved input must be dealt with before this
    // call.
    const std::int64_t id = list_->GetNextRecordId();
    if (id < 0) return false;
    LoadRecord(id);
    return true;
}

bool TkvBaseInfoEditor::PrevRecord() {
    if (!list_) return false;
    const std::int64_t id = list_->GetPrevRecordId();
    if (id < 0) return false;
    LoadRecord(id);
    return true;
}

IkvBaseInfoEditForm& TkvBaseInfoEditor::Open(std::int64_t id) {
    ownForm_ = CreateForm();
    // The form is attached before the record is loaded, so that RecordChanged reaches it and it
    // shows the first record.
    form_ = ownForm_.get();
    form_->SetEditor(this);
    if (id >= 0)
        LoadRecord(id);
    else
        NewRecord();
    return *form_;
}

int TkvBaseInfoEditor::Execute(std::int64_t id) {
    const int result = Open(id).Exec();
    // The form is gone before the lock is released, so nothing can be typed into an unlocked
    // record. If Exec throws, the destructor does the same clean-up.
    form_ = nullptr;
    ownForm_.reset();
    Unlock();
    return result;
}

// --- TkvBaseInfoEditorFactory --------------------------------------------------------------------

void TkvBaseInfoEditorFactory::RegisterEditor(int baseInfoType, QString editorClass, QString actionClass, Maker maker) {
    // A second registration for the same type replaces the first, so a module loaded later can
    // supply its own editor.
    editors_[baseInfoType] = Entry{std::move(editorClass), std::move(actionClass), std::move(maker)};
}

std::unique_ptr<TkvBaseInfoEditor> TkvBaseInfoEditorFactory::Create(int baseInfoType) const {
    auto it = editors_.find(baseInfoType);
    // Each call makes a new editor that belongs to the caller; a type without registration gives
    // null, which NewRecord and EditRecord turn into false.
    return it == editors_.end() ? nullptr : it->second.maker();
}

QString TkvBaseInfoEditorFactory::EditorClass(int baseInfoType) const {
    auto it = editors_.find(baseInfoType);
    return it == editors_.end() ? QString() : it->second.editorClass;
}

QString TkvBaseInfoEditorFactory::ActionClass(int baseInfoType) const {
    auto it = editors_.find(baseInfoType);
    return it == editors_.end() ? QString() : it->second.actionClass;
}

TkvBaseInfoEditorFactory& BaseInfoEditorFactory() {
    // Created on first use, so registrations made during static initialization already find it.
    static TkvBaseInfoEditorFactory factory;
    return factory;
}

QStringList ExpPropertyNames(int kind) {
    // These captions are the fallback for each name that cannot be read; a missing, closed or
    // failing lookup table leaves all four as they are.
    QStringList names{QStringLiteral("扩展属性一"), QStringLiteral("扩展属性二"), QStringLiteral("扩展属性三"), QStringLiteral("扩展属性四")};
    TkvDataTable* table = nullptr;
    try {
        table = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("BASEINFOEXPPROPERTIES"));
    } catch (const std::exception&) {
        return names;
    }
    if (!table || !table->Active()) return names;
    const auto& ds = table->Data();
    const int type = ds.fieldIndex("BASEINFOTYPE");
    if (type < 0) return names;
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto& row = ds.visibleRow(r);
        if (row.values[static_cast<std::size_t>(type)].isNull() || row.values[static_cast<std::size_t>(type)].asInt64() != kind) continue;
        // Blank names keep their default: a row with only PROPERTYNAME2 set to "颜色" gives "扩展属性一",
        // "颜色", "扩展属性三", "扩展属性四".
        for (int i = 0; i < 4; ++i) {
            const int f = ds.fieldIndex("PROPERTYNAME" + std::to_string(i + 1));
            if (f < 0) continue;
            const QString name = ValueText(row.values[static_cast<std::size_t>(f)]).trimmed();
            if (!name.isEmpty()) names[i] = name;
        }
        // Only the first row of the kind is used.
        break;
    }
    return names;
}

} // namespace kv::client
