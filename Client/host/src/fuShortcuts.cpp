/*
 * Offers a search box above a list of actions, filtered as the clerk types, and runs the chosen
 * one. The list is the data module's own dataset, shown through its shared model, so the filter
 * set here acts outside the dialog and the destructor has to remove it. The keyboard focus stays
 * in edCommands, whose event filter moves the selected row, refilters the list and starts the
 * action. The view's current index links the two: selectRow sets it and ExecuteFocusedAction reads
 * it.
 */
#include "fuShortcuts.hpp"

#include "duClient.hpp"

#include "kv/client/Framework.hpp"

#include "zembra/data/dataset.hpp"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::host {

TfmShortcuts::TfmShortcuts(TdmClient& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), dm_(dm) {
    setObjectName("fmShortcuts");
    setStyleSheet("QDialog#fmShortcuts { background: white; border: 1px solid #1f4e8c; }");
    auto* layout = new QVBoxLayout(this);
    auto* tip = new QLabel(QStringLiteral("输入某个功能的拼音首字母，快速进入，按回车确定，按ESC键取消"), this);
    tip->setStyleSheet("color: navy;");
    layout->addWidget(tip);
    edCommands = new QLineEdit(this);
    edCommands->setObjectName("edCommands");
    QFont big(QStringLiteral("宋体"), 16, QFont::Bold);
    edCommands->setFont(big);
    layout->addWidget(edCommands);
    cvActions = new QTableView(this);
    cvActions->setObjectName("cvActions");
    cvActions->setModel(&dm_.ActionsModel());
    cvActions->horizontalHeader()->setVisible(false);
    cvActions->verticalHeader()->setVisible(false);
    cvActions->setColumnHidden(1, true);  // ActionPY
    cvActions->horizontalHeader()->setStretchLastSection(true);
    cvActions->setSelectionBehavior(QAbstractItemView::SelectRows);
    cvActions->setSelectionMode(QAbstractItemView::SingleSelection);
    cvActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table must not take the focus, because the arrow and Enter keys are handled for
    // edCommands alone.
    cvActions->setFocusPolicy(Qt::NoFocus);
    cvActions->setShowGrid(false);
    layout->addWidget(cvActions);
    connect(cvActions, &QTableView::doubleClicked, this, [this] {
        if (ExecuteFocusedAction()) accept();
    });
    edCommands->installEventFilter(this);
    resize(460, 380);
    // For a parent that is a window of its own, both are screen positions. A parent at 100,100
    // sized 1000 by 700 has its centre at 599,449; less 229,189 for this dialog, that gives
    // 370,260.
    if (parent) move(parent->geometry().center() - rect().center());
    FilterActions(QString());
    edCommands->setFocus();
}

TfmShortcuts::~TfmShortcuts() {
    // The list is the data module's: leave it unfiltered for the next time.
    dm_.mdsActions().setFilter("");
    dm_.mdsActions().setFiltered(false);
    dm_.ActionsModel().Reset();
}

void TfmShortcuts::FilterActions(const QString& text) {
    auto& ds = dm_.mdsActions();
    const QString upper = text.trimmed().toUpper();
    QString escaped = upper;
    // Doubles quotes so that one in the text does not end the literal: A'B becomes '%A''B%'. An
    // empty text becomes '%%', which restricts nothing.
    escaped.replace('\'', "''");
    const QString pattern = "'%" + escaped + "%'";
    try {
        ds.setFilter("");
        ds.setFilterCaseInsensitive(true);
        ds.setFilter(("ActionName like " + pattern + " or ActionPY like " + pattern).toStdString());
        ds.setFiltered(true);
    } catch (const std::exception&) {
        // An expression the dataset refuses is dropped, leaving an empty filter instead of an
        // error for the clerk.
        ds.setFilter("");
    }
    dm_.ActionsModel().Reset();
    // Resetting the model loses the current index, so the first row is selected again to give
    // Enter something to run.
    if (dm_.ActionsModel().rowCount() > 0) cvActions->selectRow(0);
}

bool TfmShortcuts::ExecuteFocusedAction() {
    const QModelIndex current = cvActions->currentIndex();
    if (!current.isValid()) return false;
    const QString caption = dm_.ActionsModel().index(current.row(), 0).data().toString();
    // Hidden first, so the dialog does not cover what the action opens. The result says only that
    // a row was chosen, not how the action went.
    hide();
    kv::client::ActionController().ExecuteAction(caption);
    return true;
}

QStringList TfmShortcuts::ListedCaptions() const {
    QStringList list;
    const auto& model = dm_.ActionsModel();
    for (int r = 0; r < model.rowCount(); ++r) list << model.index(r, 0).data().toString();
    return list;
}

bool TfmShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edCommands) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With no current row this is -1: Down then selects row 0 if there are rows, and does
        // nothing for an empty list, since -1 is not below 0 - 1.
        const int row = cvActions->currentIndex().isValid() ? cvActions->currentIndex().row() : -1;
        const int rows = dm_.ActionsModel().rowCount();
        if (key->key() == Qt::Key_Up) {
            if (row > 0) cvActions->selectRow(row - 1);
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            if (row < rows - 1) cvActions->selectRow(row + 1);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;  // acted on at release
    }
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // These keys were dealt with at the press. Refiltering here would send the selection back
        // to the first row after each arrow key.
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Escape) return false;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && cvActions->currentIndex().isValid()) {
            if (ExecuteFocusedAction()) accept();
            return true;
        }
        // Done at release because at the press this filter runs before the line edit has taken the
        // character, and the text would be one key behind.
        FilterActions(edCommands->text().trimmed());
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kv::host
