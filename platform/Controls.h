// The controls a form holds: the picture control, the multi-line text and the push button.
//
// Every control sits in its form's client area at a position and size in pixels, and is
// made by TForm::Add, which owns it. Controls start shown.
//
// TImage shows a codec::Picture at its top-left corner, unscaled, painted from the
// picture's own rows; the part of the control that the picture does not cover shows the
// form behind it. With AutoSize on, the control takes the picture's size whenever the
// picture changes or the control is given a size (an empty picture leaves the size as it
// is); its position stays.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/picture.h"

namespace platform {

class TForm;
class NativeControl;  // the window system's side, one per implementation

// Destroys a control's window-system side: each implementation defines it, knowing the
// type, so that the shared code can own it.
struct NativeControlDeleter {
  void operator()(NativeControl* native) const;
};
using NativeControlPointer = std::unique_ptr<NativeControl, NativeControlDeleter>;

class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  void SetName(const std::string& name);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);
  void Move(int left, int top) { SetBounds(left, top, Width(), Height()); }
  void Resize(int width, int height) { SetBounds(Left(), Top(), width, height); }
  void Show();
  void Hide();
  bool Visible() const;
  // Paints the control at once.
  void Repaint();

  TForm& Owner() const { return owner_; }
  NativeControl* Native() const { return native_.get(); }

 protected:
  explicit TControl(TForm& owner);
  // The window system's side, made by the concrete control's constructor.
  void Attach(NativeControlPointer native);

 private:
  TForm& owner_;
  NativeControlPointer native_;
};

class TImage : public TControl {
 public:
  explicit TImage(TForm& owner);
  ~TImage() override;

  const codec::Picture& Picture() const { return picture_; }
  // Replaces the picture (size, pixels); with AutoSize on the control takes its size.
  void SetPicture(codec::Picture&& picture);
  // The picture, to change its pixels in place; call PictureChanged() afterwards.
  codec::Picture& EditPicture() { return picture_; }
  // Tells the control that the picture's pixels were changed in place.
  void PictureChanged();

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);
  void SetWidth(int width);
  void SetHeight(int height);

 private:
  void applyAutoSize();

  codec::Picture picture_;
  bool autoSize_ = false;
};

// System colours the design names.
inline constexpr codec::Color clInactiveBorder = codec::rgb(212, 208, 200);

enum class ScrollBars { None, Horizontal, Vertical, Both };

class TMemo : public TControl {
 public:
  explicit TMemo(TForm& owner);
  ~TMemo() override;
  void SetReadOnly(bool readOnly);
  void SetScrollBars(ScrollBars bars);
  void SetColor(codec::Color background);
  // The text, one string per line.
  void SetLines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap);

 private:
  bool wordWrap_ = true;
};

// A push button. Shown, it takes the keyboard focus; with the focus, Enter and Space press
// it. A cancel button (SetCancel) is pressed by Esc wherever the focus is in its form,
// while it is shown.
class TButton : public TControl {
 public:
  TButton(TForm& owner, const std::string& caption);
  ~TButton() override;
  // Called through the application's Dispatch when the button is pressed.
  std::function<void()> OnClick;
  bool Cancel() const { return cancel_; }
  void SetCancel(bool cancel);

 private:
  bool cancel_ = false;
};

}  // namespace platform
