// BMP reading: every variant decoded and compared pixel for pixel with what the file
// means; the written rules for damaged files; malformed files refused with their message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

using codec::Color;
using testing_support::BMPDescription;
using testing_support::makeBMP;
using testing_support::packRows;

namespace {

// Every variant has this size unless its description is changed. 13 is not a multiple of 8, 4 or
// 2, so rows of 1, 2 and 4 bits end partway through a byte, and a 24-bit row has 39 bytes of data
// and needs one of padding.
constexpr std::uint32_t kWidth = 13;
constexpr std::uint32_t kHeight = 5;

// The three values are red, green, blue. Red and green wrap modulo 256 (entry 37 has red 259 - 256
// = 3), but blue falls by one per entry, so no two of the 256 entries are equal. None is black
// either: entry 0 is (0, 5, 255), so a lookup past the palette cannot be mistaken for a stored
// colour.
std::array<std::uint8_t, 3> paletteEntry(unsigned i) {
  return {std::uint8_t(i * 7), std::uint8_t(i * 13 + 5), std::uint8_t(255 - i)};
}
std::vector<std::array<std::uint8_t, 3>> palette(unsigned entries) {
  std::vector<std::array<std::uint8_t, 3>> out;
  for (unsigned i = 0; i < entries; ++i) out.push_back(paletteEntry(i));
  return out;
}
// The colour an index means with a palette of `entries`: past the palette, black.
Color indexed(unsigned index, unsigned entries) {
  // This is the rule for short palettes: an index with no entry still decodes and does not make
  // the file bad.
  if (index >= entries) return codec::rgb(0, 0, 0);
  const auto e = paletteEntry(index);
  return codec::rgb(e[0], e[1], e[2]);
}
// 23 and 53 are odd, so neighbours across and down differ at every depth. At 1 bit this is a
// checkerboard; at 4 bits pixel (1, 0) has index 23 % 16 = 7.
unsigned indexAt(std::uint32_t x, std::uint32_t y, unsigned bits) { return (x * 23 + y * 53) % (1u << bits); }

// Red depends on x alone and green on y alone, so swapped channels, mirrored rows or a flipped
// picture give other colours. Within 13 x 5 none of the three wraps: the largest values are 228,
// 167 and 112.
std::uint8_t redAt(std::uint32_t x, std::uint32_t) { return std::uint8_t(x * 19); }
std::uint8_t greenAt(std::uint32_t, std::uint32_t y) { return std::uint8_t(y * 41 + 3); }
std::uint8_t blueAt(std::uint32_t x, std::uint32_t y) { return std::uint8_t((x + y) * 7); }
Color trueColourAt(std::uint32_t x, std::uint32_t y) { return codec::rgb(redAt(x, y), greenAt(x, y), blueAt(x, y)); }

// A channel value of `bits` bits at (x, y), and its exact scaling to 0..255.
std::uint32_t channelValue(std::uint32_t x, std::uint32_t y, unsigned channel, unsigned bits) {
  // Each channel has its own steps and offset, so exchanging two masks changes the picture.
  // Channel 1 at 6 bits and (2, 3) gives 2 * 6 + 3 * 5 + 1 = 28.
  return (x * (5 + channel) + y * (3 + 2 * channel) + channel) % (1u << bits);
}
// Adding half the maximum before dividing rounds to the nearest value. With 5 bits the maximum is
// 31, and 16 becomes (4080 + 15) / 31 = 132; 0 stays 0 and the maximum becomes 255. bits must be
// at least 1, or the division is by zero.
std::uint8_t scaled(std::uint32_t value, unsigned bits) {
  const std::uint32_t maximum = (1u << bits) - 1;
  return std::uint8_t((value * 255 + maximum / 2) / maximum);
}

// One file and the picture it must give. expected takes x from the left and y from the top
// whatever the row order in the file, so bottom-up and top-down files are judged by the same
// function.
struct Variant {
  const char* name;
  BMPDescription description;
  std::function<Color(std::uint32_t, std::uint32_t)> expected;
};

// GoogleTest finds this overload through the argument's namespace and shows the name in its
// reports in place of the object's raw bytes.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

// Fills in the header fields only. The caller must add the pixels, and the palette or masks its
// format needs, before the description makes a complete file.
BMPDescription base(std::uint32_t headerSize, unsigned bits, std::uint32_t compression = 0) {
  BMPDescription description;
  description.headerSize = headerSize;
  description.width = kWidth;
  description.height = kHeight;
  description.bitsPerPixel = std::uint16_t(bits);
  description.compression = compression;
  return description;
}

// The pixels use the full index range of the depth even when the palette is shorter, so short
// palettes test the black rule too. With 6 entries at 4 bits, pixel (1, 0) has index 7 and must
// come out black.
Variant paletted(const char* name, std::uint32_t headerSize, unsigned bits, unsigned entries) {
  BMPDescription description = base(headerSize, bits);
  description.palette = palette(entries);
  // Such a header cannot say that its palette is short, so the palette must have all 2^bits
  // entries whatever the caller asked for. The 12-byte header keeps the caller's count, which in
  // the list below is the full one.
  if (headerSize < 36 && headerSize != 12) description.palette = palette(1u << bits);  // no colours-used field
  // Taken after the palette may have been replaced, so the expected colours follow what is really
  // written and not the entries argument.
  const unsigned stored = unsigned(description.palette.size());
  description.pixels = packRows(kWidth, kHeight, bits, [bits](auto x, auto y) { return indexAt(x, y, bits); });
  return {name, description, [bits, stored](auto x, auto y) { return indexed(indexAt(x, y, bits), stored); }};
}

// Pixels with channels of the given widths at the given positions, in a `bits`-bit pixel.
Variant bitFields(const char* name, std::uint32_t headerSize, unsigned bits, std::uint32_t compression,
                  std::array<unsigned, 3> widths, std::array<unsigned, 3> shifts, std::uint32_t alphaMask = 0) {
  // With compression 0 no masks are written and the reader must fall back on its default layout,
  // so the widths and shifts passed in must describe that layout: 5, 5, 5 at 10, 5, 0 for 16 bits.
  BMPDescription description = base(headerSize, bits, compression);
  if (compression != 0) {
    // Builds a run of ones and moves it into place: width 5 at shift 11 gives 31 << 11 = 0xF800. A
    // width must stay below 32, since shifting a 32-bit value by its full width is undefined.
    for (unsigned c = 0; c < 3; ++c) description.masks.push_back(((1u << widths[c]) - 1) << shifts[c]);
    // These forms have a fourth mask even when there is no alpha, in which case it is written as
    // 0. The others have three masks.
    if (compression == 6 || headerSize >= 56) description.masks.push_back(alphaMask);
  }
  description.pixels = packRows(kWidth, kHeight, bits, [=](auto x, auto y) {
    // The bits under the alpha mask change from column to column: with mask 0xFF they are 0x5A at
    // x = 0 and 0x5B at x = 1. A reader that lets them into a colour therefore fails at some
    // pixel.
    std::uint32_t pixel = alphaMask & (0x5A5A5A5Au ^ (x * 0x01010101u));  // alpha: ignored
    for (unsigned c = 0; c < 3; ++c) pixel |= channelValue(x, y, c, widths[c]) << shifts[c];
    return pixel;
  });
  // Captured by value, because the function is called long after bitFields has returned and its
  // parameters are gone.
  return {name, description, [=](auto x, auto y) {
            return codec::rgb(scaled(channelValue(x, y, 0, widths[0]), widths[0]),
                              scaled(channelValue(x, y, 1, widths[1]), widths[1]),
                              scaled(channelValue(x, y, 2, widths[2]), widths[2]));
          }};
}

Variant trueColour(const char* name, std::uint32_t headerSize, unsigned bits, bool topDown = false) {
  BMPDescription description = base(headerSize, bits);
  // A negative height marks a file with its top row first. packRows must get the same topDown
  // flag, or header and data would disagree; the expected colours stay as they are because they
  // count y from the top.
  if (topDown) description.height = -description.height;
  description.pixels = packRows(
      kWidth, kHeight, bits,
      [bits](auto x, auto y) {
        const std::uint32_t rgb =
            (std::uint32_t(redAt(x, y)) << 16) | (std::uint32_t(greenAt(x, y)) << 8) | blueAt(x, y);
        // The filler is 0 at x = 0 and 37 at x = 1, so it is neither constant nor always zero, and
        // code that mixes it into the colour shows up.
        return bits == 32 ? rgb | ((x * 37u & 0xFF) << 24) : rgb;  // the top byte of 32-bit pixels: ignored
      },
      topDown);
  return {name, description, trueColourAt};
}

// Each name becomes part of a GoogleTest test name, so it must be unique and made of letters,
// digits or underscores.
std::vector<Variant> variants() {
  std::vector<Variant> list = {
      paletted("Windows1Bit", 40, 1, 2),
      paletted("Windows2Bit", 40, 2, 4),
      paletted("Windows4Bit", 40, 4, 16),
      paletted("Windows4BitShortPalette", 40, 4, 6),
      paletted("Windows8Bit", 40, 8, 256),
      paletted("Windows8BitShortPalette", 40, 8, 40),
      paletted("OS2v1OneBit", 12, 1, 2),
      paletted("OS2v1FourBit", 12, 4, 16),
      paletted("OS2v1EightBit", 12, 8, 256),
      paletted("OS2v2Header16Bytes", 16, 8, 256),
      paletted("OS2v2Header64Bytes", 64, 4, 9),
      paletted("Version4Header8Bit", 108, 8, 200),
      paletted("Version5Header1Bit", 124, 1, 2),
      trueColour("Windows24Bit", 40, 24),
      trueColour("Windows24BitTopDown", 40, 24, true),
      trueColour("Windows32BitTopByteIgnored", 40, 32),
      trueColour("OS2v1TwentyFourBit", 12, 24),
      trueColour("Version5Header24Bit", 124, 24),
      bitFields("Default555", 40, 16, 0, {5, 5, 5}, {10, 5, 0}),
      bitFields("BitFields565", 40, 16, 3, {5, 6, 5}, {11, 5, 0}),
      bitFields("BitFields444In52ByteHeader", 52, 16, 3, {4, 4, 4}, {8, 4, 0}),
      bitFields("BitFields10BitChannels", 40, 32, 3, {10, 10, 10}, {20, 10, 0}),
      bitFields("BitFieldsOddLayout", 40, 32, 3, {3, 12, 7}, {0, 3, 20}),
      bitFields("AlphaBitFields", 40, 32, 6, {8, 8, 8}, {24, 16, 8}, 0xFF),
      bitFields("AlphaMaskIn56ByteHeader", 56, 32, 3, {8, 8, 8}, {16, 8, 0}, 0xFF000000),
      bitFields("Version4Header16Bit", 108, 16, 3, {5, 5, 5}, {0, 5, 10}),
      bitFields("BitFields24Bit", 40, 24, 3, {8, 8, 8}, {0, 8, 16}),
  };
  // The 37 extra bytes put the pixels at an odd distance from the palette, so only a reader that
  // goes by the header's pixel offset finds them.
  Variant gap = paletted("PixelDataAfterAGap", 40, 8, 256);
  gap.description.gapBeforePixels = 37;
  list.push_back(gap);
  // 4 bits can address 16 colours, and 16 are written. The claim of 300 must neither get the file
  // refused nor change what the indices mean.
  Variant tooManyColours = paletted("ColoursUsedOverTheDepth", 40, 4, 16);
  tooManyColours.description.coloursUsed = 300;
  list.push_back(tooManyColours);
  // 100 entries written, 256 claimed: the pixel data starts where the 100 end.
  Variant overlapping = paletted("PaletteCutByThePixelOffset", 40, 8, 100);
  // The expected function already holds the stored count of 100, so raising the claim here does
  // not change it: index 115, at (5, 0), must be black and not a colour made from pixel bytes.
  overlapping.description.coloursUsed = 256;
  list.push_back(overlapping);
  return list;
}

class BMPVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(BMPVariantTest, DecodesToWhatTheFileMeans) {
  testing_support::TempFolder folder;
  const std::string path = folder.file("v.bmp");
  testing_support::writeBytes(path, makeBMP(GetParam().description));
  const codec::Picture picture = codec::ReadBMPPicture(path);
  // The sizes are asserted first, since a wrong one ends the test before the loops ask for pixels
  // the picture may not have.
  ASSERT_EQ(picture.width(), kWidth);
  ASSERT_EQ(picture.height(), kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(picture.pixel(x, y), GetParam().expected(x, y)) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, BMPVariantTest, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BMPReading, IndexedRowsAcrossByteBoundaries) {
  testing_support::TempFolder folder;
  for (unsigned bits : {1u, 2u, 4u}) {
    // Widths 1 to 17 cover full and part-filled last bytes and both sides of the four-byte row
    // padding. At 4 bits a width of 8 fills exactly 4 bytes, while 9 needs 5 and is padded to 8;
    // at 2 bits the same step comes between 16 and 17.
    for (std::uint32_t width = 1; width <= 17; ++width) {
      BMPDescription description = base(40, bits);
      description.width = std::int32_t(width);
      description.height = 3;
      description.palette = palette(1u << bits);
      description.pixels = packRows(width, 3, bits, [bits](auto x, auto y) { return indexAt(x, y, bits); });
      testing_support::writeBytes(folder.file("w.bmp"), makeBMP(description));
      const codec::Picture picture = codec::ReadBMPPicture(folder.file("w.bmp"));
      for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
          ASSERT_EQ(picture.pixel(x, y), indexed(indexAt(x, y, bits), 1u << bits)) << bits << " bits, width " << width;
        }
      }
    }
  }
}

