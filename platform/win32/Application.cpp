#include "platform/Application.h"

#include <windows.h>

#include <commctrl.h>

#include "codec/windows_text.h"
#include "platform/Dialogs.h"
#include "platform/win32/native.h"

namespace platform {

std::wstring wide(const std::string& text) { return codec::wideFromUTF8(text); }
std::string utf8(const std::wstring& text) { return codec::utf8FromWide(text); }

HINSTANCE moduleInstance() { return ::GetModuleHandleW(nullptr); }

HWND activeOwner() {
  if (const HWND active = ::GetActiveWindow()) return active;
  if (Application != nullptr && Application->Native()->mainForm != nullptr) {
    return Application->Native()->mainForm->Native()->window;
  }
  return nullptr;
}

std::string TitleFromExecutable(const std::string& path) {
  std::wstring name = wide(path);
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  if (name.empty()) return {};
  ::CharUpperBuffW(name.data(), 1);
  if (name.size() > 1) ::CharLowerBuffW(name.data() + 1, DWORD(name.size() - 1));
  return utf8(name);
}

bool DisplayAvailable() { return true; }

TApplication::TApplication(int&, char**) : native_(std::make_unique<NativeApplication>()) {
  native_->instance = moduleInstance();
  // The common controls of the manifest's version 6 (the native look).
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  std::wstring path(MAX_PATH, L'\0');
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
  if (Application == this) Application = nullptr;
}

int TApplication::Run() {
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return int(message.wParam);
}

void TApplication::ShowException(const std::exception& error) {
  ::MessageBoxW(activeOwner(), wide(ErrorReportText(error.what())).c_str(), wide(title_).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace platform
