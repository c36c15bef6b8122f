// PXG writing: the nearest-colour rule, the bytes written, and saving that never destroys.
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

TEST(NearestColour, AgreesWithTheLiteralRuleOnEveryColour) {
  std::uint64_t mismatches = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const unsigned fast = codec::nearestColorTable().nearest(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
        if (fast != literalNearest(r, g, b) && mismatches++ < 5) {
          ADD_FAILURE() << r << "," << g << "," << b << ": " << fast << " vs " << literalNearest(r, g, b);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The literal rule for any 16 colours: the least squared distance, ties to the lower index.
unsigned literalNearestIn(const codec::PaletteColors& colours, int r, int g, int b) {
  std::int64_t best = -1;
  unsigned index = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const int dr = r - codec::redOf(colours[i]), dg = g - codec::greenOf(colours[i]),
              db = b - codec::blueOf(colours[i]);
    const std::int64_t distance = std::int64_t(dr) * dr + std::int64_t(dg) * dg + std::int64_t(db) * db;
    if (best < 0 || distance < best) best = distance, index = i;
  }
  return index;
}

// Any palette a DOS program set: the reduction's own table agrees with the literal rule
// on every colour; of two equal colours the lower index is always the one.
// Every colour through `reduction` against the literal rule for `colours`.
void expectLiteralNearest(const codec::PaletteColors& colours, const codec::PaletteReduction& reduction) {
  const auto literal = [&](int r, int g, int b) { return literalNearestIn(colours, r, g, b); };
  std::uint64_t mismatches = 0;
  std::vector<std::uint8_t> row(3 * 256);
  std::vector<std::uint8_t> indices(256);
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b)
        row[3 * b] = std::uint8_t(b), row[3 * b + 1] = std::uint8_t(g), row[3 * b + 2] = std::uint8_t(r);
      reduction.nearestIndices(row.data(), 256, indices.data());
      for (int b = 0; b < 256; ++b) {
        if (indices[b] != literal(r, g, b) && mismatches++ < 5) {
          ADD_FAILURE() << r << "," << g << "," << b << ": " << unsigned(indices[b]) << " vs " << literal(r, g, b);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Each palette with each kernel set: the AVX2 kernel of its own and the cell table.
class NearestInAnyPalette : public testing::TestWithParam<codec::PaletteColors> {};

TEST_P(NearestInAnyPalette, AgreesWithTheLiteralRuleOnEveryColour) {
  const codec::PaletteColors& colours = GetParam();
  const codec::PaletteReduction reduction(colours);
  ASSERT_FALSE(reduction.isStandard());
  for (const codec::KernelSet set : {codec::KernelSet::AVX2, codec::KernelSet::Portable}) {
    const codec::UsingKernelSet kernels(set);
    if (!kernels.available()) continue;  // no AVX2 here
    SCOPED_TRACE(codec::UsingKernelSet::nameOf(set));
    expectLiteralNearest(colours, reduction);
  }
}

codec::PaletteColors paletteOf(std::initializer_list<codec::Color> colours) {
  codec::PaletteColors palette{};
  std::copy(colours.begin(), colours.end(), palette.begin());
  return palette;
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, NearestInAnyPalette,
    testing::Values(
        // A game's: dark blues and browns, as DOS adventures set them.
        paletteOf({codec::rgb(0, 0, 0), codec::rgb(16, 24, 64), codec::rgb(40, 56, 120), codec::rgb(96, 64, 32),
                   codec::rgb(140, 100, 60), codec::rgb(200, 160, 100), codec::rgb(240, 220, 180),
                   codec::rgb(30, 90, 30), codec::rgb(60, 150, 60), codec::rgb(150, 30, 30), codec::rgb(220, 60, 40),
                   codec::rgb(250, 250, 90), codec::rgb(90, 90, 90), codec::rgb(160, 160, 160),
                   codec::rgb(210, 210, 230), codec::rgb(255, 255, 255)}),
        // Equal colours (index 3 and 9, 0 and 15) and colours one step apart, for ties.
        paletteOf({codec::rgb(10, 10, 10), codec::rgb(11, 10, 10), codec::rgb(10, 11, 10), codec::rgb(128, 0, 255),
                   codec::rgb(0, 128, 255), codec::rgb(255, 128, 0), codec::rgb(1, 1, 1), codec::rgb(254, 254, 254),
                   codec::rgb(127, 127, 127), codec::rgb(128, 0, 255), codec::rgb(129, 129, 129), codec::rgb(0, 0, 0),
                   codec::rgb(64, 64, 64), codec::rgb(192, 192, 192), codec::rgb(255, 0, 0), codec::rgb(10, 10, 10)}),
        // A grey ramp, every 17th level.
        paletteOf({codec::rgb(0, 0, 0), codec::rgb(17, 17, 17), codec::rgb(34, 34, 34), codec::rgb(51, 51, 51),
                   codec::rgb(68, 68, 68), codec::rgb(85, 85, 85), codec::rgb(102, 102, 102), codec::rgb(119, 119, 119),
                   codec::rgb(136, 136, 136), codec::rgb(153, 153, 153), codec::rgb(170, 170, 170),
                   codec::rgb(187, 187, 187), codec::rgb(204, 204, 204), codec::rgb(221, 221, 221),
                   codec::rgb(238, 238, 238), codec::rgb(255, 255, 255)}),
        // All but one the same.
        paletteOf({codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25),
                   codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25),
                   codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25),
                   codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(100, 50, 25), codec::rgb(0, 255, 0)}),
        // Sixteen oranges within 32 levels of each other: 440 candidate sets, more than a
        // cell's byte numbers, so the cells of the last ones search all 16.
        paletteOf({codec::rgb(0xc4, 0x54, 0x3f), codec::rgb(0xd5, 0x70, 0x47), codec::rgb(0xd9, 0x6c, 0x51),
                   codec::rgb(0xc3, 0x5b, 0x47), codec::rgb(0xc7, 0x5d, 0x42), codec::rgb(0xce, 0x57, 0x40),
                   codec::rgb(0xbf, 0x58, 0x42), codec::rgb(0xcb, 0x68, 0x3e), codec::rgb(0xcc, 0x70, 0x53),
                   codec::rgb(0xc1, 0x5f, 0x5b), codec::rgb(0xc5, 0x5e, 0x45), codec::rgb(0xc9, 0x67, 0x43),
                   codec::rgb(0xca, 0x67, 0x3f), codec::rgb(0xc9, 0x5f, 0x4b), codec::rgb(0xba, 0x56, 0x4d),
                   codec::rgb(0xbc, 0x54, 0x44)})));

// A table's cells are found on first use, by whichever thread meets them: threads that
// walk a new table's cells at once, each from elsewhere, all get the literal answers.
TEST(NearestColour, ThreadsMeetingNewCellsAtOnceAgree) {
  const codec::PaletteColors colours = paletteOf(
      {codec::rgb(0, 0, 0), codec::rgb(16, 24, 64), codec::rgb(40, 56, 120), codec::rgb(96, 64, 32),
       codec::rgb(140, 100, 60), codec::rgb(200, 160, 100), codec::rgb(240, 220, 180), codec::rgb(30, 90, 30),
       codec::rgb(60, 150, 60), codec::rgb(150, 30, 30), codec::rgb(220, 60, 40), codec::rgb(250, 250, 90),
       codec::rgb(90, 90, 90), codec::rgb(160, 160, 160), codec::rgb(210, 210, 230), codec::rgb(255, 255, 255)});
  const auto literal = [&](int r, int g, int b) { return literalNearestIn(colours, r, g, b); };
  const codec::NearestColorTable table(colours);
  constexpr unsigned kThreads = 4, kCells = 64 * 64 * 64;
  std::array<std::uint64_t, kThreads> mismatches{};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned k = 0; k < kCells; ++k) {
        const unsigned cell = (k + t * (kCells / kThreads)) % kCells;
        // One colour of the cell, a different corner for each thread.
        const int r = int(cell >> 12) * 4 + int(t & 1) * 3, g = int((cell >> 6) & 63) * 4 + int(t >> 1) * 3,
                  b = int(cell & 63) * 4 + int(k % 4);
        if (table.nearest(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)) != literal(r, g, b)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

// The index of pixel x of a row of PXG planes, as the format reads it.
unsigned planeIndex(const std::vector<std::uint8_t>& planes, std::uint32_t width, std::uint32_t x) {
  const std::uint32_t planeBytes = codec::PlaneBytes(width);
  unsigned index = 0;
  for (unsigned plane = 0; plane < 4; ++plane) {
    index = 2 * index + ((planes[plane * planeBytes + x / 8] >> (7 - x % 8)) & 1);
  }
  return index;
}

// Rows of 65536 pixels, one per red value, hold every colour once; each is reduced and
// encoded whole and compared with the literal rule.
class NearestColourKernels : public KernelSetTest {};

TEST_P(NearestColourKernels, RowsOfEveryColourAgreeWithTheLiteralRule) {
  static const std::vector<std::uint8_t> literal = [] {
    std::vector<std::uint8_t> all(std::size_t(1) << 24);
    for (int r = 0; r < 256; ++r)
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
          all[(std::size_t(r) << 16) | (g << 8) | b] = std::uint8_t(literalNearest(r, g, b));
    return all;
  }();
  constexpr std::uint32_t width = 65536;
  std::vector<std::uint8_t> row(3 * width), indices(width), planes(codec::RowBytes(width));
  std::uint64_t mismatches = 0;
  for (unsigned r = 0; r < 256; ++r) {
    for (std::uint32_t x = 0; x < width; ++x) {
      row[3 * x] = std::uint8_t(x);           // blue
      row[3 * x + 1] = std::uint8_t(x >> 8);  // green
      row[3 * x + 2] = std::uint8_t(r);
    }
    codec::nearestIndices(row.data(), width, indices.data());
    codec::encodePXGRow(row.data(), width, planes.data());
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned expected = literal[(std::size_t(r) << 16) | x];
      const bool same = indices[x] == expected && planeIndex(planes, width, x) == expected;
      if (!same && mismatches++ < 5) {
        ADD_FAILURE() << r << "," << (x >> 8) << "," << (x & 255) << ": " << unsigned(indices[x]) << " and "
                      << planeIndex(planes, width, x) << " vs " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Widths around the 32-pixel blocks of the vector method: the blocks, the pixels after
// them, and the padding bits of the last plane byte.
TEST_P(NearestColourKernels, EveryWidthEncodesAndReducesLikeThePixelRule) {
  std::uint32_t seed = 12345;
  auto next = [&] { return std::uint8_t((seed = seed * 1103515245u + 12345u) >> 23); };
  for (std::uint32_t width = 1; width <= 200; ++width) {
    std::vector<std::uint8_t> row(3 * width);
    for (auto& byte : row) byte = next();
    std::vector<std::uint8_t> planes(codec::RowBytes(width), 0xAA);
    codec::encodePXGRow(row.data(), width, planes.data());
    std::vector<std::uint8_t> reduced = row;
    codec::reduceRowToPalette(reduced.data(), width);
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned expected = literalNearest(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      ASSERT_EQ(planeIndex(planes, width, x), expected) << width << " " << x;
      const codec::Color colour = codec::paletteColor(expected);
      ASSERT_EQ(reduced[3 * x], codec::blueOf(colour)) << width << " " << x;
      ASSERT_EQ(reduced[3 * x + 1], codec::greenOf(colour)) << width << " " << x;
      ASSERT_EQ(reduced[3 * x + 2], codec::redOf(colour)) << width << " " << x;
    }
    const std::uint32_t planeBytes = codec::PlaneBytes(width);
    const std::uint8_t padding = width % 8 == 0 ? 0 : std::uint8_t(0xFF >> (width % 8));
    for (unsigned plane = 0; plane < 4; ++plane) {
      ASSERT_EQ(planes[plane * planeBytes + planeBytes - 1] & padding, 0) << width << " plane " << plane;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, NearestColourKernels, testing_support::kKernelSets, testing_support::kernelSetName);

struct NearestCase {
  std::uint8_t r, g, b;
  unsigned index;
};

class NearestCaseTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestCaseTest, GivesTheIndex) {
  const NearestCase& c = GetParam();
  EXPECT_EQ(codec::nearestColorTable().nearest(c.r, c.g, c.b), c.index);
  EXPECT_EQ(literalNearest(c.r, c.g, c.b), c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Listed, NearestCaseTest,
    ::testing::Values(NearestCase{128, 128, 128, 7}, NearestCase{127, 127, 127, 8}, NearestCase{42, 42, 42, 0},
                      NearestCase{43, 43, 43, 8}, NearestCase{0, 0, 85, 0},   // a tie: the lower index
                      NearestCase{0, 0, 86, 1}, NearestCase{255, 128, 0, 6},  // a tie with 12 at 9074
                      NearestCase{200, 100, 50, 6}, NearestCase{255, 255, 255, 15}, NearestCase{170, 85, 0, 6}));

unsigned pattern(std::uint32_t x, std::uint32_t y) { return (5 * x + 3 * y + x * y) % 16; }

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
    const std::uint32_t height = 1 + width % 5;
    const codec::Picture picture = palettePicture(width, height);
    const std::string path = folder.file("w.pxg");
    codec::WritePXGPicture(picture, path);
    const std::vector<std::uint8_t> bytes = readBytes(path);
    // Exactly the file the format describes, padding bits and trailer 0.
    ASSERT_EQ(bytes.size(), 6 + std::size_t(codec::RowBytes(width)) * height) << width;
    ASSERT_EQ(bytes, makePXG(width, height, pattern)) << width;
    ASSERT_TRUE(codec::CheckPXGFile(path));
    EXPECT_TRUE(codec::samePixels(codec::ReadPXGPicture(path), picture)) << width;
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"w.pxg"});
}

TEST(PXGWriting, AnyPictureIsReducedToItsNearestColours) {
  TempFolder folder;
  codec::Picture picture = codec::Picture::blank(29, 13);
  for (std::uint32_t y = 0; y < 13; ++y) {
    for (std::uint32_t x = 0; x < 29; ++x) {
      picture.setPixel(x, y, codec::rgb(std::uint8_t(x * 9), std::uint8_t(y * 19), std::uint8_t(x * y)));
    }
  }
  codec::WritePXGPicture(picture, folder.file("r.pxg"));
  const codec::Picture back = codec::ReadPXGPicture(folder.file("r.pxg"));
  codec::Picture reduced = picture.copy();
  codec::ReduceToPalette(reduced);
  for (std::uint32_t y = 0; y < 13; ++y) {
    for (std::uint32_t x = 0; x < 29; ++x) {
      const codec::Color c = picture.pixel(x, y);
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
  ASSERT_EQ(bytes.size(), 6u + 2 * 4 * 8192);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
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
    const codec::Picture picture = c.width == 0 ? codec::Picture() : codec::Picture(c.width, c.height, codec::White);
    try {
      codec::WritePXGPicture(picture, folder.file("x.pxg"));
      ADD_FAILURE() << c.width << " x " << c.height << " was written";
    } catch (const codec::ImageError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_TRUE(folder.entries().empty());
  }
}

// An old file at the target, to show that a failed save leaves it byte for byte.
struct SaveFailure {
  const char* name;
  // Prepares the case in `folder`; returns the target path.
  std::function<std::string(TempFolder& folder)> prepare;
  const char* message;
};

void PrintTo(const SaveFailure& failure, std::ostream* out) { *out << failure.name; }

class SaveFailureTest : public ::testing::TestWithParam<SaveFailure> {};

TEST_P(SaveFailureTest, ReportsTheMessageAndLeavesTheOldFileAndNoTemporaryFile) {
  const testing_support::ScopedFaultHook noHookAfterwards;  // the case may install one
  TempFolder folder;
  const std::string target = GetParam().prepare(folder);
  const auto before = folder.entries();
  const bool hadFile = os::FileExists(target);
  const std::vector<std::uint8_t> oldBytes = hadFile ? readBytes(target) : std::vector<std::uint8_t>{};
  try {
    codec::WritePXGPicture(palettePicture(40, 30), target);
    FAIL() << "saved";
  } catch (const os::EInOutError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
    EXPECT_EQ(error.FileName, target);
  }
  EXPECT_EQ(folder.entries(), before);
  if (hadFile) {
    EXPECT_EQ(readBytes(target), oldBytes);
  }
}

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
                                    os::setFileFaultHook([](os::FileOperation op, const std::string&) {
                                      return op == os::FileOperation::Flush ? testing_support::kSystemIOError : 0;
                                    });
                                    return oldTarget(f);
                                  },
                                  testing_support::kSystemIOErrorMessage},
                      SaveFailure{"FailedRename",
                                  [](TempFolder& f) {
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
        writeBytes(target, oldBytes);
        codec::WritePXGPicture(picture, target);
      },
      [&](int n, const std::string& message) {
        EXPECT_EQ(message, "Disk full") << n;
        EXPECT_EQ(readBytes(target), oldBytes) << n;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.pxg"}) << n;
      });
  EXPECT_GE(writes, 4);
}

TEST(PXGWriting, ARealFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  testing_support::SmallFilesystem disk(64 * 1024);
  if (!disk.available()) GTEST_SKIP() << "mounting a small filesystem needs root";
  const std::string target = disk.file("old.pxg");
  writeBytes(target, makePXG(8, 8, [](auto, auto) { return 4u; }));
  const std::vector<std::uint8_t> oldBytes = readBytes(target);
  try {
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
  codec::WritePXGPicture(palettePicture(9, 2), folder.file("link.pxg"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.pxg")));
  EXPECT_EQ(readBytes(real), makePXG(9, 2, pattern));
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.pxg", "old.pxg"}));
}
#endif

}  // namespace
