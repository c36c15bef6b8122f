#include "gui/modal.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>

namespace gui_testing {

void pollModal(const std::function<bool(QWidget*)>& tryAction, int timeoutMs) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, tryAction, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && tryAction(modal)) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      closeStrayModals();
    }
  });
  timer->start(10);
}

std::shared_ptr<SeenBox> expectMessageBox(int timeoutMs) {
  auto seen = std::make_shared<SeenBox>();
  onModal<QMessageBox>(
      [seen](QMessageBox* box) {
        seen->seen = true;
        seen->text = box->text();
        seen->caption = box->windowTitle();
        seen->icon = box->icon();
        seen->buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
      },
      timeoutMs);
  return seen;
}

void closeStrayModals() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(0);
    } else {
      modal->close();
    }
    QApplication::processEvents();
  }
}

}  // namespace gui_testing