TEST(BMPReading, TheLastRowMayLackItsPadding) {
  testing_support::TempFolder folder;
  BMPDescription description = trueColour("", 40, 24).description;
  // Rows are stored bottom first, so the file's last row is the top one. The byte removed is its
  // padding, and pixel (12, 0), checked below, is made of the last three bytes left.
  description.pixels.resize(description.pixels.size() - 1);  // 13 x 3 = 39 bytes of data, 1 of padding
  testing_support::writeBytes(folder.file("p.bmp"), makeBMP(description));
  EXPECT_EQ(codec::ReadBMPPicture(folder.file("p.bmp")).pixel(12, 0), trueColourAt(12, 0));
}

// RLE: hand-made streams and the pictures they mean. Palette entry 0 is the colour of
// every pixel the stream skips or never reaches.
struct RLECase {
  // The stream runs from the bottom row up while rows lists the top row first, so the two read in
  // opposite orders. rows needs height strings of width digits each, because the test indexes them
  // without checking.
  const char* name;
  std::uint32_t compression;
  std::uint32_t width, height;
  std::vector<std::uint8_t> stream;
  std::vector<std::string> rows;  // top row first; one hex digit a pixel (palette index)
};

void PrintTo(const RLECase& c, std::ostream* out) { *out << c.name; }

