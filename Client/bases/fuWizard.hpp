// The page wizard: one object edited over several pages, in step-by-step mode ("向导模式": tabs
// hidden, walked with "<上一步", "下一步" and "完成") or all-pages mode (every shown page by its tab, one
// "确定"); the clerk switches between them at any time. The pages and the rules each page must keep
// are declared as data; a concrete wizard says which page follows which and what finishing does.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kv::baseforms {

class TkvWizard;

// A page: its object name and the caption of its tab.
struct TkvWizardPage {
    const char* name;
    const char* caption;
};

// A rule of a page. `holds` false refuses with `message` (and focuses `focus`, when given).
// Leaving the page checks the rules marked `onLeave`; finishing checks those marked `onFinish`, in
// declaration order, and makes the page of the first broken one active.
struct TkvWizardCheck {
    int page;
    const char* message;
    std::function<bool()> holds;
    bool onLeave = true;
    bool onFinish = true;
    std::function<QWidget*()> focus{};
};

class TfmWizard : public QDialog {
    Q_OBJECT
public:
    TfmWizard(const QString& caption, const std::vector<TkvWizardPage>& pages, QWidget* parent = nullptr);

    QTabWidget* pcWizard;
    QLabel* lbPageTitle;  // step-by-step: the caption of the page, which has no tab then
    QCheckBox* cbxSwitch;
    QPushButton* btnPrev;
    QPushButton* btnNext;
    QPushButton* btnFinishCancel;
    QAction* actPrev;
    QAction* actNext;
    QAction* actCancelFinish;
    TkvWizard* Wizard = nullptr;

    QWidget* Page(int index) const;
    int PageCount() const;
    int ActivePageIndex() const;
    bool IsFirstPage() const { return ActivePageIndex() == 0; }
    bool IsLastPage() const { return ActivePageIndex() == PageCount() - 1; }
    // A page that is not shown has no tab in all-pages mode (the concrete wizard also steps past it).
    void SetPageShown(int index, bool shown);
    bool PageShown(int index) const;
    // "<上一步" and "向导模式" follow the mode; the tabs show in all-pages mode.
    virtual void SetWizardMode(int mode);
    // The buttons' captions and states for the mode and the active page.
    void UpdateButtons();

private:
    void ShowTabs();
    std::vector<bool> shown_;
    int mode_ = 0;
};

class TkvWizard {
public:
    // Takes the form, makes the first page active and sets the mode (0 step-by-step, 1 all pages).
    TkvWizard(std::unique_ptr<TfmWizard> form, int mode);
    virtual ~TkvWizard();
    TkvWizard(const TkvWizard&) = delete;
    TkvWizard& operator=(const TkvWizard&) = delete;

    TfmWizard& Form() const { return *form_; }
    QTabWidget* PageControl() const;
    int ActivePage() const;
    int Mode() const { return mode_; }
    void SetMode(int mode);

    // Whether the active page may be left for `target`: the page's leave rules by default.
    virtual bool CanChangePage(int current, int target);
    virtual void PageChanged(int) {}
    void FirstPage();
    // Moves to the next (previous) page when the active one may be left; throws "没有可见的页面！"
    // when there is none.
    void NextPage();
    void PrevPage();
    virtual void DoCancel() {}
    // Finishing: false keeps the dialog open (the reason was shown).
    virtual bool DoFinish() { return true; }
    // The page after (before) `page`; -1 for none.
    virtual int GetNextPage(int page) const;
    virtual int GetPrevPage(int page) const;
    // Shows the dialog; true exactly when it closed by finishing.
    bool Execute();

    // The finishing rules of one page (0..) or, for 100, of all pages; false at the first broken
    // one, whose message was shown and whose page is now active.
    bool ValidatePages(int selector);
    std::vector<TkvWizardCheck> Checks;

private:
    void Move(int target);
    std::unique_ptr<TfmWizard> form_;
    int mode_ = 0;
};

} // namespace kv::baseforms
