// pxgconv.exe and what only Windows has: the read-only attribute, files held without
// sharing, names in any script through the UTF-16 command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/pxgconv_support.h"
#include "codec/bmp/bmp_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/errors.h"
#include "os/win32/windows_text.h"
#include "samples/pictures.h"
#include "support/temp_folder.h"

using pxgconv_testing::pxgconv;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

namespace pxgconv_testing {

// Here: the hidden temporary file in `folder` (".NAME.tavrel-XXXXXXXX"), pending deletion
// while it is written.
std::int64_t outputInProgressSize(int, const std::string& folder, const std::string& input) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = os::utf8FromWide(entry.path().filename().wstring());
    if (name == input || name.rfind('.', 0) != 0 || name.find(".tavrel-") == std::string::npos) continue;
    if (name.rfind(".tavrel-lock-", 0) == 0) continue;  // the lock that holds the output, not the output
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(entry.path().wstring().c_str(), GetFileExInfoStandard, &data)) {
      return std::int64_t((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
  }
  return -1;
}

}  // namespace pxgconv_testing

namespace {

std::wstring wide(const std::string& path) { return os::wideFromUTF8(path); }

// Cyrillic letters and spaces in every name pxgconv takes: one picture, a batch into a
// folder, either separator.
TEST(PxgconvOnWindows, NamesInAnyScriptWork) {
  TempFolder folder;
  const codec::Picture source = samples::photoLike(13, 7);
  codec::WriteBMPPicture(source, folder.file("in.bmp"));
  ASSERT_TRUE(::CopyFileW(wide(folder.file("in.bmp")).c_str(), wide(folder.file("Картинка 1.bmp")).c_str(), TRUE));
  ASSERT_TRUE(::CreateDirectoryW(wide(folder.file("Готово")).c_str(), nullptr));

  const auto one = pxgconv(folder, {"Картинка 1.bmp", "Готово\\Один.pxg"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  const auto batch = pxgconv(folder, {"-t", "png", "-d", "Готово/", "Картинка 1.bmp"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("Готово/Один.pxg")));
  EXPECT_TRUE(os::FileExists(folder.file("Готово\\Картинка 1.png")));
  EXPECT_TRUE(codec::samePixels(codec::ReadPXGPicture(folder.file("Готово/Один.pxg")), samples::reduced(source)));
  // A failure names the file as it was given.
  EXPECT_EQ(pxgconv(folder, {"Нет такого.bmp", "x.pxg"}).err, "pxgconv: Нет такого.bmp: File not found\n");
}

// A read-only file is never replaced, even with -f (Wine run as root would let the write
// through; Windows does not, nor does pxgconv), and keeps its bytes and its attribute.
TEST(PxgconvOnWindows, AReadOnlyFileIsNeverReplaced) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
  writeBytes(folder.file("out.pxg"), {'m', 'i', 'n', 'e'});
  ASSERT_TRUE(::SetFileAttributesW(wide(folder.file("out.pxg")).c_str(), FILE_ATTRIBUTE_READONLY));
  const auto result = pxgconv(folder, {"-f", "in.bmp", "out.pxg"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pxgconv: out.pxg: File access denied\n");
  EXPECT_NE(::GetFileAttributesW(wide(folder.file("out.pxg")).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(wide(folder.file("out.pxg")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readBytes(folder.file("out.pxg")), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.bmp", "out.pxg"}));
}

// An input another program holds without sharing is Windows' error 32, named as the
// runtime names it, with the system's own words after it; nothing is written.
TEST(PxgconvOnWindows, AnInputHeldWithoutSharingIsIOError32) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
  const HANDLE held =
      ::CreateFileW(wide(folder.file("in.bmp")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = pxgconv(folder, {"in.bmp", "out.pxg"});
  ::CloseHandle(held);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pxgconv: in.bmp: I/O error 32: " + os::systemErrorText(ERROR_SHARING_VIOLATION) + "\n");
  EXPECT_FALSE(os::systemErrorText(ERROR_SHARING_VIOLATION).empty());
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.bmp"});
}

// A replaced file keeps its attributes (hidden, archive) on the new bytes.
TEST(PxgconvOnWindows, AReplacedFileKeepsItsAttributes) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
  writeBytes(folder.file("out.pxg"), {1});
  const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(::SetFileAttributesW(wide(folder.file("out.pxg")).c_str(), attributes));
  const auto result = pxgconv(folder, {"-f", "in.bmp", "out.pxg"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(codec::CheckPXGFile(folder.file("out.pxg")));
  EXPECT_EQ(::GetFileAttributesW(wide(folder.file("out.pxg")).c_str()), attributes);
}

}  // namespace

namespace {

// What the Command Prompt does with the command line `command` in `folder` (run from a
// batch file, whose lines cmd.exe reads as typed): patterns reach the program unexpanded.
testing_support::ProcessResult commandPrompt(const TempFolder& folder, const std::string& command) {
  std::vector<wchar_t> system(MAX_PATH);
  system.resize(::GetSystemDirectoryW(system.data(), MAX_PATH));
  const std::string cmd = os::utf8FromWide(std::wstring(system.begin(), system.end())) + "\\cmd.exe";
  const std::string line = "@" + command + "\r\n";
  writeBytes(folder.file("typed.cmd"), std::vector<std::uint8_t>(line.begin(), line.end()));
  return testing_support::runProgram(cmd, {"/c", "typed.cmd"}, folder.path());
}

// In a Command Prompt `*` and `?` reach the program as they are: pxgconv.exe matches
// them itself, files only (no folders, no hidden files), without regard to case, by the
// names themselves (not their short 8.3 names), in the order of the names; a pattern that
// matches nothing fails as a missing file.
TEST(PxgconvOnWindows, ExpandsWildcardsInACommandPrompt) {
  TempFolder folder;
  for (const char* name : {"b.pxg", "A.PXG", "c2.pxg", "picture.pxgx", "hidden.pxg"}) {
    codec::WritePXGPicture(samples::photoLike(5, 4), folder.file(name));
  }
  ::SetFileAttributesW(wide(folder.file("hidden.pxg")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(::CreateDirectoryW(wide(folder.file("folder.pxg")).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(wide(folder.file("converted")).c_str(), nullptr));
  std::string program = pxgconv_testing::pxgconvPath();
  std::replace(program.begin(), program.end(), '/', '\\');
  program = "\"" + program + "\"";

  const auto batch = commandPrompt(folder, program + " -t png -d converted *.pxg");
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  const auto one = commandPrompt(folder, program + " -t bmp -d converted ?2.PXG");
  EXPECT_EQ(one.exitCode, 0) << one.err;
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(wide(folder.file("converted")))) {
    made.push_back(os::utf8FromWide(entry.path().filename().wstring()));
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"A.png", "b.png", "c2.bmp", "c2.png"}));

  const auto none = commandPrompt(folder, program + " -t png -d converted *.bmp");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "pxgconv: *.bmp: File not found\n0 files converted, 1 failed\n");

  // A single conversion's OUTPUT names a file to make: never expanded.
  const auto single = commandPrompt(folder, program + " A.PXG \"out*.png\"");
  EXPECT_EQ(single.exitCode, 1);
  EXPECT_NE(single.err.find("pxgconv: out*.png: "), std::string::npos) << single.err;
}

// Paths pxgconv.exe makes (an output beside its input, or in -d DIR) are joined with "\",
// whatever the folder was given with.
TEST(PxgconvOnWindows, PrintsThePathsItMakesWithOneSeparator) {
  TempFolder folder;
  ASSERT_TRUE(::CreateDirectoryW(wide(folder.file("sprites")).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(wide(folder.file("converted")).c_str(), nullptr));
  codec::WritePXGPicture(samples::photoLike(5, 4), folder.file("sprites\\hero.pxg"));
  codec::WriteBMPPicture(samples::photoLike(5, 4), folder.file("sprites\\hero.bmp"));
  codec::WriteBMPPicture(samples::photoLike(5, 4), folder.file("converted\\hero.bmp"));
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"-t", "bmp", "sprites\\hero.pxg"}, "pxgconv: sprites\\hero.bmp: already exists (use -f to replace it)\n"},
      {{"-t", "bmp", "-d", "converted\\", "sprites\\hero.pxg"},
       "pxgconv: converted\\hero.bmp: already exists (use -f to replace it)\n"},
      {{"-t", "bmp", "-d", "converted", "sprites/hero.pxg"},
       "pxgconv: converted\\hero.bmp: already exists (use -f to replace it)\n"},
  };
  for (const auto& c : cases) {
    const auto result = pxgconv(folder, c.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string(c.message) + "0 files converted, 1 failed\n");
  }
}

// The text of the console screen buffer `console`, its rows joined by line feeds, trailing
// blanks left out.
std::wstring consoleText(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(console, &info)) return L"";
  std::wstring text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(std::size_t(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console, line.data(), DWORD(line.size()), COORD{0, row}, &read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  return text;
}

// Messages and progress lines written to a console show names in any script as they are
// (through the console's UTF-16 interface); redirected, they stay UTF-8 bytes (the other
// tests read them so).
TEST(PxgconvOnWindows, WritesNamesInAnyScriptToAConsoleAsText) {
  TempFolder folder;
  codec::WritePXGPicture(samples::photoLike(5, 4), folder.file("Привет.pxg"));
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = console;
  startup.hStdError = console;
  std::wstring line = L"\"" + wide(pxgconv_testing::pxgconvPath()) + L"\" -t bmp Привет.pxg Пусто.pxg";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, wide(folder.path()).c_str(),
                               &startup, &process));
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  const std::wstring shown = consoleText(console);
  ::CloseHandle(console);
  ::FreeConsole();
  EXPECT_EQ(status, 1u);
  EXPECT_NE(shown.find(L"[1/2] Привет.pxg"), std::wstring::npos) << os::utf8FromWide(shown);
  EXPECT_NE(shown.find(L"pxgconv: Пусто.pxg: File not found"), std::wstring::npos) << os::utf8FromWide(shown);
  EXPECT_TRUE(os::FileExists(folder.file("Привет.bmp")));
}

}  // namespace
