/*
 * Serves a queue of waiting actions from one thread timer, whose callback runs in whichever
 * message loop the thread is in, a modal dialog's included. Each tick offers the open dialogs to
 * the front entry alone and runs its action on the first match. When an entry's time is up, or a
 * dialog stays open with nothing queued, the dialogs are closed and their texts kept for the test
 * to report. The queue, timer and texts are unlocked globals that outlive a single test, so
 * everything must be called from one thread.
 */
#include "win32gui/driver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>

#include <deque>
#include <memory>
#include <utility>

#include "os/win32/windows_text.h"

namespace win32_testing {

namespace {

struct Pending {
  std::function<bool(HWND)> matches;
  std::function<void(HWND)> action;
  // A GetTickCount64 time fixed when the action is queued, so waiting behind other entries uses it
  // up too.
  ULONGLONG deadline;
};

std::deque<Pending> pending;
// Zero until the first onDialog; then the timer keeps running, as the safety net needs it with an
// empty queue.
UINT_PTR timer = 0;
// Dialogs left open with no action waiting for them are closed after this long.
constexpr ULONGLONG kStrayAfter = 8000;
// The last tick that found an action waiting or no dialog open; strays are timed from here.
ULONGLONG idleSince = 0;
std::vector<std::wstring> strays;

std::vector<HWND> openDialogs() {
  std::vector<HWND> dialogs;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        // The window class Windows gives its standard dialogs, message boxes included.
        if (::IsWindowVisible(window) && std::wstring(name) == L"#32770") {
          reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        }
        return TRUE;
      },
      LPARAM(&dialogs));
  return dialogs;
}

std::wstring textOf(HWND window);

// The texts are read before the closing starts. Both messages are posted, so the dialogs are still
// open on return and close once their loops run.
void closeOpenDialogs() {
  for (const HWND dialog : openDialogs()) {
    strays.push_back(textOf(dialog) + L": " + textOf(::GetDlgItem(dialog, 0xFFFF)));
    press(dialog, IDCANCEL);
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  }
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  if (pending.empty()) {
    // The safety net: a dialog nothing waits for is closed, so that a test cannot hang.
    const ULONGLONG now = ::GetTickCount64();
    if (openDialogs().empty()) {
      idleSince = now;
    } else if (now - idleSince > kStrayAfter) {
      closeOpenDialogs();
      // Starts another full wait, so that dialogs still closing are not recorded again at the next
      // tick.
      idleSince = now;
    }
    return;
  }
  idleSince = ::GetTickCount64();
  while (!pending.empty()) {
    if (::GetTickCount64() > pending.front().deadline) {
      // Nothing came, or the action left a dialog open: close everything and go on.
      pending.pop_front();
      closeOpenDialogs();
      continue;
    }
    for (const HWND dialog : openDialogs()) {
      if (pending.front().matches(dialog)) {
        // Taken off first: the action may open a dialog whose loop calls this again.
        const Pending next = pending.front();
        // The copy keeps the action alive while it runs, since this destroys the queued entry.
        pending.pop_front();
        next.action(dialog);
        return;
      }
    }
    // No match yet: only returning lets the dialog's loop go on loading it; the next tick tries
    // again.
    return;
  }
}

HWND listOf(HWND dialog) {
  const HWND view = ::FindWindowExW(dialog, nullptr, L"SHELLDLL_DefView", nullptr);
  return view != nullptr ? ::FindWindowExW(view, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
}

int indexOf(HWND list, const std::wstring& name) {
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = name.c_str();
  // Searches from the first item (-1 as the start) for the whole text; gives -1 when there is
  // none.
  return int(::SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), LPARAM(&find)));
}

HWND nameBox(HWND dialog) {
  const HWND combo = ::GetDlgItem(dialog, cmb13);
  return combo != nullptr ? combo : ::GetDlgItem(dialog, edt1);
}

// The edit control inside the name box (an extended combo box holds a combo box that
// holds it), or the box itself.
HWND nameEdit(HWND dialog) {
  HWND inside = nameBox(dialog);
  for (const wchar_t* kind : {L"ComboBox", L"Edit"}) {
    // A kind not found leaves `inside` unchanged, so a plain combo box or a bare edit control
    // works as well.
    if (const HWND child = ::FindWindowExW(inside, nullptr, kind, nullptr)) inside = child;
  }
  return inside;
}

