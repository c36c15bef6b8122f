// PXG writing: the bytes written, and saving that never destroys (the nearest-colour
// rule itself: nearest_color_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "codec/errors.h"
#include "codec/kernels.h"
#include "codec/palette/nearest_color.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/file_routines.h"
#include "samples/literal_rule.h"
#include "support/fault_hook.h"
#include "support/kernel_sets.h"
#include "support/temp_folder.h"

using testing_support::KernelSetTest;
using testing_support::makePXG;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

using samples::literalNearest;

namespace {

// Row y steps by 5 + y from pixel to pixel and starts at 3y, modulo 16. Rows fewer than 16 apart
// therefore differ in their first pixel, so a row written in the wrong place shows up.
unsigned pattern(std::uint32_t x, std::uint32_t y) { return (5 * x + 3 * y + x * y) % 16; }

// Uses palette colours only, so reducing the picture to the palette changes nothing and a saved
// file must read back as the same pixels.
codec::Picture palettePicture(std::uint32_t width, std::uint32_t height) {
  codec::Picture picture = codec::Picture::blank(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) picture.setPixel(x, y, codec::paletteColor(pattern(x, y)));
  }
  return picture;
}

TEST(PXGWriting, PalettePicturesRoundTripWithExactBytes) {
  TempFolder folder;
  std::vector<std::uint32_t> widths;
  for (std::uint32_t width = 1; width <= 17; ++width) widths.push_back(width);
  widths.push_back(61);
  for (std::uint32_t width : widths) {
    // Heights run from 1 to 5. Every width is saved to the same path, so each save after the first
    // also replaces an existing file.
    const std::uint32_t height = 1 + width % 5;
    const codec::Picture picture = palettePicture(width, height);
    const std::string path = folder.file("w.pxg");
    codec::WritePXGPicture(picture, path);
    const std::vector<std::uint8_t> bytes = readBytes(path);
    // Exactly the file the format describes, padding bits and trailer 0.
    ASSERT_EQ(bytes.size(), 6 + std::size_t(codec::RowBytes(width)) * height) << width;
    // The expected bytes are built from the pattern itself, not from the picture, so a mistake
    // shared by the writer and the reader cannot hide here as it could in the round trip below.
    ASSERT_EQ(bytes, makePXG(width, height, pattern)) << width;
    ASSERT_TRUE(codec::CheckPXGFile(path));
    EXPECT_TRUE(codec::samePixels(codec::ReadPXGPicture(path), picture)) << width;
  }
  // After all the replacements only the target may remain, with no temporary file beside it.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"w.pxg"});
}

TEST(PXGWriting, AnyPictureIsReducedToItsNearestColours) {
  TempFolder folder;
  codec::Picture picture = codec::Picture::blank(29, 13);
  for (std::uint32_t y = 0; y < 13; ++y) {
    for (std::uint32_t x = 0; x < 29; ++x) {
      // Red reaches 28 x 9 = 252 and green 12 x 19 = 228. Blue wraps: 28 x 12 = 336 becomes 80.
      picture.setPixel(x, y, codec::rgb(std::uint8_t(x * 9), std::uint8_t(y * 19), std::uint8_t(x * y)));
    }
  }
  codec::WritePXGPicture(picture, folder.file("r.pxg"));
  const codec::Picture back = codec::ReadPXGPicture(folder.file("r.pxg"));
  // ReduceToPalette works in place, so it gets a copy; the loop below still needs the original
  // colours to work out what is expected.
  codec::Picture reduced = picture.copy();
  codec::ReduceToPalette(reduced);
  for (std::uint32_t y = 0; y < 13; ++y) {
    for (std::uint32_t x = 0; x < 29; ++x) {
      const codec::Color c = picture.pixel(x, y);
      // The expected colour comes from the literal rule, so the file path and the in-place
      // reduction are each held against it and not just against each other.
      const codec::Color expected =
          codec::paletteColor(literalNearest(codec::redOf(c), codec::greenOf(c), codec::blueOf(c)));
      ASSERT_EQ(back.pixel(x, y), expected);
      ASSERT_EQ(reduced.pixel(x, y), expected);
    }
  }
}

TEST(PXGWriting, A65536PixelWideRowUsesTheField65535) {
  TempFolder folder;
  const codec::Picture picture(65536, 2, codec::rgb(0, 0, 170));
  codec::WritePXGPicture(picture, folder.file("wide.pxg"));
  const std::vector<std::uint8_t> bytes = readBytes(folder.file("wide.pxg"));
  // A row of 65536 pixels takes 8192 bytes in each of the 4 planes.
  ASSERT_EQ(bytes.size(), 6u + 2 * 4 * 8192);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  // The height field also holds one less than the height, low byte first: 2 rows are stored as 1,
  // 0.
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 0);
  const codec::Picture back = codec::ReadPXGPicture(folder.file("wide.pxg"));
  EXPECT_EQ(back.width(), 65536u);
  EXPECT_TRUE(codec::samePixels(back, picture));
}

