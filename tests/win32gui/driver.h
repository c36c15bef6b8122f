// Driving the Win32 window in-process, as a person would: the modal dialogs and message
// boxes that a command opens run their own message loop until they close, so the test
// acts on them from a timer of this thread, which that loop dispatches.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace win32_testing {

// Runs `action` once on the first visible dialog of this thread (a file dialog or a
// message box) for which `matches` is true, within `timeoutMs`. If none appears, or the
// action leaves one open, every dialog still open is closed after the timeout, so that a
// failing test cannot hang. Returns at once: call it before the command that opens the
// dialog. Actions queue: each waits for the one before it to have run.
void onDialog(std::function<bool(HWND)> matches, std::function<void(HWND)> action, int timeoutMs = 10000);

// True when the last onDialog's action has run.
bool allDialogActionsRan();

// The dialogs that were left open (no action waited for them, or theirs timed out) and
// were closed to keep the test going, by caption and text; taken, the list is empty.
std::vector<std::wstring> takeStrayDialogs();

// A failure of the running test for each dialog that was left open (every test's end).
void failForStrayDialogs();

// The kinds of dialog.
bool isFileDialog(HWND dialog);
bool isMessageBox(HWND dialog);
// A file dialog whose list shows `name` (its folder has been read).
bool fileDialogListing(HWND dialog, const std::wstring& name);

// Selects the item `name` of a file dialog's list, as a click does (the dialog tells its
// hook of the new selection at once).
bool selectInList(HWND dialog, const std::wstring& name);
// Types `name` into a file dialog's name box, as a person types it.
void typeName(HWND dialog, const std::wstring& name);
// Presses a dialog's button `id` (IDOK, IDCANCEL, IDYES, IDNO) once the current message
// is done.
void press(HWND dialog, int id);
// Types `name` and presses the file dialog's Open or Save button.
void typeAndAccept(HWND dialog, const std::wstring& name);

// A message box seen by expectMessageBox.
struct SeenBox {
  bool seen = false;
  std::wstring text;
  std::wstring caption;
  UINT icon = 0;             // MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION or MB_ICONWARNING, as shown
  std::vector<int> buttons;  // the command numbers of its buttons
};
// Records the next message box and presses `answer` (IDOK by default) on it.
std::shared_ptr<SeenBox> expectMessageBox(int answer = IDOK, int timeoutMs = 10000);

// Lets this thread's messages be handled for `milliseconds`.
void pump(int milliseconds = 0);

// Runs a menu command of `window` as choosing it does.
void command(HWND window, UINT id);

// The colour shown on the screen at (x, y) of `window`'s client area.
COLORREF shownAt(HWND window, int x, int y);

// A fresh temporary folder made the working folder (where the dialogs open) for one test;
// when it goes, the previous working folder comes back.
class WorkingFolder : public testing_support::TempFolder {
 public:
  WorkingFolder();
  ~WorkingFolder();
  // `name` inside the folder, as the dialogs name it (backslashes).
  std::string windowsPath(const std::string& name) const;

 private:
  std::wstring previous_;
};

}  // namespace win32_testing
