// The bill screens' tool bars on the smallest screen a shop uses: every bill type docked in a
// window of 1024x768 as the main window docks its screens shows each of its commands on the bar,
// captioned in Chinese, none pushed behind the bar's "»".
#include "BillFixture.hpp"

#include "kv/client/ClientConfig.hpp"

#include "kv/client/Host.hpp"

#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace {

using namespace kvbilltest;

// A main window as the client's docks its screens in: the client's font, a tab per screen after the
// guide page, and a picture for every image a screen asks of the host (退出's, 列配置's).
class PicturedHost : public QMainWindow, public IkvClientHost {
public:
    PicturedHost() : tabs_(new QTabWidget(this)), tools_(addToolBar(QStringLiteral("工具栏"))) {
        setFont(QFont(QStringLiteral("宋体"), 9));
        tabs_->addTab(new QWidget, QStringLiteral("业务向导"));
        setCentralWidget(tabs_);
    }
    QWidget* MainWidget() override { return this; }
    void DockForm(QWidget* form, const QString& caption) override { tabs_->setCurrentIndex(tabs_->addTab(form, caption)); }
    void ActivateForm(QWidget* form) override { tabs_->setCurrentWidget(form); }
    void RemoveForm(QWidget* form) override {
        if (const int at = tabs_->indexOf(form); at >= 0) tabs_->removeTab(at);
    }
    QWidget* ActiveForm() const override { return tabs_->currentIndex() > 0 ? tabs_->currentWidget() : nullptr; }
    QIcon Image(int) const override { return style()->standardIcon(QStyle::SP_DriveHDIcon); }
    QMenuBar* MenuBar() override { return menuBar(); }
    QToolBar* ToolBar() override { return tools_; }

private:
    QTabWidget* tabs_;
    QToolBar* tools_;
};

class ToolBars : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        Framework().SetMainWindow(&main, nullptr, nullptr, &main);
        main.resize(1024, 768);
        main.show();
    }
    void TearDown() override {
        CloseScreens();
        Framework().SetMainWindow(nullptr, nullptr, nullptr, nullptr);
        BillClient::TearDown();
    }
    PicturedHost main;
};

// What of a tool bar does not fit: the commands without a button shown (behind "»"), buttons
// reaching past the bar's edge, the "»" itself, and captions that are not Chinese words.
QStringList NotFitting(QToolBar* bar) {
    QStringList faults;
    const QRegularExpression chinese(QStringLiteral("^[\\x{4e00}-\\x{9fff}]+$"));
    for (auto* a : bar->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        QWidget* button = bar->widgetForAction(a);
        if (!button || !button->isVisible()) faults << QStringLiteral("hidden: ") + a->text();
        else if (button->geometry().right() >= bar->contentsRect().right() + 1) faults << QStringLiteral("past the edge: ") + a->text();
        const auto* tool = qobject_cast<QToolButton*>(button);
        const QString caption = tool ? tool->text() : a->text();
        if (!chinese.match(caption).hasMatch() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
            faults << QStringLiteral("caption: ") + caption;
    }
    const auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (more && more->isVisible()) faults << QStringLiteral("»");
    return faults;
}

// The administrator (every command of every bill type) with serial numbers on (their commands too):
// each bill type's bar on a new bill fits a screen 1024 wide; the sale's and the purchase's, the
// widest, are kept as pictures at both screen sizes.
TEST_F(ToolBars, EveryBillTypesBarShowsWholeOnA1024Screen) {
    LoginAs("0", "admin");
    ClientConfig().SequenceEnabled = true;
    int opened = 0;
    for (const auto& d : BillDeclarations()) {
        SCOPED_TRACE(d.Caption.toStdString());
        ASSERT_TRUE(ActionController().ExecuteAction(d.Caption)) << dialogs.LastTip().toStdString();
        auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(d.Caption));
        auto* form = action ? action->BillForm() : nullptr;
        ASSERT_TRUE(form);
        ASSERT_EQ(form->window(), &main) << "docked in the main window";
        ++opened;
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            main.resize(size);
            QCoreApplication::processEvents();
            ASSERT_TRUE(form->ToolBar()->isVisible());
            EXPECT_EQ(NotFitting(form->ToolBar()), QStringList()) << size.width();
            if (d.Caption == QStringLiteral("采购入库单") || d.Caption == QStringLiteral("销售出库单"))
                Screenshot(&main, QStringLiteral("kvBillActions-tool-bar-%1-%2").arg(d.Code).arg(size.width()));
        }
        main.resize(1024, 768);
        ActionController().CloseAction(d.Caption, false);
    }
    EXPECT_EQ(opened, static_cast<int>(BillDeclarations().size()));
}

} // namespace