struct RefusedCase {
  std::uint32_t width, height;
  codec::ImageErrorKind kind;
  const char* message;
};

TEST(PXGWriting, PicturesAPXGFileCannotHoldAreRefusedBeforeAnyFileIsMade) {
  const RefusedCase cases[] = {
      {0, 0, codec::ImageErrorKind::Unsupported, "An empty picture (0 x 0 pixels) cannot be saved as a PXG file"},
      {65537, 1, codec::ImageErrorKind::TooLarge,
       "Picture too large for a PXG file: 65537 x 1 pixels; a PXG file holds at most 65536 x 65536 pixels"},
      {3, 70000, codec::ImageErrorKind::TooLarge,
       "Picture too large for a PXG file: 3 x 70000 pixels; a PXG file holds at most 65536 x 65536 pixels"},
  };
  TempFolder folder;
  for (const RefusedCase& c : cases) {
    // The empty picture comes from the default constructor. The other two, 65537 and 210,000
    // pixels, are far below the limit of Picture itself, so they can be built and it is the PXG
    // writer that refuses them.
    const codec::Picture picture = c.width == 0 ? codec::Picture() : codec::Picture(c.width, c.height, codec::White);
    try {
      codec::WritePXGPicture(picture, folder.file("x.pxg"));
      ADD_FAILURE() << c.width << " x " << c.height << " was written";
    } catch (const codec::ImageError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_STREQ(error.what(), c.message);
    }
    // The size must be tested before a target or temporary file is created.
    EXPECT_TRUE(folder.entries().empty());
  }
}

// An old file at the target, to show that a failed save leaves it byte for byte.
struct SaveFailure {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Prepares the case in `folder`; returns the target path.
  std::function<std::string(TempFolder& folder)> prepare;
  // The exact text of the exception, compared as a whole.
  const char* message;
};

void PrintTo(const SaveFailure& failure, std::ostream* out) { *out << failure.name; }

class SaveFailureTest : public ::testing::TestWithParam<SaveFailure> {};

TEST_P(SaveFailureTest, ReportsTheMessageAndLeavesTheOldFileAndNoTemporaryFile) {
  const testing_support::ScopedFaultHook noHookAfterwards;  // the case may install one
  TempFolder folder;
  const std::string target = GetParam().prepare(folder);
  // Taken after the preparation and before the save, so that it includes the old file or folder
  // and any extra name found later was left by the save.
  const auto before = folder.entries();
  // The case with the missing folder has no old file, so there are no bytes to read or compare.
  const bool hadFile = os::FileExists(target);
  const std::vector<std::uint8_t> oldBytes = hadFile ? readBytes(target) : std::vector<std::uint8_t>{};
  try {
    codec::WritePXGPicture(palettePicture(40, 30), target);
    FAIL() << "saved";
  } catch (const os::EInOutError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
    // The error must name the path the caller gave, not that of a temporary file.
    EXPECT_EQ(error.FileName, target);
  }
  EXPECT_EQ(folder.entries(), before);
  if (hadFile) {
    EXPECT_EQ(readBytes(target), oldBytes);
  }
}

// An 18-byte file of 3 x 3 pixels, all of index 9. The test saves 40 x 30 pixels, which take 606
// bytes, so even a partial overwrite would change it.
std::string oldTarget(TempFolder& folder) {
  writeBytes(folder.file("old.pxg"), makePXG(3, 3, [](auto, auto) { return 9u; }));
  return folder.file("old.pxg");
}

