// The window at the display's scale (run at 100%, 125%, 150% and 200%, see CMakeLists.txt):
// the help view, its text and its Back button grow with the display; the picture shows
// every picture pixel on a whole square of screen pixels (one at 100% to 175%, two at
// 200%), never unevenly; the sizes the program works with stay in picture pixels.
#include <QFontInfo>
#include <QScreen>
#include <QtTest>
#include <cmath>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg/pxg_format.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "support/temp_folder.h"

using testing_support::makePXG;

namespace qt_objects = platform::qt_objects;
namespace {

// The display's scale as the screen reports it: its pixel ratio and its DPI together.
double displayScale(const QWidget& window) {
  return window.screen()->devicePixelRatio() * window.screen()->logicalDotsPerInch() / 96.0;
}

// Screen pixels of a length in Qt's logical pixels.
int onScreen(const QWidget& window, int logical) { return int(std::lround(logical * window.devicePixelRatioF())); }

unsigned pattern(std::uint32_t x, std::uint32_t y) { return (3 * x + 5 * y) % 16; }

}  // namespace

class DisplayScaleTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;

 private slots:
  void init() { folder_ = std::make_unique<gui_testing::WorkingFolder>(); }
  void cleanup() { folder_.reset(); }

  void theHelpViewGrowsWithTheDisplay() {
    TForm1 form;
    form.Show();
    QWidget* window = qt_objects::widget(form);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const double scale = displayScale(*window);
    qt_objects::action(*form.About1)->trigger();
    const auto near = [](int shown, double wanted) { return std::abs(shown - wanted) <= 1.0; };
    const QSize outer = window->frameGeometry().size();
    QVERIFY2(
        near(onScreen(*window, outer.width()), 328 * scale) && near(onScreen(*window, outer.height()), 286 * scale),
        qPrintable(QStringLiteral("%1 x %2 at %3").arg(outer.width()).arg(outer.height()).arg(scale)));
    QPlainTextEdit* text = qt_objects::edit(*form.Memo1);
    QVERIFY(near(onScreen(*window, QFontInfo(text->font()).pixelSize()), 11 * scale));
    QVERIFY(near(onScreen(*window, qt_objects::button(*form.Button1)->height()), 23 * scale));
    QVERIFY(near(onScreen(*window, qt_objects::button(*form.Button1)->width()), 65 * scale));
    // The text fills the window below the button.
    QCOMPARE(text->geometry().top(), qt_objects::button(*form.Button1)->geometry().bottom() + 1);
    QCOMPARE(text->width(), window->width());
    // Back: the start-up picture's size, in picture pixels, at every scale.
    QTest::mouseClick(qt_objects::button(*form.Button1), Qt::LeftButton);
    QCOMPARE(form.ClientWidth(), 322);
    QCOMPARE(form.ClientHeight(), 242);
  }

  void everyPicturePixelIsAWholeSquareOfScreenPixels() {
    const std::uint32_t width = 37, height = 23;
    testing_support::writeBytes(folder_->file("p.pxg"), makePXG(width, height, pattern));
    TForm1 form;
    form.Show();
    QWidget* window = qt_objects::widget(form);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(form.Image1->Width(), 322);  // the start-up picture, in picture pixels
    LoadPXGFile(folder_->file("p.pxg"));
    QCOMPARE(form.ClientWidth(), int(width));
    QCOMPARE(form.ClientHeight(), int(height));
    const double scale = displayScale(*window);
    const int square = scale < 2 ? 1 : int(scale);  // 1 from 100% to 175%, 2 from 200%
    const QImage shown = qt_objects::widget(*form.Image1)->grab().toImage();
    QCOMPARE(shown.size(), QSize(int(width) * square, int(height) * square));
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const codec::Color wanted = codec::paletteColor(pattern(std::uint32_t(x / square), std::uint32_t(y / square)));
        const QColor got = shown.pixelColor(x, y);
        if (got != QColor(codec::redOf(wanted), codec::greenOf(wanted), codec::blueOf(wanted))) {
          QFAIL(qPrintable(QStringLiteral("screen pixel %1,%2 at %3").arg(x).arg(y).arg(scale)));
        }
      }
    }
  }
};

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  DisplayScaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "display_scale_test.moc"
