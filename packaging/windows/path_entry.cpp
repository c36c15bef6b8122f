// path-entry: adds a folder to the machine's PATH, or takes away what it added, for
// Tavrel's installer and uninstaller (an installer's own string handling ends at 1,024
// characters, and PATHs of several thousand are common). The value is read and written
// whole, whatever its length, as the type it has (REG_SZ or REG_EXPAND_SZ); an entry
// already there is not added again; no empty entry is made; removing what was added
// gives back the value as it was, byte for byte, when nothing else changed it meanwhile.
//
//   path-entry add DIR          exit 0: added after a ";" put before it; 3: added after
//                               the ";" the value ended with (or as an empty value's
//                               only entry); 4: the value made, holding DIR; 1: DIR was
//                               there already (nothing changed); 2: failed
//   path-entry remove DIR HOW   HOW: what `add` answered. Exit 0: removed; 1: not there;
//                               2: failed
//   path-entry remove-user DIR  removes DIR from the person's own PATH (HKCU), where
//                               installers before 1.02 added it. Exit as remove.
//
// The machine's PATH: HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment,
// value Path. Programs started afterwards see the change (WM_SETTINGCHANGE is sent).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kAddedWithSeparator = 0;
constexpr int kThereAlready = 1;
constexpr int kFailed = 2;
constexpr int kAddedAfterItsSeparator = 3;
constexpr int kValueMade = 4;

const wchar_t kMachineKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// A PATH value as stored: its text, its type, and the zero characters after the text
// (usually one; kept as found, so that what is written back is what was read).
struct PathValue {
  bool exists = false;
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
  std::size_t zeros = 1;
};

bool read(HKEY key, PathValue& value) {
  DWORD type = 0, size = 0;
  LONG status = ::RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  status = ::RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (status != ERROR_SUCCESS) return false;
  data.resize(size / sizeof(wchar_t));
  std::size_t end = data.size();
  while (end > 0 && data[end - 1] == L'\0') --end;
  value.exists = true;
  value.type = type;
  value.text.assign(data.data(), end);
  value.zeros = data.size() - end;
  return true;
}

bool write(HKEY key, const PathValue& value) {
  std::wstring data = value.text + std::wstring(value.zeros, L'\0');
  return ::RegSetValueExW(key, L"Path", 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
                          DWORD(data.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Entries match without regard to case, as Windows matches paths, and with or without a
// final backslash.
bool sameEntry(std::wstring a, std::wstring b) {
  if (!a.empty() && a.back() == L'\\') a.pop_back();
  if (!b.empty() && b.back() == L'\\') b.pop_back();
  return ::CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Where the first entry matching `entry` starts in `text`, or npos.
std::size_t findEntry(const std::wstring& text, const std::wstring& entry, std::size_t& length) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    if (sameEntry(text.substr(start, end - start), entry)) {
      length = end - start;
      return start;
    }
    start = end + 1;
  }
  return std::wstring::npos;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && ::CompareStringOrdinal(text.data() + text.size() - tail.size(), int(tail.size()),
                                                              tail.data(), int(tail.size()), TRUE) == CSTR_EQUAL;
}

void announce() {
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        5000, &ignored);
}

int add(HKEY key, const std::wstring& folder) {
  PathValue value;
  if (!read(key, value)) return kFailed;
  std::size_t length = 0;
  if (value.exists && findEntry(value.text, folder, length) != std::wstring::npos) return kThereAlready;
  int answer = kAddedWithSeparator;
  if (!value.exists) {
    value.exists = true;
    value.text = folder;
    answer = kValueMade;
  } else if (value.text.empty() || value.text.back() == L';') {
    value.text += folder;
    answer = kAddedAfterItsSeparator;
  } else {
    value.text += L';' + folder;
  }
  if (!write(key, value)) return kFailed;
  announce();
  return answer;
}

int remove(HKEY key, const std::wstring& folder, int how) {
  PathValue value;
  if (!read(key, value)) return kFailed;
  if (!value.exists) return kThereAlready;
  // As it was added, at the end, when the value still ends so.
  if (how == kValueMade && sameEntry(value.text, folder)) {
    if (::RegDeleteValueW(key, L"Path") != ERROR_SUCCESS) return kFailed;
    announce();
    return 0;
  }
  std::size_t start = 0, length = 0;
  const std::size_t lastStart = value.text.size() >= folder.size() ? value.text.size() - folder.size() : 0;
  if (how == kAddedWithSeparator && endsWith(value.text, L";" + folder)) {
    value.text.resize(value.text.size() - folder.size() - 1);
  } else if (how == kAddedAfterItsSeparator && endsWith(value.text, folder) &&
             (lastStart == 0 || value.text[lastStart - 1] == L';')) {
    value.text.resize(lastStart);
  } else if ((start = findEntry(value.text, folder, length)) != std::wstring::npos) {
    // Moved since: the entry goes with one of the separators beside it.
    if (start > 0) {
      value.text.erase(start - 1, length + 1);
    } else {
      value.text.erase(0, std::min(length + 1, value.text.size()));
    }
  } else {
    return kThereAlready;
  }
  if (!write(key, value)) return kFailed;
  announce();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return kFailed;
  const std::wstring command = argv[1], folder = argv[2];
  const bool user = command == L"remove-user";
  HKEY key = nullptr;
  if (::RegOpenKeyExW(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, user ? L"Environment" : kMachineKey, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return user ? kThereAlready : kFailed;
  }
  int answer = kFailed;
  if (command == L"add" && argc == 3) {
    answer = add(key, folder);
  } else if (command == L"remove" && argc == 4) {
    answer = remove(key, folder, _wtoi(argv[3]));
  } else if (user && argc == 3) {
    answer = remove(key, folder, -1);
  }
  ::RegCloseKey(key);
  return answer;
}
