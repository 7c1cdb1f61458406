/*
 * Creates, edits and deletes the class rows of the record types listed in kKinds. The free
 * functions turn a record type into its kind, read the class row as a dataset and, except for
 * deletion, pass it to a modal dialog. The dialog checks the input, writes it into the row and
 * sends the change under the kind's LogicalName, staying open until that succeeds. A record type
 * without a kind is refused with an exception before the server is asked.
 */
#include "kv/client/BaseInfoClass.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <stdexcept>

namespace kv::client {

namespace zd = zembra::data;

namespace {

// Searched by RecordType from the top, so a record type listed twice would only find its first
// row. Callers receive pointers and references into this table, which stay valid as it has static
// storage.
constexpr TkvClassKind kKinds[] = {
    {7, 4, "GOODSCLASS", 0x367A66D801049F8C},
    {8, 5, "PARTNERCLASS", 0x5F1B607D00EEA008},
    {9, 6, "STOREHOUSECLASS", 0x240B2D6D00EEA05C},
};

const TkvClassKind& RequireKind(int recordType) {
    const auto* kind = ClassKindOf(recordType);
    if (!kind) throw std::runtime_error("此类基本信息没有类别！");
    return *kind;
}

// The class row of the id (-1: none, only the fields).
zd::Dataset ReadClass(const TkvClassKind& kind, std::int64_t id) {
    // Only a reply without a dataset is an error here. A dataset without rows is returned as it
    // is, so callers that need a row test empty() themselves.
    auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetBaseInfoById(kind.LogicalName, id, std::nullopt));
    if (sets.empty()) throw std::runtime_error("没有找到该基本信息！");
    return std::move(sets.front());
}

QString Text(const zd::Dataset& row, const char* field) { return ValueText(row.value(field)); }

// Turns an empty input into null, so a cleared code or remark is stored as null and not as an
// empty string.
zd::Value TextValue(const QString& text) { return text.isEmpty() ? zd::Value() : zd::Value(text.toStdString()); }

} // namespace

const TkvClassKind* ClassKindOf(int recordType) {
    for (const auto& k : kKinds)
        if (k.RecordType == recordType) return &k;
    return nullptr;
}

bool MayChangeClasses(int recordType, int permitType) {
    const auto* kind = ClassKindOf(recordType);
    return kind && UserPermit().HasPermit(kind->ActionId, permitType);
}

TfmBaseInfoType::TfmBaseInfoType(const TkvClassKind& kind, zd::Dataset& row, bool isNew, QWidget* parent)
    : QDialog(parent), kind_(kind), row_(row) {
    setObjectName(QStringLiteral("TfmBaseInfoType"));
    setWindowTitle(isNew ? QStringLiteral("新建类别") : QStringLiteral("编辑类别"));
    auto* form = new QFormLayout(this);
    const auto label = [this](const QString& text, bool required) {
        auto* l = new QLabel(text, this);
        if (required) l->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold"));
        return l;
    };
    edFullName = new QLineEdit(Text(row, "NAME_"), this);
    edFullName->setObjectName(QStringLiteral("edFullName"));
    edFullName->setMaxLength(100);
    edPYCode = new QLineEdit(Text(row, "PY_"), this);
    edPYCode->setObjectName(QStringLiteral("edPYCode"));
    edPYCode->setMaxLength(40);
    edCode = new QLineEdit(Text(row, "CODE_"), this);
    edCode->setObjectName(QStringLiteral("edCode"));
    edCode->setMaxLength(40);
    edRemark = new QPlainTextEdit(Text(row, "REMARK"), this);
    edRemark->setObjectName(QStringLiteral("edRemark"));
    edRemark->setTabChangesFocus(true);
    form->addRow(label(QStringLiteral("类别全称*"), true), edFullName);
    form->addRow(label(QStringLiteral("拼 音 码*"), true), edPYCode);
    form->addRow(label(QStringLiteral("类别编码"), false), edCode);
    form->addRow(label(QStringLiteral("备    注"), false), edRemark);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfmBaseInfoType::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfmBaseInfoType::reject);
    // the pinyin follows the typed name; an emptied name leaves it alone
    connect(edFullName, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires for typing and not for text set by code, so opening an existing class
        // does not overwrite its stored pinyin.
        if (!text.trimmed().isEmpty()) edPYCode->setText(GetPYCode(text.trimmed()));
    });
    resize(380, 240);
}

