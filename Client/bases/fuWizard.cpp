/*
 * Runs a dialog of several pages, either step by step (mode 0) or with its pages as tabs and one
 * confirm button (mode 1). The form turns button clicks into actions, and these call the TkvWizard
 * behind its Wizard pointer, which tests its Checks and then moves the form's tab widget.
 * TkvWizard holds the form and must set that pointer before the actions can do their work. The
 * dialog is accepted through the actions only after DoFinish has returned true.
 */
#include "fuWizard.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace kv::baseforms {

using namespace kv::client;

TfmWizard::TfmWizard(const QString& caption, const std::vector<TkvWizardPage>& pages, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmWizard"));
    setWindowTitle(caption);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* outer = new QVBoxLayout(this);
    lbPageTitle = new QLabel(this);
    lbPageTitle->setObjectName(QStringLiteral("lbPageTitle"));
    QFont title = lbPageTitle->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    lbPageTitle->setFont(title);
    outer->addWidget(lbPageTitle);
    pcWizard = new QTabWidget(this);
    pcWizard->setObjectName(QStringLiteral("pcWizard"));
    for (const auto& p : pages) {
        auto* page = new QWidget(pcWizard);
        page->setObjectName(QString::fromLatin1(p.name));
        pcWizard->addTab(page, QString::fromUtf8(p.caption));
    }
    // One flag per page, at the same index as its tab; a page added later would need its flag too.
    shown_.assign(pages.size(), true);
    outer->addWidget(pcWizard, 1);

    auto* bottom = new QHBoxLayout;
    cbxSwitch = new QCheckBox(QStringLiteral("向导模式"), this);
    cbxSwitch->setObjectName(QStringLiteral("cbxSwitch"));
    btnPrev = new QPushButton(this);
    btnPrev->setObjectName(QStringLiteral("btnPrev"));
    btnNext = new QPushButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnFinishCancel = new QPushButton(this);
    btnFinishCancel->setObjectName(QStringLiteral("btnFinishCancel"));
    for (auto* b : {btnPrev, btnNext, btnFinishCancel}) {
        b->setFlat(true);
        // Keeps Enter in an editor from pressing one of these buttons.
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
    }
    bottom->addWidget(cbxSwitch);
    bottom->addStretch(1);
    bottom->addWidget(btnPrev);
    bottom->addWidget(btnNext);
    bottom->addWidget(btnFinishCancel);
    outer->addLayout(bottom);

    actPrev = new QAction(QStringLiteral("<上一步(&B)"), this);
    actPrev->setObjectName(QStringLiteral("actPrev"));
    actNext = new QAction(QStringLiteral("下一步(&N)>"), this);
    actNext->setObjectName(QStringLiteral("actNext"));
    actCancelFinish = new QAction(QStringLiteral("取消"), this);
    actCancelFinish->setObjectName(QStringLiteral("actCancelFinish"));
    // The actions carry the state and the buttons only trigger them; a disabled action ignores the
    // trigger.
    connect(btnPrev, &QPushButton::clicked, actPrev, &QAction::trigger);
    connect(btnNext, &QPushButton::clicked, actNext, &QAction::trigger);
    connect(btnFinishCancel, &QPushButton::clicked, actCancelFinish, &QAction::trigger);

    connect(actPrev, &QAction::triggered, this, [this] {
        if (Wizard && Wizard->Mode() == 0) RunCommand([this] { Wizard->PrevPage(); });
        UpdateButtons();
    });
    connect(actNext, &QAction::triggered, this, [this] {
        if (!Wizard) return;
        if (Wizard->Mode() == 0) {
            RunCommand([this] { Wizard->NextPage(); });
        } else {
            // Stays false unless DoFinish runs to its end and returns true, so a failed finish
            // leaves the dialog open.
            bool finished = false;
            RunCommand([&] { finished = Wizard->DoFinish(); });
            if (finished) accept();
        }
        UpdateButtons();
    });
    connect(actCancelFinish, &QAction::triggered, this, [this] {
        if (!Wizard) return;
        // The same button finishes on the last step and cancels elsewhere, matching the text
        // UpdateButtons gives it. DoCancel is called in step mode only.
        if (Wizard->Mode() == 0 && IsLastPage()) {
            bool finished = false;
            RunCommand([&] { finished = Wizard->DoFinish(); });
            if (finished) accept();
            return;
        }
        if (Wizard->Mode() == 0) Wizard->DoCancel();
        reject();
    });
    // Uses clicked and not toggled, because SetWizardMode sets the box itself and toggled would
    // lead back into SetMode.
    connect(cbxSwitch, &QCheckBox::clicked, this, [this](bool checked) {
        if (Wizard) Wizard->SetMode(checked ? 0 : 1);
    });
    connect(pcWizard, &QTabWidget::currentChanged, this, [this] { UpdateButtons(); });
    resize(640, 480);
}

QWidget* TfmWizard::Page(int index) const { return pcWizard->widget(index); }

int TfmWizard::PageCount() const { return pcWizard->count(); }

int TfmWizard::ActivePageIndex() const { return pcWizard->currentIndex(); }

// An index out of range is ignored here and counts as not shown in PageShown.
void TfmWizard::SetPageShown(int index, bool shown) {
    if (index < 0 || index >= static_cast<int>(shown_.size())) return;
    shown_[static_cast<std::size_t>(index)] = shown;
    ShowTabs();
}

