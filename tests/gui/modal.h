// GUI test support: acting on modal dialogs and message boxes that the code under test
// opens with exec(), which blocks until they close.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace gui_testing {

// Runs `action` on the first modal widget of type T that becomes active within
// `timeoutMs`. If none appears, or the action leaves one open, it is closed after the
// timeout, so that a failing test cannot hang. Returns at once; call it before the code
// that opens the widget.
template <class T>
void onModal(std::function<void(T*)> action, int timeoutMs = 5000);

// Details of a message box seen by expectMessageBox.
struct SeenBox {
  bool seen = false;
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
};

// Records the next message box that opens and presses its OK button.
std::shared_ptr<SeenBox> expectMessageBox(int timeoutMs = 5000);

// Closes any modal widget still open (a test's safety net).
void closeStrayModals();

void pollModal(const std::function<bool(QWidget*)>& tryAction, int timeoutMs);

template <class T>
void onModal(std::function<void(T*)> action, int timeoutMs) {
  pollModal(
      [action](QWidget* modal) {
        T* target = qobject_cast<T*>(modal);
        if (target == nullptr) return false;
        action(target);
        return true;
      },
      timeoutMs);
}

}  // namespace gui_testing