std::wstring textOf(HWND window) {
  if (window == nullptr) return {};
  // One more for the ending zero: "About" needs 6 characters, and the resize cuts back to the 5
  // copied.
  std::wstring text(std::size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(std::size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

}  // namespace

void onDialog(std::function<bool(HWND)> matches, std::function<void(HWND)> action, int timeoutMs) {
  pending.push_back({std::move(matches), std::move(action), ::GetTickCount64() + ULONGLONG(timeoutMs)});
  if (timer == 0) timer = ::SetTimer(nullptr, 0, 10, tick);
}

// Also true while the last action is still running, or after it timed out, as tick removes the
// entry in both cases.
bool allDialogActionsRan() { return pending.empty(); }

std::vector<std::wstring> takeStrayDialogs() { return std::exchange(strays, {}); }

bool isFileDialog(HWND dialog) { return nameBox(dialog) != nullptr; }

bool isMessageBox(HWND dialog) { return !isFileDialog(dialog) && ::GetDlgItem(dialog, 0xFFFF) != nullptr; }

bool fileDialogListing(HWND dialog, const std::wstring& name) {
  // Null until the shell view exists, so as an onDialog condition this waits for the list to fill.
  const HWND list = isFileDialog(dialog) ? listOf(dialog) : nullptr;
  return list != nullptr && indexOf(list, name) >= 0;
}

bool selectInList(HWND dialog, const std::wstring& name) {
  const HWND list = listOf(dialog);
  const int index = list != nullptr ? indexOf(list, name) : -1;
  if (index < 0) return false;
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Item -1 means every item: the old selection is cleared before the new one is set.
  state.state = 0;
  ::SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&state));
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&state));
  return true;
}

void typeName(HWND dialog, const std::wstring& name) {
  const HWND edit = nameEdit(dialog);
  ::SendMessageW(edit, WM_SETTEXT, 0, LPARAM(L""));
  // Character by character, as keys give them: the box tells its dialog of each change.
  for (const wchar_t c : name) ::SendMessageW(edit, WM_CHAR, WPARAM(c), 1);
}

void press(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(::GetDlgItem(dialog, id)));
}

void typeAndAccept(HWND dialog, const std::wstring& name) {
  ::SendMessageW(nameEdit(dialog), WM_SETTEXT, 0, LPARAM(name.c_str()));
  // Posted after the text was sent, so the name is in place when the button is handled.
  press(dialog, IDOK);
}

std::shared_ptr<SeenBox> expectMessageBox(int answer, int timeoutMs) {
  // Shared with the queued action, which fills it in later; if no box comes, `seen` stays false.
  auto seen = std::make_shared<SeenBox>();
  onDialog(
      isMessageBox,
      [seen, answer](HWND box) {
        seen->seen = true;
        seen->text = textOf(::GetDlgItem(box, 0xFFFF));
        seen->caption = textOf(box);
        // The icon is the picture of the box's icon control: number 20 on Windows, stc1
        // in Wine's box.
        HICON shown = HICON(::SendDlgItemMessageW(box, 20, STM_GETICON, 0, 0));
        if (shown == nullptr) shown = HICON(::SendDlgItemMessageW(box, stc1, STM_GETICON, 0, 0));
        const std::pair<LPCWSTR, UINT> icons[] = {{IDI_HAND, MB_ICONERROR},
                                                  {IDI_ASTERISK, MB_ICONINFORMATION},
                                                  {IDI_QUESTION, MB_ICONQUESTION},
                                                  {IDI_EXCLAMATION, MB_ICONWARNING}};
        for (const auto& [resource, kind] : icons) {
          // The system's icons are shared, so equal handles mean the same icon; no match leaves
          // `icon` at 0.
          if (shown != nullptr && shown == ::LoadIconW(nullptr, resource)) seen->icon = kind;
        }
        for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
          wchar_t name[16] = {};
          ::GetClassNameW(child, name, 16);
          if (std::wstring(name) == L"Button" && ::IsWindowVisible(child)) {
            seen->buttons.push_back(::GetDlgCtrlID(child));
          }
        }
        press(box, answer);
      },
      timeoutMs);
  return seen;
}

void pump(int milliseconds) {
  const ULONGLONG until = ::GetTickCount64() + ULONGLONG(milliseconds);
  // Runs at least once, so pump(0) still handles what is already queued.
  do {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A closed main form ends the program's loop; here the tests go on.
      if (message.message == WM_QUIT) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (milliseconds > 0) ::Sleep(5);
  } while (::GetTickCount64() < until);
}

// Sent, so it returns only after the command, with any modal dialog it opens, has ended: queue
// onDialog first.
void command(HWND window, UINT id) { ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

COLORREF shownAt(HWND window, int x, int y) {
  ::UpdateWindow(window);
  // UpdateWindow paints only this window; the pump handles paints due in its children.
  pump();
  const HDC context = ::GetDC(window);
  const COLORREF colour = ::GetPixel(context, x, y);
  ::ReleaseDC(window, context);
  return colour;
}

WorkingFolder::WorkingFolder() {
  previous_.resize(MAX_PATH * 4);
  previous_.resize(::GetCurrentDirectoryW(DWORD(previous_.size()), previous_.data()));
  ::SetCurrentDirectoryW(os::wideFromUTF8(path()).c_str());
}

WorkingFolder::~WorkingFolder() {
  closeOpenDialogs();
  // Actions left over may refer to the ended test's variables, so they must not reach the next
  // test's dialogs.
  pending.clear();
  ::SetCurrentDirectoryW(previous_.c_str());
}

std::string WorkingFolder::windowsPath(const std::string& name) const {
  std::string full = file(name);
  for (char& c : full) {
    if (c == '/') c = '\\';
  }
  return full;
}

void failForStrayDialogs() {
  for (const std::wstring& stray : takeStrayDialogs()) {
    ADD_FAILURE() << "a dialog was left open: " << os::utf8FromWide(stray);
  }
}

}  // namespace win32_testing
