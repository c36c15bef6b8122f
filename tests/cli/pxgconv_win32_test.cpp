// pxgconv.exe and what only Windows has: the read-only attribute, files held without
// sharing, names in any script through the UTF-16 command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "cli/pxgconv_support.h"
#include "codec/bmp_format.h"
#include "codec/pxg_format.h"
#include "codec/pxg_writer.h"
#include "codec/windows_text.h"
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
    const std::string name = codec::utf8FromWide(entry.path().filename().wstring());
    if (name == input || name.rfind('.', 0) != 0 || name.find(".tavrel-") == std::string::npos) continue;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(entry.path().wstring().c_str(), GetFileExInfoStandard, &data)) {
      return std::int64_t((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
  }
  return -1;
}

}  // namespace pxgconv_testing

namespace {

std::wstring wide(const std::string& path) { return codec::wideFromUTF8(path); }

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
  EXPECT_TRUE(codec::FileExists(folder.file("Готово\\Картинка 1.png")));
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
// runtime names it; nothing is written.
TEST(PxgconvOnWindows, AnInputHeldWithoutSharingIsIOError32) {
  TempFolder folder;
  codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
  const HANDLE held =
      ::CreateFileW(wide(folder.file("in.bmp")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = pxgconv(folder, {"in.bmp", "out.pxg"});
  ::CloseHandle(held);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pxgconv: in.bmp: I/O error 32\n");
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