class RLETest : public ::testing::TestWithParam<RLECase> {};

TEST_P(RLETest, DecodesToThePictureItMeans) {
  const RLECase& c = GetParam();
  // The cases use compression 1, which is RLE8 and needs 8 bits per pixel, and 2, which is RLE4
  // and needs 4.
  BMPDescription description = base(40, c.compression == 1 ? 8 : 4, c.compression);
  description.width = std::int32_t(c.width);
  description.height = std::int32_t(c.height);
  // 16 entries are enough at 8 bits too, since an expected index is a single hex digit.
  description.palette = palette(16);
  description.pixels = c.stream;
  testing_support::TempFolder folder;
  testing_support::writeBytes(folder.file("r.bmp"), makeBMP(description));
  const codec::Picture picture = codec::ReadBMPPicture(folder.file("r.bmp"));
  ASSERT_EQ(picture.width(), c.width);
  ASSERT_EQ(picture.height(), c.height);
  // The same stream as indices: what a PXG output is made from.
  const codec::BMPFile file(codec::InputBytes::file(folder.file("r.bmp")));
  codec::RowBuffer buffer;
  // All rows are fetched in one call, then compared next to the colours in one loop, so the two
  // ways of reading the stream are held to the same picture.
  const codec::IndexSpan indices = file.indexRows(0, c.height, buffer);
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const unsigned index = unsigned(std::stoi(std::string(1, c.rows[y][x]), nullptr, 16));
      ASSERT_EQ(picture.pixel(x, y), indexed(index, 16)) << "at " << x << "," << y;
      ASSERT_EQ(indices.row(y)[x], index) << "index at " << x << "," << y;
    }
  }
}

