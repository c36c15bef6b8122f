/*
 * Sizes a fixed-frame window around a menu bar and a client widget held in a scroll area. The size
 * setters record the wanted inside of the window, menu bar included, and then call relayout(),
 * which decides on scroll bars, places the parts, fixes the window's size and brings it back onto
 * the screen. relayout() leaves the recorded size alone, so a client area too big for the screen
 * keeps its full size behind scroll bars.
 */
#include "platform/Forms.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

#include "platform/Menus.h"
#include "platform/geometry.h"

namespace platform {

TForm::TForm() : view_(new QScrollArea(this)), client_(new QWidget) {
  // A fixed frame with the system menu and the minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setWidgetResizable(false);
  // What the client area does not cover shows the form's colour.
  view_->setBackgroundRole(QPalette::Window);
  view_->viewport()->setBackgroundRole(QPalette::Window);
  // The scroll area takes ownership of the client widget, which was made without a parent.
  view_->setWidget(client_);
  client_->setAutoFillBackground(false);
  relayout();
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  // Changing the parent hides the bar; relayout() shows it again if it has visible items.
  if (menu_ != nullptr) menu_->Bar()->setParent(this);
  relayout();
}

int TForm::menuBarHeight() const {
  return menu_ != nullptr && menu_->HasVisibleItems() ? menu_->Bar()->sizeHint().height() : 0;
}

void TForm::SetClientWidth(int width) {
  windowWidth_ = std::max(width, 0);
  relayout();
}

void TForm::SetClientHeight(int height) {
  // The bar's height is stored with the client's: 300 with a 20-pixel bar gives 320. If the bar is
  // hidden later, the client area grows to 320 and the window keeps its size.
  windowHeight_ = std::max(height, 0) + menuBarHeight();
  relayout();
}

void TForm::SetOuterSize(int width, int height) {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  windowWidth_ = std::max(width - (frame.width() - inner.width()), 0);
  windowHeight_ = std::max(height - (frame.height() - inner.height()), 0);
  relayout();
}

QSize TForm::frameExtent() const {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  return QSize(frame.width() - inner.width(), frame.height() - inner.height());
}

void TForm::relayout() {
  const int barHeight = menuBarHeight();
  const QSize content(windowWidth_, std::max(windowHeight_ - barHeight, 0));
  const QSize frame = frameExtent();
  const QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const QRect area = shownOn != nullptr ? shownOn->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  const int menuWidth = menu_ != nullptr && barHeight > 0 ? menu_->Bar()->sizeHint().width() : 0;
  const int leastWidth = std::max(kMinimumOuterWidth - frame.width(), menuWidth);
  // Raised to the least width on a very small screen, since std::clamp below needs its lower bound
  // not to exceed the upper.
  const int mostWidth = std::max(area.width() - frame.width(), leastWidth);
  const int mostHeight = std::max(area.height() - frame.height() - barHeight, 0);

  // Scroll bars where the screen cannot hold the client area; one bar can call for the other.
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
  // Example: content 990 by 710, room for 1000 by 700, bars 16 thick. The width fits, the height
  // does not, and the vertical bar then makes 1006 exceed 1000, so both bars appear.
  bool horizontal = content.width() > mostWidth;
  const bool vertical = content.height() > mostHeight - (horizontal ? extent : 0);
  if (vertical && !horizontal) horizontal = content.width() + extent > mostWidth;
  const int viewWidth = std::clamp(content.width() + (vertical ? extent : 0), leastWidth, mostWidth);
  const int viewHeight = std::min(content.height() + (horizontal ? extent : 0), mostHeight);
  view_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

  if (menu_ != nullptr) {
    menu_->Bar()->setVisible(barHeight > 0);
    menu_->Bar()->setGeometry(0, 0, viewWidth, barHeight);
  }
  view_->setGeometry(0, barHeight, viewWidth, viewHeight);
  // At least as wide as the view, so that the controls may use the window's whole width.
  client_->resize(std::max(content.width(), viewWidth - (vertical ? extent : 0)), content.height());
  setFixedSize(viewWidth, barHeight + viewHeight);
  // Comes last because it measures the window by the size just fixed.
  keepOnScreen();
}

void TForm::keepOnScreen() {
  if (!isVisible()) return;
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  const QRect area = shownOn->availableGeometry();
  const QSize outer = size() + frameExtent();
  const QPoint at = frameGeometry().topLeft();
  const QPoint inside = detail::keptInside(area, at, outer);
  if (inside != at) move(inside);
}

void TForm::setVisible(bool visible) {
  // The flag is set once, so hiding and showing the form again does not centre it anew.
  if (visible && !positioned_) {
    // Centred on the screen the first time it is shown.
    positioned_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
  }
  QWidget::setVisible(visible);
}

}  // namespace platform
