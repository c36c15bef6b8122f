// What the form layer does the same on every window system: the error report's text, the
// form's sizes, the file dialogs' bookkeeping, the picture control's sizing, the menu's
// items.
#include <algorithm>
#include <cmath>
#include <utility>

#include "os/errors.h"
#include "os/paths.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

namespace platform {

TApplication* Application = nullptr;

TControl::TControl(TForm& owner) : owner_(owner) {}
TControl::~TControl() = default;

void TControl::Attach(NativeControlPointer native) { native_ = std::move(native); }

// The caption's rule, which cuts a program's name at its first dot (os::splitName() is
// the one rule for the extensions of files).
std::string TitleFromExecutable(const std::string& path) {
  std::string name = os::splitPath(path).name;
  name.erase(std::min(name.find('.'), name.size()));
  return name.empty() ? std::string() : detail::firstLetterUpperRestLower(name);
}

std::string ErrorReportText(const std::string& message) {
  // Bytes compared unsigned: the last byte of any UTF-8 sequence beyond ASCII sorts after ".",
  // as its character does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

std::string ErrorReportText(const std::exception& error) { return ErrorReportText(os::messageOf(error)); }

// The form keeps its inside in the window system's pixels; form units are whole
// multiples of them (the picture scale).
int TForm::ClientWidth() const { return windowWidth_ / detail::displayScale(*this).pictureScale; }
int TForm::ClientHeight() const {
  return (windowHeight_ - detail::menuBarHeight(*this)) / detail::displayScale(*this).pictureScale;
}

void TForm::SetClientWidth(int width) {
  windowWidth_ = std::max(width, 0) * detail::displayScale(*this).pictureScale;
  detail::relayout(*this);
}

void TForm::SetClientHeight(int height) {
  windowHeight_ = std::max(height, 0) * detail::displayScale(*this).pictureScale + detail::menuBarHeight(*this);
  detail::relayout(*this);
}

void TForm::SetOuterSize(int width, int height) {
  const layout::Size frame = detail::frameExtent(*this);
  const int scale = detail::displayScale(*this).pictureScale;
  windowWidth_ = std::max(width * scale - frame.width, 0);
  windowHeight_ = std::max(height * scale - frame.height, 0);
  detail::relayout(*this);
}

int TForm::ScaleValue(int designPixels) const {
  return int(std::lround(designPixels * detail::displayScale(*this).designScale));
}

TFileDialog::~TFileDialog() = default;

void TFileDialog::CurrentChanged(const std::string& path) {
  if (!running_ || path == current_) return;
  current_ = path;
  if (OnSelectionChange && Application != nullptr) Application->Dispatch(OnSelectionChange);
}

bool TFileDialog::Execute() {
  current_ = fileName_;
  running_ = true;
  std::string chosen;
  bool confirmed = false;
  try {
    confirmed = detail::runFileDialog(*this, chosen);
  } catch (...) {
    running_ = false;
    throw;
  }
  running_ = false;
  if (confirmed) fileName_ = chosen;
  return confirmed;
}

void TImage::SetPicture(codec::Picture&& picture) {
  picture_ = std::move(picture);
  applyAutoSize();
  PictureChanged();
}

void TImage::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  applyAutoSize();
}

void TImage::SetWidth(int width) {
  Resize(width, Height());
  applyAutoSize();
}

void TImage::SetHeight(int height) {
  Resize(Width(), height);
  applyAutoSize();
}

void TImage::applyAutoSize() {
  if (autoSize_ && !picture_.empty()) Resize(int(picture_.width()), int(picture_.height()));
}

TMenuItem* TMainMenu::AddTopItem(const std::string& name, const std::string& caption) {
  items_.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(*this, nullptr, name, caption)));
  topItems_.push_back(items_.back().get());
  visibilityChanged(*items_.back());
  return items_.back().get();
}

TMenuItem* TMainMenu::AddItem(TMenuItem* parent, const std::string& name, const std::string& caption) {
  items_.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(*this, parent, name, caption)));
  return items_.back().get();
}

bool TMainMenu::HasVisibleItems() const {
  for (const TMenuItem* item : topItems_) {
    if (item->Visible()) return true;
  }
  return false;
}

void TMainMenu::visibilityChanged(TMenuItem& item) {
  if (item.Parent() == nullptr && form_ != nullptr) form_->MenuChanged();
}

}  // namespace platform
