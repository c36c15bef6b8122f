// Pictures as palette indices through the codec: the sources that serve them (PXG, BMP of
// 1 to 8 bits), the PXG writer that takes them without a detour through colours, and the
// BMP and PNG writers that keep them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/palette/ega.h"
#include "codec/palette/nearest_color.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "codec/errors.h"
#include "os/file_routines.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

unsigned indexAt(std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 5 + x / 3) % 16; }

// Every index of `rows`, top row first.
std::vector<std::uint8_t> indicesOf(const codec::PictureRows& rows) {
  std::vector<std::uint8_t> all;
  codec::forEachIndexRow(rows, 64, [&](std::uint32_t, const std::uint8_t* row) { all.insert(all.end(), row, row + rows.width()); });
  return all;
}

std::vector<std::uint8_t> expectedIndices(std::uint32_t width, std::uint32_t height, unsigned entries = 16) {
  std::vector<std::uint8_t> all;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) all.push_back(std::uint8_t(indexAt(x, y) % entries));
  }
  return all;
}

// A game palette whose entries 1 and 9 show one colour, as real ones do.
codec::PaletteColors paletteWithTwins() {
  codec::PaletteColors colors = codec::standardPalette();
  colors[9] = colors[1];
  return colors;
}

TEST(IndexedRows, APXGPictureServesItsIndicesWithThePaletteItIsShownIn) {
  const codec::PaletteColors colors = paletteWithTwins();
  for (const std::uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 61u}) {
    TempFolder folder;
    testing_support::writeBytes(folder.file("p.pxg"), testing_support::makePXG(width, 3, indexAt, true));
    const codec::PXGFile file(codec::InputBytes::file(folder.file("p.pxg")), colors);
    ASSERT_EQ(file.palette().size(), 16u);
    EXPECT_TRUE(std::equal(colors.begin(), colors.end(), file.palette().begin()));
    EXPECT_EQ(indicesOf(file), expectedIndices(width, 3)) << width << " pixels wide";
  }
}

TEST(IndexedRows, ABMPOfOneToEightBitsServesItsFilesIndices) {
  for (const unsigned bits : {1u, 2u, 4u, 8u}) {
    for (const std::uint32_t width : {1u, 3u, 8u, 13u, 17u}) {
      const unsigned entries = bits == 8 ? 16 : 1u << bits;
      for (const bool topDown : {false, true}) {
        testing_support::BMPDescription description;
        description.width = std::int32_t(width);
        description.height = topDown ? -4 : 4;
        description.bitsPerPixel = std::uint16_t(bits);
        for (unsigned i = 0; i < entries; ++i) description.palette.push_back({std::uint8_t(i), 0, std::uint8_t(255 - i)});
        description.pixels = testing_support::packRows(
            width, 4, bits, [&](std::uint32_t x, std::uint32_t y) { return indexAt(x, y) % entries; }, topDown);
        TempFolder folder;
        testing_support::writeBytes(folder.file("i.bmp"), testing_support::makeBMP(description));
        const codec::BMPFile file(codec::InputBytes::file(folder.file("i.bmp")));
        ASSERT_EQ(file.palette().size(), entries) << bits << " bits";
        EXPECT_EQ(file.palette()[1], codec::rgb(1, 0, 254));
        EXPECT_EQ(indicesOf(file), expectedIndices(width, 4, entries)) << bits << " bits, " << width << " wide";
      }
    }
  }
}

TEST(IndexedRows, ATrueColourSourceHasNoIndices) {
  const codec::Picture picture(3, 2, codec::White);
  const codec::PictureRowsOf rows(picture);
  EXPECT_TRUE(rows.palette().empty());
  codec::RowBuffer buffer;
  EXPECT_THROW(rows.indexRows(0, 1, buffer), std::logic_error);
}

