/*
 * Builds the form's window from a menu bar, a scroll area and a client widget, and keeps its size,
 * position and scrolling in step with the form's settings. A change of menu leads to relayout,
 * which asks the layout functions for the view and the bars, fixes the window's size and then
 * pulls it back onto the screen. When a companion dialog is open beside the form, relayout also
 * queues one rearrangement of the two for the next turn of the event loop. The TForm methods and
 * the detail functions at the end pass through to this window.
 */
#include "platform/Forms.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/Menus.h"
#include "platform/layout.h"
#include "platform/qt/native.h"

namespace platform {

NativeForm::NativeForm(TForm& form) : form_(form), view_(new QScrollArea(this)), client_(new QWidget) {
  // A fixed frame with the system menu and the minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  view_->setFrameShape(QFrame::NoFrame);
  // The client area keeps the size relayout gives it; a resizable widget would be stretched or
  // squeezed to the view by the scroll area.
  view_->setWidgetResizable(false);
  // What the client area does not cover shows the form's colour.
  view_->setBackgroundRole(QPalette::Window);
  view_->viewport()->setBackgroundRole(QPalette::Window);
  view_->setWidget(client_);
  client_->setAutoFillBackground(false);
  // The form filters its own events as well as those of the view and its viewport. Keys and wheel
  // turns that a control leaves unhandled climb through its parents and so arrive at one of the
  // three.
  installEventFilter(this);
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
}

// Turns scroll keys and the wheel into new scroll bar values. Handled events end here even when
// the position does not change, so the scroll area's own scrolling never adds to this one; other
// events take the normal path.
bool NativeForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
  QScrollBar* across = view_->horizontalScrollBar();
  QScrollBar* down = view_->verticalScrollBar();
  const layout::ScrollPosition at{across->value(), down->value()};
  // The bars' maxima are the furthest the view can go. Where everything fits they are 0, and the
  // position stays at 0.
  const layout::ScrollPosition most{across->maximum(), down->maximum()};
  layout::ScrollPosition to = at;
  if (event->type() == QEvent::KeyPress) {
    static const std::pair<int, layout::ScrollKey> keys[] = {
        {Qt::Key_Up, layout::ScrollKey::Up},         {Qt::Key_Down, layout::ScrollKey::Down},
        {Qt::Key_Left, layout::ScrollKey::Left},     {Qt::Key_Right, layout::ScrollKey::Right},
        {Qt::Key_PageUp, layout::ScrollKey::PageUp}, {Qt::Key_PageDown, layout::ScrollKey::PageDown},
        {Qt::Key_Home, layout::ScrollKey::Home},     {Qt::Key_End, layout::ScrollKey::End}};
    const int pressed = static_cast<QKeyEvent*>(event)->key();
    const auto found =
        std::find_if(std::begin(keys), std::end(keys), [pressed](const auto& k) { return k.first == pressed; });
    if (found == std::end(keys)) return QWidget::eventFilter(watched, event);
    const QSize seen = view_->viewport()->size();
    to = layout::scrolledByKey(at, found->second, {seen.width(), seen.height()}, most);
  } else {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint turned = wheel->angleDelta();
    const bool shifted = wheel->modifiers() & Qt::ShiftModifier;
    // A horizontal wheel, or Shift with the vertical one, scrolls across.
    const bool sideways = turned.x() != 0 && turned.y() == 0;
    // One notch of 120 units moves 120 * 3 * 16 / 120 = 48 pixels, up for a positive turn. Finer
    // wheels send smaller steps, for instance 40 units for 16 pixels.
    to = layout::scrolledByWheel(at, sideways ? turned.x() : turned.y(), sideways || shifted, most);
  }
  across->setValue(to.x);
  down->setValue(to.y);
  return true;
}

// The height is 0 without a menu or when none of its items are visible, and relayout then gives
// that room to the client area.
int NativeForm::menuBarHeight() const {
  const TMainMenu* menu = form_.Menu();
  return menu != nullptr && menu->HasVisibleItems() ? menu->Native()->bar->sizeHint().height() : 0;
}

