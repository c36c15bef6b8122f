// The menu bar and its items.
//
// A TMainMenu is a menu bar of top-level items, each opening a submenu of items and
// separators. Captions are kept exactly as given: "&" marks the access letter, "-" is a
// separator. A click on an item calls its OnClick through the application's Dispatch, so
// that an error it raises reaches the error report. Hiding a top-level item takes it off
// the bar (its submenu can no longer be opened); with every top-level item hidden the bar
// has no height.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace platform {

class TForm;
class TMainMenu;

class TMenuItem {
 public:
  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  // The Qt action behind the item (for a top-level item, the one that opens its submenu).
  QAction* Action() const { return action_; }
  // The submenu of a top-level item, or nullptr.
  QMenu* Submenu() const { return submenu_; }

  std::function<void()> OnClick;

 private:
  friend class TMainMenu;
  TMenuItem(TMainMenu* owner, QAction* action, QMenu* submenu) : owner_(owner), action_(action), submenu_(submenu) {}
  TMainMenu* owner_;
  QAction* action_;
  QMenu* submenu_;
};

class TMainMenu {
 public:
  explicit TMainMenu(TForm* form);
  ~TMainMenu();
  TMainMenu(const TMainMenu&) = delete;
  TMainMenu& operator=(const TMainMenu&) = delete;

  // Adds a top-level item named `name` (the designer name, also the Qt object name).
  TMenuItem* AddTopItem(const QString& name, const QString& caption);
  // Adds an item, or a separator when `caption` is "-", to a top-level item's submenu.
  TMenuItem* AddItem(TMenuItem* parent, const QString& name, const QString& caption);

  // The top-level item at `position` (0 for the first).
  TMenuItem* Items(int position) const { return topItems_.at(static_cast<std::size_t>(position)); }
  bool HasVisibleItems() const;
  QMenuBar* Bar() const { return bar_; }

 private:
  friend class TMenuItem;
  void visibilityChanged();

  TForm* form_;
  QMenuBar* bar_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
  std::vector<TMenuItem*> topItems_;
};

}  // namespace platform
