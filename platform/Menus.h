// The menu bar and its items.
//
// A TMainMenu is a menu bar of top-level items, each opening a submenu of items and
// separators. Captions are kept exactly as given: "&" marks the access letter, "-" is a
// separator. A click on an item calls its OnClick through the application's Dispatch, so
// that an error it raises reaches the error report. Hiding a top-level item takes it off
// the bar (its submenu can no longer be opened); with every top-level item hidden the bar
// has no height.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TForm;
class TMainMenu;
class NativeMenuItem;  // the window system's side, one per implementation
class NativeMainMenu;

class TMenuItem {
 public:
  ~TMenuItem();
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  const std::string& Caption() const { return caption_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool IsSeparator() const { return caption_ == "-"; }
  // The top-level item this one's submenu belongs to, or nullptr for a top-level item.
  TMenuItem* Parent() const { return parent_; }

  std::function<void()> OnClick;

  NativeMenuItem* Native() const { return native_.get(); }

 private:
  friend class TMainMenu;
  TMenuItem(TMainMenu& owner, TMenuItem* parent, const std::string& name, const std::string& caption);
  TMainMenu& owner_;
  TMenuItem* parent_;
  std::string caption_;
  bool visible_ = true;
  std::unique_ptr<NativeMenuItem> native_;
};

class TMainMenu {
 public:
  explicit TMainMenu(TForm* form);
  ~TMainMenu();
  TMainMenu(const TMainMenu&) = delete;
  TMainMenu& operator=(const TMainMenu&) = delete;

  // Adds a top-level item named `name` (the designer name, which Qt keeps as the object
  // name).
  TMenuItem* AddTopItem(const std::string& name, const std::string& caption);
  // Adds an item, or a separator when `caption` is "-", to a top-level item's submenu.
  TMenuItem* AddItem(TMenuItem* parent, const std::string& name, const std::string& caption);

  // The top-level item at `position` (0 for the first).
  TMenuItem* Items(int position) const { return topItems_.at(static_cast<std::size_t>(position)); }
  int TopItemCount() const { return int(topItems_.size()); }
  bool HasVisibleItems() const;

  NativeMainMenu* Native() const { return native_.get(); }

 private:
  friend class TMenuItem;
  void visibilityChanged(TMenuItem& item);

  TForm* form_;
  std::unique_ptr<NativeMainMenu> native_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
  std::vector<TMenuItem*> topItems_;
};

}  // namespace platform
