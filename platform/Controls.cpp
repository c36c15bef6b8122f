/*
 * Qt widgets that show a picture, hold lines of text and act as a push button. The picture widget
 * owns its pixels, runs one sizing helper after a change of picture, mode or size, and paints
 * straight from its own rows. The memo turns its settings into those of a plain-text editor, and
 * the button hands clicks to the application's Dispatch.
 */
#include "platform/Controls.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <utility>

#include "platform/Application.h"

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(codec::Picture&& picture) {
  picture_ = std::move(picture);
  applyAutoSize();
  update();
}

void TImage::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  applyAutoSize();
}

void TImage::SetWidth(int width) {
  resize(width, height());
  applyAutoSize();
}

void TImage::SetHeight(int height) {
  resize(width(), height);
  applyAutoSize();
}

void TImage::applyAutoSize() {
  // With auto-size on, this overrides a size just set: for a 300 by 200 picture, SetWidth(500)
  // ends at 300 again.
  if (autoSize_ && !picture_.empty()) resize(int(picture_.width()), int(picture_.height()));
}

void TImage::paintEvent(QPaintEvent* event) {
  // Clipping to the picture keeps the row and column below within its memory; an empty picture
  // leaves nothing to paint.
  const QRect area = event->rect().intersected(QRect(0, 0, int(picture_.width()), int(picture_.height())));
  if (area.isEmpty()) return;
  // Wrap just the exposed part of the picture's memory: no copy of the whole picture.
  const std::uint8_t* first = picture_.row(std::uint32_t(area.top())) + 3 * std::size_t(area.left());
  // The stride stays that of the whole row, because the exposed part may be narrower.
  const QImage view(first, area.width(), area.height(), qsizetype(picture_.stride()), QImage::Format_BGR888);
  QPainter painter(this);
  painter.drawImage(area.topLeft(), view);
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void TMemo::SetScrollBars(ScrollBars bars) {
  const bool vertical = bars == ScrollBars::Vertical || bars == ScrollBars::Both;
  const bool horizontal = bars == ScrollBars::Horizontal || bars == ScrollBars::Both;
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetColor(const QColor& background) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, background);
  setPalette(colours);
}

void TMemo::SetLines(const QStringList& lines) { setPlainText(lines.join(QLatin1Char('\n'))); }

// An empty memo gives one empty string, not an empty list.
QStringList TMemo::Lines() const { return toPlainText().split(QLatin1Char('\n')); }

void TMemo::SetWordWrap(bool wrap) { setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); }

TButton::TButton(QWidget* parent, const QString& caption) : QPushButton(caption, parent) {
  setAutoDefault(true);  // Enter presses it when it has the focus, as Space does
  connect(this, &QPushButton::clicked, [this] {
    if (OnClick) Application->Dispatch(OnClick);
  });
}

void TButton::showEvent(QShowEvent* event) {
  QPushButton::showEvent(event);
  setFocus(Qt::OtherFocusReason);
}

}  // namespace platform
