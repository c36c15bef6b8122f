// Faults injected through the file routines at every read of a load and every write of a
// save: each failure gives its message and changes nothing, neither the window nor any
// file, and leaves no temporary file.
#include <QtTest>
#include <cerrno>
#include <functional>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "gui/modal.h"
#include "os/file_routines.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "samples/pictures.h"
#include "support/bmp_builder.h"
#include "support/fault_hook.h"

namespace qt_objects = platform::qt_objects;

class FaultInjectionTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;
  // Runs on through all tests and rows, since init() does not reset it; cleanupTestCase() prints
  // the total once at the end.
  int positions_ = 0;

  // The window as a load or save found it, to see that a failure changed nothing.
  struct WindowState {
    codec::Picture picture;
    QSize image;
    int clientWidth, clientHeight;
    bool imageVisible;
  };
  // Takes a copy of the pixels, so that a later load or save cannot alter the state it will be
  // compared with.
  static WindowState stateOf(TForm1& form) {
    return {form.Image1->Picture().copy(), qt_objects::widget(*form.Image1)->size(), form.ClientWidth(),
            form.ClientHeight(), qt_objects::widget(*form.Image1)->isVisible()};
  }
  // Checks the control and the window apart from the picture, because a half-done load could
  // resize one of them and still leave the pixels alone.
  static bool unchanged(TForm1& form, const WindowState& before) {
    return codec::samePixels(form.Image1->Picture(), before.picture) &&
           qt_objects::widget(*form.Image1)->size() == before.image && form.ClientWidth() == before.clientWidth &&
           form.ClientHeight() == before.clientHeight &&
           qt_objects::widget(*form.Image1)->isVisible() == before.imageVisible;
  }

  // Puts the window back as `before` found it.
  static void restore(TForm1& form, const WindowState& before) {
    // Hands over a fresh copy each time, as `before` is needed again for the next fault. The sizes
    // and visibility follow the picture, so they have the last word over anything that setting it
    // does to them.
    form.Image1->SetPicture(before.picture.copy());
    form.SetClientWidth(before.clientWidth);
    form.SetClientHeight(before.clientHeight);
    qt_objects::widget(*form.Image1)->resize(before.image);
    qt_objects::widget(*form.Image1)->setVisible(before.imageVisible);
  }

  // Runs the load again for each read it makes, with that read failing. The load is called
  // directly and not through the menu, so its error arrives here as a plain message and not in a
  // message box.
  void everyReadFails(TForm1& form, const std::function<void()>& load) {
    const WindowState before = stateOf(form);
    const int reads = testing_support::failAtEach(
        os::FileOperation::Read, EIO,
        [&] {
          restore(form, before);  // each load starts from the same window, the counting one too
          load();
        },
        [&](int n, const std::string& message) {
          // EIO has the number 5, which the message carries. There is no full stop, since that is
          // added only in the text for the error box.
          QCOMPARE(QString::fromStdString(message), QStringLiteral("I/O error 5"));
          QVERIFY2(unchanged(form, before), qPrintable(QStringLiteral("read %1").arg(n)));
          // Counts a position only once both checks above have passed.
          ++positions_;
        });
    // Guards against an empty success: with no reads to fail, the callback would never run and
    // nothing would be checked.
    QVERIFY(reads >= 2);
  }

  void everyWriteFails(TForm1& form, const std::string& target, const std::function<void()>& save) {
    const WindowState before = stateOf(form);
    const int writes = testing_support::failAtEach(
        os::FileOperation::Write, ENOSPC,
        [&] {
          restore(form, before);  // the counting save reduced the picture
          // A save that succeeds replaces the target, so the old three bytes are put back before
          // each run.
          testing_support::writeBytes(target, {'o', 'l', 'd'});
          save();
        },
        [&](int n, const std::string& message) {
          QCOMPARE(QString::fromStdString(message), QStringLiteral("Disk full"));
          QVERIFY2(unchanged(form, before), qPrintable(QStringLiteral("write %1").arg(n)));
          QCOMPARE(testing_support::readBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'}));
          // A third entry would be a temporary file left behind by the failed save. The count
          // relies on the caller having put exactly one other file in the folder.
          QCOMPARE(folder_->entries().size(), std::size_t(2));  // the source and the old target
          ++positions_;
        });
    QVERIFY(writes >= 3);
  }

 private slots:
  void init() { folder_ = std::make_unique<gui_testing::WorkingFolder>(); }
  void cleanup() { folder_.reset(); }
  void cleanupTestCase() { qInfo("fault positions injected: %d", positions_); }

  void aReadErrorAnywhereInAPXGLoadChangesNothing() {
    // 2000 x 700: the header and several blocks of rows.
    codec::WritePXGPicture(samples::photoLike(2000, 700), folder_->file("in.pxg"));
    TForm1 form;
    form.Show();
    everyReadFails(form, [&] { LoadPXGFile(folder_->path("in.pxg").toStdString()); });
  }

  void aReadErrorAnywhereInABMPLoadChangesNothing_data() {
    QTest::addColumn<int>("bits");
    QTest::newRow("24-bit") << 24;
    QTest::newRow("8-bit RLE") << 8;
  }

  void aReadErrorAnywhereInABMPLoadChangesNothing() {
    QFETCH(int, bits);
    if (bits == 24) {
      // 1500 pixels at 3 bytes over 900 rows come to 4050000 bytes of pixels, so there is plenty
      // to read after the headers.
      codec::WriteBMPPicture(samples::photoLike(1500, 900), folder_->file("in.bmp"));
    } else {
      testing_support::BMPDescription description;
      description.width = 600;
      description.height = 300;
      description.bitsPerPixel = 8;
      // Compression 1 is 8-bit run-length coding, whose data is made of byte pairs: a count and a
      // palette index.
      description.compression = 1;
      description.palette = {{1, 2, 3}, {200, 100, 50}};
      for (int row = 0; row < 300; ++row) {
        // Five runs of 120 pixels fill the width of 600, with the indexes 0, 1, 0, 1, 0. The pair
        // {0, 0} then ends the row, so a row takes 12 bytes.
        for (int run = 0; run < 5; ++run)
          description.pixels.insert(description.pixels.end(), {120, std::uint8_t(run % 2)});
        description.pixels.insert(description.pixels.end(), {0, 0});
      }
      // The pair {0, 1} marks the end of the bitmap and brings the data to 300 * 12 + 2 = 3602
      // bytes.
      description.pixels.insert(description.pixels.end(), {0, 1});
      testing_support::writeBytes(folder_->file("in.bmp"), testing_support::makeBMP(description));
    }
    TForm1 form;
    form.Show();
    everyReadFails(form, [&] { LoadBMPFile(folder_->path("in.bmp").toStdString()); });
  }

  void aFullDiskAnywhereInAPXGSaveChangesNothing() {
    TForm1 form;
    form.Show();
    form.Image1->SetPicture(samples::photoLike(1800, 800));
    // An empty file that no save touches; together with the target it makes up the two entries
    // everyWriteFails() expects.
    testing_support::writeBytes(folder_->file("source"), {});
    everyWriteFails(form, folder_->file("out.pxg"), [&] { SavePXGFile(folder_->path("out.pxg").toStdString()); });
  }

  void aFullDiskAnywhereInABMPSaveChangesNothing() {
    TForm1 form;
    form.Show();
    // Set straight into the control, so no file has to be read first. As a 24-bit BMP the pixels
    // take 900 * 3 * 800 = 2160000 bytes.
    form.Image1->SetPicture(samples::photoLike(900, 800));
    testing_support::writeBytes(folder_->file("source"), {});
    everyWriteFails(form, folder_->file("out.bmp"), [&] { SaveBMPFile(folder_->path("out.bmp").toStdString()); });
  }
};

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  FaultInjectionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "fault_injection_test.moc"
