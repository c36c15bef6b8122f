// The nearest-colour rule: the cell table, the kernel sets and the reduction of any
// palette against the literal rule on every colour, the listed cases, and the kernels'
// encoding of rows of every colour into PXG planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "codec/kernels.h"
#include "codec/palette/nearest_color.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "samples/literal_rule.h"
#include "support/kernel_sets.h"

using testing_support::KernelSetTest;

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

}  // namespace
