// The form: a top-level window with a fixed frame, an optional menu bar and a client
// area in which controls sit at fixed positions.
//
// Sizes follow the classic form library: the client area is the window minus its menu
// bar; setting the client width or height resizes the window around it; setting the
// outer size (frame, title bar and menu bar included) fixes the window and the client
// area takes what is left. When the menu bar appears or vanishes the window keeps its size
// and the client area shrinks or grows. The person cannot resize the window.
#pragma once

#include <QString>
#include <QWidget>

namespace platform {

class TMainMenu;

class TForm : public QWidget {
 public:
  TForm();

  // The parent of the form's controls; its top-left is the client area's (0, 0).
  QWidget* Client() const { return client_; }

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

  QWidget* client_;
  TMainMenu* menu_ = nullptr;
  int windowWidth_ = 0;  // the window without its frame: menu bar and client area
  int windowHeight_ = 0;
  bool positioned_ = false;
};

}  // namespace platform
