// The open dialog's live preview stays in sight: the dialog opens beside the window
// (the window moving to make room where no free strip holds the dialog), and each preview
// that changes the window's size arranges the two again without overlap, wherever the
// screen has room for both. Run on several screens (see CMakeLists.txt): the offscreen
// default, a 150% screen and a cramped one.
#include <QFileDialog>
#include <QScreen>
#include <QtTest>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "support/temp_folder.h"

using gui_testing::onModal;
using gui_testing::selectInList;
using testing_support::makePXG;

namespace qt_objects = platform::qt_objects;
namespace {

bool overlapping(const QRect& a, const QRect& b) { return a.intersects(b); }

// Closes the dialog however the test's checks end (a failed check returns at once).
struct Rejecting {
  QFileDialog* dialog;
  ~Rejecting() { dialog->reject(); }
};

// Whether the screen could hold both side by side or one above the other.
bool roomForBoth(const QRect& area, const QSize& window, const QSize& dialog) {
  return (window.width() + dialog.width() <= area.width() &&
          std::max(window.height(), dialog.height()) <= area.height()) ||
         (window.height() + dialog.height() <= area.height() &&
          std::max(window.width(), dialog.width()) <= area.width());
}

QString describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class PreviewPlacementTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;

  void writePicture(const char* name, std::uint32_t width, std::uint32_t height) {
    testing_support::writeBytes(folder_->file(name),
                                makePXG(width, height, [](auto x, auto y) { return (x ^ y) % 16; }));
  }

  // Shows `form` with the small picture, its window at (`across`, `down`) of the screen
  // (0 left or top, 1 right or bottom).
  static void showSmallAt(TForm1& form, const gui_testing::WorkingFolder& folder, double across, double down) {
    form.Show();
    QWidget* window = qt_objects::widget(form);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    LoadPXGFile(folder.file("small.pxg"));
    const QRect area = window->screen()->availableGeometry();
    const QSize outer = window->frameGeometry().size();
    window->move(area.x() + int(across * (area.width() - outer.width())),
                 area.y() + int(down * (area.height() - outer.height())));
    QTRY_VERIFY(area.contains(window->frameGeometry()));
  }

 private slots:
  void init() {
    folder_ = std::make_unique<gui_testing::WorkingFolder>();
    writePicture("small.pxg", 8, 8);
    writePicture("wide.pxg", 400, 120);
    writePicture("tall.pxg", 140, 400);
    writePicture("large.pxg", 360, 330);
    writePicture("tiny.pxg", 3, 2);
  }
  void cleanup() { folder_.reset(); }

  void previewsOfAnySizeKeepTheWindowAndTheDialogApart_data() {
    QTest::addColumn<double>("across");  // where the window starts: 0 left, 1 right
    QTest::addColumn<double>("down");    // 0 top, 1 bottom
    QTest::newRow("top left") << 0.0 << 0.0;
    QTest::newRow("top right") << 1.0 << 0.0;
    QTest::newRow("bottom right") << 1.0 << 1.0;
    QTest::newRow("bottom left") << 0.0 << 1.0;
    QTest::newRow("centred") << 0.5 << 0.5;
  }

  void previewsOfAnySizeKeepTheWindowAndTheDialogApart() {
    QFETCH(double, across);
    QFETCH(double, down);
    TForm1 form;
    showSmallAt(form, *folder_, across, down);
    if (QTest::currentTestFailed()) return;
    QWidget* window = qt_objects::widget(form);
    const QRect area = window->screen()->availableGeometry();

    bool ran = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      const Rejecting closing{dialog};
      QTRY_VERIFY(dialog->isVisible());
      const QSize least = dialog->minimumSizeHint() + (dialog->frameGeometry().size() - dialog->size());
      const auto check = [&](const char* step) {
        const QRect owner = window->frameGeometry();
        const QRect shown = dialog->frameGeometry();
        const QString where = QStringLiteral("%1: window %2, dialog %3 on %4")
                                  .arg(step, describe(owner), describe(shown), describe(area));
        QVERIFY2(area.contains(owner), qPrintable(where));
        QVERIFY2(area.contains(shown), qPrintable(where));
        if (roomForBoth(area, owner.size(), least)) QVERIFY2(!overlapping(owner, shown), qPrintable(where));
      };
      check("opened");
      if (QTest::currentTestFailed()) return;
      for (const char* name : {"wide.pxg", "tall.pxg", "large.pxg", "tiny.pxg", "wide.pxg"}) {
        const QSize before = window->frameGeometry().size();
        QVERIFY(selectInList(dialog, folder_->path(name)));
        QTRY_VERIFY(window->frameGeometry().size() != before);
        QCoreApplication::processEvents();  // the arrangement, once the load has set both sizes
        check(name);
        if (QTest::currentTestFailed()) return;
      }
      ran = true;
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(ran);
  }

  void aWindowThatGrowsAwayFromTheDialogLeavesTheDialogWhereItIs() {
    // With room on the screen, only the window moves: the person's eyes are on the list.
    TForm1 form;
    showSmallAt(form, *folder_, 0, 0);
    if (QTest::currentTestFailed()) return;
    QWidget* window = qt_objects::widget(form);
    const QRect area = window->screen()->availableGeometry();
    bool ran = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      const Rejecting closing{dialog};
      QTRY_VERIFY(dialog->isVisible());
      int roomy = 0;
      for (const char* name : {"wide.pxg", "tall.pxg", "large.pxg", "tiny.pxg"}) {
        const QSize before = window->frameGeometry().size();
        const QRect opened = dialog->frameGeometry();
        QVERIFY(selectInList(dialog, folder_->path(name)));
        QTRY_VERIFY(window->frameGeometry().size() != before);
        QCoreApplication::processEvents();
        const QSize owner = window->frameGeometry().size();
        // Room for the window in a free strip beside the dialog where it stands.
        if (area.right() - opened.right() >= owner.width() || opened.left() - area.left() >= owner.width() ||
            area.bottom() - opened.bottom() >= owner.height() || opened.top() - area.top() >= owner.height()) {
          ++roomy;
          QVERIFY2(dialog->frameGeometry() == opened,
                   qPrintable(QStringLiteral("%1: the dialog moved from %2 to %3, the window is at %4")
                                  .arg(name, describe(opened), describe(dialog->frameGeometry()),
                                       describe(window->frameGeometry()))));
          QVERIFY2(!overlapping(window->frameGeometry(), opened), name);
        }
      }
      QVERIFY2(roomy > 0, "no preview left room beside the dialog on this screen");
      ran = true;
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(ran);
  }
};

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  PreviewPlacementTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "preview_placement_test.moc"