// In the delta case 2, 5 paints two pixels and leaves x at 2; 0, 2, 1, 1 moves to x = 3 one row
// up, where 1, 6 paints one. Everything jumped over stays 0. In the overlong run five 8s meet a
// row of three: two are dropped and do not spill into the next row. Absolute data is padded to an
// even byte count: three RLE4 pixels fill 2 bytes and need no pad, five fill 3 bytes and need one.
INSTANTIATE_TEST_SUITE_P(
    Streams, RLETest,
    ::testing::Values(RLECase{"RLE8RunsAndAbsolute",
                              1,
                              5,
                              2,
                              {3, 7, 0, 3, 1, 2, 3, 0, 0, 0,  // bottom: run of three 7s, absolute 1 2 3 (padded), EOL
                               5, 9, 0, 1},                   // top: run of five 9s, end of bitmap
                              {"99999", "77712"}},
                      RLECase{"RLE8DeltaSkipsPixels",
                              1,
                              4,
                              3,
                              {2, 5, 0, 2, 1, 1, 1, 6, 0, 1},  // bottom: 5 5, delta right 1 up 1, one 6, end
                              {"0000", "0006", "5500"}},
                      RLECase{"RLE8EndsEarly", 1, 3, 3, {1, 4, 0, 1}, {"000", "000", "400"}},
                      RLECase{"RLE8RunPastTheRowEndIsDropped", 1, 3, 2, {5, 8, 0, 0, 2, 3, 0, 1}, {"330", "888"}},
                      RLECase{"RLE8NoEndMarkerAfterTheLastRow", 1, 2, 2, {2, 1, 0, 0, 2, 2, 0, 0}, {"22", "11"}},
                      RLECase{"RLE4AlternatingRunsAndOddAbsolute",
                              2,
                              6,
                              2,
                              {5, 0xAB, 0, 0,                     // bottom: A B A B A
                               0, 3, 0x12, 0x30, 2, 0xCC, 0, 1},  // top: absolute 1 2 3 (2 bytes, no pad), run C C
                              {"123CC0", "ABABA0"}},
                      RLECase{"RLE4AbsolutePadded", 2, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {"12345"}}),
    [](const auto& info) { return std::string(info.param.name); });