bool TfmBaseInfoType::SaveInput() {
    const QString name = edFullName->text().trimmed();
    const QString py = edPYCode->text().trimmed();
    if (name.isEmpty()) {
        ShowTip(QStringLiteral("请输入类别全称!"));
        edFullName->setFocus();
        return false;
    }
    if (py.isEmpty()) {
        ShowTip(QStringLiteral("请输入拼音码!"));
        edPYCode->setFocus();
        return false;
    }
    // A new row is still being inserted and must not go into edit again. A loaded row is in
    // Browse, and so is a row posted by an earlier attempt whose sending failed.
    if (row_.mode() == zd::EditMode::Browse) row_.edit();
    row_.setValue("NAME_", zd::Value(name.toStdString()));
    row_.setValue("PY_", zd::Value(py.toStdString()));
    row_.setValue("CODE_", TextValue(edCode->text().trimmed()));
    row_.setValue("REMARK", TextValue(edRemark->toPlainText()));
    row_.setValue("MD_", NowStamp());
    row_.post();
    try {
        ApplyDatasetChanges(row_, QString::fromLatin1(kind_.LogicalName));
    } catch (const std::exception& e) {
        // Returning false keeps the dialog open with the input in place, so the user can correct
        // it or try again.
        ShowError(GetErrorMessage(e));
        return false;
    }
    return true;
}

// Replaces the plain accept of the OK button, so the dialog closes as accepted only once the row
// has been sent.
void TfmBaseInfoType::accept() {
    if (SaveInput()) QDialog::accept();
}

// Returns true and sets newId only after the class was saved. The id is drawn before the dialog
// opens, so cancelling uses one up without storing a row.
bool NewBaseInfoType(int recordType, std::int64_t& newId, std::int64_t parentId) {
    const auto& kind = RequireKind(recordType);
    zd::Dataset row = ReadClass(kind, -1);
    row.clear();
    row.append();
    const std::int64_t id = Framework().GetId();
    const zd::Value stamp = NowStamp();
    row.setValue("ID_", zd::Value(id));
    row.setValue("CD_", stamp);
    row.setValue("MD_", stamp);
    row.setValue("PARENTID", zd::Value(parentId));
    row.setValue("CLASSTYPE", zd::Value(std::string(kind.LogicalName)));
    TfmBaseInfoType dialog(kind, row, true);
    if (dialog.exec() != QDialog::Accepted) return false;
    newId = id;
    return true;
}

bool EditBaseInfoType(int recordType, std::int64_t classId) {
    const auto& kind = RequireKind(recordType);
    zd::Dataset row = ReadClass(kind, classId);
    if (row.empty()) throw std::runtime_error("没有找到该基本信息！");
    row.first();
    TfmBaseInfoType dialog(kind, row, false);
    return dialog.exec() == QDialog::Accepted;
}

// Returns false when nothing was deleted: the class still has child classes, which is told to the
// user, or its row no longer exists, which is not. Children are checked first so that they do not
// lose their parent.
bool DeleteBaseInfoType(int recordType, std::int64_t classId) {
    const auto& kind = RequireKind(recordType);
    if (ServiceProxy().GetFrameworkService().HasChildClass(classId, false)) {
        ShowTip(QStringLiteral("该类别下面有子类别，请先删除子类别!"));
        return false;
    }
    zd::Dataset row = ReadClass(kind, classId);
    if (row.empty()) return false;
    row.first();
    row.remove();
    ApplyDatasetChanges(row, QString::fromLatin1(kind.LogicalName));
    return true;
}

} // namespace kv::client
