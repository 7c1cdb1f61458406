/*
 * Edits one account by writing the user's input straight into the list's current record, so that
 * the dataset and not the widgets holds the state. The constructor turns the declared fields into
 * controls whose change callbacks lead to Write. OK runs Accept, which checks for blanks, asks the
 * server, derives the opening remain and posts, in that order. The flag showing_ separates values
 * put into a control by the program from those typed by the user. Cancel just closes the dialog
 * and leaves the record's edit state to the caller.
 */
#include "fuAccountEditor.hpp"

#include "FieldControls.hpp"
#include "hckvBaseInfoController.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/stream.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
using namespace kv::baseforms;
namespace zd = zembra::data;
namespace fb = zembra::fb;

const TkvEditScreen& AccountEditScreen() {
    // Built on the first call and kept for the program's life, so callers may hold the reference.
    // The control names must agree with those in ValidateAccountInput, which finds the control to
    // focus by them.
    static const TkvEditScreen screen{
        .caption = "编辑会计科目",
        .page = "会计科目",
        .fields =
            {
                {.caption = "科目名称", .control = "edName", .field = "NAME_"},
                {.caption = "科目编码", .control = "edCode", .field = "Code_"},
                {.caption = "拼音码", .control = "edPY", .field = "PY_"},
                {.caption = "上级科目", .control = "edParentId", .field = "Parent_Id", .kind = TkvFieldKind::Lookup, .lookup = "ACCOUNT",
                 .readOnly = true},
                {.caption = "期初借方金额", .control = "edIniDebit", .field = "IniDebit", .kind = TkvFieldKind::Number, .decimals = 4},
                {.caption = "期初贷方金额", .control = "edIniCredit", .field = "IniCredit", .kind = TkvFieldKind::Number, .decimals = 4},
                {.caption = "借方金额", .control = "edDebit", .field = "Debit", .kind = TkvFieldKind::Number, .decimals = 4, .readOnly = true},
                {.caption = "贷方金额", .control = "edCredit", .field = "Credit", .kind = TkvFieldKind::Number, .decimals = 4, .readOnly = true},
            },
        .logicalName = "Account",
    };
    return screen;
}

namespace {
// A null amount counts as zero, so neither the subtraction nor the comparison with the server
// meets a null.
fb::Numeric Amount(const zd::Value& v) { return v.isNull() ? fb::Numeric(0, 4) : v.asNumeric(); }
} // namespace

zd::Value OpeningRemain(const zd::Value& direction, const zd::Value& debit, const zd::Value& credit) {
    // The scale has to be 4 before units() is read, because the result is rebuilt from those units
    // at scale 4. Debit 100.25 less credit 40 gives 60.2500, or 602500 units; left at scale 2 it
    // would be 6025 units and come back as 0.6025.
    const fb::Numeric difference = (Amount(debit) - Amount(credit)).rescaled(4);
    // A null direction counts as 1. With direction -1 the 602500 units above become -60.2500.
    const std::int64_t factor = direction.isNull() ? 1 : direction.asInt64();
    return zd::Value(fb::Numeric(difference.units() * factor, 4));
}

// The dataset is held by reference, so it must outlive the dialog and stay on the same row while
// the dialog is open.
TfmAccountEditor::TfmAccountEditor(zd::Dataset& accounts, const QString& caption, QWidget* parent) : QDialog(parent), ds_(accounts) {
    setObjectName(QStringLiteral("fmAccountEditor"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QString::fromUtf8(AccountEditScreen().page), this);
    auto* form = new QFormLayout(group);
    const bool booksOpened = BusinessOpened();
    // the rules and posting know an account by its code: a stored account keeps it (the server
    // refuses a change of it), a new one takes the code typed
    const bool stored = ds_.mode() == zd::EditMode::Edit;
    // Set while the controls get their first values, so that a callback raised by the filling does
    // not write into the record.
    showing_ = true;
    for (const auto& f : AccountEditScreen().fields) {
        const QString field = QString::fromLatin1(f.field);
        QWidget* control = MakeFieldControl(f, [this, field](const zd::Value& v) {
            if (!showing_) Write(field, v);
        });
        control->setObjectName(QString::fromLatin1(f.control));
        // the opening amounts are fixed once the books are open
        const bool opening = field.startsWith(QLatin1String("Ini"));
        // A stored account before the books are open has Code_ locked and IniDebit open; a new
        // account after the opening has it the other way round.
        control->setEnabled(!f.readOnly && !(opening && booksOpened) && !(stored && field == QLatin1String("Code_")));
        // each edit drawn with its bottom edge only
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid gray; }"));
        auto* label = new QLabel(QString::fromUtf8(f.caption), group);
        label->setBuddy(control);
        form->addRow(label, control);
        const int at = ds_.fieldIndex(f.field);
        if (at >= 0) ShowFieldValue(control, ds_.value(static_cast<std::size_t>(at)));
        // Keys are upper case, so "Code_" is found as "CODE_"; Write relies on this for "PY_".
        controls_[field.toUpper()] = control;
    }
    showing_ = false;
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Connected to Accept, not to QDialog::accept, which would close the dialog without the
    // checks.
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, sizeHint().height());
}

