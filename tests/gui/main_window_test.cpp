// The main window as designed, its start-up state, Exit, and the error report.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QtTest>
#include <new>
#include <stdexcept>

#include "app/Unit1.h"
#include "codec/errors.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "platform/qt/native.h"

namespace qt_objects = platform::qt_objects;

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTheDesignedWindow() {
    TForm1 form;
    // Constructing the form sets the global Form1, even for a form that lives on the stack as
    // here.
    QCOMPARE(Form1, &form);
    QCOMPARE(qt_objects::widget(form)->windowTitle(), QStringLiteral("Tavrel"));
    QCOMPARE(form.ClientWidth(), 322);
    QCOMPARE(form.ClientHeight(), 242);
    QCOMPARE(qt_objects::widget(form)->Client()->size(), QSize(322, 242));
    // A fixed frame: the person cannot resize it; minimise, no maximise.
    QCOMPARE(qt_objects::widget(form)->minimumSize(), qt_objects::widget(form)->maximumSize());
    const Qt::WindowFlags flags = qt_objects::widget(form)->windowFlags();
    // Each flag is tested by itself, because the window type and other hints share the same value.
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(qt_objects::widget(form)->font().pixelSize(), 11);
  }

  void startsWithAWhitePictureTheSizeOfTheClientArea() {
    TForm1 form;
    QCOMPARE(qt_objects::widget(*form.Image1)->pos(), QPoint(0, 0));
    QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(322, 242));
    const codec::Picture& picture = form.Image1->Picture();
    QCOMPARE(picture.width(), 322u);
    QCOMPARE(picture.height(), 242u);
    // Samples every seventh row and fifth column, 35 x 65 = 2275 pixels, instead of comparing all
    // 77924.
    for (std::uint32_t y = 0; y < picture.height(); y += 7) {
      for (std::uint32_t x = 0; x < picture.width(); x += 5) QCOMPARE(picture.pixel(x, y), codec::White);
    }
    // The form is never shown here, so isVisible() would be false for all of its controls.
    // isVisibleTo() asks whether a control would show along with the form.
    QVERIFY(qt_objects::widget(*form.Image1)->isVisibleTo(qt_objects::widget(form)));
    QVERIFY(!qt_objects::edit(*form.Memo1)->isVisibleTo(qt_objects::widget(form)));
    QVERIFY(!qt_objects::button(*form.Button1)->isVisibleTo(qt_objects::widget(form)));
    QCOMPARE(qt_objects::button(*form.Button1)->text(), QStringLiteral("Back"));
  }

  void showsThePictureOnScreen() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    const QImage shot = qt_objects::widget(*form.Image1)->grab().toImage();
    QCOMPARE(shot.pixelColor(10, 10), QColor(255, 255, 255));
    // The last pixel of the 322 x 242 picture, so a control drawn one row or column short is
    // caught.
    QCOMPARE(shot.pixelColor(321, 241), QColor(255, 255, 255));
  }

  void hasTheMenuBarWithExactCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // An empty parent stands for the menu bar itself; otherwise it is the object name of the menu
    // to look in.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("position");
    QTest::newRow("File1") << "File1"
                           << "&File"
                           << "" << 0;
    QTest::newRow("OpenPXGfile1") << "OpenPXGfile1"
                                  << "&Open &PXG file..."
                                  << "File1" << 0;
    QTest::newRow("ConverttoBMP1") << "ConverttoBMP1"
                                   << "Convert to B&MP..."
                                   << "File1" << 1;
    // Separators take up a position as well, so the items after this one count on from 3.
    QTest::newRow("N1") << "N1"
                        << "-"
                        << "File1" << 2;
    QTest::newRow("OpenBMPfile1") << "OpenBMPfile1"
                                  << "Open &BMP file..."
                                  << "File1" << 3;
    QTest::newRow("ConverttoPXGfile1") << "ConverttoPXGfile1"
                                       << "Convert to P&XG file..."
                                       << "File1" << 4;
    QTest::newRow("N2") << "N2"
                        << "-"
                        << "File1" << 5;
    QTest::newRow("Exit1") << "Exit1"
                           << "E&xit"
                           << "File1" << 6;
    QTest::newRow("Help1") << "Help1"
                           << "Help"
                           << "" << 1;
    QTest::newRow("About1") << "About1"
                            << "&Help"
                            << "Help1" << 0;
    QTest::newRow("About2") << "About2"
                            << "&About..."
                            << "Help1" << 1;
  }

  void hasTheMenuBarWithExactCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, parent);
    QFETCH(int, position);
    TForm1 form;
    // The expected position is an index into this list, in the order in which the entries are
    // shown.
    const QList<QAction*> actions = parent.isEmpty() ? qt_objects::bar(form.MainMenu1)->actions()
                                                     : qt_objects::widget(form)->findChild<QMenu*>(parent)->actions();
    // Comes before the indexing, so a menu that is too short fails the test instead of reading
    // past the end of the list.
    QVERIFY(position < actions.size());
    QAction* action = actions[position];
    QCOMPARE(action->objectName(), name);
    // A separator has no caption of its own to compare, so "-" stands for it, as in the table.
    QCOMPARE(action->isSeparator() ? QStringLiteral("-") : action->text(), caption);
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());
  }

  void centresTheWindowOnTheScreen() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint windowCentre = qt_objects::widget(form)->frameGeometry().center();
    // The length is the horizontal and vertical distance added together: 7 and 5 pass, 8 and 5 do
    // not. The slack allows for rounding and for the way a window manager places the frame.
    QVERIFY2((screenCentre - windowCentre).manhattanLength() <= 12,
             qPrintable(QStringLiteral("window centre %1,%2").arg(windowCentre.x()).arg(windowCentre.y())));
  }

  void exitClosesTheWindowWithoutAsking() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    // Set up before Exit so that a question asked at once is noticed too. The flag is shared
    // because it can be set later, from the event loop.
    const std::shared_ptr<bool> askedAnything = gui_testing::noticeModal([](QWidget*) { return true; }, 300);
    qt_objects::action(*form.Exit1)->trigger();
    QVERIFY(!qt_objects::widget(form)->isVisible());
    // Outlasts the 300 given to noticeModal(), so a box that comes up late is still seen before
    // the flag is read.
    QTest::qWait(350);
    QVERIFY(!*askedAnything);
  }

  // The title is the file name up to its first dot, with a capital first letter and the rest in
  // lower case: my.prog.bin gives "My" and TAVREL.EXE gives "Tavrel".
  void titleComesFromTheExecutableName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/tavrel"
                               << "Tavrel";
    QTest::newRow("upper case, extension") << "C:/GAMES/TAVREL.EXE"
                                           << "Tavrel";
    QTest::newRow("first dot on") << "/opt/my.prog.bin"
                                  << "My";
    QTest::newRow("bare") << "x"
                          << "X";
  }

  void titleComesFromTheExecutableName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(platform::TitleFromExecutable(path.toStdString())), title);
  }

  void errorTextGetsAFullStopAfterLettersOnly_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << "File not found"
                            << "File not found.";
    // Digits get the stop as well. In ASCII they sort after the full stop, "0" being 0x30 and "."
    // 0x2E, while the closing bracket in a later row is 0x29 and gets none.
    QTest::newRow("digit") << "I/O error 40"
                           << "I/O error 40.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("bracket sorts before the stop") << "Bad (x)"
                                                   << "Bad (x)";
    QTest::newRow("empty") << ""
                           << "";
    // The last byte of this text in UTF-8 is 0xBB, which is negative where char is signed; it must
    // still count as a letter.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("Файл") << QString::fromUtf8("Файл.");
  }

  void errorTextGetsAFullStopAfterLettersOnly() {
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(platform::ErrorReportText(message.toStdString())), text);
  }

  void anErrorInAMenuHandlerIsReportedAndTheWindowCarriesOn() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    // Puts a throwing handler in place of the real one, so that the error takes the same way out
    // as one from any menu command.
    form.Exit1->OnClick = [] { throw os::EInOutError(2, "File not found"); };
    auto box = gui_testing::expectMessageBox();
    qt_objects::action(*form.Exit1)->trigger();
    QVERIFY(box->seen);
    // The thrown message has no full stop; the report adds it.
    QCOMPARE(box->text, QStringLiteral("File not found."));
    QCOMPARE(box->caption, QString::fromStdString(platform::Application->Title()));
    QCOMPARE(box->icon, QMessageBox::Critical);
    QCOMPARE(box->buttons, 1);
    QVERIFY(qt_objects::widget(form)->isVisible());
    // Memory that could not be had is said as the runtime says it, not in C++'s words.
    form.Exit1->OnClick = [] { throw std::bad_alloc(); };
    // Each expected box needs its own expectation, made before the trigger, so that the second
    // check cannot pass on what the first box left.
    auto memory = gui_testing::expectMessageBox();
    qt_objects::action(*form.Exit1)->trigger();
    QVERIFY(memory->seen);
    QCOMPARE(memory->text, QStringLiteral("Out of memory."));
    // Dispatch goes on: the next command runs as usual.
    form.Exit1->OnClick = [&form] { form.Exit1Click(); };
    qt_objects::action(*form.Exit1)->trigger();
    QVERIFY(!qt_objects::widget(form)->isVisible());
  }

  // Runs after each test, also a failed one, so a box left open cannot hold up the next test.
  void cleanup() { gui_testing::closeStrayModals(); }
};

int main(int argc, char** argv) {
  // Must be there before the tests run: the forms need it, and the error test reads the expected
  // caption from the application's title.
  platform::TApplication application(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
