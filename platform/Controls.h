// The controls a form holds: the picture control, the multi-line text and the push button.
//
// TImage shows a codec::Picture at its top-left corner, unscaled; the part of the control
// that the picture does not cover shows the form behind it. With AutoSize on, the control
// takes the picture's size whenever the picture changes or the control is given a size
// (an empty picture leaves the size as it is); its position stays.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "codec/picture.h"

namespace platform {

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);

  const codec::Picture& Picture() const { return picture_; }
  // Replaces the picture (size, pixels); with AutoSize on the control takes its size.
  void SetPicture(codec::Picture&& picture);
  // The picture, to change its pixels in place; call PictureChanged() afterwards.
  codec::Picture& EditPicture() { return picture_; }
  // Tells the control that the picture's pixels were changed in place.
  void PictureChanged() { update(); }

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);

  int Width() const { return width(); }
  int Height() const { return height(); }
  void SetWidth(int width);
  void SetHeight(int height);

  void Repaint() { repaint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyAutoSize();

  codec::Picture picture_;
  bool autoSize_ = false;
};

// System colours the design names.
inline const QColor clInactiveBorder(212, 208, 200);

enum class ScrollBars { None, Horizontal, Vertical, Both };

class TMemo : public QPlainTextEdit {
 public:
  explicit TMemo(QWidget* parent);
  void SetScrollBars(ScrollBars bars);
  void SetColor(const QColor& background);
  void SetLines(const QStringList& lines);
  QStringList Lines() const;
  bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
  void SetWordWrap(bool wrap);
};

// A push button. Shown, it takes the keyboard focus; with the focus, Enter and Space press
// it.
class TButton : public QPushButton {
 public:
  TButton(QWidget* parent, const QString& caption);
  // Called through the application's Dispatch when the button is pressed.
  std::function<void()> OnClick;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace platform
