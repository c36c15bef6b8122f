/*
 * A repeating timer, armed before the code under test blocks in exec(), fires inside the modal
 * widget's own event loop and hands the active modal widget to a callback. The message box helpers
 * build on that poll and return shared results that stay empty or false until the callback fills
 * them. The file dialog helpers run inside such a callback: they find the dialog's inner widgets
 * and file model, and let events run while the model fills or its filter settles.
 */
#include "gui/modal.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>

#include "os/file_routines.h"

namespace gui_testing {

void pollModal(const std::function<bool(QWidget*)>& tryAction, int timeoutMs, bool closeOnTimeout) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  // The clock is checked after the attempt, so a tick past the deadline still gets one try: with
  // 1500 ms, a tick at 1505 ms may still succeed. Both ways out stop the timer and delete it with
  // deleteLater(), because it is still emitting here.
  QObject::connect(timer, &QTimer::timeout, [timer, clock, tryAction, timeoutMs, closeOnTimeout] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && tryAction(modal)) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      if (closeOnTimeout) closeStrayModals();
    }
  });
  timer->start(10);
}

std::shared_ptr<SeenBox> expectMessageBox(int timeoutMs) {
  auto seen = std::make_shared<SeenBox>();
  onModalWhere<QMessageBox>([](QMessageBox* box) { return box->button(QMessageBox::Ok) != nullptr; },
                            [seen](QMessageBox* box) {
                              seen->seen = true;
                              seen->text = box->text();
                              seen->caption = box->windowTitle();
                              seen->icon = box->icon();
                              seen->buttons = int(box->buttons().size());
                              // Clicking comes last because it ends the box's exec(), after which
                              // its owner may destroy it.
                              box->button(QMessageBox::Ok)->click();
                            },
                            timeoutMs);
  return seen;
}

std::shared_ptr<bool> noticeModal(std::function<bool(QWidget*)> which, int timeoutMs) {
  auto seen = std::make_shared<bool>(false);
  // The assignment's value is the callback's result, so the poll stops at the first match. The
  // modal is left open, even on timeout, for another poll to handle.
  pollModal([seen, which](QWidget* modal) { return *seen = which(modal); }, timeoutMs, false);
  return seen;
}

std::shared_ptr<QString> answerQuestion(QMessageBox::StandardButton answer, int timeoutMs) {
  auto text = std::make_shared<QString>();
  onModalWhere<QMessageBox>(
      [](QMessageBox* box) {
        return box->button(QMessageBox::Yes) != nullptr && box->button(QMessageBox::No) != nullptr;
      },
      [text, answer](QMessageBox* box) {
        *text = box->text();
        // `answer` must name a button the box has; the match above guarantees just Yes and No.
        box->button(answer)->click();
      },
      timeoutMs);
  return text;
}

void typeAndAccept(QFileDialog* dialog, const QString& name) {
  dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
  // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
}

bool selectInList(QFileDialog* dialog, const QString& path) {
  auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* model = dialog->findChild<QFileSystemModel*>();
  if (view == nullptr || model == nullptr) return false;
  QModelIndex index;
  // The model reads folders in the background, so the path may take a moment to resolve.
  if (!QTest::qWaitFor([&] { return (index = model->index(path)).isValid(); }, 3000)) return false;
  view->setCurrentIndex(index);
  return true;
}

bool listed(QFileDialog* dialog, const QString& path) {
  auto* model = dialog->findChild<QFileSystemModel*>();
  return QTest::qWaitFor([&] { return model->index(path).isValid(); }, 1500);
}

bool unlisted(QFileDialog* dialog, const QString& path) {
  auto* model = dialog->findChild<QFileSystemModel*>();
  // The rows the list shows under the folder: asking the model for the path itself would
  // make a node for it, filtered or not.
  const QFileInfo file(path);
  const auto shown = [&] {
    const QModelIndex folder = model->index(file.absolutePath());
    for (int row = 0; row < model->rowCount(folder); ++row) {
      if (model->index(row, 0, folder).data().toString() == file.fileName()) return true;
    }
    return false;
  };
  return QTest::qWaitFor([&] { return !shown(); }, 5000);
}

WorkingFolder::WorkingFolder() : previous_(QDir::currentPath()) {
  QDir::setCurrent(QString::fromStdString(TempFolder::path()));
}

WorkingFolder::~WorkingFolder() {
  // This body runs before TempFolder's destructor, so the process has left the temporary folder by
  // then.
  closeStrayModals();
  os::setFileFaultHook({});
  QDir::setCurrent(previous_);
}

void closeStrayModals() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      // done() closes even a message box that ignores close() for want of an escape button. Modals
      // can be stacked, so each pass closes the top one, up to ten.
      dialog->done(0);
    } else {
      modal->close();
    }
    QApplication::processEvents();
  }
}

}  // namespace gui_testing
