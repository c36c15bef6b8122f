// Converting the window's picture to a PXG file through the real save dialog.
#include <sys/stat.h>

#include <QDir>
#include <QFileDialog>
#include <QtTest>
#include <filesystem>
#include <optional>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/palette/nearest_color.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "gui/modal.h"
#include "os/file_routines.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "samples/pictures.h"
#include "support/fault_hook.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace qt_objects = platform::qt_objects;

using gui_testing::onModal;
using gui_testing::typeAndAccept;

// Drives the form's convert command through a real save dialog, then checks the bytes on disk, the
// picture in the window and the message shown. The tests run in a working folder made by init and
// dropped by cleanup, and a bare name typed into the dialog lands there. The dialog is modal, so
// its handler must be registered with onModal before the menu action is triggered. The trigger
// comes back once the handler has accepted or rejected the dialog, and the results are checked
// after that.
class PXGSaveTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;

  // The dialog opens in the process's current folder, so this decides where a bare name such as
  // "old.pxg" ends up.
  void enter(const std::string& folder) { QDir::setCurrent(QString::fromStdString(folder)); }

 private slots:
  void init() { folder_ = std::make_unique<gui_testing::WorkingFolder>(); }

  void cleanup() { folder_.reset(); }

  void theDialogIsSetUpForPXGFiles() {
    TForm1 form;
    form.Show();
    bool checked = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      QCOMPARE(dialog->nameFilters(), QStringList({"PXG file (*.PXG)", "All files (*)"}));
      QCOMPARE(dialog->defaultSuffix(), QStringLiteral("pxg"));
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
      QCOMPARE(dialog->directory().absolutePath(), QDir::currentPath());
      // A failed check inside the handler returns from the lambda only, not from the test. The
      // flag stays false then, and also when no dialog came up, so the check after the trigger
      // catches both.
      checked = true;
      dialog->reject();
    });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    QVERIFY(checked);
  }

  void theWhiteStartUpPictureIsWritten() {
    TForm1 form;
    form.Show();
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("white")); });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    const std::string written = folder_->file("white.pxg");  // the default extension was added
    QVERIFY(codec::CheckPXGFile(written));
    // Six bytes come on top of the rows. The same sum gives 60,006 for a 300 x 200 picture whose
    // rows take 300 bytes.
    QCOMPARE(testing_support::readBytes(written).size(), std::size_t(6 + codec::RowBytes(322) * 242));
    QVERIFY(codec::samePixels(codec::ReadPXGPicture(written), codec::Picture(322, 242, codec::White)));
    QCOMPARE(QString::fromStdString(form.SaveDialog2.FileName()), QString::fromStdString(written));
    QVERIFY(qt_objects::widget(*form.Image1)->isVisible());
  }

  void thePictureIsReducedAndShownOnceTheFileIsComplete() {
    TForm1 form;
    form.Show();
    const codec::Picture source = samples::photoLike(83, 47);
    // The form gets a copy, so the source stays unreduced and the expected picture can be worked
    // out from it apart from the form.
    form.Image1->SetPicture(source.copy());
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("g.pxg")); });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    const codec::Picture expected = samples::reduced(source);
    QVERIFY(codec::samePixels(form.Image1->Picture(), expected));
    QVERIFY(codec::samePixels(codec::ReadPXGPicture(folder_->file("g.pxg")), expected));
    const QImage shot = qt_objects::widget(*form.Image1)->grab().toImage();
    // Near the far corner of the 83 x 47 picture, so a picture painted shifted or cut short is
    // likely to show up here.
    const codec::Color colour = expected.pixel(80, 40);
    QCOMPARE(shot.pixelColor(80, 40), QColor(codec::redOf(colour), codec::greenOf(colour), codec::blueOf(colour)));
  }

  void replacingAnExistingFileAsksFirst() {
    TForm1 form;
    form.Show();
    // Three bytes are fewer than the six a PXG file has besides its rows, so the final check
    // passes only if the file was replaced.
    testing_support::writeBytes(folder_->file("old.pxg"), {1, 2, 3});
    std::shared_ptr<QString> prompt;
    onModal<QFileDialog>([&prompt](QFileDialog* dialog) {
      // The answer must be set up before the name is accepted, because accepting is what raises
      // the question.
      prompt = gui_testing::answerQuestion(QMessageBox::Yes);
      typeAndAccept(dialog, QStringLiteral("old.pxg"));
    });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    QVERIFY2(prompt->contains(QStringLiteral("already exists")), qPrintable(*prompt));
    QVERIFY(codec::CheckPXGFile(folder_->file("old.pxg")));
  }

  void cancellingOrAnEmptyNameWritesNothing() {
    TForm1 form;
    form.Show();
    const codec::Picture source = samples::photoLike(20, 10);
    form.Image1->SetPicture(source.copy());
    bool stayedOpen = false;
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      typeAndAccept(dialog, QString());
      // Read before the reject below, which would hide the dialog whatever the empty name did.
      stayedOpen = dialog->isVisible();
      dialog->reject();
    });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    QVERIFY(stayedOpen);
    QVERIFY(folder_->entries().empty());
    QVERIFY(codec::samePixels(form.Image1->Picture(), source));
    QVERIFY(QString::fromStdString(form.SaveDialog2.FileName()).isEmpty());
  }

  void aFailedSaveIsReportedAndChangesNothing_data() {
    // The number picks the fault the test sets up: 0 a 16 KiB disk, 1 a write that fails, 2 a
    // target without write permission, 3 a second hard link, 4 a process holding the target.
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("full disk") << 0 << "Disk full.";
    QTest::newRow("full disk part-way") << 1 << "Disk full.";
    QTest::newRow("read-only target") << 2 << "File access denied.";
    QTest::newRow("a target with another name") << 3
                                                << "File has 2 hard links: saving would part this name from "
                                                   "the other 1.";
    QTest::newRow("a target another program is changing") << 4 << "File is being changed by another program.";
  }

  void aFailedSaveIsReportedAndChangesNothing() {
    QFETCH(int, failure);
    QFETCH(QString, message);
    testing_support::SmallFilesystem disk(16 * 1024);
    // Only row 0 depends on the mount, so the other rows still run without root.
    if (failure == 0 && !disk.available()) QSKIP("mounting a small filesystem needs root");
    std::string folder = failure == 0 ? disk.file("") : folder_->path() + "/";
    enter(folder);
    const std::string target = folder + "old.pxg";
    testing_support::writeBytes(target, {9, 8, 7, 6});
    int writes = 0;
    const testing_support::ScopedFaultHook hook([&](os::FileOperation op, const std::string&) {
      // The count goes up only for writes in row 1. The first two pass and the third reports
      // ENOSPC, so the save breaks off with part of the data written. Zero lets an operation go
      // ahead.
      return failure == 1 && op == os::FileOperation::Write && ++writes == 3 ? ENOSPC : 0;
    });
    if (failure == 2) ::chmod(target.c_str(), 0444);
    if (failure == 3) std::filesystem::create_hard_link(target, folder + "other.pxg");
    // Declared out here so that the other process keeps its hold until the test ends, not just for
    // the line that starts it.
    std::optional<testing_support::HeldByAnotherProcess> changing;
    if (failure == 4) changing.emplace(target);

    TForm1 form;
    form.Show();
    const codec::Picture source = samples::photoLike(300, 200);  // 60,006 bytes as PXG: over the small disk
    form.Image1->SetPicture(source.copy());
    auto box = gui_testing::expectMessageBox();
    onModal<QFileDialog>([](QFileDialog* dialog) {
      // The target exists in every row, so the overwrite question comes first and needs a Yes
      // before the save can fail.
      gui_testing::answerQuestion(QMessageBox::Yes);
      typeAndAccept(dialog, QStringLiteral("old.pxg"));
    });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    QTRY_VERIFY(box->seen);
    QCOMPARE(box->text, message);
    QCOMPARE(box->icon, QMessageBox::Critical);
    QCOMPARE(testing_support::readBytes(target), std::vector<std::uint8_t>({9, 8, 7, 6}));
    // Hidden entries are listed too, so a temporary or half-written file left behind by the failed
    // save would be found.
    QCOMPARE(QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             failure == 3 ? QStringList({"old.pxg", "other.pxg"}) : QStringList({"old.pxg"}));
    if (failure == 3) QCOMPARE(testing_support::readBytes(folder + "other.pxg"), testing_support::readBytes(target));
    QVERIFY(codec::samePixels(form.Image1->Picture(), source));
    QVERIFY(qt_objects::widget(*form.Image1)->isVisible());
  }

  void aPictureTooWideForPXGIsRefusedBeforeAnyFileIsMade() {
    TForm1 form;
    form.Show();
    // One column over the limit of 65536, and a single row keeps the picture small in memory.
    form.Image1->SetPicture(codec::Picture(65537, 1, codec::White));
    auto box = gui_testing::expectMessageBox();
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("wide.pxg")); });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    QTRY_VERIFY(box->seen);
    QCOMPARE(box->text, QStringLiteral("Picture too large for a PXG file: 65537 x 1 pixels; a PXG file holds at "
                                       "most 65536 x 65536 pixels."));
    QVERIFY(folder_->entries().empty());
  }
};

int main(int argc, char** argv) {
  // Qt needs its application object before any widget exists, so this comes before the tests that
  // build forms.
  platform::TApplication application(argc, argv);
  PXGSaveTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "pxg_save_test.moc"
