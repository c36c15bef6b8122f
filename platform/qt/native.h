// The Qt side of the form layer (Linux): what each of its objects is made of in Qt
// Widgets. Only the layer and its Qt tests include this; the program's own code sees the
// toolkit-neutral headers alone.
#pragma once

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QScrollArea;

namespace platform {

// Qt scales by whole factors only, so that a picture pixel is always a whole square of
// screen pixels: what a display's scale has beyond its whole part reaches the form as a
// larger logical DPI (fonts, and design sizes through TForm::ScaleValue). Qt's own scale
// factor (QT_SCALE_FACTOR) is split the same way. Done before QApplication is made.
void wholeScaleFactorsOnly();

class NativeApplication {
 public:
  NativeApplication(int& argc, char** argv) : application(prepared(argc), argv) {}
  QApplication application;

 private:
  static int& prepared(int& argc) {
    wholeScaleFactorsOnly();
    return argc;
  }
};

// The form's window: a menu bar at the top and, below it, a frameless scrolling view of
// the client area.
class NativeForm : public QWidget {
 public:
  explicit NativeForm(TForm& form);

  QWidget* Client() const { return client_; }
  QScrollArea* ClientView() const { return view_; }
  TForm& Form() const { return form_; }

  int menuBarHeight() const;
  void relayout();
  // The frame's width and height around the window's inside, as the window system draws it.
  QSize frameExtent() const;

  void setVisible(bool visible) override;

  // The dialog open beside the window while it runs (the live preview's), or none: when
  // the window changes its size the two are arranged again so as not to overlap.
  void setCompanion(QWidget* dialog) { companion_ = dialog; }

 protected:
  // The arrow keys, Page Up and Down, Home and End, and the wheel scroll the client area
  // (layout::scrolledByKey, layout::scrolledByWheel) wherever they reach the window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void keepOnScreen();
  void arrangeWithCompanion(const QRect& before);

  TForm& form_;
  QScrollArea* view_;
  QWidget* client_;
  QPointer<QWidget> companion_;
  bool arrangementPending_ = false;
  QRect arrangeFrom_;
  bool positioned_ = false;
};

class NativeControl {
 public:
  explicit NativeControl(QWidget* made) : widget(made) {}
  ~NativeControl() { delete widget.data(); }
  QPointer<QWidget> widget;
};

class NativeMenuItem {
 public:
  QAction* action = nullptr;
  QMenu* submenu = nullptr;  // a top-level item's
};

class NativeMainMenu {
 public:
  QMenuBar* bar = nullptr;
};

// UTF-8 to and from Qt's strings.
inline QString qt(const std::string& text) { return QString::fromStdString(text); }
inline std::string utf8(const QString& text) { return text.toStdString(); }

// Qt name filters for a "Name|*.EXT|..." filter ("PXG file (*.PXG)", "All files (*)").
QStringList NameFiltersFrom(const QString& filter);

// Moves `dialog` to where it covers as little of `window` as the screen allows, moving
// the window to make room when no free strip beside it holds the dialog
// (layout::openBeside, with the frames as Qt draws them).
void placeBeside(QWidget& dialog, QWidget& window);

// A modal message box with one OK button, owned by `owner` (any Qt window, a dialog too).
void showMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

// The Qt objects behind the layer's, for the tests.
namespace qt_objects {
inline NativeForm* widget(const TForm& form) { return form.Native(); }
inline QWidget* widget(const TControl& control) { return control.Native()->widget.data(); }
inline QPlainTextEdit* edit(const TMemo& memo) { return static_cast<QPlainTextEdit*>(widget(memo)); }
inline QPushButton* button(const TButton& button) { return static_cast<QPushButton*>(widget(button)); }
inline QAction* action(const TMenuItem& item) { return item.Native()->action; }
inline QMenuBar* bar(const TMainMenu& menu) { return menu.Native()->bar; }
}  // namespace qt_objects

}  // namespace platform
