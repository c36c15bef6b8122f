// Faults injected through the file routines at every read of a load and every write of a
// save: each failure gives its message and changes nothing, neither the window nor any
// file, and leaves no temporary file.
#include <QtTest>
#include <cerrno>
#include <functional>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/bmp_format.h"
#include "codec/errors.h"
#include "codec/file_routines.h"
#include "codec/pxg_format.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "support/bmp_builder.h"

namespace {

// How many times `operation` happens while `action` runs without faults.
int countOperations(codec::FileOperation operation, const std::function<void()>& action) {
  int count = 0;
  codec::setFileFaultHook([&](codec::FileOperation op, const std::string&) {
    count += op == operation;
    return 0;
  });
  action();
  codec::setFileFaultHook({});
  return count;
}

// Runs `action` with the n-th `operation` failing with `error`; returns the message raised.
QString messageWithFaultAt(codec::FileOperation operation, int n, int error, const std::function<void()>& action) {
  int seen = 0;
  codec::setFileFaultHook(
      [&](codec::FileOperation op, const std::string&) { return op == operation && ++seen == n ? error : 0; });
  QString message;
  try {
    action();
  } catch (const std::exception& failure) {
    message = QString::fromUtf8(failure.what());
  }
  codec::setFileFaultHook({});
  return message;
}

codec::Picture gradient(std::uint32_t width, std::uint32_t height) {
  codec::Picture picture = codec::Picture::blank(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) picture.setPixel(x, y, codec::rgb(std::uint8_t(x), std::uint8_t(y), 99));
  }
  return picture;
}

}  // namespace

class FaultInjectionTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;
  int positions_ = 0;

  // The window as a load or save found it, to see that a failure changed nothing.
  struct WindowState {
    codec::Picture picture;
    QSize image;
    int clientWidth, clientHeight;
    bool imageVisible;
  };
  static WindowState stateOf(TForm1& form) {
    return {form.Image1->Picture().copy(), form.Image1->size(), form.ClientWidth(), form.ClientHeight(),
            form.Image1->isVisible()};
  }
  static bool unchanged(TForm1& form, const WindowState& before) {
    return codec::samePixels(form.Image1->Picture(), before.picture) && form.Image1->size() == before.image &&
           form.ClientWidth() == before.clientWidth && form.ClientHeight() == before.clientHeight &&
           form.Image1->isVisible() == before.imageVisible;
  }

  void everyReadFails(TForm1& form, const std::function<void()>& load) {
    const WindowState before = stateOf(form);
    const int reads = countOperations(codec::FileOperation::Read, load);
    QVERIFY(reads >= 2);
    form.Image1->SetPicture(before.picture.copy());  // undo the counting load
    form.SetClientWidth(before.clientWidth);
    form.SetClientHeight(before.clientHeight);
    form.Image1->resize(before.image);
    for (int n = 1; n <= reads; ++n) {
      QCOMPARE(messageWithFaultAt(codec::FileOperation::Read, n, EIO, load), QStringLiteral("I/O error 5"));
      QVERIFY2(unchanged(form, before), qPrintable(QStringLiteral("read %1").arg(n)));
      ++positions_;
    }
  }

  void everyWriteFails(TForm1& form, const std::string& target, const std::function<void()>& save) {
    testing_support::writeBytes(target, {'o', 'l', 'd'});
    const WindowState before = stateOf(form);
    const int writes = countOperations(codec::FileOperation::Write, save);
    QVERIFY(writes >= 3);
    form.Image1->SetPicture(before.picture.copy());  // undo the reduction of the counting save
    for (int n = 1; n <= writes; ++n) {
      testing_support::writeBytes(target, {'o', 'l', 'd'});
      QCOMPARE(messageWithFaultAt(codec::FileOperation::Write, n, ENOSPC, save), QStringLiteral("Disk full"));
      QVERIFY2(unchanged(form, before), qPrintable(QStringLiteral("write %1").arg(n)));
      QCOMPARE(testing_support::readBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'}));
      QCOMPARE(folder_->entries().size(), std::size_t(2));  // the source and the old target
      ++positions_;
    }
  }

 private slots:
  void init() { folder_ = std::make_unique<gui_testing::WorkingFolder>(); }
  void cleanup() { folder_.reset(); }
  void cleanupTestCase() { qInfo("fault positions injected: %d", positions_); }

  void aReadErrorAnywhereInAPXGLoadChangesNothing() {
    // 2000 x 700: the header and several blocks of rows.
    codec::WritePXGPicture(gradient(2000, 700), folder_->file("in.pxg"));
    TForm1 form;
    form.show();
    everyReadFails(form, [&] { LoadPXGFile(folder_->path("in.pxg")); });
  }

  void aReadErrorAnywhereInABMPLoadChangesNothing_data() {
    QTest::addColumn<int>("bits");
    QTest::newRow("24-bit") << 24;
    QTest::newRow("8-bit RLE") << 8;
  }

  void aReadErrorAnywhereInABMPLoadChangesNothing() {
    QFETCH(int, bits);
    if (bits == 24) {
      codec::WriteBMPPicture(gradient(1500, 900), folder_->file("in.bmp"));
    } else {
      testing_support::BMPSpec description;
      description.width = 600;
      description.height = 300;
      description.bitsPerPixel = 8;
      description.compression = 1;
      description.palette = {{1, 2, 3}, {200, 100, 50}};
      for (int row = 0; row < 300; ++row) {
        for (int run = 0; run < 5; ++run)
          description.pixels.insert(description.pixels.end(), {120, std::uint8_t(run % 2)});
        description.pixels.insert(description.pixels.end(), {0, 0});
      }
      description.pixels.insert(description.pixels.end(), {0, 1});
      testing_support::writeBytes(folder_->file("in.bmp"), testing_support::makeBMP(description));
    }
    TForm1 form;
    form.show();
    everyReadFails(form, [&] { LoadBMPFile(folder_->path("in.bmp")); });
  }

  void aFullDiskAnywhereInAPXGSaveChangesNothing() {
    TForm1 form;
    form.show();
    form.Image1->SetPicture(gradient(1800, 800));
    testing_support::writeBytes(folder_->file("source"), {});
    everyWriteFails(form, folder_->file("out.pxg"), [&] { SavePXGFile(folder_->path("out.pxg")); });
  }

  void aFullDiskAnywhereInABMPSaveChangesNothing() {
    TForm1 form;
    form.show();
    form.Image1->SetPicture(gradient(900, 800));
    testing_support::writeBytes(folder_->file("source"), {});
    everyWriteFails(form, folder_->file("out.bmp"), [&] { SaveBMPFile(folder_->path("out.bmp")); });
  }
};

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  FaultInjectionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "fault_injection_test.moc"
