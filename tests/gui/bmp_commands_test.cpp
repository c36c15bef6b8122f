// Opening and saving BMP files through the real dialogs.
#include <QDir>
#include <QFileDialog>
#include <QtTest>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/bmp/bmp_format.h"
#include "codec/pxg/pxg_format.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "support/bmp_builder.h"
#include "support/process.h"
#include "support/temp_folder.h"

using gui_testing::onModal;
using gui_testing::typeAndAccept;
using testing_support::BMPDescription;

namespace qt_objects = platform::qt_objects;
namespace {

// Makes a colour from an index by three formulas that each wrap at 256: entry(10) is {114, 145,
// 100}, since 370 wraps to 114. As 37 is odd, the first byte differs for all 256 indexes, so a
// pixel decoded with the wrong index cannot pass for the right colour.
std::array<std::uint8_t, 3> entry(unsigned i) {
  return {std::uint8_t(i * 37), std::uint8_t(255 - i * 11), std::uint8_t(i * i)};
}

// A paletted BMP of width x height, pixel (x, y) holding index (x + 2y) mod 2^bits.
std::vector<std::uint8_t> palettedBMP(unsigned bits, std::uint32_t width, std::uint32_t height) {
  BMPDescription description;
  description.width = std::int32_t(width);
  description.height = std::int32_t(height);
  description.bitsPerPixel = std::uint16_t(bits);
  // Fills the whole table for the depth, 2, 16 or 256 entries, so that each index the pixel
  // formula can give has a colour.
  for (unsigned i = 0; i < (1u << bits); ++i) description.palette.push_back(entry(i));
  // The 2y term shifts the pattern from row to row at 4 and 8 bits, which makes rows in the wrong
  // order show up. At 1 bit it drops out of the modulus, so all rows hold the same 0, 1, 0, 1
  // stripes.
  description.pixels =
      testing_support::packRows(width, height, bits, [bits](auto x, auto y) { return (x + 2 * y) % (1u << bits); });
  return testing_support::makeBMP(description);
}

// The expected colour, worked out without any codec reader. It repeats the index formula of
// palettedBMP, so the two must change together. For 8 bits, pixel (56, 30) has index 116 and the
// colour {196, 3, 144}.
codec::Color palettedColour(unsigned bits, std::uint32_t x, std::uint32_t y) {
  const auto e = entry((x + 2 * y) % (1u << bits));
  return codec::rgb(e[0], e[1], e[2]);
}

// Looks for an exact match among the 16 palette colours; a colour that is merely close counts as
// foreign.
bool isPaletteColour(codec::Color colour) {
  for (unsigned i = 0; i < 16; ++i) {
    if (codec::paletteColor(i) == colour) return true;
  }
  return false;
}

}  // namespace

class BMPCommandsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<gui_testing::WorkingFolder> folder_;

  // The handler has to be in place before the action is triggered, because the file dialog is
  // modal and holds up trigger() until it is closed. The handler keeps its own copy of the name
  // for when it runs.
  void open(TForm1& form, const QString& name) {
    onModal<QFileDialog>([name](QFileDialog* dialog) { typeAndAccept(dialog, name); });
    qt_objects::action(*form.OpenBMPfile1)->trigger();
  }
  // Works as open() does, for the save dialog. A bare name ends up in the test's working folder,
  // which is where the tests look for the result.
  void save(TForm1& form, const QString& name) {
    onModal<QFileDialog>([name](QFileDialog* dialog) { typeAndAccept(dialog, name); });
    qt_objects::action(*form.ConverttoBMP1)->trigger();
  }

 private slots:
  // Qt Test calls this before each test and each data row, so names such as in.bmp can be used
  // again without meeting files from an earlier row.
  void init() { folder_ = std::make_unique<gui_testing::WorkingFolder>(); }

  void cleanup() { folder_.reset(); }

  void theDialogsAreSetUpForBMPFiles() {
    TForm1 form;
    form.Show();
    int checked = 0;
    auto check = [&](QFileDialog* dialog) {
      QCOMPARE(dialog->nameFilters(), QStringList({"Windows BMP file (*.BMP)", "All files (*)"}));
      QCOMPARE(dialog->defaultSuffix(), QStringLiteral("bmp"));
      QCOMPARE(dialog->directory().absolutePath(), QDir::currentPath());
      // Reached only when the comparisons above have passed, since a failing QCOMPARE returns from
      // the lambda alone. The final count of 2 therefore also catches a dialog that never
      // appeared.
      ++checked;
    };
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      check(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      // AnyFile lets a name that does not exist through the dialog, so it is the program that
      // reports a missing file.
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
      dialog->reject();
    });
    qt_objects::action(*form.OpenBMPfile1)->trigger();
    onModal<QFileDialog>([&](QFileDialog* dialog) {
      check(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      // The option is a negative one: when it is off, the dialog asks before an existing file is
      // replaced.
      QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
      dialog->reject();
    });
    qt_objects::action(*form.ConverttoBMP1)->trigger();
    QCOMPARE(checked, 2);
  }

  void openingABMPSizesThePictureControlAndWindow() {
    // 57 is not a multiple of 4, so each BMP row carries three bytes of padding that the reader
    // has to skip. Unequal sides also reveal a swapped width and height.
    testing_support::writeBytes(folder_->file("pic.bmp"), palettedBMP(8, 57, 31));
    TForm1 form;
    form.Show();
    open(form, QStringLiteral("pic"));  // the default extension is added
    const codec::Picture& picture = form.Image1->Picture();
    QCOMPARE(picture.width(), 57u);
    QCOMPARE(picture.height(), 31u);
    for (std::uint32_t y = 0; y < 31; ++y) {
      for (std::uint32_t x = 0; x < 57; ++x) QCOMPARE(picture.pixel(x, y), palettedColour(8, x, y));
    }
    QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(57, 31));
    QCOMPARE(form.ClientWidth(), 57);
    QCOMPARE(form.ClientHeight(), 31);
    QVERIFY(!form.Image1->AutoSize());
    // The dialog component must hand back the full path with the added extension, not the bare
    // "pic" that was typed.
    QCOMPARE(QString::fromStdString(form.OpenDialog2.FileName()), QString::fromStdString(folder_->file("pic.bmp")));
  }

  void aFileThatCannotBeReadIsReportedAndChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << "cut.bmp"
                               << "Bad bitmap file: it is shorter than the pixel data it declares.";
    QTest::newRow("a PXG file") << "image.pxg"
                                << "Bad bitmap file: it does not start with \"BM\", so it is not a bitmap.";
    QTest::newRow("empty") << "empty.bmp"
                           << "Bad bitmap file: the file is empty, not a bitmap.";
    QTest::newRow("missing") << "gone.bmp"
                             << "File not found.";
    QTest::newRow("embedded PNG") << "png.bmp"
                                  << "Unsupported bitmap file: embedded PNG data.";
  }

  void aFileThatCannotBeReadIsReportedAndChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    auto cut = palettedBMP(4, 20, 20);
    // A row of 20 pixels at 4 bits takes 10 bytes, padded to 12, so 30 bytes are two and a half
    // rows. The headers stay whole and still declare all 20 rows.
    cut.resize(cut.size() - 30);
    testing_support::writeBytes(folder_->file("cut.bmp"), cut);
    // Serves twice: as the good picture loaded before the failure, and in one row as the file of
    // the wrong kind. The name gone.bmp is deliberately absent from the files written here.
    testing_support::writeBytes(folder_->file("image.pxg"),
                                testing_support::makePXG(4, 4, [](auto, auto) { return 1u; }));
    testing_support::writeBytes(folder_->file("empty.bmp"), {});
    BMPDescription png;
    // In the BMP format a 124-byte header with compression 5 announces embedded PNG data, and the
    // bit depth is then 0.
    png.headerSize = 124;
    png.bitsPerPixel = 0;
    png.compression = 5;
    png.pixels = {0x89, 'P', 'N', 'G'};
    testing_support::writeBytes(folder_->file("png.bmp"), testing_support::makeBMP(png));

    TForm1 form;
    form.Show();
    // Loading a 4 x 4 picture first makes the state differ from the 322 x 242 one at start-up, so
    // a failure that fell back to the blank picture would be noticed.
    LoadPXGFile(folder_->file("image.pxg"));
    // Armed before open(), because the message box can come up while the menu action is still
    // running.
    auto box = gui_testing::expectMessageBox();
    open(form, name);
    QTRY_VERIFY(box->seen);
    QCOMPARE(box->text, message);
    QCOMPARE(box->icon, QMessageBox::Critical);
    QCOMPARE(form.Image1->Picture().width(), 4u);
    QCOMPARE(form.Image1->Picture().pixel(3, 3), codec::paletteColor(1));
    QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(4, 4));
    QCOMPARE(form.ClientWidth(), 4);
    QCOMPARE(form.ClientHeight(), 4);
    QVERIFY(!form.Image1->AutoSize());
  }

  void cancellingDoesNothing() {
    testing_support::writeBytes(folder_->file("pic.bmp"), palettedBMP(8, 9, 9));
    TForm1 form;
    form.Show();
    onModal<QFileDialog>([this](QFileDialog* dialog) {
      // Picks a file before cancelling, so that the test also shows that a selection alone does
      // not reach FileName.
      gui_testing::selectInList(dialog, QString::fromStdString(folder_->file("pic.bmp")));
      dialog->reject();
    });
    qt_objects::action(*form.OpenBMPfile1)->trigger();
    onModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    qt_objects::action(*form.ConverttoBMP1)->trigger();
    QCOMPARE(form.Image1->Picture().width(), 322u);
    QCOMPARE(form.ClientWidth(), 322);
    QCOMPARE(folder_->entries(), std::vector<std::string>{"pic.bmp"});
    QVERIFY(QString::fromStdString(form.OpenDialog2.FileName()).isEmpty());
  }

  void theWhiteStartUpPictureIsSavedAs24Bits() {
    TForm1 form;
    form.Show();
    save(form, QStringLiteral("white"));
    const std::string path = folder_->file("white.bmp");
    const auto bytes = testing_support::readBytes(path);
    // The headers take 14 + 40 = 54 bytes. A row of 322 pixels is 966 bytes, padded to 968, and
    // there are 242 rows, which gives 234310 bytes in all.
    QCOMPARE(bytes.size(), std::size_t(54 + 968 * 242));
    // Offset 28 holds the low byte of the bits-per-pixel field.
    QCOMPARE(int(bytes[28]), 24);
    QVERIFY(codec::samePixels(codec::ReadBMPPicture(path), codec::Picture(322, 242, codec::White)));
  }

  void palettedFilesComeOutAs24BitFilesWithTheSameColours_data() {
    QTest::addColumn<int>("bits");
    QTest::newRow("1 bit") << 1;
    QTest::newRow("4 bits") << 4;
    QTest::newRow("8 bits") << 8;
  }

  void palettedFilesComeOutAs24BitFilesWithTheSameColours() {
    QFETCH(int, bits);
    // A width of 23 leaves the last byte of a row partly used at 1 and 4 bits, and needs one byte
    // of padding at 8 bits.
    testing_support::writeBytes(folder_->file("in.bmp"), palettedBMP(unsigned(bits), 23, 11));
    TForm1 form;
    form.Show();
    open(form, QStringLiteral("in.bmp"));
    save(form, QStringLiteral("out.bmp"));
    const auto bytes = testing_support::readBytes(folder_->file("out.bmp"));
    QCOMPARE(int(bytes[28]), 24);
    QCOMPARE(int(bytes[46]), 0);  // no colour table
    const codec::Picture out = codec::ReadBMPPicture(folder_->file("out.bmp"));
    for (std::uint32_t y = 0; y < 11; ++y) {
      // Compares with the formula and not with the form's picture, so a mistake made in reading
      // cannot be hidden by the same mistake in writing.
      for (std::uint32_t x = 0; x < 23; ++x) QCOMPARE(out.pixel(x, y), palettedColour(unsigned(bits), x, y));
    }
  }

  void aPXGFileConvertedToBMPHoldsOnlyPaletteColours() {
    // As 5 and 16 share no factor, any 16 neighbouring pixels in a row run through all 16 indexes;
    // each row of 19 thus uses the whole palette.
    testing_support::writeBytes(folder_->file("p.pxg"),
                                testing_support::makePXG(19, 7, [](auto x, auto y) { return (x * 5 + y) % 16; }));
    TForm1 form;
    form.Show();
    LoadPXGFile(folder_->file("p.pxg"));
    save(form, QStringLiteral("p.bmp"));
    const codec::Picture out = codec::ReadBMPPicture(folder_->file("p.bmp"));
    QVERIFY(codec::samePixels(out, codec::ReadPXGPicture(folder_->file("p.pxg"))));
    for (std::uint32_t y = 0; y < 7; ++y) {
      for (std::uint32_t x = 0; x < 19; ++x) QVERIFY(isPaletteColour(out.pixel(x, y)));
    }
  }

