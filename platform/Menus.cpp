/*
 * Builds a menu bar out of Qt actions wrapped in items. A top-level item wraps its submenu's own
 * action; the items added under it wrap actions inside that submenu. The menu owns the wrappers
 * and lists the top-level ones separately, as their visibility decides whether the bar has
 * anything to show.
 */
#include "platform/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/Application.h"
#include "platform/Forms.h"

namespace platform {

bool TMenuItem::Visible() const { return action_->isVisible(); }

void TMenuItem::SetVisible(bool visible) {
  action_->setVisible(visible);
  // Just top-level items carry a submenu, so hiding an inner item does not disturb the form.
  if (submenu_ != nullptr) owner_->visibilityChanged();
}

bool TMenuItem::Enabled() const { return action_->isEnabled(); }

TMainMenu::TMainMenu(TForm* form) : form_(form), bar_(new QMenuBar(form)) {
  // The form places the bar itself; on desktops with a global menu it stays in the window.
  bar_->setNativeMenuBar(false);
}

TMainMenu::~TMainMenu() = default;

TMenuItem* TMainMenu::AddTopItem(const QString& name, const QString& caption) {
  QMenu* submenu = bar_->addMenu(caption);
  submenu->setObjectName(name);
  submenu->menuAction()->setObjectName(name);
  items_.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(this, submenu->menuAction(), submenu)));
  topItems_.push_back(items_.back().get());
  // Called once the item is in topItems_, so that HasVisibleItems() already counts it.
  visibilityChanged();
  return items_.back().get();
}

TMenuItem* TMainMenu::AddItem(TMenuItem* parent, const QString& name, const QString& caption) {
  QAction* action =
      caption == QLatin1String("-") ? parent->Submenu()->addSeparator() : parent->Submenu()->addAction(caption);
  action->setObjectName(name);
  items_.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(this, action, nullptr)));
  TMenuItem* item = items_.back().get();
  // OnClick is read at the click, so it can be set after the item is made.
  QObject::connect(action, &QAction::triggered, [item] {
    if (item->OnClick) Application->Dispatch(item->OnClick);
  });
  return item;
}

bool TMainMenu::HasVisibleItems() const {
  for (const TMenuItem* item : topItems_) {
    if (item->Visible()) return true;
  }
  return false;
}

void TMainMenu::visibilityChanged() {
  if (form_ != nullptr) form_->MenuChanged();
}

}  // namespace platform
