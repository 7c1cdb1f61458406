// Classes of master data: the class tree of a kind of records (goods, partners, storehouses) is a
// set of SYSCLASSES rows told apart by CLASSTYPE. The list windows add, edit and delete classes with
// these calls; the dialog edits one class row and saves it by delta. Writing a class needs the rights
// of the kind's class screen ("仓库类别" for storehouse classes), which the server checks again.
#pragma once

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPlainTextEdit;

namespace zembra::data {
class Dataset;
}

namespace kv::client {

// The classes of a kind of records.
struct TkvClassKind {
    int RecordType;          // base-info type of the records (9 storehouses)
    int ClassType;           // base-info type of the classes (6 storehouse classes), as kvSystem's lookups know it
    const char* LogicalName; // the master-data service's dataset, also the CLASSTYPE written on new rows
    std::int64_t ActionId;   // the class screen whose rights govern writing
};

// The class kind of a record type; nullptr for a kind without classes.
const TkvClassKind* ClassKindOf(int recordType);

// Whether the logged-in user may create (ptNew), edit (ptModify) or delete (ptDelete) classes of
// the record type.
bool MayChangeClasses(int recordType, int permitType);

// The class dialog: one SYSCLASSES row (full name and pinyin required, code, remark). OK checks the
// input and saves the row; a refusal keeps the dialog open.
class TfmBaseInfoType : public QDialog {
    Q_OBJECT
public:
    TfmBaseInfoType(const TkvClassKind& kind, zembra::data::Dataset& row, bool isNew, QWidget* parent = nullptr);

    QLineEdit* edFullName;
    QLineEdit* edPYCode;
    QLineEdit* edCode;
    QPlainTextEdit* edRemark;

    // Checks the input, writes it into the row and saves the row; false (after the message, with the
    // focus on the field) when refused.
    bool SaveInput();
    void accept() override;

private:
    const TkvClassKind& kind_;
    zembra::data::Dataset& row_;
};

// The dialog on a new class below `parentId` (-1: top level); true when saved, with its id.
bool NewBaseInfoType(int recordType, std::int64_t& newId, std::int64_t parentId);
// The dialog on an existing class; true when saved.
bool EditBaseInfoType(int recordType, std::int64_t classId);
// Deletes a class; a class with sub-classes is refused ("该类别下面有子类别，请先删除子类别!").
// True when deleted. The caller asks the question first.
bool DeleteBaseInfoType(int recordType, std::int64_t classId);

} // namespace kv::client
