// The window as people use it: it keeps the width its title and menu bar need for a tiny
// picture, stays on the screen with scroll bars for a huge one, keeps the preview in sight
// of its dialog, previews a typed name, and lets Enter press Back.
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg_format.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "support/temp_folder.h"

using gui_testing::onModal;
using testing_support::makePXG;

namespace {

QRect screenArea(const QWidget& window) { return window.screen()->availableGeometry(); }

qint64 overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The picture's palette index at (x, y): its last column and last row stand out.
unsigned marked(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  if (x == width - 1 && y == height - 1) return 12;
  if (x == width - 1 || y == height - 1) return 9;
  return 7;
}

// The colour the window shows at (x, y) of its client area, scrolled as it is.
QColor shownAt(TForm1& form, int x, int y) {
  const QImage shot = form.grab().toImage();
  return shot.pixelColor(form.ClientView()->x() + x, form.ClientView()->y() + y);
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
    LoadPXGFile(folder_->path(name.c_str()));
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
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    load(form, std::uint32_t(width), std::uint32_t(height));
    // The client area as set; the window wide enough for both menu titles and its frame.
    QCOMPARE(form.ClientWidth(), width);
    QCOMPARE(form.ClientHeight(), height);
    QVERIFY2(form.frameGeometry().width() >= platform::kMinimumOuterWidth,
             qPrintable(QString::number(form.frameGeometry().width())));
    QVERIFY(form.width() >= form.MainMenu1.Bar()->sizeHint().width());
    QCOMPARE(form.height(), form.MainMenu1.Bar()->height() + height);
    // The picture at the client's top-left, the rest in the form's colour.
    QCOMPARE(shownAt(form, width - 1, height - 1), QColor(255, 85, 85));  // index 12
    QCOMPARE(shownAt(form, width + 20, height - 1), form.palette().color(QPalette::Window));
  }

  void aPictureThatFitsGetsExactlyItsSize() {
    TForm1 form;
    form.show();
    load(form, 300, 200);
    QCOMPARE(form.ClientView()->size(), QSize(300, 200));
    QCOMPARE(form.width(), 300);
    QCOMPARE(form.height(), form.MainMenu1.Bar()->height() + 200);
    QVERIFY(!form.ClientView()->horizontalScrollBar()->isVisible());
    QVERIFY(!form.ClientView()->verticalScrollBar()->isVisible());
  }

  void aHugePictureStaysOnTheScreenWithScrollBars_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("4000 x 3000") << 4000 << 3000;
    QTest::newRow("65536 x 1") << 65536 << 1;
  }

  void aHugePictureStaysOnTheScreenWithScrollBars() {
    QFETCH(int, width);
    QFETCH(int, height);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    load(form, std::uint32_t(width), std::uint32_t(height));
    QCOMPARE(form.ClientWidth(), width);
    QTRY_VERIFY2(screenArea(form).contains(form.frameGeometry()), qPrintable(QStringLiteral("window %1,%2 %3 x %4")
                                                                                 .arg(form.frameGeometry().x())
                                                                                 .arg(form.frameGeometry().y())
                                                                                 .arg(form.frameGeometry().width())
                                                                                 .arg(form.frameGeometry().height())));
    // As large as the screen allows, in the direction the picture is too large for it.
    QCOMPARE(form.frameGeometry().width(), screenArea(form).width());
    if (height > screenArea(form).height()) QCOMPARE(form.frameGeometry().height(), screenArea(form).height());
    QScrollBar* across = form.ClientView()->horizontalScrollBar();
    QVERIFY(across->isVisible());
    QCOMPARE(form.ClientView()->verticalScrollBar()->isVisible(), height > screenArea(form).height());
    // Scrolled to the end, the picture's last column shows, painted.
    across->setValue(across->maximum());
    QScrollBar* down = form.ClientView()->verticalScrollBar();
    down->setValue(down->maximum());
    const QSize view = form.ClientView()->viewport()->size();
    QCOMPARE(shownAt(form, view.width() - 1, view.height() - 1), QColor(255, 85, 85));  // index 12
    QCOMPARE(shownAt(form, view.width() - 2, view.height() - 1), QColor(85, 85, 255));  // index 9
  }

  void backFromTheHelpViewCapsTheWindowTheSameWay() {
    TForm1 form;
    form.show();
    load(form, 4000, 3000);
    const QRect before = form.frameGeometry();
    form.About1->Action()->trigger();
    QCOMPARE(form.frameGeometry().size(), QSize(328, 286));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.ClientWidth(), 4000);
    QTRY_VERIFY(screenArea(form).contains(form.frameGeometry()));
    QCOMPARE(form.frameGeometry().size(), before.size());
  }

  void theOpenDialogLeavesThePreviewInSight() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect area = screenArea(form);
    // At the top of the screen there is room below the window for the whole dialog.
    form.move(area.topLeft());
    QTRY_COMPARE(form.frameGeometry().topLeft(), area.topLeft());
    QRect placed;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      placed = dialog->frameGeometry();
      dialog->reject();
    });
    form.OpenPXGfile1->Action()->trigger();
    QVERIFY(area.contains(placed));
    QCOMPARE(overlap(placed, form.frameGeometry()), 0);

    // Centred on the screen it covers less of the window than centred over it would.
    form.move(area.center() - QPoint(form.frameGeometry().width() / 2, form.frameGeometry().height() / 2));
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      placed = dialog->frameGeometry();
      dialog->reject();
    });
    form.OpenPXGfile1->Action()->trigger();
    QRect centred(QPoint(), placed.size());
    centred.moveCenter(form.frameGeometry().center());
    QVERIFY(area.contains(placed));
    QVERIFY(overlap(placed, form.frameGeometry()) < overlap(centred, form.frameGeometry()));
  }

  void theOtherDialogsOpenWhereTheyAlways() {
    TForm1 form;
    form.show();
    QRect placed;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      placed = dialog->frameGeometry();
      dialog->reject();
    });
    form.OpenBMPfile1->Action()->trigger();
    // Qt centres a dialog over its parent.
    QVERIFY((placed.center() - form.frameGeometry().center()).manhattanLength() <= 2);
  }

  void aNameTypedIntoTheDialogIsPreviewed() {
    testing_support::writeBytes(folder_->file("a.pxg"), makePXG(7, 5, [](auto x, auto) { return x % 16; }));
    TForm1 form;
    form.show();
    bool typed = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(nameBox != nullptr);
      QTest::keyClicks(nameBox, QStringLiteral("a.pxg"));
      QTRY_COMPARE(form.Image1->Picture().width(), 7u);
      QCOMPARE(form.Image1->Picture().pixel(3, 0), codec::paletteColor(3));
      typed = true;
      dialog->reject();
    });
    form.OpenPXGfile1->Action()->trigger();
    QVERIFY(typed);
  }

  void enterAndSpaceOnBackReturnToThePicture_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }

  void enterAndSpaceOnBackReturnToThePicture() {
    QFETCH(int, key);
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.About1->Action()->trigger();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Button1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(form.Image1->isVisible());
    QVERIFY(!form.Button1->isVisible());
    QCOMPARE(form.ClientWidth(), 322);
  }
};

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  WindowFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_fit_test.moc"
