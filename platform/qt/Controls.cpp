/*
 * Implements the controls as thin wrappers over Qt widgets. Each constructor creates a widget as a
 * child of the form's client area and hands it to Attach, and the shared TControl methods then
 * reach it through native_. TMemo and TButton cast that widget back to its concrete type, which
 * holds because their own constructors made it. Painting and clicks travel the other way: the
 * image widget reads its TImage, and a button calls OnClick through Application.
 */
#include "platform/Controls.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <utility>

#include "platform/qt/native.h"

namespace platform {

namespace {

// Paints its TImage's picture from the picture's own rows.
class ImageWidget : public QWidget {
 public:
  // Keeps a reference to the TImage, not a copy, so the TImage must exist for as long as this
  // widget can be painted.
  ImageWidget(QWidget* parent, const TImage& image) : QWidget(parent), image_(image) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    const codec::Picture& picture = image_.Picture();
    // Cut to the picture's own size, since the widget may be larger than the picture; without this
    // the row pointer below could run past the picture's memory. Whatever lies outside stays
    // unpainted.
    const QRect area = event->rect().intersected(QRect(0, 0, int(picture.width()), int(picture.height())));
    if (area.isEmpty()) return;
    // Wrap just the exposed part of the picture's memory: no copy of the whole picture.
    const std::uint8_t* first = picture.row(std::uint32_t(area.top())) + 3 * std::size_t(area.left());
    // A pixel takes three bytes, blue first. The stride is that of the full picture even though
    // the view is narrower, so each step down lands on the same column of the next row: for an
    // area starting at (10, 4), the first byte is row 4 plus 30.
    const QImage view(first, area.width(), area.height(), qsizetype(picture.stride()), QImage::Format_BGR888);
    QPainter painter(this);
    painter.drawImage(area.topLeft(), view);
  }

 private:
  const TImage& image_;
};

// Shown, it takes the keyboard focus.
class ButtonWidget : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void showEvent(QShowEvent* event) override {
    QPushButton::showEvent(event);
    setFocus(Qt::OtherFocusReason);
  }
};

QWidget* clientOf(TForm& owner) { return owner.Native()->Client(); }

}  // namespace

void NativeControlDeleter::operator()(NativeControl* native) const { delete native; }

void TControl::SetName(const std::string& name) { native_->widget->setObjectName(qt(name)); }
int TControl::Left() const { return native_->widget->x(); }
int TControl::Top() const { return native_->widget->y(); }
int TControl::Width() const { return native_->widget->width(); }
int TControl::Height() const { return native_->widget->height(); }
void TControl::SetBounds(int left, int top, int width, int height) {
  native_->widget->setGeometry(left, top, width, height);
}
void TControl::Show() { native_->widget->show(); }
void TControl::Hide() { native_->widget->hide(); }
// False also while the form itself is hidden, because Qt counts a widget as visible only when its
// ancestors are shown.
bool TControl::Visible() const { return native_->widget->isVisible(); }
void TControl::Repaint() { native_->widget->repaint(); }

TImage::TImage(TForm& owner) : TControl(owner) {
  Attach(NativeControlPointer(new NativeControl(new ImageWidget(clientOf(owner), *this))));
}
TImage::~TImage() = default;

// Only schedules a paint, so several changes in a row are merged into one; Repaint, in contrast,
// paints before it returns.
void TImage::PictureChanged() { Native()->widget->update(); }

TMemo::TMemo(TForm& owner) : TControl(owner) {
  Attach(NativeControlPointer(new NativeControl(new QPlainTextEdit(clientOf(owner)))));
}
TMemo::~TMemo() = default;

namespace {
// The cast is unchecked and relies on the TMemo constructor having attached a QPlainTextEdit.
QPlainTextEdit* editOf(const TMemo& memo) { return static_cast<QPlainTextEdit*>(memo.Native()->widget.data()); }
}  // namespace

void TMemo::SetReadOnly(bool readOnly) { editOf(*this)->setReadOnly(readOnly); }

void TMemo::SetScrollBars(ScrollBars bars) {
  const bool vertical = bars == ScrollBars::Vertical || bars == ScrollBars::Both;
  const bool horizontal = bars == ScrollBars::Horizontal || bars == ScrollBars::Both;
  editOf(*this)->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  editOf(*this)->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetColor(codec::Color background) {
  QPalette colours = editOf(*this)->palette();
  colours.setColor(QPalette::Base,
                   QColor(codec::redOf(background), codec::greenOf(background), codec::blueOf(background)));
  editOf(*this)->setPalette(colours);
}

// Replaces the whole text. The lines are joined with line feeds and Lines splits at the same
// character, so a string that itself contains a line feed comes back as two lines.
void TMemo::SetLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << qt(line);
  editOf(*this)->setPlainText(text.join(QLatin1Char('\n')));
}

// An empty memo yields one empty string, not an empty vector, because splitting an empty text
// still gives one part.
std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  for (const QString& line : editOf(*this)->toPlainText().split(QLatin1Char('\n'))) lines.push_back(utf8(line));
  return lines;
}

void TMemo::SetWordWrap(bool wrap) {
  wordWrap_ = wrap;
  editOf(*this)->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

TButton::TButton(TForm& owner, const std::string& caption) : TControl(owner) {
  auto* button = new ButtonWidget(qt(caption), clientOf(owner));
  button->setAutoDefault(true);  // Enter presses it when it has the focus, as Space does
  // OnClick is looked up at the time of the click, so it may be set or replaced after
  // construction. The lambda holds this, which ties the TButton's address to the life of the
  // widget.
  QObject::connect(button, &QPushButton::clicked, [this] {
    if (OnClick) Application->Dispatch(OnClick);
  });
  Attach(NativeControlPointer(new NativeControl(button)));
}
TButton::~TButton() = default;

void TButton::SetCancel(bool cancel) {
  cancel_ = cancel;
  auto* button = static_cast<QPushButton*>(Native()->widget.data());
  // The shortcut is found again by its object name, so a second call with true adds no second one.
  // Two Escape shortcuts in one window would be ambiguous to Qt, and neither would then press its
  // button.
  auto* escape = button->findChild<QShortcut*>(QStringLiteral("cancel"));
  if (cancel && escape == nullptr) {
    // A shortcut of the button: it fires only while the button is shown, in its window.
    escape = new QShortcut(QKeySequence(Qt::Key_Escape), button, button, &QPushButton::click, Qt::WindowShortcut);
    escape->setObjectName(QStringLiteral("cancel"));
  } else if (!cancel && escape != nullptr) {
    // Deleting the shortcut also takes it off the button's list of children, so a later call with
    // true creates a new one.
    delete escape;
  }
}

}  // namespace platform