bool TfmWizard::PageShown(int index) const {
    return index >= 0 && index < static_cast<int>(shown_.size()) && shown_[static_cast<std::size_t>(index)];
}

void TfmWizard::ShowTabs() {
    // step-by-step: no tabs at all, the buttons walk the pages; all pages: a tab per shown page
    const int active = pcWizard->currentIndex();
    for (int i = 0; i < pcWizard->count(); ++i) pcWizard->setTabVisible(i, mode_ == 0 || PageShown(i));
    pcWizard->tabBar()->setVisible(mode_ == 1);
    if (active >= 0 && (mode_ == 0 || PageShown(active))) pcWizard->setCurrentIndex(active);
}

// TkvWizard::SetMode calls this after storing its own copy of the mode; calling it directly would
// leave the two copies different.
void TfmWizard::SetWizardMode(int mode) {
    mode_ = mode;
    ShowTabs();
    btnPrev->setVisible(mode == 0);
    cbxSwitch->setChecked(mode == 0);
    UpdateButtons();
}

// Must run after each change of page or mode. In step mode with three pages, page 0 can only go
// forward, page 2 only back, and page 1 both ways.
void TfmWizard::UpdateButtons() {
    const int active = ActivePageIndex();
    lbPageTitle->setVisible(mode_ == 0);
    lbPageTitle->setText(pcWizard->tabText(active));
    if (mode_ == 0) {
        actNext->setEnabled(active < PageCount() - 1);
        actNext->setText(QStringLiteral("下一步(&N)"));
        actPrev->setEnabled(active > 0);
        actCancelFinish->setText(IsLastPage() ? QStringLiteral("完成") : QStringLiteral("取消"));
    } else {
        actNext->setEnabled(true);
        actNext->setText(QStringLiteral("确定(&O)"));
        actCancelFinish->setText(QStringLiteral("取消"));
    }
    actCancelFinish->setEnabled(true);
    // Copies text and enabled state from the actions, which must therefore be settled above.
    for (auto [button, action] : {std::pair{btnPrev, actPrev}, std::pair{btnNext, actNext}, std::pair{btnFinishCancel, actCancelFinish}}) {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    }
}

TkvWizard::TkvWizard(std::unique_ptr<TfmWizard> form, int mode) : form_(std::move(form)) {
    // Set first, since the form's actions reach the wizard through this pointer; SetMode comes
    // last and draws the buttons for the page chosen by FirstPage.
    form_->Wizard = this;
    FirstPage();
    SetMode(mode);
}

TkvWizard::~TkvWizard() = default;

QTabWidget* TkvWizard::PageControl() const { return form_->pcWizard; }

int TkvWizard::ActivePage() const { return form_->ActivePageIndex(); }

void TkvWizard::SetMode(int mode) {
    mode_ = mode;
    // the active page stays; a concrete form may start its steps again
    form_->SetWizardMode(mode);
}

// Tests the leave checks of the current page in their order and stops at the first that fails,
// with its tip and focus. Move calls it in both directions, so a failing check blocks going back
// as well.
bool TkvWizard::CanChangePage(int current, int) {
    for (const auto& c : Checks)
        if (c.page == current && c.onLeave && !c.holds()) {
            ShowTip(QString::fromUtf8(c.message));
            if (c.focus)
                if (auto* w = c.focus()) w->setFocus();
            return false;
        }
    return true;
}

void TkvWizard::FirstPage() {
    if (form_->PageCount() > 0) form_->pcWizard->setCurrentIndex(0);
}

// The checks run before the index changes, and PageChanged runs after it, so it finds the new page
// active. A negative target means there is no page that way and throws.
void TkvWizard::Move(int target) {
    if (target < 0) throw std::runtime_error("没有可见的页面！");
    if (!CanChangePage(ActivePage(), target)) return;
    form_->pcWizard->setCurrentIndex(target);
    form_->UpdateButtons();
    PageChanged(target);
}

void TkvWizard::NextPage() { Move(GetNextPage(ActivePage())); }

void TkvWizard::PrevPage() { Move(GetPrevPage(ActivePage())); }

// With three pages, page 0 gives 1 and page 2 gives -1, which Move turns into the exception.
int TkvWizard::GetNextPage(int page) const { return page + 1 < form_->PageCount() ? page + 1 : -1; }

int TkvWizard::GetPrevPage(int page) const { return page > 0 ? page - 1 : -1; }

bool TkvWizard::Execute() { return form_->exec() == QDialog::Accepted; }

// A selector of 100 tests the finish checks of all pages, another value those of that page index
// only: 2 passes over the checks of page 0.
bool TkvWizard::ValidatePages(int selector) {
    for (const auto& c : Checks) {
        if (!c.onFinish || (selector != 100 && c.page != selector) || c.holds()) continue;
        ShowTip(QString::fromUtf8(c.message));
        // The failing page is brought up before the focus is set, because an editor on a hidden
        // page could not show it.
        form_->pcWizard->setCurrentIndex(c.page);
        form_->UpdateButtons();
        if (c.focus)
            if (auto* w = c.focus()) w->setFocus();
        return false;
    }
    return true;
}

} // namespace kv::baseforms
