// The window as people use it: it keeps the width its title and menu bar need for a tiny
// picture, stays on the screen with scroll bars for a huge one, keeps the preview in sight
// of its dialog, previews a typed name, and lets Enter press Back.
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg/pxg_format.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "support/temp_folder.h"

using gui_testing::onModal;
using testing_support::makePXG;
using NativeFormHandle = platform::NativeForm*;

namespace qt_objects = platform::qt_objects;
namespace {

// Loads generated PXG pictures into the window and compares its frame, scroll bars and painted
// pixels with the picture's size and the screen's usable area. The pictures carry their own
// colours in the last row, the last column and the corner, so one pixel of a screenshot tells
// whether the true edge is in sight. A form must exist before a picture is loaded, and a dialog
// handler must be registered before the action that opens the dialog. Window systems may apply
// moves and sizes late, so several checks wait for the window or poll.
QRect screenArea(const QWidget& window) { return window.screen()->availableGeometry(); }

qint64 overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  // Rectangles that do not meet count as 0. The product is taken in 64 bits, so large areas cannot
  // overflow an int. Two 10 x 10 squares set 5 apart both ways share 5 x 5 = 25.
  return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The picture's palette index at (x, y): its last column and last row stand out.
unsigned marked(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  // The corner must be tested first, since it also meets the next condition. In a 9 x 3 picture
  // (8, 2) gives 12, (8, 0) and (0, 2) give 9, and (0, 0) gives 7. In a 1 x 1 picture the only
  // pixel is the corner.
  if (x == width - 1 && y == height - 1) return 12;
  if (x == width - 1 || y == height - 1) return 9;
  return 7;
}

// The colour the window shows at (x, y) of its client area, scrolled as it is.
QColor shownAt(TForm1& form, int x, int y) {
  // The shot covers the whole window with its menu bar, so the client view's own position is added
  // to reach the client's (0, 0).
  const QImage shot = qt_objects::widget(form)->grab().toImage();
  return shot.pixelColor(qt_objects::widget(form)->ClientView()->x() + x,
                         qt_objects::widget(form)->ClientView()->y() + y);
}

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;

  // Writes a width x height PXG file and loads it as the menu command does.
  void load(TForm1&, std::uint32_t width, std::uint32_t height) {
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + ".pxg";
    testing_support::writeBytes(folder_->file(name.c_str()),
                                makePXG(width, height, [&](auto x, auto y) { return marked(width, height, x, y); }));
    // Only the path is handed over, yet the callers see their form change, so a TForm1 has to be
    // alive before this is called.
    LoadPXGFile(folder_->path(name.c_str()).toStdString());
  }

 private slots:
  void init() { folder_ = std::make_unique<gui_testing::WorkingFolder>(); }
  void cleanup() { folder_.reset(); }

