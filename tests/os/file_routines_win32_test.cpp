// The Windows file routines against real failures of the system, under Wine here: each
// message the runtime gives with Windows' own error numbers, names in any script.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <filesystem>
#include <functional>
#include <string>

#include "codec/errors.h"
#include "os/file_routines.h"
#include "os/replacing_file.h"
#include "os/win32/windows_text.h"
#include "support/temp_folder.h"

using os::EInOutError;
using os::OpenMode;
using os::RawFile;
using testing_support::TempFolder;

namespace {

// The EInOutError that `action` raises; fails the test when it raises none.
EInOutError errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return EInOutError(0, "");
}

TEST(WindowsFileRoutines, ErrorsCarryWindowsNumbersAndTheRuntimesMessages) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("sub"));
  struct Case {
    std::string path;
    OpenMode mode;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {folder.file("absent.pxg"), OpenMode::ReadOnly, 2, "File not found"},
      {folder.file("no-such-folder/a.pxg"), OpenMode::ReadOnly, 3, "Invalid filename"},
      {folder.file("sub"), OpenMode::ReadOnly, 5, "File access denied"},
      {folder.file("sub"), OpenMode::Create, 5, "File access denied"},
  };
  for (const Case& c : cases) {
    const EInOutError error = errorOf([&] { RawFile::open(c.path, c.mode); });
    EXPECT_EQ(error.ErrorCode, c.code) << c.path;
    EXPECT_STREQ(error.what(), c.message) << c.path;
    EXPECT_EQ(error.FileName, c.path);
  }
}

// A file another program holds without sharing: Windows' number 32, as the runtime says it.
TEST(WindowsFileRoutines, AFileHeldWithoutSharingIsIOError32) {
  TempFolder folder;
  const std::string path = folder.file("held.pxg");
  testing_support::writeBytes(path, {1, 2, 3});
  const HANDLE held = ::CreateFileW(os::wideFromUTF8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const EInOutError error = errorOf([&] { RawFile::open(path, OpenMode::ReadOnly); });
  EXPECT_EQ(error.ErrorCode, 32);
  EXPECT_STREQ(error.what(), "I/O error 32");
  ::CloseHandle(held);
  // Read-only opens share reading and writing: a writer and a reader together.
  RawFile reader = RawFile::open(path, OpenMode::ReadOnly);
  RawFile writer = RawFile::open(path, OpenMode::ReadWrite);
  unsigned char byte = 0;
  reader.readBlock(&byte, 1);
  EXPECT_EQ(byte, 1);
}

// The read-only attribute refuses writing and replacing, whoever runs the program (Wine
// run as root would let both through without the routines' own check).
TEST(WindowsFileRoutines, TheReadOnlyAttributeRefusesWritingAndReplacing) {
  TempFolder folder;
  const std::string path = folder.file("locked.pxg");
  testing_support::writeBytes(path, {7});
  ASSERT_TRUE(::SetFileAttributesW(os::wideFromUTF8(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_STREQ(errorOf([&] { RawFile::open(path, OpenMode::ReadWrite); }).what(), "File access denied");
  EXPECT_STREQ(errorOf([&] { os::ReplacingFile replacing(path); }).what(), "File access denied");
  RawFile reading = RawFile::open(path, OpenMode::ReadOnly);
  EXPECT_EQ(reading.length(), 1u);
  reading.close();
  ::SetFileAttributesW(os::wideFromUTF8(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// UTF-8 names reach Windows as UTF-16: Cyrillic letters, spaces, both separators.
TEST(WindowsFileRoutines, NamesInAnyScriptWork) {
  TempFolder folder;
  const std::string name = folder.path() + "\\Картинка с пробелом.pxg";
  RawFile file = RawFile::open(name, OpenMode::Create);
  const unsigned char bytes[3] = {4, 5, 6};
  file.writeBlock(bytes, 3);
  file.close();
  EXPECT_TRUE(os::FileExists(folder.path() + "/Картинка с пробелом.pxg"));
  EXPECT_EQ(RawFile::open(name, OpenMode::ReadOnly).length(), 3u);
  const std::wstring listed = std::filesystem::directory_iterator(folder.path())->path().filename().wstring();
  EXPECT_EQ(os::utf8FromWide(listed), "Картинка с пробелом.pxg");
}

// A file past 4 GiB (sparse, so that no disk space is taken) has its length in 64 bits,
// and writes and reads at offsets past 2^32 land where they should.
TEST(WindowsFileRoutines, SizesAndOffsetsAre64Bit) {
  TempFolder folder;
  const std::string path = folder.file("big.bin");
  const HANDLE made = ::CreateFileW(os::wideFromUTF8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  ::DeviceIoControl(made, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  ::CloseHandle(made);
  const std::uint64_t beyond = (std::uint64_t(5) << 30) + 7;
  {
    RawFile file = RawFile::open(path, OpenMode::ReadWrite);
    const unsigned char mark[2] = {0xAB, 0xCD};
    file.writeBlockAt(beyond, mark, 2);
    file.close();
  }
  RawFile file = RawFile::open(path, OpenMode::ReadOnly);
  EXPECT_EQ(file.length(), beyond + 2);
  unsigned char back[2] = {};
  file.readBlockAt(beyond, back, 2);
  EXPECT_EQ(back[0], 0xAB);
  EXPECT_EQ(back[1], 0xCD);
  file.readBlockAt(beyond + 1, back, 1);
  EXPECT_EQ(back[0], 0xCD);
}

}  // namespace
