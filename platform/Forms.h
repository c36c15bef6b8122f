// The form: a top-level window with a fixed frame, an optional menu bar and a client
// area in which controls sit at fixed positions.
//
// Sizes follow the classic form library: the client area is the window minus its menu
// bar; setting the client width or height resizes the window around it; setting the
// outer size (frame, title bar and menu bar included) fixes the window and the client
// area takes what is left. When the menu bar appears or vanishes the window keeps its size
// and the client area shrinks or grows. The person cannot resize the window.
//
// ClientWidth() and ClientHeight() are the client area as set. The window shows it whole
// wherever it can, and otherwise as the window system would:
//  - a window is never narrower than its title bar and menu bar need (never under
//    kMinimumOuterWidth outside): a narrower client area sits at the window's left and
//    the rest shows the form's colour;
//  - a window never grows past the screen's available area: a larger client area is shown
//    in the largest part that fits, with scroll bars for the rest, and the window is moved
//    so that all of it stays on the screen.
#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;

namespace platform {

class TMainMenu;

// The least width of a window, frame included, in pixels.
inline constexpr int kMinimumOuterWidth = 120;

class TForm : public QWidget {
 public:
  TForm();

  // The parent of the form's controls; its top-left is the client area's (0, 0).
  QWidget* Client() const { return client_; }
  // The scrolling view through which the client area is seen.
  QScrollArea* ClientView() const { return view_; }

  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  void SetMenu(TMainMenu* menu);

  int ClientWidth() const { return windowWidth_; }
  int ClientHeight() const { return windowHeight_ - menuBarHeight(); }
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  // The size of the whole window, frame included (the frame as the window system draws it).
  void SetOuterSize(int width, int height);

  // Repaints the window and its controls at once.
  void Repaint() { repaint(); }
  // Closes the form; closing the main form ends the message loop.
  void Close() { close(); }

  // Lays the form out again after its menu bar changed.
  void MenuChanged() { relayout(); }

  void setVisible(bool visible) override;

 private:
  int menuBarHeight() const;
  void relayout();
  // The frame's width and height around the window's inside, as the window system draws it.
  QSize frameExtent() const;
  void keepOnScreen();

  QScrollArea* view_;
  QWidget* client_;
  TMainMenu* menu_ = nullptr;
  int windowWidth_ = 0;  // the window without its frame: menu bar and client area
  int windowHeight_ = 0;
  bool positioned_ = false;
};

}  // namespace platform
