/*
 * Holds the Win32 side of the application object: text conversion, the choice of a starting
 * folder, the message loop and the error box. The constructor publishes the object through the
 * global Application, which activeOwner reads to find an owner for message boxes, and the
 * destructor withdraws it. Run passes the thread's messages to their windows until the loop ends.
 */
#include "platform/Application.h"

#include <windows.h>

#include <commctrl.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "os/win32/windows_text.h"
#include "platform/Dialogs.h"
#include "platform/win32/native.h"

namespace platform {

std::wstring wide(const std::string& text) { return os::wideFromUTF8(text); }
std::string utf8(const std::wstring& text) { return os::utf8FromWide(text); }

HINSTANCE moduleInstance() { return ::GetModuleHandleW(nullptr); }

// Prefers the thread's active window, then the main form; null gives a box without an owner.
HWND activeOwner() {
  if (const HWND active = ::GetActiveWindow()) return active;
  if (Application != nullptr && Application->Native()->mainForm != nullptr) {
    return Application->Native()->mainForm->Native()->window;
  }
  return nullptr;
}

std::string detail::firstLetterUpperRestLower(const std::string& name) {
  // The case is changed in UTF-16, so letters beyond ASCII change too: "mAIN" becomes "Main".
  std::wstring text = wide(name);
  if (text.empty()) return {};
  ::CharUpperBuffW(text.data(), 1);
  if (text.size() > 1) ::CharLowerBuffW(text.data() + 1, DWORD(text.size() - 1));
  return utf8(text);
}

bool DisplayAvailable() { return true; }

namespace {

// `path` made whole and without a final backslash, in upper case, to compare folders.
std::wstring comparable(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  full.resize(::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr));
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  if (!full.empty()) ::CharUpperBuffW(full.data(), DWORD(full.size()));
  return full;
}

std::wstring knownFolder(REFKNOWNFOLDERID which) {
  PWSTR found = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(which, 0, nullptr, &found))) folder = found;
  ::CoTaskMemFree(found);
  // A known folder can be registered without being there, so it counts only if it exists as a
  // directory.
  const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? folder : std::wstring();
}

}  // namespace

void StartInThePersonsFolder() {
  std::wstring current(32768, L'\0');
  current.resize(::GetCurrentDirectoryW(DWORD(current.size()), current.data()));
  std::wstring program(32768, L'\0');
  program.resize(::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size())));
  // Without a separator find_last_of gives npos, which std::min turns into the size, so that erase
  // removes nothing instead of throwing.
  program.erase(std::min(program.find_last_of(L"\\/"), program.size()));
  std::wstring system(MAX_PATH, L'\0');
  system.resize(::GetSystemDirectoryW(system.data(), MAX_PATH));
  std::wstring windows(MAX_PATH, L'\0');
  windows.resize(::GetWindowsDirectoryW(windows.data(), MAX_PATH));
  const std::wstring here = comparable(current);
  // A working folder other than these three was chosen by whoever started the program, and stays.
  if (here != comparable(program) && here != comparable(system) && here != comparable(windows)) return;
  for (const KNOWNFOLDERID* which : {&FOLDERID_Pictures, &FOLDERID_Documents}) {
    const std::wstring folder = knownFolder(*which);
    if (!folder.empty() && ::SetCurrentDirectoryW(folder.c_str())) return;
  }
}

TApplication::TApplication(int&, char**) : native_(std::make_unique<NativeApplication>()) {
  native_->instance = moduleInstance();
  // The common controls of the manifest's version 6 (the native look).
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  std::wstring path(MAX_PATH, L'\0');
  // A path cut short returns the full buffer size, so only a smaller length proves it whole;
  // otherwise the buffer doubles, from 260 to 520 and on.
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  title_ = TitleFromExecutable(utf8(path));
  Application = this;
}

TApplication::~TApplication() {
  // Another object may have taken the global since, and must keep it.
  if (Application == this) Application = nullptr;
}

int TApplication::Run() {
  MSG message{};
  // GetMessageW gives 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on both.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return int(message.wParam);
}

void TApplication::ShowException(const std::exception& error) {
  ::MessageBoxW(activeOwner(), wide(ErrorReportText(error)).c_str(), wide(title_).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace platform