// Searches the nested children too and gives null for an unknown name, so callers test the result.
QWidget* TfmAccountEditor::Control(const QString& name) const { return findChild<QWidget*>(name); }

void TfmAccountEditor::Write(const QString& field, const zd::Value& v) {
    RunCommand([&] {
        // The record takes the value first; a changed name then replaces the pinyin code, even one
        // typed by hand. A blank name leaves the old code.
        ds_.setValue(field.toStdString(), v);
        if (field == QLatin1String("NAME_")) {
            // the pinyin code follows a name that is not blank
            const QString name = ValueText(v).trimmed();
            if (!name.isEmpty()) {
                const zd::Value code(GetPYCode(name).toStdString());
                ds_.setValue("PY_", code);
                // Without the flag, showing the code would come back through the callback as a
                // second write of PY_.
                showing_ = true;
                ShowFieldValue(controls_[QStringLiteral("PY_")], code);
                showing_ = false;
            }
        }
    });
}

void TfmAccountEditor::CheckConcurrentChange() {
    if (ds_.mode() != zd::EditMode::Edit) return;  // a new account has nobody else's changes
    const auto& row = ds_.currentRow();
    // The comparison needs the amounts as they were read, since the user may have typed new ones.
    // Read 100, typed 150, server 100 passes; server 120 is refused. A row without original values
    // is compared by its present ones.
    const auto& before = row.original.empty() ? row.values : row.original;
    const auto stream = ServiceProxy().GetBaseInfoService().GetValidateBaseInfo("Account", ds_.value("ID_").asInt64());
    auto sets = zd::readDatasets(stream);
    if (sets.empty() || sets.front().empty()) return;
    const auto& server = sets.front();
    for (const char* field : {"IniDebit", "IniCredit", "Debit", "Credit"})
        if (Amount(server.value(field)) != Amount(before[ds_.requireField(field)]))
            throw std::runtime_error("部份数据已发生修改，请刷新！");
}

bool TfmAccountEditor::ValidateAccountInput() {
    struct Blank {
        const char* control;
        const char* field;
        const char* message;
    };
    static constexpr Blank kBlanks[] = {
        {"edName", "NAME_", "科目名称不能为空，请检查！"},
        {"edPY", "PY_", "拼音码不能为空，请检查！"},
        {"edCode", "Code_", "科目编码不能为空，请检查！"},
        {"edIniDebit", "IniDebit", "期初借方金额不能为空，请检查！"},
        {"edIniCredit", "IniCredit", "期初贷方金额不能为空，请检查！"},
    };
    // Reads the record, not the widgets, and stops at the first blank, so one message appears and
    // its control gets the focus.
    for (const auto& b : kBlanks)
        if (ValueText(ds_.value(b.field)).trimmed().isEmpty()) {
            ShowTip(QString::fromUtf8(b.message));
            if (auto* c = Control(QString::fromLatin1(b.control))) c->setFocus();
            return false;
        }
    // The server is asked after the local checks have passed. An exception from either call ends
    // the lambda, and the false from RunCommand keeps the dialog open.
    if (!RunCommand([&] {
        CheckConcurrentChange();
        ServiceProxy().GetBaseInfoService().CheckBaseInfo(false, false, ds_.value("Name_").asString(), ds_.value("Code_").asString(),
                                                          ds_.value("id_").asInt64(), "Account");
    })) return false;
    return true;
}

bool TfmAccountEditor::Accept() {
    if (!ValidateAccountInput()) return false;
    if (!RunCommand([&] {
        // Derived just before the post, so it matches the final opening amounts; Direction has no
        // control here and comes from the record.
        ds_.setValue("IniRemain", OpeningRemain(ds_.value("Direction"), ds_.value("IniDebit"), ds_.value("IniCredit")));
        ds_.post();
    })) return false;
    accept();
    return true;
}

void TfmAccountEditor::keyPressEvent(QKeyEvent* event) {
    // Enter moves to the next control instead of pressing the default button. Other keys, such as
    // Escape, keep QDialog's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kv::baseinfo