// The PXG writer takes indices as they are where the palettes are the same, and maps each
// entry once where they differ: the same bytes and counts as the colours would give,
// except that twin entries keep their own indices.
TEST(IndexedRows, PXGWrittenFromIndicesKeepsThemAndMapsOtherPalettesAsColoursWould) {
  TempFolder folder;
  const std::uint32_t width = 37, height = 11;
  const std::vector<std::uint8_t> source = testing_support::makePXG(width, height, indexAt);
  testing_support::writeBytes(folder.file("in.pxg"), source);
  const codec::PaletteColors twins = paletteWithTwins();
  {  // the same palette, twins and all: byte for byte
    const codec::PXGFile in(codec::InputBytes::file(folder.file("in.pxg")), twins);
    std::uint64_t changed = 0;
    codec::WritePXGPicture(in, folder.file("same.pxg"), codec::Dither::None, os::ExistingFile::Replace,
                           codec::PaletteReduction(twins), &changed);
    EXPECT_EQ(testing_support::readBytes(folder.file("same.pxg")), source);
    EXPECT_EQ(changed, 0u);
    const codec::PXGPlanes planes = codec::encodePXGPlanes(in, codec::Dither::None, codec::PaletteReduction(twins));
    EXPECT_TRUE(std::equal(planes.bytes.begin(), planes.bytes.end(), source.begin() + 4));
  }
  // Another palette: as the colours of the picture reduced.
  codec::PaletteColors other = codec::standardPalette();
  other[3] = codec::rgb(200, 10, 10);
  other[12] = codec::rgb(0, 0, 0);
  const codec::PXGFile in(codec::InputBytes::file(folder.file("in.pxg")));
  const codec::Picture colours = codec::readWhole(in);
  std::uint64_t byIndex = 0, byColour = 0;
  codec::WritePXGPicture(in, folder.file("indices.pxg"), codec::Dither::None, os::ExistingFile::Replace,
                         codec::PaletteReduction(other), &byIndex);
  codec::WritePXGPicture(codec::PictureRowsOf(colours), folder.file("colours.pxg"), codec::Dither::None,
                         os::ExistingFile::Replace, codec::PaletteReduction(other), &byColour);
  EXPECT_EQ(testing_support::readBytes(folder.file("indices.pxg")), testing_support::readBytes(folder.file("colours.pxg")));
  EXPECT_EQ(byIndex, byColour);
  EXPECT_GT(byIndex, 0u);
}

TEST(IndexedRows, BMPAndPNGKeepThePicturesIndicesAndPalette) {
  TempFolder folder;
  const std::uint32_t width = 19, height = 5;
  testing_support::writeBytes(folder.file("in.pxg"), testing_support::makePXG(width, height, indexAt));
  const codec::PaletteColors twins = paletteWithTwins();
  const codec::PXGFile in(codec::InputBytes::file(folder.file("in.pxg")), twins);
  for (const codec::BMPDepth depth : {codec::BMPDepth::Bits4, codec::BMPDepth::Bits8}) {
    codec::WriteBMPPicture(in, folder.file("out.bmp"), os::ExistingFile::Replace, depth, true);
    const codec::BMPFile out(codec::InputBytes::file(folder.file("out.bmp")));
    ASSERT_EQ(out.palette().size(), 16u);
    EXPECT_TRUE(std::equal(twins.begin(), twins.end(), out.palette().begin()));
    EXPECT_EQ(indicesOf(out), expectedIndices(width, height)) << unsigned(depth) << " bits";
  }
  codec::WritePNGPicture(in, folder.file("out.png"), os::ExistingFile::Replace, nullptr, {}, true);
  // Read back by index where the palette is the twins': each index is its own.
  const codec::PNGFile png(codec::InputBytes::file(folder.file("out.png")), codec::kMaxPicturePixels, &twins);
  EXPECT_TRUE(png.readByIndex());
  const codec::Picture shown = codec::readWhole(png);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(shown.pixel(x, y), codec::paletteColor(indexAt(x, y)));
  }
  // A source of colours has no indices to keep.
  const codec::Picture picture(3, 2, codec::White);
  EXPECT_THROW(codec::WriteBMPPicture(codec::PictureRowsOf(picture), folder.file("no.bmp"), os::ExistingFile::Replace,
                                      codec::BMPDepth::Bits4, true),
               codec::ImageError);
  EXPECT_FALSE(os::FileExists(folder.file("no.bmp")));
}

}  // namespace
