// GUI test support: acting on modal dialogs and message boxes that the code under test
// opens with exec(), which blocks until they close.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "support/temp_folder.h"

namespace gui_testing {

// Runs `action` on the first modal widget of type T that becomes active within
// `timeoutMs`. If none appears, or the action leaves one open, it is closed after the
// timeout, so that a failing test cannot hang. Returns at once; call it before the code
// that opens the widget.
template <class T>
void onModal(std::function<void(T*)> action, int timeoutMs = 5000);

// The same for the first one for which `matches` is true.
template <class T>
void onModalWhere(std::function<bool(T*)> matches, std::function<void(T*)> action, int timeoutMs = 5000);

// Details of a message box seen by expectMessageBox.
struct SeenBox {
  bool seen = false;
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
};

// Records the next message box with an OK button that opens, and presses the button.
std::shared_ptr<SeenBox> expectMessageBox(int timeoutMs = 5000);

// A flag that becomes true if a modal widget for which `which` is true opens within
// `timeoutMs`. The flag outlives the caller's scope safely.
std::shared_ptr<bool> noticeModal(std::function<bool(QWidget*)> which, int timeoutMs);
inline std::shared_ptr<bool> noticeMessageBox(int timeoutMs) {
  return noticeModal([](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; }, timeoutMs);
}

// Answers the next question box (one with Yes and No buttons) with `answer`, and keeps
// its text in the result.
std::shared_ptr<QString> answerQuestion(QMessageBox::StandardButton answer, int timeoutMs = 5000);

// A fresh temporary folder, made the current working folder (where the dialogs open) for
// one test. When it goes, stray dialogs are closed, the file fault hook is removed and the
// previous working folder comes back.
class WorkingFolder : public testing_support::TempFolder {
 public:
  WorkingFolder();
  ~WorkingFolder();
  using TempFolder::path;
  QString path(const char* name) const { return QString::fromStdString(file(name)); }

 private:
  QString previous_;
};

// Closes any modal widget still open (a test's safety net).
void closeStrayModals();

// Calls `tryAction` on the active modal widget every 10 ms until it returns true or
// `timeoutMs` passes; then, with `closeOnTimeout`, closes whatever modal is still open.
void pollModal(const std::function<bool(QWidget*)>& tryAction, int timeoutMs, bool closeOnTimeout = true);

// Types `name` into a file dialog's name field and presses its accept button.
void typeAndAccept(QFileDialog* dialog, const QString& name);

// Makes `path` the current item of a file dialog's list, as a person clicking it does.
bool selectInList(QFileDialog* dialog, const QString& path);

// True when a file dialog's list shows `path` under its current filter (waiting a while
// for the list to fill).
bool listed(QFileDialog* dialog, const QString& path);
// True when the list leaves `path` out once its filter has settled: the dialog applies a
// new filter a little later, and on a loaded machine a file may show until then. Call it
// once the list shows the folder's files (listed() of one of them).
bool unlisted(QFileDialog* dialog, const QString& path);

template <class T>
void onModalWhere(std::function<bool(T*)> matches, std::function<void(T*)> action, int timeoutMs) {
  pollModal(
      [matches, action](QWidget* modal) {
        T* target = qobject_cast<T*>(modal);
        if (target == nullptr || !matches(target)) return false;
        action(target);
        return true;
      },
      timeoutMs);
}

template <class T>
void onModal(std::function<void(T*)> action, int timeoutMs) {
  onModalWhere<T>([](T*) { return true; }, std::move(action), timeoutMs);
}

}  // namespace gui_testing