QSize NativeForm::frameExtent() const {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  return QSize(frame.width() - inner.width(), frame.height() - inner.height());
}

// Recomputes the whole window from the size set on the form. That height includes the menu bar, so
// the content gets what is left: 400 with a bar of 22 leaves 378, and the bar is added back when
// the window's size is fixed.
void NativeForm::relayout() {
  // Taken before anything is resized, since the rearrangement at the end needs to know where the
  // window stood.
  const QRect before = frameGeometry();
  const int barHeight = menuBarHeight();
  const QSize content(form_.windowWidth_, std::max(form_.windowHeight_ - barHeight, 0));
  const QSize frame = frameExtent();
  const QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  // With no screen to ask, the area is made so large that it sets no practical limit and no scroll
  // bars appear.
  const QRect area = shownOn != nullptr ? shownOn->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  QMenuBar* bar = form_.Menu() != nullptr ? form_.Menu()->Native()->bar : nullptr;
  const int menuWidth = bar != nullptr && barHeight > 0 ? bar->sizeHint().width() : 0;
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
  // One bar can call for the other. Without a frame or menu, on an 800 x 600 area with bars 16
  // thick, content of 790 x 700 is too tall and gets a vertical bar; 790 + 16 = 806 is then too
  // wide, so a horizontal bar follows and the view fills 800 x 600.
  const layout::FormLayout layout = layout::layOutForm(
      {content.width(), content.height()}, {frame.width(), frame.height()}, {area.width(), area.height()},
      {menuWidth, barHeight}, extent, form_.ScaleValue(kMinimumOuterWidth));
  view_->setHorizontalScrollBarPolicy(layout.horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(layout.verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

  if (bar != nullptr) {
    bar->setVisible(barHeight > 0);
    bar->setGeometry(0, 0, layout.view.width, barHeight);
  }
  view_->setGeometry(0, barHeight, layout.view.width, layout.view.height);
  // At least as wide as the view, so that the controls may use the window's whole width.
  client_->resize(std::max(content.width(), layout.view.width - (layout.verticalBar ? extent : 0)), content.height());
  // Minimum and maximum become the same, so the person cannot resize the window. This has to come
  // before keepOnScreen, which works from the new size.
  setFixedSize(layout.view.width, barHeight + layout.view.height);
  keepOnScreen();
  // A load sets the width and then the height: the two are arranged once both are set,
  // from where the window stood before the first.
  if (companion_ != nullptr && !arrangementPending_) {
    // Further relayouts before the timer fires change neither the flag nor the starting rectangle,
    // so several size changes end in a single arrangement. As the timer's context is this form, it
    // does not fire once the form is gone.
    arrangementPending_ = true;
    arrangeFrom_ = before;
    QTimer::singleShot(0, this, [this] {
      arrangementPending_ = false;
      arrangeWithCompanion(arrangeFrom_);
    });
  }
}

// Settles the window and its companion after a size change. The state is checked again here
// because the dialog may have been closed or hidden since the timer was started.
void NativeForm::arrangeWithCompanion(const QRect& before) {
  if (companion_ == nullptr || !companion_->isVisible() || !isVisible() || screen() == nullptr) return;
  const QRect now = frameGeometry();
  // A window that ends up at its former outer size needs no new arrangement, even if it has moved.
  if (now.size() == before.size()) return;
  const auto rect = [](const QRect& r) { return layout::Rect{r.x(), r.y(), r.width(), r.height()}; };
  const QRect dialog = companion_->frameGeometry();
  // The layout functions count in outer rectangles, while resize takes the inside size and move
  // takes the frame's corner. The frame is therefore added to the least size here and subtracted
  // again before the resize below.
  const QSize dialogFrame = dialog.size() - companion_->geometry().size();
  const QSize least = companion_->minimumSizeHint() + dialogFrame;
  const layout::Arrangement placed =
      layout::rearrangeBeside(rect(screen()->availableGeometry()), rect(before), {now.width(), now.height()},
                              rect(dialog), {least.width(), least.height()});
  if (placed.owner.left != now.x() || placed.owner.top != now.y()) move(placed.owner.left, placed.owner.top);
  // The dialog is left alone unless its place or size really differs, as it does only when the
  // window could not make way itself.
  if (placed.dialog != rect(dialog)) {
    companion_->resize(QSize(placed.dialog.width, placed.dialog.height) - dialogFrame);
    companion_->move(placed.dialog.left, placed.dialog.top);
  }
}

// Moves the window by the least amount that brings it inside the available area. A hidden window
// is skipped; setVisible places it when it is first shown.
void NativeForm::keepOnScreen() {
  if (!isVisible()) return;
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  const QRect area = shownOn->availableGeometry();
  const QSize outer = size() + frameExtent();
  const QPoint at = frameGeometry().topLeft();
  // On an area from 0 to 1000, a window 400 wide at 700 would end at 1100 and moves to 600. One
  // larger than the area keeps its top-left corner on the screen, so the title stays in reach.
  const layout::Rect inside = layout::keptInside({area.x(), area.y(), area.width(), area.height()}, at.x(), at.y(),
                                                 {outer.width(), outer.height()});
  if (inside.left != at.x() || inside.top != at.y()) move(inside.left, inside.top);
}

void NativeForm::setVisible(bool visible) {
  if (visible && !positioned_) {
    // Centred on the screen the first time it is shown.
    positioned_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // The offset of the area counts too, since a panel or a second screen can make it start away
      // from 0. A window 400 wide in an area 1000 wide starts 300 from its left edge.
      move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
  }
  QWidget::setVisible(visible);
}

int detail::menuBarHeight(const TForm& form) { return form.Native()->menuBarHeight(); }

detail::DisplayScale detail::displayScale(const TForm& form) {
  // Qt's logical pixels are whole squares of screen pixels (wholeScaleFactorsOnly): a
  // form unit is one of them, and the rest of the display's scale is its logical DPI.
  const QScreen* screen =
      form.Native()->screen() != nullptr ? form.Native()->screen() : QGuiApplication::primaryScreen();
  // A logical DPI of 144 gives 144 / 96 = 1.5; without a screen the scale is 1.
  return {1, screen != nullptr ? screen->logicalDotsPerInch() / 96.0 : 1.0};
}

layout::Size detail::frameExtent(const TForm& form) {
  const QSize frame = form.Native()->frameExtent();
  return {frame.width(), frame.height()};
}

void detail::relayout(TForm& form) { form.Native()->relayout(); }

// The first layout waits for the constructor's body, when the TForm's members are initialised,
// because relayout reads them through form_.
TForm::TForm() : native_(std::make_unique<NativeForm>(*this)) { native_->relayout(); }

TForm::~TForm() = default;

void TForm::SetName(const std::string& name) { native_->setObjectName(qt(name)); }
void TForm::SetCaption(const std::string& caption) { native_->setWindowTitle(qt(caption)); }
// The name is looked up among the resources built into the program: "main" becomes ":/main.png".
void TForm::SetIcon(const std::string& resource) { native_->setWindowIcon(QIcon(qt(":/" + resource + ".png"))); }

void TForm::SetFont(const std::string& family, int pixelHeight) {
  QFont font(qt(family));
  font.setPixelSize(ScaleValue(pixelHeight));
  native_->setFont(font);
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  // A widget given a new parent is hidden by Qt; the relayout that follows shows the bar again if
  // it has visible items, and gives it its place.
  if (menu_ != nullptr) menu_->Native()->bar->setParent(native_.get());
  native_->relayout();
}

void TForm::Show() { native_->show(); }
bool TForm::Visible() const { return native_->isVisible(); }
void TForm::Repaint() { native_->repaint(); }
void TForm::Close() { native_->close(); }
// Items shown or hidden can make the whole bar appear or vanish, which changes how the height is
// divided between bar and client area.
void TForm::MenuChanged() { native_->relayout(); }

}  // namespace platform
