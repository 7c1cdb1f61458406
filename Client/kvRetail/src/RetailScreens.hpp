// The member and terminal screens of kvRetail: list screens run by kvBaseForms' engine, added to
// the module's screens (AddRetailScreen) by their Register… functions, and the record editors by
// base-info type (12 card types, 13 cards, 14 points), registered with the framework's editor
// factory while the module runs.
#pragma once

#include "hckvRetailController.hpp"

#include "BaseInfoScreen.hpp"

#include "kv/client/BaseInfo.hpp"

#include <QStyledItemDelegate>

#include <map>
#include <memory>

namespace kv::retail {

// A master-data list screen: its declaration made known (Declare) and its action a
// TkvBaseInfoAction whose form is `Form(action)`, built once.
template <class Form>
void AddRetailListScreen(const kv::baseforms::TkvBaseInfoScreen& screen) {
    kv::baseforms::Declare(screen);
    AddRetailScreen(screen.caption, [&screen] {
        return std::make_unique<kv::client::TkvBaseInfoAction>(screen.config, [](kv::client::TkvBaseInfoAction& action) -> QWidget* {
            auto* form = new Form(action);
            form->Build();
            return form;
        });
    });
}

// A birthday as the date alone ("1988-03-12").
class TkvDateOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale&) const override { return value.toString().left(10); }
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
