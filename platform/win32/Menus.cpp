#include "platform/Menus.h"

#include <windows.h>

#include "platform/Forms.h"
#include "platform/win32/native.h"

namespace platform {

namespace {

// Puts the bar's visible top-level items on it again, in their order: Windows has no
// hidden menu item, so a hidden one is taken off the bar (its submenu stays made).
void rebuildBar(const TMainMenu& menu) {
  const HMENU bar = menu.Native()->bar;
  while (::GetMenuItemCount(bar) > 0) ::RemoveMenu(bar, 0, MF_BYPOSITION);
  for (int i = 0; i < menu.TopItemCount(); ++i) {
    const TMenuItem* item = menu.Items(i);
    if (item->Visible()) {
      ::AppendMenuW(bar, MF_POPUP | MF_STRING, UINT_PTR(item->Native()->submenu), wide(item->Caption()).c_str());
    }
  }
}

}  // namespace

TMenuItem::TMenuItem(TMainMenu& owner, TMenuItem* parent, const std::string&, const std::string& caption)
    : owner_(owner), parent_(parent), caption_(caption), native_(std::make_unique<NativeMenuItem>()) {
  if (parent_ == nullptr) {
    native_->submenu = ::CreatePopupMenu();
    ::AppendMenuW(owner_.Native()->bar, MF_POPUP | MF_STRING, UINT_PTR(native_->submenu), wide(caption).c_str());
  } else if (IsSeparator()) {
    ::AppendMenuW(parent_->Native()->submenu, MF_SEPARATOR, 0, nullptr);
  } else {
    native_->command = owner_.Native()->nextCommand++;
    owner_.Native()->commands[native_->command] = this;
    ::AppendMenuW(parent_->Native()->submenu, MF_STRING, native_->command, wide(caption).c_str());
  }
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (parent_ == nullptr) rebuildBar(owner_);
  owner_.visibilityChanged(*this);
}

TMainMenu::TMainMenu(TForm* form) : form_(form), native_(std::make_unique<NativeMainMenu>()) {
  native_->bar = ::CreateMenu();
}

TMainMenu::~TMainMenu() {
  if (form_ != nullptr && form_->Native() != nullptr) ::SetMenu(form_->Native()->window, nullptr);
  // The bar's submenus are destroyed with it; the hidden ones, off the bar, one by one.
  for (const TMenuItem* item : topItems_) {
    if (!item->Visible()) ::DestroyMenu(item->Native()->submenu);
  }
  ::DestroyMenu(native_->bar);
}

}  // namespace platform