#ifdef PXGCONV_PATH
  void theWindowAndPxgconvWriteTheSameBytes() {
    testing_support::writeBytes(folder_->file("in.bmp"), palettedBMP(8, 45, 21));
    TForm1 form;
    form.Show();
    open(form, QStringLiteral("in.bmp"));
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("window.pxg")); });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    // Loads the written PXG back, so that the window's BMP is made from the same kind of source as
    // the second pxgconv run.
    LoadPXGFile(folder_->path("window.pxg").toStdString());
    save(form, QStringLiteral("window.bmp"));
    const auto toPXG = testing_support::runProgram(PXGCONV_PATH, {"in.bmp", "cli.pxg"}, folder_->path());
    const auto toBMP = testing_support::runProgram(PXGCONV_PATH, {"cli.pxg", "cli.bmp"}, folder_->path());
    // Exit codes come first, so a converter that failed is reported as such and not as a
    // difference in bytes.
    QCOMPARE(toPXG.exitCode, 0);
    QCOMPARE(toBMP.exitCode, 0);
    QCOMPARE(testing_support::readBytes(folder_->file("cli.pxg")),
             testing_support::readBytes(folder_->file("window.pxg")));
    QCOMPARE(testing_support::readBytes(folder_->file("cli.bmp")),
             testing_support::readBytes(folder_->file("window.bmp")));
  }
#endif

  void aBMPConvertedToPXGReadsBackReduced() {
    testing_support::writeBytes(folder_->file("in.bmp"), palettedBMP(8, 30, 12));
    TForm1 form;
    form.Show();
    open(form, QStringLiteral("in.bmp"));
    onModal<QFileDialog>([](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("out.pxg")); });
    qt_objects::action(*form.ConverttoPXGfile1)->trigger();
    // Converting also changes the picture on show: the window must now hold the same reduced
    // pixels as the file.
    QVERIFY(codec::samePixels(codec::ReadPXGPicture(folder_->file("out.pxg")), form.Image1->Picture()));
    for (std::uint32_t x = 0; x < 30; ++x) QVERIFY(isPaletteColour(form.Image1->Picture().pixel(x, 5)));
  }
};

int main(int argc, char** argv) {
  // Qt widgets need an application object, so it is built before any test makes a form and
  // outlives them all.
  platform::TApplication application(argc, argv);
  BMPCommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "bmp_commands_test.moc"
