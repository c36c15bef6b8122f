// Opening PXG files through the real open dialog: confirming, the live preview, files
// that fail validation, files that change between validation and reading, cancelling.
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QtTest>
#include <filesystem>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg/pxg_format.h"
#include "gui/modal.h"
#include "os/file_routines.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "support/fault_hook.h"
#include "support/temp_folder.h"

using gui_testing::listed;
using gui_testing::onModal;
using gui_testing::selectInList;
using gui_testing::typeAndAccept;
using testing_support::makePXG;

namespace qt_objects = platform::qt_objects;
namespace {

// Both formulas stay within the 16 palette entries and differ from each other, so a picture left
// from an earlier load is not taken for the new one: at (1, 0) this gives 1 and largeIndex gives
// 3.
unsigned smallIndex(std::uint32_t x, std::uint32_t y) { return (x + 2 * y) % 16; }
unsigned largeIndex(std::uint32_t x, std::uint32_t y) { return (3 * x + y) % 16; }

// True when `picture` is the width x height picture of `index` through the palette.
bool holds(const codec::Picture& picture, std::uint32_t width, std::uint32_t height,
           unsigned (*index)(std::uint32_t, std::uint32_t)) {
  // The size is compared first, so that the loops read only pixels the picture has.
  if (picture.width() != width || picture.height() != height) return false;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (picture.pixel(x, y) != codec::paletteColor(index(x, y))) return false;
    }
  }
  return true;
}

}  // namespace

