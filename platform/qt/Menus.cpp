/*
 * Builds the menu bar and its items from Qt objects. An item without a parent becomes a drop-down
 * menu on the owner's bar, and an item with one becomes an action in its parent's menu, so the bar
 * comes first, then parents, then children. A click goes from the action's signal through
 * Application->Dispatch to OnClick.
 */
#include "platform/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/Forms.h"
#include "platform/qt/native.h"

namespace platform {

TMenuItem::TMenuItem(TMainMenu& owner, TMenuItem* parent, const std::string& name, const std::string& caption)
    : owner_(owner), parent_(parent), caption_(caption), native_(std::make_unique<NativeMenuItem>()) {
  if (parent_ == nullptr) {
    native_->submenu = owner_.Native()->bar->addMenu(qt(caption));
    native_->submenu->setObjectName(qt(name));
    // This action stands for the whole menu, so SetVisible on a top-level item hides the menu with
    // it.
    native_->action = native_->submenu->menuAction();
  } else {
    // The parent must be a top-level item, since the branch above alone sets submenu.
    QMenu* menu = parent_->Native()->submenu;
    native_->action = IsSeparator() ? menu->addSeparator() : menu->addAction(qt(caption));
    QObject::connect(native_->action, &QAction::triggered, [this] {
      if (OnClick) Application->Dispatch(OnClick);
    });
  }
  native_->action->setObjectName(qt(name));
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  native_->action->setVisible(visible);
  owner_.visibilityChanged(*this);
}

TMainMenu::TMainMenu(TForm* form) : form_(form), native_(std::make_unique<NativeMainMenu>()) {
  native_->bar = new QMenuBar(form != nullptr ? form->Native() : nullptr);
  // The form places the bar itself; on desktops with a global menu it stays in the window.
  native_->bar->setNativeMenuBar(false);
}

TMainMenu::~TMainMenu() = default;

}  // namespace platform
