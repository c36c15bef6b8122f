// The help view with its Back button, and the About box.
#include <QAbstractTextDocumentLayout>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "gui/modal.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "support/temp_folder.h"

namespace qt_objects = platform::qt_objects;
namespace {

// Sends a real click to the middle of the button, so the help view must be open for it to work.
void clickBack(TForm1& form) { QTest::mouseClick(qt_objects::button(*form.Button1), Qt::LeftButton); }

// The menu item About1 opens the help view; the About box belongs to About2.
void openHelp(TForm1& form) { qt_objects::action(*form.About1)->trigger(); }

// Stops at the first pixel that is not white. A picture without pixels would count as white, so
// the size has to be checked separately.
bool allWhite(const codec::Picture& picture) {
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) != codec::White) return false;
    }
  }
  return true;
}

}  // namespace

class HelpViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Closes any dialog a failed test left open, so that it cannot block the tests after it.
  void cleanup() { gui_testing::closeStrayModals(); }

  void theMemoHoldsTheHelpText() {
    TForm1 form;
    // The plain text breaks only where the memo's lines end, not where they wrap on screen, so the
    // count of 13 does not depend on the width.
    const QStringList lines = qt_objects::edit(*form.Memo1)->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines[0], QStringLiteral("Tavrel version 1.01"));
    // Only checked for being there; the About box test compares these two lines with the box.
    QVERIFY(!lines[1].isEmpty());
    QVERIFY(!lines[2].isEmpty());
    QVERIFY(lines[3].isEmpty());
    QCOMPARE(lines[4], QString::fromUtf8("Как пользоваться программой."));
    QCOMPARE(lines[5], QString(23, QLatin1Char('~')));
    QCOMPARE(lines[6], QString::fromUtf8("Эта программа предназначена для конвертирования файлов:"));
    QCOMPARE(lines[7], QStringLiteral("BMP - Windows BitMaP"));
    QCOMPARE(lines[8], QString::fromUtf8("или как их ещё называют:"));
    QCOMPARE(lines[9], QString::fromUtf8("DIB - Device Independent Bitmap (аппаратно-независимый битовый образ)."));
    QCOMPARE(lines[10],
             QString::fromUtf8("в формат, в котором хранят свои рисунки компиляторы Borland Pascal и Borland C,"));
    QCOMPARE(lines[11],
             QString::fromUtf8("то есть созданных при помощи функций GetImage, или обратно в BMP, для дорисовки"));
    QCOMPARE(lines[12], QString::fromUtf8("в каком-нибудь редакторе типа Paint."));
    QVERIFY(qt_objects::edit(*form.Memo1)->isReadOnly());
    QCOMPARE(qt_objects::edit(*form.Memo1)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(qt_objects::edit(*form.Memo1)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(qt_objects::edit(*form.Memo1)->palette().color(QPalette::Base), QColor(212, 208, 200));
    // Wrapping is off until the help view is first opened, and stays on from then on.
    QVERIFY(!form.Memo1->WordWrap());
    // The place and size from the design, which opening the help view replaces.
    QCOMPARE(qt_objects::edit(*form.Memo1)->geometry(), QRect(8, 40, 65, 33));
  }

  void helpLaysOutTheViewInItsOrder() {
    TForm1 form;
    form.Show();
    // The menu bar's height is measured next, and it can be relied on only after the window has
    // been laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    const int barHeight = qt_objects::bar(form.MainMenu1)->height();
    QVERIFY(barHeight > 0);
    openHelp(form);
    QVERIFY(!qt_objects::widget(*form.Image1)->isVisible());
    QCOMPARE(qt_objects::widget(form)->frameGeometry().size(), QSize(328, 286));
    QVERIFY(qt_objects::edit(*form.Memo1)->isVisible());
    // The text starts at 23, right under the button, which is 23 pixels high.
    QCOMPARE(qt_objects::edit(*form.Memo1)->pos(), QPoint(0, 23));
    // Sized to the client area as it was while the menu bar still showed.
    QCOMPARE(qt_objects::edit(*form.Memo1)->size(), QSize(form.ClientWidth(), form.ClientHeight() - barHeight));
    QVERIFY(qt_objects::button(*form.Button1)->isVisible());
    QCOMPARE(qt_objects::button(*form.Button1)->geometry(), QRect(0, 0, 65, 23));
    QVERIFY(form.Memo1->WordWrap());
  }

  void noMenuCanBeOpenedInTheHelpView() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    qt_objects::widget(form)->activateWindow();
    openHelp(form);
    QVERIFY(!form.File1->Visible());
    QVERIFY(!form.Help1->Visible());
    QVERIFY(!qt_objects::bar(form.MainMenu1)->isVisible());
    // Tries the keyboard as well, since hiding the bar alone need not stop Alt with a letter from
    // opening a menu. The short wait below gives a popup time to appear.
    QTest::keyClick(qt_objects::widget(form), Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(qt_objects::widget(form), Qt::Key_H, Qt::AltModifier);
    QTest::qWait(50);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
  }

  void theTextWrapsAtTheMemosWidthAndStaysWrapped() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    // The second round opens the view with wrapping already on, so both the first switch and the
    // later state are tested.
    for (int round = 0; round < 2; ++round) {
      openHelp(form);
      QApplication::processEvents();
      // Blocks count from 0, so this is the twelfth line of the help text, one too long for the
      // memo's width.
      const QTextBlock longLine = qt_objects::edit(*form.Memo1)->document()->findBlockByNumber(11);
      QVERIFY(longLine.layout()->lineCount() > 1);
      // A maximum of 0 means there is nothing to scroll to sideways, so no line sticks out past
      // the edge.
      QCOMPARE(qt_objects::edit(*form.Memo1)->horizontalScrollBar()->maximum(), 0);
      clickBack(form);
      QVERIFY(form.Memo1->WordWrap());
    }
  }

  void backRightAfterStartRestoresTheBlankPicture() {
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    openHelp(form);
    clickBack(form);
    // The help view has its own window size, so Back must set the client area again and not just
    // show the picture.
    QCOMPARE(form.ClientWidth(), 322);
    QCOMPARE(form.ClientHeight(), 242);
    QVERIFY(qt_objects::widget(*form.Image1)->isVisible());
    QVERIFY(!qt_objects::edit(*form.Memo1)->isVisible());
    QVERIFY(!qt_objects::button(*form.Button1)->isVisible());
    QVERIFY(form.File1->Visible());
    QVERIFY(form.Help1->Visible());
    QVERIFY(qt_objects::bar(form.MainMenu1)->isVisible());
    QVERIFY(allWhite(form.Image1->Picture()));
  }

  void backRestoresEachPicturesSize_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The help window is 328 x 286 outside. The rows have a picture smaller than that both ways,
    // one wider and one taller, so Back has to grow as well as shrink the window.
    QTest::newRow("small") << 40 << 30;
    QTest::newRow("wide") << 500 << 60;
    QTest::newRow("tall") << 90 << 400;
  }

  void backRestoresEachPicturesSize() {
    QFETCH(int, width);
    QFETCH(int, height);
    testing_support::TempFolder folder;
    testing_support::writeBytes(
        folder.file("p.pxg"),
        testing_support::makePXG(std::uint32_t(width), std::uint32_t(height), [](auto x, auto) { return x % 16; }));
    TForm1 form;
    form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(qt_objects::widget(form)));
    LoadPXGFile(folder.file("p.pxg"));
    openHelp(form);
    // The help view takes the same size whatever picture was loaded before it.
    QCOMPARE(qt_objects::widget(form)->frameGeometry().size(), QSize(328, 286));
    clickBack(form);
    QCOMPARE(form.ClientWidth(), width);
    QCOMPARE(form.ClientHeight(), height);
    QCOMPARE(qt_objects::widget(*form.Image1)->size(), QSize(width, height));
    QVERIFY(qt_objects::widget(*form.Image1)->isVisible());
  }

  void theAboutBoxShowsNameVersionAndAuthors() {
    TForm1 form;
    form.Show();
    auto box = gui_testing::expectMessageBox();
    qt_objects::action(*form.About2)->trigger();
    // Needs no waiting: the box is modal, so trigger() returns only after it has been seen and
    // closed.
    QVERIFY(box->seen);
    QCOMPARE(box->caption, QStringLiteral("About"));
    QCOMPARE(box->icon, QMessageBox::Information);
    QCOMPARE(box->buttons, 1);
    const QStringList lines = box->text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("Tavrel"));
    QCOMPARE(lines[1], QStringLiteral("version 1.01"));
    // The box is compared with the memo's own lines, so a name or version changed in one place and
    // not in the other fails here.
    QCOMPARE(lines[2], QString::fromStdString(form.Memo1->Lines()[1]));
    QCOMPARE(lines[3], QString::fromStdString(form.Memo1->Lines()[2]));
    QCOMPARE(lines[0] + QLatin1Char(' ') + lines[1], QString::fromStdString(form.Memo1->Lines()[0]));
  }

  void theWindowHasTheApplicationsIcon() {
    TForm1 form;
    const QPixmap icon = qt_objects::widget(form)->windowIcon().pixmap(32, 32);
    // QIcon does not scale an icon up, so this size also shows that an image of at least 32 x 32
    // is there; a missing icon would give an empty pixmap.
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(icon.toImage().pixelColor(2, 2), QColor(0, 0, 0));          // palette index 0
    QCOMPARE(icon.toImage().pixelColor(26, 26), QColor(255, 255, 255));  // palette index 15
  }
};

int main(int argc, char** argv) {
  // The forms, and the QApplication calls in the tests, need this object to exist first and to
  // outlast them.
  platform::TApplication application(argc, argv);
  HelpViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "help_view_test.moc"