INSTANTIATE_TEST_SUITE_P(
    RealFailures, SaveFailureTest,
    ::testing::Values(SaveFailure{"MissingFolder", [](TempFolder& f) { return f.file("no-such-folder/new.pxg"); },
                                  "Invalid filename"},
                      SaveFailure{"ReadOnlyTarget",
                                  [](TempFolder& f) {
                                    const std::string target = oldTarget(f);
                                    // On POSIX, renaming over a file needs write permission on its
                                    // folder, not on the file. A save that ends in a rename must
                                    // therefore look at the target's own permissions to refuse
                                    // this.
                                    std::filesystem::permissions(target, std::filesystem::perms(0444));
                                    return target;
                                  },
                                  "File access denied"},
                      SaveFailure{"FolderInPlaceOfTheFile",
                                  [](TempFolder& f) {
                                    std::filesystem::create_directory(f.file("old.pxg"));
                                    return f.file("old.pxg");
                                  },
                                  "File access denied"},
                      SaveFailure{"DiskFullAtTheFirstRow",
                                  [](TempFolder& f) {
                                    // The counter is captured by copy and lives on in the mutable
                                    // lambda; a reference would dangle, since the hook is still in
                                    // use after this function returns. The && counts writes only:
                                    // the first passes, the second fails.
                                    int writes = 0;
                                    os::setFileFaultHook([writes](os::FileOperation op, const std::string&) mutable {
                                      return op == os::FileOperation::Write && ++writes == 2
                                                 ? testing_support::kSystemDiskFull
                                                 : 0;
                                    });
                                    return oldTarget(f);
                                  },
                                  "Disk full"},
                      SaveFailure{"FailedFlush",
                                  [](TempFolder& f) {
                                    // Data that could not be flushed may not have reached the
                                    // disk, so the old file must not be replaced by it.
                                    os::setFileFaultHook([](os::FileOperation op, const std::string&) {
                                      return op == os::FileOperation::Flush ? testing_support::kSystemIOError : 0;
                                    });
                                    return oldTarget(f);
                                  },
                                  testing_support::kSystemIOErrorMessage},
                      SaveFailure{"FailedRename",
                                  [](TempFolder& f) {
                                    // Writes and flushes pass here and the save fails at the
                                    // rename, when the new content already exists and has to be
                                    // cleared away.
                                    os::setFileFaultHook([](os::FileOperation op, const std::string&) {
                                      return op == os::FileOperation::Rename ? testing_support::kSystemIOError : 0;
                                    });
                                    return oldTarget(f);
                                  },
                                  testing_support::kSystemIOErrorMessage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PXGWriting, ADiskFullAtEveryWriteLeavesTheOldFile) {
  TempFolder folder;
  const std::string target = oldTarget(folder);
  const std::vector<std::uint8_t> oldBytes = readBytes(target);
  // 1200 x 1000: the header, several blocks of rows, the trailer.
  const codec::Picture picture = palettePicture(1200, 1000);
  const int writes = testing_support::failAtEach(
      os::FileOperation::Write, testing_support::kSystemDiskFull,
      [&] {
        // Puts the old file back at the start of each run, so that the check afterwards does not
        // depend on what an earlier run left.
        writeBytes(target, oldBytes);
        codec::WritePXGPicture(picture, target);
      },
      [&](int n, const std::string& message) {
        // These three hold for a failure at any position: the caller is told, the target keeps its
        // bytes, and no other name is left in the folder.
        EXPECT_EQ(message, "Disk full") << n;
        EXPECT_EQ(readBytes(target), oldBytes) << n;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.pxg"}) << n;
      });
  // With fewer than four writes there would be no failure between two blocks of rows, the case in
  // which part of the picture is already written.
  EXPECT_GE(writes, 4);
}

TEST(PXGWriting, ARealFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  testing_support::SmallFilesystem disk(64 * 1024);
  // Without the rights to mount, the test is skipped, not failed.
  if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
  const std::string target = disk.file("old.pxg");
  writeBytes(target, makePXG(8, 8, [](auto, auto) { return 4u; }));
  const std::vector<std::uint8_t> oldBytes = readBytes(target);
  try {
    // More than twice the 64 KiB of the whole disk, so the save must run out of space partway,
    // while the 38-byte old file is still there.
    codec::WritePXGPicture(palettePicture(640, 480), target);  // 153,606 bytes
    FAIL() << "saved on a full disk";
  } catch (const os::EInOutError& error) {
    EXPECT_STREQ(error.what(), "Disk full");
  }
  EXPECT_EQ(readBytes(target), oldBytes);
  EXPECT_EQ(disk.entries(), std::vector<std::string>{"old.pxg"});
}

#ifndef _WIN32  // permission bits and symbolic links: POSIX
TEST(PXGWriting, ReplacingKeepsPermissionsAndWritesThroughLinks) {
  TempFolder folder;
  const std::string real = oldTarget(folder);
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, folder.file("link.pxg"));
  // A rename onto the link's own path would turn the link into a regular file and leave the real
  // file unchanged. The link has to be resolved first, so that the file it points to is replaced.
  codec::WritePXGPicture(palettePicture(9, 2), folder.file("link.pxg"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.pxg")));
  EXPECT_EQ(readBytes(real), makePXG(9, 2, pattern));
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // The mask drops the file type bits from the mode. 0640 differs from the 0644 that new files
  // commonly get, so it shows that the old mode was carried over.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.pxg", "old.pxg"}));
}
#endif

}  // namespace
