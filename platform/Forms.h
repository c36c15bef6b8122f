// The form: a top-level window with a fixed frame, an optional menu bar and a client
// area in which controls sit at fixed positions.
//
// Sizes follow the classic form library: the client area is the window minus its menu
// bar; setting the client width or height resizes the window around it; setting the
// outer size (frame, title bar and menu bar included) fixes the window and the client
// area takes what is left. When the menu bar appears or vanishes the window keeps its size
// and the client area shrinks or grows. The person cannot resize the window: a fixed
// frame with the system menu and the minimise box, no maximise box. The window is centred
// on the screen the first time it is shown.
//
// ClientWidth() and ClientHeight() are the client area as set. The window shows it whole
// wherever it can, and otherwise as the window system would:
//  - a window is never narrower than its title bar and menu bar need (never under
//    kMinimumOuterWidth outside): a narrower client area sits at the window's left and
//    the rest shows the form's colour;
//  - a window never grows past the screen's available area: a larger client area is shown
//    in the largest part that fits, with scroll bars for the rest, and the window is moved
//    so that all of it stays on the screen.
//
// Display scale. Sizes are in form units: a form unit is one picture pixel, shown on a
// whole number of screen pixels (the picture scale: 1 from 100% to 175%, 2 from 200%,
// ...), so that a picture is never shown unevenly and ClientWidth()/ClientHeight() stay
// the picture's size at every scale. A design's sizes, pixels at 96 DPI, are turned into
// form units by ScaleValue(), which scales them by what the picture scale leaves of the
// display's; fonts (SetFont) are scaled the same way by the layer. Menus, scroll bars,
// frames and dialogs are the window system's and follow the display's scale themselves.
//
// The form owns its controls (Add()) and its menu bar's window-system side.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/layout.h"

namespace platform {

class TControl;
class TMainMenu;
class NativeForm;  // the window system's side, one per implementation

// The least width of a window, frame included, in pixels at 96 DPI (scaled as a design
// size is).
inline constexpr int kMinimumOuterWidth = 120;

class TForm {
 public:
  TForm();
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // Makes a control of type `Control` in the client area; the form owns it.
  template <class Control, class... Arguments>
  Control* Add(Arguments&&... arguments) {
    auto control = std::make_unique<Control>(*this, std::forward<Arguments>(arguments)...);
    Control* made = control.get();
    controls_.push_back(std::move(control));
    return made;
  }

  // The designer name, kept for the window system's tools and for tests.
  void SetName(const std::string& name);
  void SetCaption(const std::string& caption);
  // The application's icon, by its resource name ("tavrel").
  void SetIcon(const std::string& resource);
  // The font of the form and its controls: a family and a height in pixels.
  void SetFont(const std::string& family, int pixelHeight);
  void SetMenu(TMainMenu* menu);

  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  // The size of the whole window, frame included (the frame as the window system draws it).
  void SetOuterSize(int width, int height);

  // A design size (pixels at 96 DPI) in form units at the display's scale, rounded.
  int ScaleValue(int designPixels) const;

  void Show();
  bool Visible() const;
  // Repaints the window and its controls at once.
  void Repaint();
  // Closes the form; closing the main form ends the message loop.
  void Close();

  // Lays the form out again after its menu bar changed (the client area keeps the
  // window's outer size).
  void MenuChanged();

  NativeForm* Native() const { return native_.get(); }
  TMainMenu* Menu() const { return menu_; }

 private:
  friend class NativeForm;
  std::unique_ptr<NativeForm> native_;
  std::vector<std::unique_ptr<TControl>> controls_;  // after native_: they go first
  TMainMenu* menu_ = nullptr;
  // The window's inside, frame left out: the menu bar and the client area as set.
  int windowWidth_ = 0;
  int windowHeight_ = 0;
};

// `detail::` names what each window system does its own way for the shared code above it.
namespace detail {
// What each window system gives the form's sizing: the menu bar's height (0 while it is
// hidden), the frame's width and height around the window's inside, and laying the
// window out again for the inside the form holds now.
int menuBarHeight(const TForm& form);
layout::Size frameExtent(const TForm& form);
void relayout(TForm& form);

// How the display scales a form: the screen pixels a form unit takes, across and down
// (the picture scale), and the factor by which design sizes grow on top of that.
struct DisplayScale {
  int pictureScale = 1;
  double designScale = 1.0;
};
DisplayScale displayScale(const TForm& form);
}  // namespace detail

// The picture scale for a display scale of `scale` (1.0 at 100%): its whole part, at least 1.
inline int pictureScaleFor(double scale) { return scale < 2.0 ? 1 : int(scale + 1e-9); }

}  // namespace platform
