#include "platform/Forms.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>

#include "platform/Menus.h"

namespace platform {

TForm::TForm() : client_(new QWidget(this)) {
  // A fixed frame with the system menu and the minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  client_->setAutoFillBackground(false);
  relayout();
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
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

void TForm::relayout() {
  const int barHeight = menuBarHeight();
  if (menu_ != nullptr) {
    menu_->Bar()->setVisible(barHeight > 0);
    menu_->Bar()->setGeometry(0, 0, windowWidth_, barHeight);
  }
  client_->setGeometry(0, barHeight, windowWidth_, std::max(windowHeight_ - barHeight, 0));
  setFixedSize(windowWidth_, windowHeight_);
}

void TForm::setVisible(bool visible) {
  if (visible && !positioned_) {
    // Centred on the screen the first time it is shown.
    positioned_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.x() + (area.width() - windowWidth_) / 2, area.y() + (area.height() - windowHeight_) / 2);
    }
  }
  QWidget::setVisible(visible);
}

}  // namespace platform