// bytes is a function, so each file is built only when its test runs. message is compared whole,
// so rewording an error in the codec means changing it here too.
struct Malformed {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  codec::ImageErrorKind kind;
  const char* message;
};

void PrintTo(const Malformed& m, std::ostream* out) { *out << m.name; }

// The starting point for damage by hand: 14 bytes of file header, 40 of info header and 5 rows of
// 40 bytes, 254 in all.
std::vector<std::uint8_t> validBytes() { return makeBMP(trueColour("", 40, 24).description); }
// The pixels are packed for 13 x 5 at 24 bits before change runs and do not follow it. A change of
// depth must therefore resize them itself, unless the file is to be refused before its length
// matters.
std::vector<std::uint8_t> withDescription(const std::function<void(BMPDescription&)>& change) {
  BMPDescription description = trueColour("", 40, 24).description;
  change(description);
  return makeBMP(description);
}

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, IsRefusedWithItsMessage) {
  testing_support::TempFolder folder;
  testing_support::writeBytes(folder.file("m.bmp"), GetParam().bytes());
  try {
    codec::ReadBMPPicture(folder.file("m.bmp"));
    // Reached only if the damaged file was accepted. FAIL does not throw here, so the handler
    // below does not catch it; an exception of another type also fails the test.
    FAIL() << "read";
  } catch (const codec::ImageError& error) {
    EXPECT_EQ(error.kind(), GetParam().kind);
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

using K = codec::ImageErrorKind;

// Each file is wrong in the one way its name says and otherwise plausible, because the exact
// message shows which check refused it. When adding a case, make sure that no earlier check can
// answer first.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedTest,
    ::testing::Values(
        Malformed{"Empty", [] { return std::vector<std::uint8_t>{}; }, K::Bad,
                  "Bad bitmap file: the file is empty, not a bitmap"},
        Malformed{"NotBM", [] { return std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0}; }, K::Bad,
                  "Bad bitmap file: it does not start with \"BM\", so it is not a bitmap"},
        Malformed{"OnlyTheSignature",
                  [] {
                    return std::vector<std::uint8_t>{'B', 'M'};
                  },
                  K::Bad, "Bad bitmap file: it ends inside its headers"},
        Malformed{"CutInsideTheInfoHeader",
                  [] {
                    auto b = validBytes();
                    // Keeps the 14-byte file header and 16 of the info header's 40 bytes, so its
                    // size field can still be read but the rest is cut.
                    b.resize(30);
                    return b;
                  },
                  K::Bad, "Bad bitmap file: it ends inside its headers"},
        Malformed{"HeaderSize7",
                  [] {
                    auto b = validBytes();
                    // Byte 14 is the low byte of the info header's size, right after the file
                    // header. The bytes above it are already 0, so the size becomes exactly 7.
                    b[14] = 7;
                    return b;
                  },
                  K::Bad, "Bad bitmap file: an info header of 7 bytes does not exist"},
        Malformed{"WidthZero", [] { return withDescription([](BMPDescription& s) { s.width = 0; }); }, K::Bad,
                  "Bad bitmap file: the width is 0"},
        Malformed{"HeightZero", [] { return withDescription([](BMPDescription& s) { s.height = 0; }); }, K::Bad,
                  "Bad bitmap file: the height is 0"},
        Malformed{"NegativeWidth", [] { return withDescription([](BMPDescription& s) { s.width = -5; }); }, K::Bad,
                  "Bad bitmap file: the width is negative"},
        Malformed{"SevenBitsPerPixel", [] { return withDescription([](BMPDescription& s) { s.bitsPerPixel = 7; }); },
                  K::Bad, "Bad bitmap file: 7 bits per pixel does not exist"},
        Malformed{"UnknownCompression", [] { return withDescription([](BMPDescription& s) { s.compression = 9; }); },
                  K::Bad, "Bad bitmap file: compression 9 does not exist"},
        Malformed{"RLE8At24Bits", [] { return withDescription([](BMPDescription& s) { s.compression = 1; }); }, K::Bad,
                  "Bad bitmap file: RLE8 data needs 8 bits per pixel, not 24"},
        Malformed{"TopDownRLE",
                  [] {
                    BMPDescription s = base(40, 8, 1);
                    s.height = -2;
                    s.palette = palette(2);
                    // The stream is just an end-of-bitmap marker, which is valid, so the negative
                    // height is the only thing to refuse.
                    s.pixels = {0, 1};
                    return makeBMP(s);
                  },
                  K::Bad, "Bad bitmap file: an RLE bitmap cannot have its top row first"},
        Malformed{"MaskNotOneRun",
                  [] {
                    return withDescription([](BMPDescription& s) {
                      s.bitsPerPixel = 32;
                      s.compression = 3;
                      // Red has two groups of four ones with four zeros between them; green and
                      // blue are proper runs.
                      s.masks = {0xF0F00000, 0xFF00, 0xFF};
                      // At 32 bits a row is 13 * 4 = 52 bytes with no padding, so the pixel data
                      // is long enough and the mask alone is at fault.
                      s.pixels.resize(4 * kWidth * kHeight);
                    });
                  },
                  K::Bad, "Bad bitmap file: the red mask 0xF0F00000 is not one run of bits"},
        Malformed{"MaskOutsideThePixel",
                  [] {
                    return withDescription([](BMPDescription& s) {
                      s.bitsPerPixel = 16;
                      s.compression = 3;
                      // Blue covers bits 16 to 20, all above a 16-bit pixel. It is one unbroken
                      // run, so it passes the other mask rule.
                      s.masks = {0x7C00, 0x3E0, 0x1F0000};
                      // 13 pixels of 2 bytes are 26, padded to 28 a row.
                      s.pixels.resize(28 * kHeight);
                    });
                  },
                  K::Bad, "Bad bitmap file: the blue mask 0x1F0000 lies outside the 16-bit pixel"},
        Malformed{"ShorterThanItsPixels",
                  [] {
                    auto b = validBytes();
                    // One byte less would be allowed, as the last row may lack its padding. 41
                    // bytes are the whole last row and one byte of the row before it.
                    b.resize(b.size() - 41);
                    return b;
                  },
                  K::Bad, "Bad bitmap file: it is shorter than the pixel data it declares"},
        Malformed{"PixelOffsetInsideTheHeaders",
                  [] { return withDescription([](BMPDescription& s) { s.pixelOffset = 20; }); }, K::Bad,
                  "Bad bitmap file: its pixel data offset 20 lies inside its headers"},
        Malformed{"PaletteCutShort",
                  [] {
                    BMPDescription s = base(40, 8);
                    s.palette = palette(256);
                    s.pixelOffset = 0;  // the pixels follow the palette
                    auto b = makeBMP(s);
                    // 256 entries of 4 bytes need 1024 bytes; the 100 left hold 25.
                    b.resize(14 + 40 + 100);
                    return b;
                  },
                  K::Bad, "Bad bitmap file: it ends inside its palette"},
        Malformed{"RLEStreamRunsOut",
                  [] {
                    BMPDescription s = base(40, 8, 1);
                    s.width = 4;
                    s.height = 4;
                    s.palette = palette(4);
                    // Two of the four rows are filled, then the data stops with no marker. A
                    // missing marker is accepted only once the last row is done, as in
                    // RLE8NoEndMarkerAfterTheLastRow.
                    s.pixels = {4, 1, 0, 0, 4, 2};
                    return makeBMP(s);
                  },
                  K::Bad, "Bad bitmap file: its RLE data ends before the end-of-bitmap marker"},
        Malformed{"EmbeddedJPEG",
                  [] {
                    // The depth is 0, as it is for embedded images. The expected kind is
                    // Unsupported, so the compression must be judged before the depth is called
                    // nonexistent.
                    BMPDescription s = base(40, 0, 4);
                    s.pixels = {0xFF, 0xD8, 0xFF};
                    return makeBMP(s);
                  },
                  K::Unsupported, "Unsupported bitmap file: embedded JPEG data"},
        Malformed{"EmbeddedPNG",
                  [] {
                    BMPDescription s = base(124, 0, 5);
                    s.pixels = {0x89, 'P', 'N', 'G'};
                    return makeBMP(s);
                  },
                  K::Unsupported, "Unsupported bitmap file: embedded PNG data"},
        Malformed{"SixtyFourBits", [] { return withDescription([](BMPDescription& s) { s.bitsPerPixel = 64; }); },
                  K::Unsupported, "Unsupported bitmap file: 64 bits per pixel"},
        Malformed{"OS2Huffman",
                  [] {
                    // Compression 3 has two meanings: in this 64-byte header it is Huffman data,
                    // in the 40-byte one it announces colour masks. The header size has to be
                    // looked at first.
                    BMPDescription s = base(64, 1, 3);
                    s.palette = palette(2);
                    s.pixels = {0, 0, 0, 0};
                    return makeBMP(s);
                  },
                  K::Unsupported, "Unsupported bitmap file: OS/2 Huffman 1D compression"},
        Malformed{"CMYK", [] { return withDescription([](BMPDescription& s) { s.compression = 11; }); }, K::Unsupported,
                  "Unsupported bitmap file: CMYK colours"},
        Malformed{"TooLarge",
                  [] {
                    BMPDescription s = base(40, 8, 1);  // RLE: a short stream may stand for a huge picture
                    // 20000 x 20000 is 400,000,000 pixels, over the limit of 2^28 = 268,435,456,
                    // though the file itself is tiny.
                    s.width = 20000;
                    s.height = 20000;
                    s.palette = palette(2);
                    s.pixels = {0, 1};
                    return makeBMP(s);
                  },
                  K::TooLarge, "Picture too large: 20000 x 20000 pixels is over the limit of 268435456 pixels"}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers whose sizes multiply past 64 bits must not pass as small: they are judged when
// the file is opened, before the in-memory limit has any say (streaming conversions never
// ask it).
TEST(BMPReading, SizesThatWouldWrapAreRefusedWhenTheFileIsOpened) {
  struct Huge {
    const char* name;
    std::uint32_t headerSize;
    std::uint32_t width, height;
  };
  // The 16- and 64-byte headers hold unsigned sizes, so they can go up to 2^32 - 1. The 40-byte
  // header's are signed, and 2^31 - 1 is its largest; at 4 bytes a pixel that square comes to just
  // under 2^64 bytes.
  const Huge cases[] = {
      {"OS/2 2.x, 2^31 x 2^31", 16, 0x80000000u, 0x80000000u},  // 2^33 bytes a row x (2^31 - 1) rows wraps to 0
      {"OS/2 2.x, 2^32 - 1 square", 64, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"Windows, 2^31 - 1 square", 40, 0x7FFFFFFFu, 0x7FFFFFFFu},
  };
  testing_support::TempFolder folder;
  for (const Huge& huge : cases) {
    BMPDescription description = base(huge.headerSize, 32);
    // The casts keep the 32 bits as they are. 0x80000000 is negative in the description, but the
    // header gets the same bits, and the message expected below shows that they are read as a
    // large width and not as a negative one.
    description.width = std::int32_t(huge.width);
    description.height = std::int32_t(huge.height);
    // Some pixel data is present, so the file is refused for having too little and not for having
    // none.
    description.pixels.assign(64, 0);
    testing_support::writeBytes(folder.file("huge.bmp"), makeBMP(description));
    try {
      const codec::BMPFile file(folder.file("huge.bmp"));
      // ADD_FAILURE records the failure and goes on, so one size that gets through does not hide
      // the result of the others.
      ADD_FAILURE() << huge.name << ": opened as " << file.width() << " x " << file.height();
    } catch (const codec::ImageError& error) {
      EXPECT_EQ(error.kind(), codec::ImageErrorKind::Bad) << huge.name;
      EXPECT_STREQ(error.what(), "Bad bitmap file: it is shorter than the pixel data it declares") << huge.name;
    }
  }
}

// Rows asked for outside the picture are refused before anything is read.
TEST(BMPReading, RowsOutsideThePictureAreRefused) {
  testing_support::TempFolder folder;
  testing_support::writeBytes(folder.file("a.bmp"), validBytes());
  const codec::BMPFile file(folder.file("a.bmp"));
  codec::RowBuffer buffer;
  EXPECT_NO_THROW(file.rows(0, kHeight, buffer));
  // The last row on its own is the upper edge of what is allowed.
  EXPECT_NO_THROW(file.rows(kHeight - 1, 1, buffer));
  // A request for no rows is an error too, even at a valid first row.
  EXPECT_THROW(file.rows(0, 0, buffer), std::out_of_range);
  EXPECT_THROW(file.rows(kHeight, 1, buffer), std::out_of_range);
  // Both numbers are in range by themselves, but 2 + 4 = 6 goes past the 5 rows.
  EXPECT_THROW(file.rows(2, kHeight - 1, buffer), std::out_of_range);
  // In 32 bits 1 + 0xFFFFFFFF is 0, which a plain comparison of the sum with the height would let
  // through. The check has to hold without relying on that sum.
  EXPECT_THROW(file.rows(1, 0xFFFFFFFFu, buffer), std::out_of_range);  // first + count wraps
}

}  // namespace