// Each test arms its onModal callback first and then triggers the menu action, which blocks until
// the callback ends the dialog. That is why callbacks can capture locals by reference. A failed
// check inside a callback returns from the callback alone, so several tests set a flag on its last
// lines and check it after the trigger.
class PXGOpenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;

 private slots:
  void init() {
    folder_ = std::make_unique<gui_testing::WorkingFolder>();
    testing_support::writeBytes(folder_->file("small.pxg"), makePXG(5, 3, smallIndex));
    testing_support::writeBytes(folder_->file("LARGE.PXG"), makePXG(37, 21, largeIndex));
    // Four header bytes and three more: too short for the picture the header describes, so
    // validation fails on the length.
    testing_support::writeBytes(folder_->file("bad.pxg"), {0, 0, 0, 0, 1, 2, 3});
    testing_support::writeBytes(folder_->file("README"), {'h', 'i'});
    // A folder whose name matches the PXG filter, so the name alone cannot tell it from a picture.
    std::filesystem::create_directory(folder_->file("folder.pxg"));
  }

  // Without this reset, the next init() would build its new folder before the assignment destroyed
  // the old one, whose destructor would then switch the working folder away from the new one.
  void cleanup() { folder_.reset(); }

  void theDialogIsSetUpForPXGFiles() {
    TForm1 form;
    form.Show();
    bool checked = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      QCOMPARE(dialog->nameFilters(), QStringList({"PXG file (*.PXG)", "All files (*)"}));
      QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("PXG file (*.PXG)"));
      QCOMPARE(dialog->defaultSuffix(), QStringLiteral("pxg"));
      QCOMPARE(dialog->directory().absolutePath(), QDir::currentPath());
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);  // a typed missing name is not refused
      QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
      // Extensions match without regard to case; "*.*" is every file.
      QVERIFY(listed(dialog, folder_->path("small.pxg")));
      QVERIFY(listed(dialog, folder_->path("LARGE.PXG")));
      // unlisted() would pass at once on a list that is still empty; the two checks above prove
      // that the folder has been read.
      QVERIFY(gui_testing::unlisted(dialog, folder_->path("README")));
      dialog->selectNameFilter(QStringLiteral("All files (*)"));
      QVERIFY(listed(dialog, folder_->path("README")));
      checked = true;
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(checked);
  }

  void confirmingLoadsTheFileAndFitsTheWindow() {
    TForm1 form;
    form.Show();
    // A relative name is enough, because the dialog opens in the working folder.
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("LARGE.PXG")); });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(holds(form.Image1->Picture(), 37, 21, largeIndex));
    QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(37, 21));
    QCOMPARE(form.ClientWidth(), 37);
    QCOMPARE(form.ClientHeight(), 21);
    QVERIFY(qt_objects::widget(*form.Image1)->isVisible());
    QCOMPARE(QString::fromStdString(form.OpenDialog1.FileName()), folder_->path("LARGE.PXG"));
    // What the window shows is the picture.
    const QImage shot = qt_objects::widget(*form.Image1)->grab().toImage();
    // (36, 20) is the last pixel of the 37 x 21 picture: 3 * 36 + 20 = 128, and 128 % 16 gives
    // entry 0. A shifted or cropped drawing would show most readily at this corner.
    const codec::Color colour = codec::paletteColor(largeIndex(36, 20));
    QCOMPARE(shot.pixelColor(36, 20), QColor(codec::redOf(colour), codec::greenOf(colour), codec::blueOf(colour)));
  }

  void aTypedNameGetsTheDefaultExtensionAndIsOfferedAgain() {
    TForm1 form;
    form.Show();
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("small")); });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
    QCOMPARE(QString::fromStdString(form.OpenDialog1.FileName()), folder_->path("small.pxg"));

    QString offered;
    // The second opening only reads the name field and cancels, which shows that the confirmed
    // name is offered without its folder.
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      offered = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QCOMPARE(offered, QStringLiteral("small.pxg"));
    QCOMPARE(QString::fromStdString(form.OpenDialog1.FileName()), folder_->path("small.pxg"));  // cancelling keeps it
  }

  void thePreviewLoadsEachValidFileAsTheSelectionMoves() {
    TForm1 form;
    form.Show();
    bool ranToTheEnd = false;
    std::shared_ptr<bool> anyBox;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      // Armed inside the callback so that its 2.5 seconds cover the selection changes rather than
      // the opening of the dialog.
      anyBox = gui_testing::noticeMessageBox(2500);
      QVERIFY(selectInList(dialog, folder_->path("small.pxg")));
      // There is no wait here: the preview must have loaded by the time the selection call
      // returns.
      QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
      QCOMPARE(form.ClientWidth(), 5);
      // A folder, a file that fails validation: nothing changes, nothing is said.
      QVERIFY(selectInList(dialog, folder_->path("folder.pxg")));
      QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
      dialog->selectNameFilter(QStringLiteral("All files (*)"));
      QVERIFY(selectInList(dialog, folder_->path("bad.pxg")));
      QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
      QVERIFY(selectInList(dialog, folder_->path("LARGE.PXG")));
      QVERIFY(holds(form.Image1->Picture(), 37, 21, largeIndex));
      QCOMPARE(form.ClientHeight(), 21);
      ranToTheEnd = true;
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QVERIFY(ranToTheEnd);
    // Gives the 10 ms poll a few more ticks to see a box that opens late.
    QTest::qWait(50);
    // The pointer is null if the callback never ran, so it is tested before the flag.
    QVERIFY(anyBox && !*anyBox);
    // Cancelling keeps the previewed picture, and the remembered name stays empty.
    QVERIFY(holds(form.Image1->Picture(), 37, 21, largeIndex));
    QCOMPARE(form.ClientWidth(), 37);
    QVERIFY(QString::fromStdString(form.OpenDialog1.FileName()).isEmpty());
  }

  void aFileThatFailsValidationChangesNothingAndSaysNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("wrong length") << "bad.pxg";
    QTest::newRow("missing, extension added") << "nothing-here";
    QTest::newRow("folder") << "folder.pxg";
    QTest::newRow("named pipe") << "pipe.pxg";
  }

  void aFileThatFailsValidationChangesNothingAndSaysNothing() {
    QFETCH(QString, typed);
    // No writer: an ordinary open would wait for ever. (The dialog does not list it.)
    if (typed == QStringLiteral("pipe.pxg")) QVERIFY(::mkfifo(folder_->file("pipe.pxg").c_str(), 0666) == 0);
    TForm1 form;
    form.Show();
    // A known picture is loaded first, so that "changes nothing" can be checked against a 5 x 3
    // picture and window.
    LoadPXGFile(folder_->path("small.pxg").toStdString());
    const std::shared_ptr<bool> anyBox = gui_testing::noticeMessageBox(1500);
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      typeAndAccept(dialog, typed);
      // If the dialog were left open, exec() would not return and the trigger below would block.
      if (dialog->isVisible())
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);  // a folder name opens the folder
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QTest::qWait(100);
    QVERIFY(!*anyBox);
    QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
    QCOMPARE(form.ClientWidth(), 5);
    QCOMPARE(form.ClientHeight(), 3);
  }

  void aFileChangedAfterValidationIsReportedAndChangesNothing_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("throughPreview");
    // `change` 0 cuts the file short, 1 deletes it and 2 makes its reads fail. The last reports
    // error 5, the value of EIO.
    QTest::newRow("shortened, confirmed") << 0 << "Read beyond end of file." << false;
    QTest::newRow("deleted, confirmed") << 1 << "File not found." << false;
    QTest::newRow("unreadable, confirmed") << 2 << "I/O error 5." << false;
    QTest::newRow("shortened, previewed") << 0 << "Read beyond end of file." << true;
    QTest::newRow("deleted, previewed") << 1 << "File not found." << true;
  }

  void aFileChangedAfterValidationIsReportedAndChangesNothing() {
    QFETCH(int, change);
    QFETCH(QString, message);
    QFETCH(bool, throughPreview);
    TForm1 form;
    form.Show();
    LoadPXGFile(folder_->path("small.pxg").toStdString());

    // Between the last validation's open and the reader's open, the file really changes.
    // The preview validates twice (its own check, then the load's), then reads: the third
    // open. A typed name is previewed first, whole, and then confirmed: a check and the
    // reader's open, the fifth; the window keeps the previewed picture.
    const std::string target = folder_->file("LARGE.PXG");
    const int readerOpen = throughPreview ? 3 : 5;
    int opens = 0;
    const testing_support::ScopedFaultHook hook([&](os::FileOperation operation, const std::string& file) {
      if (file != target) return 0;
      // The counter goes up only for opens of the target, since the operation is tested first.
      // Comparing for equality makes the change happen once, just before the reader gets the file.
      if (operation == os::FileOperation::Open && ++opens == readerOpen) {
        // 37 x 21 is 777 pixels, which at four bits each need over 388 bytes, so a file of 100
        // bytes ends inside the pixel data.
        if (change == 0) std::filesystem::resize_file(target, 100);
        if (change == 1) std::filesystem::remove(target);
      }
      // Reads before the reader's open go through, so validation and the preview succeed first.
      // Zero means no fault.
      return change == 2 && opens >= readerOpen && operation == os::FileOperation::Read ? EIO : 0;
    });

    // Armed before the dialog opens: in the preview case the box blocks inside selectInList(), and
    // this poll is what lets that call return. It skips the file dialog, which is not a message
    // box.
    auto box = gui_testing::expectMessageBox();
    bool dialogStayedOpen = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      if (!throughPreview) {
        typeAndAccept(dialog, QStringLiteral("LARGE.PXG"));
        return;
      }
      QVERIFY(selectInList(dialog, folder_->path("LARGE.PXG")));
      QTRY_VERIFY(box->seen);
      // The error must close nothing but its own box: the file dialog has to be visible and the
      // active modal again.
      dialogStayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
      dialog->reject();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    QTRY_VERIFY(box->seen);
    QCOMPARE(box->text, message);
    QCOMPARE(box->icon, QMessageBox::Critical);
    if (throughPreview) {
      QVERIFY(dialogStayedOpen);
      QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
      QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(5, 3));
      QCOMPARE(form.ClientWidth(), 5);
      QCOMPARE(form.ClientHeight(), 3);
    } else {
      // The preview had already loaded the whole file by its third open, so the failure at the
      // fifth leaves that picture in place.
      QVERIFY(holds(form.Image1->Picture(), 37, 21, largeIndex));
      QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(37, 21));
      QCOMPARE(form.ClientWidth(), 37);
      QCOMPARE(form.ClientHeight(), 21);
    }
    QVERIFY(qt_objects::widget(*form.Image1)->isVisible());
  }

  void aPictureOverTheLimitIsRefusedAndChangesNothing() {
    // 65536 x 4097 is over the in-memory limit; the length is real, the rows are sparse.
    const std::string huge = folder_->file("huge.pxg");
    {
      // The header holds each dimension less one, low byte first: 0xFFFF is 65536 wide and 0x1000
      // is 4097 high. 65536 x 4096 is exactly 268435456 pixels, so the picture is one row over the
      // limit.
      testing_support::writeBytes(huge, {0xFF, 0xFF, 0x00, 0x10});
      // A row of 65536 pixels takes four planes of 8192 bytes. With the 4 header bytes and 2 at
      // the end, the length matches the header, so the file is refused for its size and not for a
      // wrong length.
      std::filesystem::resize_file(huge, 4 + std::uintmax_t(4) * 8192 * 4097 + 2);
    }
    TForm1 form;
    form.Show();
    LoadPXGFile(folder_->path("small.pxg").toStdString());
    // The typed name is refused by the preview, and again when confirmed.
    auto previewed = gui_testing::expectMessageBox();
    std::shared_ptr<gui_testing::SeenBox> confirmed;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      // Setting the text alone starts the preview; nothing has been confirmed yet.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("huge.pxg"));
      QTRY_VERIFY(previewed->seen);
      // Armed only once the first box has been answered, or both polls could record the same box.
      // It has to come before accept(), which leads to the second one.
      confirmed = gui_testing::expectMessageBox();
      static_cast<QDialog*>(dialog)->accept();
    });
    qt_objects::action(*form.OpenPXGfile1)->trigger();
    // Null if the callback stopped before the confirming step.
    QVERIFY(confirmed != nullptr);
    QTRY_VERIFY(confirmed->seen);
    const QString tooLarge =
        QStringLiteral("Picture too large: 65536 x 4097 pixels is over the limit of 268435456 pixels.");
    QCOMPARE(previewed->text, tooLarge);
    QCOMPARE(confirmed->text, tooLarge);
    QVERIFY(holds(form.Image1->Picture(), 5, 3, smallIndex));
    QCOMPARE(form.ClientWidth(), 5);
  }
};

int main(int argc, char** argv) {
  // Widgets need a living application object, so it is built before the tests run and outlives
  // them.
  platform::TApplication application(argc, argv);
  PXGOpenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "pxg_open_test.moc"