  void aTinyPictureKeepsTheTitleAndMenuBarInSight_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1 x 1") << 1 << 1;
    QTest::newRow("9 x 3") << 9 << 3;
  }

  void aTinyPictureKeepsTheTitleAndMenuBarInSight() {
    QFETCH(int, width);
    QFETCH(int, height);
    TForm1 form;
    form.Show();
    // The frame's size is known only once the window system has put the window up, and the width
    // check below includes the frame.
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    load(form, std::uint32_t(width), std::uint32_t(height));
    // The client area as set; the window wide enough for both menu titles and its frame.
    QCOMPARE(form.ClientWidth(), width);
    QCOMPARE(form.ClientHeight(), height);
    // The client width above is still 1 or 9, so the extra width belongs to the window alone and
    // is not reported as the picture's.
    QVERIFY2(qt_objects::widget(form)->frameGeometry().width() >= platform::kMinimumOuterWidth,
             qPrintable(QString::number(qt_objects::widget(form)->frameGeometry().width())));
    QVERIFY(qt_objects::widget(form)->width() >= qt_objects::bar(form.MainMenu1)->sizeHint().width());
    // Only the width has a minimum: for 9 x 3 the height is the menu bar plus 3.
    QCOMPARE(qt_objects::widget(form)->height(), qt_objects::bar(form.MainMenu1)->height() + height);
    // The picture at the client's top-left, the rest in the form's colour.
    QCOMPARE(shownAt(form, width - 1, height - 1), QColor(255, 85, 85));  // index 12
    // Twenty columns past the last one is outside the picture but inside the widened window: x =
    // 21 for the 1 x 1 picture.
    QCOMPARE(shownAt(form, width + 20, height - 1), qt_objects::widget(form)->palette().color(QPalette::Window));
  }

  void aPictureThatFitsGetsExactlyItsSize() {
    TForm1 form;
    form.Show();
    load(form, 300, 200);
    QCOMPARE(qt_objects::widget(form)->ClientView()->size(), QSize(300, 200));
    QCOMPARE(qt_objects::widget(form)->width(), 300);
    QCOMPARE(qt_objects::widget(form)->height(), qt_objects::bar(form.MainMenu1)->height() + 200);
    // A bar that appeared would take room from the picture, although the window has exactly the
    // picture's size.
    QVERIFY(!qt_objects::widget(form)->ClientView()->horizontalScrollBar()->isVisible());
    QVERIFY(!qt_objects::widget(form)->ClientView()->verticalScrollBar()->isVisible());
  }

  void aHugePictureStaysOnTheScreenWithScrollBars_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("4000 x 3000") << 4000 << 3000;
    // Too large in one direction only, so the vertical bar must stay hidden while the horizontal
    // one shows.
    QTest::newRow("65536 x 1") << 65536 << 1;
  }

  void aHugePictureStaysOnTheScreenWithScrollBars() {
    QFETCH(int, width);
    QFETCH(int, height);
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    load(form, std::uint32_t(width), std::uint32_t(height));
    // The client width keeps reporting the picture's 4000 or 65536 columns, although the window
    // itself is capped to the screen.
    QCOMPARE(form.ClientWidth(), width);
    QTRY_VERIFY2(screenArea(*qt_objects::widget(form)).contains(qt_objects::widget(form)->frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3 x %4")
                                .arg(qt_objects::widget(form)->frameGeometry().x())
                                .arg(qt_objects::widget(form)->frameGeometry().y())
                                .arg(qt_objects::widget(form)->frameGeometry().width())
                                .arg(qt_objects::widget(form)->frameGeometry().height())));
    // As large as the screen allows, in the direction the picture is too large for it.
    QCOMPARE(qt_objects::widget(form)->frameGeometry().width(), screenArea(*qt_objects::widget(form)).width());
    // The 65536 x 1 picture is not too tall, so its window need not fill the screen's height.
    if (height > screenArea(*qt_objects::widget(form)).height())
      QCOMPARE(qt_objects::widget(form)->frameGeometry().height(), screenArea(*qt_objects::widget(form)).height());
    QScrollBar* across = qt_objects::widget(form)->ClientView()->horizontalScrollBar();
    QVERIFY(across->isVisible());
    QCOMPARE(qt_objects::widget(form)->ClientView()->verticalScrollBar()->isVisible(),
             height > screenArea(*qt_objects::widget(form)).height());
    // Scrolled to the end, the picture's last column shows, painted.
    across->setValue(across->maximum());
    QScrollBar* down = qt_objects::widget(form)->ClientView()->verticalScrollBar();
    down->setValue(down->maximum());
    // The viewport leaves out the scroll bars, so its last pixel is the last one of the picture
    // that can be seen.
    const QSize view = qt_objects::widget(form)->ClientView()->viewport()->size();
    QCOMPARE(shownAt(form, view.width() - 1, view.height() - 1), QColor(255, 85, 85));  // index 12
    // One column to the left is still in the last row but no longer the corner. The two colours
    // side by side prove the position to the pixel.
    QCOMPARE(shownAt(form, view.width() - 2, view.height() - 1), QColor(85, 85, 255));  // index 9
  }

  void keysAndTheWheelScrollAPictureLargerThanTheScreen() {
    TForm1 form;
    form.Show();
    NativeFormHandle window = qt_objects::widget(form);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    load(form, 4000, 3000);
    QScrollBar* across = window->ClientView()->horizontalScrollBar();
    QScrollBar* down = window->ClientView()->verticalScrollBar();
    const QSize seen = window->ClientView()->viewport()->size();
    const QPoint most(across->maximum(), down->maximum());
    // With a maximum of 0 the position could not move, and the steps below would have nothing to
    // measure.
    QVERIFY(most.x() > 0 && most.y() > 0);
    const auto at = [&] { return QPoint(across->value(), down->value()); };
    const auto key = [&](Qt::Key pressed) {
      // A key goes to the widget with the focus, as a real key press would, and to the window only
      // when nothing has it.
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus != nullptr ? focus : window, pressed);
    };
    const auto wheel = [&](QPoint turned, Qt::KeyboardModifiers modifiers) {
      QWidget* viewport = window->ClientView()->viewport();
      const QPointF inside(viewport->width() / 2.0, viewport->height() / 2.0);
      // The pixel delta is left empty, so only the angle counts. Qt gives it in eighths of a
      // degree, 120 for one notch of a common wheel.
      QWheelEvent event(inside, viewport->mapToGlobal(inside), QPoint(), turned, Qt::NoButton, modifiers,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewport, &event);
    };
    // A page is the visible height less one 16-pixel step, so a strip of the old page stays in
    // sight. With 600 rows visible, Page Down moves by 584, from 16 to 600.
    const int page = seen.height() - 16;
    key(Qt::Key_Down);
    QCOMPARE(at(), QPoint(0, 16));
    key(Qt::Key_Right);
    QCOMPARE(at(), QPoint(16, 16));
    key(Qt::Key_PageDown);
    QCOMPARE(at(), QPoint(16, 16 + page));
    // These three undo the steps above: from (16, 16 + page) to (16, 16), then (16, 0), then (0,
    // 0).
    key(Qt::Key_PageUp);
    key(Qt::Key_Up);
    key(Qt::Key_Left);
    QCOMPARE(at(), QPoint(0, 0));
    key(Qt::Key_Up);  // no further than the edge
    QCOMPARE(at(), QPoint(0, 0));
    wheel(QPoint(0, -120), Qt::NoModifier);  // a notch towards the person: three lines down
    // Three lines of 16 pixels make 48.
    QCOMPARE(at(), QPoint(0, 48));
    wheel(QPoint(0, -120), Qt::ShiftModifier);  // with Shift, across
    QCOMPARE(at(), QPoint(48, 48));
    wheel(QPoint(120, 0), Qt::NoModifier);  // a horizontal wheel, back left
    QCOMPARE(at(), QPoint(0, 48));
    key(Qt::Key_End);
    // End goes to the far corner in both directions at once, and Home below goes back in both.
    QCOMPARE(at(), most);
    // The picture's last row and column are on the screen.
    QCOMPARE(shownAt(form, seen.width() - 1, seen.height() - 1), QColor(255, 85, 85));  // index 12
    key(Qt::Key_Home);
    QCOMPARE(at(), QPoint(0, 0));
  }

  void backFromTheHelpViewCapsTheWindowTheSameWay() {
    TForm1 form;
    form.Show();
    load(form, 4000, 3000);
    const QRect before = qt_objects::widget(form)->frameGeometry();
    qt_objects::action(*form.About1)->trigger();
    // The help view has a size of its own, so the window really shrinks here and Back has to work
    // out the capped size again.
    QCOMPARE(qt_objects::widget(form)->frameGeometry().size(), QSize(328, 286));
    QTest::mouseClick(qt_objects::button(*form.Button1), Qt::LeftButton);
    QCOMPARE(form.ClientWidth(), 4000);
    QTRY_VERIFY(screenArea(*qt_objects::widget(form)).contains(qt_objects::widget(form)->frameGeometry()));
    // Only the size is compared with the earlier one; the position just has to keep the window on
    // the screen.
    QCOMPARE(qt_objects::widget(form)->frameGeometry().size(), before.size());
  }

  void theOpenDialogLeavesThePreviewInSight() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    const QRect area = screenArea(*qt_objects::widget(form));
    // At the top of the screen there is room below the window for the whole dialog.
    qt_objects::widget(form)->move(area.topLeft());
    QTRY_COMPARE(qt_objects::widget(form)->frameGeometry().topLeft(), area.topLeft());
    QRect placed;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      // Measured while the dialog is still open, as it is gone once the trigger returns.
      placed = dialog->frameGeometry();
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(area.contains(placed));
    QCOMPARE(overlap(placed, qt_objects::widget(form)->frameGeometry()), 0);

    // Centred on the screen it covers less of the window than centred over it would.
    qt_objects::widget(form)->move(area.center() - QPoint(qt_objects::widget(form)->frameGeometry().width() / 2,
                                                          qt_objects::widget(form)->frameGeometry().height() / 2));
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      placed = dialog->frameGeometry();
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    // The place the dialog would have if centred over the window, built from its real size so that
    // only the position differs.
    QRect centred(QPoint(), placed.size());
    centred.moveCenter(qt_objects::widget(form)->frameGeometry().center());
    QVERIFY(area.contains(placed));
    // Strictly less: a dialog simply centred over the window would give equal areas and fail.
    QVERIFY(overlap(placed, qt_objects::widget(form)->frameGeometry()) <
            overlap(centred, qt_objects::widget(form)->frameGeometry()));
  }

  void aNameTypedIntoTheDialogIsPreviewed() {
    // The index equals the column here, so column 3 must come out as palette colour 3.
    testing_support::writeBytes(folder_->file("a.pxg"), makePXG(7, 5, [](auto x, auto) { return x % 16; }));
    TForm1 form;
    form.Show();
    bool typed = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      // This is the object name Qt gives the name field of its own dialog. A native system dialog
      // has no such child.
      auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(nameBox != nullptr);
      QTest::keyClicks(nameBox, QStringLiteral("a.pxg"));
      // No Enter is sent, so the picture has to change from the typing alone while the dialog
      // stays open. The wait allows for a preview that comes a little later.
      QTRY_COMPARE(form.Image1->Picture().width(), 7u);
      QCOMPARE(form.Image1->Picture().pixel(3, 0), codec::paletteColor(3));
      typed = true;
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    // Checks that fail in the handler leave only the handler, so this flag shows that it ran to
    // its end.
    QVERIFY(typed);
  }

  void enterSpaceAndEscOnBackReturnToThePicture_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inTheText");  // the person clicked into the help text first
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc in the text") << int(Qt::Key_Escape) << true;
  }

  void enterSpaceAndEscOnBackReturnToThePicture() {
    QFETCH(int, key);
    QFETCH(bool, inTheText);
    TForm1 form;
    form.Show();
    qt_objects::widget(form)->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(qt_objects::widget(form)));
    qt_objects::action(*form.About1)->trigger();
    // The key below goes to whichever widget has the focus, so Back must have it first. The cast
    // gives both sides the same type, which QCOMPARE needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(qt_objects::button(*form.Button1)));
    if (inTheText) {
      // In this row Esc is pressed with the focus in the text and not on the button, and must
      // still lead back.
      qt_objects::edit(*form.Memo1)->setFocus(Qt::MouseFocusReason);
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(qt_objects::edit(*form.Memo1)));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(qt_objects::widget(*form.Image1)->isVisible());
    QVERIFY(!qt_objects::button(*form.Button1)->isVisible());
    // No picture was loaded, so the window returns to the width of the start-up picture.
    QCOMPARE(form.ClientWidth(), 322);
  }
};

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  WindowFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_fit_test.moc"
