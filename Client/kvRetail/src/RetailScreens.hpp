// The member and terminal screens of kvRetail: list screens run by kvBaseForms' engine, added to
// the module's screens (AddRetailScreen) by their Register… functions, and the record editors by
// base-info type (12 card types, 13 cards, 14 points), registered with the framework's editor
// factory while the module runs.
#pragma once

#include "hckvRetailController.hpp"

#include "BaseInfoScreen.hpp"
#include "fuBaseInfo.hpp"

#include "kv/client/BaseInfo.hpp"

#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <memory>

namespace kv::retail {

// What makes a list action's window: `Form(action)`, built once.
template <class Form>
kv::client::TkvBaseInfoAction::FormFactory MakeListForm() {
    return [](kv::client::TkvBaseInfoAction& action) -> QWidget* {
        auto* form = new Form(action);
        form->Build();
        return form;
    };
}

// Who a master-data screen of the module is, from its declaration: a list window.
inline kv::client::TkvActionDecl ActionOf(const kv::baseforms::TkvBaseInfoScreen& screen) {
    kv::client::TkvActionDecl action = screen.Action();
    action.permits = kv::client::TkvPermitSet::ListWindow;
    return action;
}

// A master-data list screen: its declaration made known (Declare) and its action a
// TkvBaseInfoAction whose form is `Form(action)`.
template <class Form>
void AddRetailListScreen(const kv::baseforms::TkvBaseInfoScreen& screen) {
    kv::baseforms::Declare(screen);
    AddRetailScreen(
        ActionOf(screen), [&screen] { return std::make_unique<kv::client::TkvBaseInfoAction>(screen.config, MakeListForm<Form>()); });
}

// A birthday as the date alone ("1988-03-12").
class TkvDateOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale&) const override { return value.toString().left(10); }
};

// The member lists (card types, cards, points): columns the clerk widens, the count under the grid
// in the list's own words ("合计：%1名会员"), a birthday column shown as the date alone.
class TfmMemberList : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    TfmMemberList(kv::client::TkvBaseInfoAction& action, const kv::baseforms::TkvBaseInfoScreen& screen, const char* countText,
                  const char* birthdayField = nullptr);
};

struct TkvRetailEditorEntry {
    const char* editorClass;
    const char* actionClass;
    kv::client::TkvBaseInfoEditorFactory::Maker maker;
};
std::map<int, TkvRetailEditorEntry>& RetailEditors();

// The member and terminal screens and their editors (called by the module's start and stop).
void RegisterMemberScreens();
void UnregisterMemberEditors();

void RegisterVIPCardTypeScreen();
void RegisterVIPManagerScreen();
void RegisterVIPScoreScreen();
void RegisterPosInfoScreen();

} // namespace kv::retail
