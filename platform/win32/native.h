// The Win32 side of the form layer (Windows): what each of its objects is made of in
// windows, menus and GDI, all through the W (UTF-16) functions. Only the layer and its
// Windows tests include this; the program's own code sees the toolkit-neutral headers.
//
// A form is a top-level window with a fixed frame; its menu bar is the window's menu (in
// the frame, as Windows draws menus). Its client area holds one child window, the client
// panel, the size of the client area as set, which holds the controls: where the screen
// cannot show it whole the form has scroll bars and moves the panel under them.
#pragma once

#include <windows.h>
// The form layer has a MessageBox of its own; Windows' macro of that name would rename it.
#undef MessageBox

#include <map>
#include <string>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/layout.h"

namespace platform {

class NativeApplication {
 public:
  HINSTANCE instance = nullptr;
  TForm* mainForm = nullptr;  // the first form made: closing it ends the message loop
};

class NativeForm {
 public:
  explicit NativeForm(TForm& form);
  ~NativeForm();
  NativeForm(const NativeForm&) = delete;
  NativeForm& operator=(const NativeForm&) = delete;

  TForm& form;
  HWND window = nullptr;  // the top-level window
  HWND panel = nullptr;   // the client panel: the client area as set, parent of the controls
  HFONT font = nullptr;
  HICON icon = nullptr;
  bool positioned = false;
  int scrollX = 0;  // how far the panel is scrolled
  int scrollY = 0;
  // The dialog open beside the window while it runs (the live preview's), or none: when
  // the window changes its size the two are arranged again so as not to overlap, once
  // the change is complete (a posted kArrangeMessage).
  HWND companion = nullptr;
  bool arrangementPending = false;
  RECT arrangeFrom{};
  static constexpr UINT kArrangeMessage = WM_APP + 1;

  int menuBarHeight() const;
  // The frame's width and height around the window's inside (menu bar not included).
  layout::Size frameExtent() const;
  layout::Rect workArea() const;
  void relayout();
  void scroll(int bar, WORD request);
  void arrangeWithCompanion();
  // Presses the form's cancel button if one is shown (Esc); false when there is none.
  bool pressCancelButton();
  // Scrolls the client area for a key (true when the key is one that scrolls) or a wheel.
  bool scrollByKey(WPARAM key);
  void scrollByWheel(int delta, bool across);
  void scrollTo(layout::ScrollPosition to);
  layout::ScrollPosition scrollLimit() const;

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK panelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void keepOnScreen();
  layout::FormLayout layout_;
};

class NativeControl {
 public:
  NativeControl(TControl& owner, HWND made) : control(owner), window(made) {}
  ~NativeControl() {
    if (window != nullptr) ::DestroyWindow(window);
  }
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;
  TControl& control;
  HWND window;
  bool takesFocusWhenShown = false;  // a button
  HBRUSH background = nullptr;       // a memo's colour
  codec::Color backgroundColour = 0;
};

class NativeMenuItem {
 public:
  HMENU submenu = nullptr;  // a top-level item's
  UINT command = 0;         // an item's command number (WM_COMMAND)
};

class NativeMainMenu {
 public:
  HMENU bar = nullptr;
  std::map<UINT, TMenuItem*> commands;
  UINT nextCommand = 100;
};

// UTF-8 to and from the W functions' UTF-16.
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

// The form layer's window classes, registered once.
HINSTANCE moduleInstance();

// The window a new modal window should belong to: the active one of this thread (a
// dialog, when one is open), else the main form's.
HWND activeOwner();

// The Win32 objects behind the layer's, for the tests.
namespace win32_objects {
inline HWND window(const TForm& form) { return form.Native()->window; }
inline HWND window(const TControl& control) { return control.Native()->window; }
inline UINT command(const TMenuItem& item) { return item.Native()->command; }
}  // namespace win32_objects

}  // namespace platform
