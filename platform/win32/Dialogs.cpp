#include "platform/Dialogs.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <vector>

#include "platform/win32/native.h"

namespace platform {

namespace {

// "Name|*.EXT|Name|*.*" as the common dialog takes it: the same pairs, each part ended by
// a zero, the whole by another. "*.*" matches every file there already, and the dialog
// compares extensions without regard to case.
std::wstring filterOf(const std::string& filter) {
  std::wstring parts = wide(filter);
  for (wchar_t& c : parts) {
    if (c == L'|') c = L'\0';
  }
  return parts + std::wstring(2, L'\0');
}

// What the hook procedure needs while its dialog runs.
struct Running {
  TFileDialog& settings;
  std::wstring typed;  // the name box's text last seen
};

// The full path of the dialog's current file, or empty.
std::wstring currentPath(HWND dialog) {
  std::vector<wchar_t> path(32768, L'\0');
  const LRESULT length = ::SendMessageW(dialog, CDM_GETFILEPATH, WPARAM(path.size()), LPARAM(path.data()));
  return length > 0 ? std::wstring(path.data()) : std::wstring();
}

// The explorer dialog tells its hook of a new selection in its list; a name typed into its
// name box it tells its own window only, which is why that window is subclassed.
LRESULT CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  if (message == WM_COMMAND && (LOWORD(wParam) == cmb13 || LOWORD(wParam) == edt1) &&
      (HIWORD(wParam) == CBN_EDITCHANGE || HIWORD(wParam) == EN_CHANGE)) {
    auto* running = reinterpret_cast<Running*>(data);
    std::vector<wchar_t> typed(32768, L'\0');
    ::GetDlgItemTextW(dialog, LOWORD(wParam), typed.data(), int(typed.size()));
    if (typed[0] != L'\0' && running->typed != typed.data()) {
      running->typed = typed.data();
      // A name typed relative to the dialog's folder, or a full path.
      std::vector<wchar_t> folder(32768, L'\0');
      ::SendMessageW(dialog, CDM_GETFOLDERPATH, WPARAM(folder.size()), LPARAM(folder.data()));
      std::vector<wchar_t> full(32768, L'\0');
      const std::wstring joined = std::wstring(folder.data()) + L"\\" + running->typed;
      const bool absolute = running->typed.size() > 1 && (running->typed[1] == L':' || running->typed[0] == L'\\');
      if (::GetFullPathNameW(absolute ? running->typed.c_str() : joined.c_str(), DWORD(full.size()), full.data(),
                             nullptr) > 0) {
        running->settings.CurrentChanged(utf8(full.data()));
      }
    }
  }
  return ::DefSubclassProc(dialog, message, wParam, lParam);
}

// Where the dialog with the live preview goes: beside its owner, covering none of it
// where the screen allows, the owner moved to make room when no strip beside it holds
// the dialog (layout::openBeside). The explorer dialog cannot shrink below its first size.
void placeBesideOwner(HWND dialog, NativeForm& owner) {
  RECT ownerRect{};
  RECT dialogRect{};
  ::GetWindowRect(owner.window, &ownerRect);
  ::GetWindowRect(dialog, &dialogRect);
  const layout::Size size{dialogRect.right - dialogRect.left, dialogRect.bottom - dialogRect.top};
  const layout::Arrangement placed = layout::openBeside(
      owner.workArea(),
      {ownerRect.left, ownerRect.top, ownerRect.right - ownerRect.left, ownerRect.bottom - ownerRect.top}, size, size);
  if (placed.owner.left != ownerRect.left || placed.owner.top != ownerRect.top) {
    ::SetWindowPos(owner.window, nullptr, placed.owner.left, placed.owner.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::SetWindowPos(dialog, nullptr, placed.dialog.left, placed.dialog.top, placed.dialog.width, placed.dialog.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT_PTR CALLBACK hookProcedure(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* options = reinterpret_cast<const OPENFILENAMEW*>(lParam);
    ::SetWindowLongPtrW(hook, GWLP_USERDATA, LONG_PTR(options->lCustData));
    return TRUE;
  }
  auto* running = reinterpret_cast<Running*>(::GetWindowLongPtrW(hook, GWLP_USERDATA));
  if (message != WM_NOTIFY || running == nullptr) return FALSE;
  const HWND dialog = ::GetParent(hook);
  switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
    case CDN_INITDONE:
      ::SetWindowSubclass(dialog, dialogProcedure, 1, DWORD_PTR(running));
      if (running->settings.OnSelectionChange && running->settings.Owner() != nullptr) {
        placeBesideOwner(dialog, *running->settings.Owner()->Native());
        // Arranged again with the window as previews resize it.
        running->settings.Owner()->Native()->companion = dialog;
      }
      break;
    case CDN_SELCHANGE: {
      const std::wstring path = currentPath(dialog);
      if (!path.empty()) running->settings.CurrentChanged(utf8(path));
      break;
    }
    default:
      break;
  }
  return FALSE;
}

std::wstring absoluteFolder(const std::string& folder) {
  const std::wstring given = wide(folder.empty() ? std::string(".") : folder);
  std::vector<wchar_t> full(32768, L'\0');
  return ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr) > 0 ? std::wstring(full.data())
                                                                                         : given;
}

}  // namespace

bool detail::runFileDialog(TFileDialog& settings, std::string& chosen) {
  const std::wstring filter = filterOf(settings.Filter);
  std::wstring extension = wide(settings.DefaultExt);
  if (!extension.empty() && extension[0] == L'.') extension.erase(0, 1);
  const std::wstring folder = absoluteFolder(settings.InitialDir);
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring last = wide(settings.FileName());
  last.copy(file.data(), std::min(last.size(), file.size() - 1));

  Running running{settings, {}};
  OPENFILENAMEW options{};
  options.lStructSize = sizeof options;
  options.hwndOwner = settings.Owner() != nullptr ? settings.Owner()->Native()->window : activeOwner();
  options.lpstrFilter = filter.c_str();
  options.nFilterIndex = 1;
  options.lpstrFile = file.data();
  options.nMaxFile = DWORD(file.size());
  // With no file chosen yet the dialog opens in InitialDir; then in the last file's folder.
  options.lpstrInitialDir = last.empty() ? folder.c_str() : nullptr;
  options.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The working folder stays as it was, as on Linux; any name is passed on to the command,
  // whose error report says what is wrong with it.
  options.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
  if (settings.Options & ofHideReadOnly) options.Flags |= OFN_HIDEREADONLY;
  if (settings.Options & ofEnableSizing) options.Flags |= OFN_ENABLESIZING;
  if (settings.Saving() && (settings.Options & ofOverwritePrompt)) options.Flags |= OFN_OVERWRITEPROMPT;
  options.lpfnHook = hookProcedure;
  options.lCustData = LPARAM(&running);

  // The dialog beside the window is the window's companion only while it runs.
  struct CompanionEnd {
    TForm* owner;
    ~CompanionEnd() {
      if (owner != nullptr) owner->Native()->companion = nullptr;
    }
  } companionEnd{settings.Owner()};
  const BOOL confirmed = settings.Saving() ? ::GetSaveFileNameW(&options) : ::GetOpenFileNameW(&options);
  if (confirmed) chosen = utf8(file.data());
  return confirmed != FALSE && !chosen.empty();
}

void MessageBox(TForm* owner, const std::string& text, const std::string& caption, MessageIcon icon) {
  ::MessageBoxW(owner != nullptr ? owner->Native()->window : activeOwner(), wide(text).c_str(), wide(caption).c_str(),
                MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace platform
