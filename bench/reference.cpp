/*
 * Converts PXG and BMP rows one pixel at a time, as the measure for the fast paths. The PXG pair
 * shares one layout: a row is four planes of PlaneBytes() each, the first holding the index's bit
 * of value 8, with the leftmost pixel in a byte's top bit. The BMP pair shares bottom-up rows of
 * blue, green and red, padded to four bytes. The encoding and writing functions size their output
 * themselves; the other two need a picture already sized and data for all its rows.
 */
#include "bench/reference.h"

#include "codec/palette/ega.h"
#include "codec/pxg/pxg_format.h"
#include "samples/literal_rule.h"

namespace bench {

namespace {

// The index selects an entry of EGAPalette, and EGAColor() turns that entry into the colour.
codec::Color colourOfIndex(unsigned index) { return codec::EGAColor(codec::EGAPalette[index]); }

unsigned nearestBySquareRoot(codec::Color colour) {
  return samples::literalNearest(codec::redOf(colour), codec::greenOf(colour), codec::blueOf(colour));
}

}  // namespace

void referenceDecode(const std::vector<std::uint8_t>& rows, codec::Picture& picture) {
  const std::uint32_t planeBytes = codec::PlaneBytes(picture.width());
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    const std::uint8_t* row = rows.data() + std::size_t(y) * 4 * planeBytes;
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      const std::uint32_t byte = x / 8;
      const unsigned mask = 128u >> (x % 8);
      // Pixel 10 lies in byte 1 under mask 128 >> 2 = 32. With that bit set in the first and last
      // planes only, the index is 8 + 1 = 9.
      const unsigned index = 8 * ((row[byte] & mask) != 0) + 4 * ((row[planeBytes + byte] & mask) != 0) +
                             2 * ((row[2 * planeBytes + byte] & mask) != 0) +
                             ((row[3 * planeBytes + byte] & mask) != 0);
      picture.setPixel(x, y, colourOfIndex(index));
    }
  }
}

void referenceEncode(const codec::Picture& picture, std::vector<std::uint8_t>& rows) {
  const std::uint32_t planeBytes = codec::PlaneBytes(picture.width());
  // Must be zeroed, as the loop only adds bits: those of clear index bits and of the padding past
  // the width stay 0.
  rows.assign(std::size_t(4) * planeBytes * picture.height(), 0);
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    std::uint8_t* row = rows.data() + std::size_t(y) * 4 * planeBytes;
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      const unsigned index = nearestBySquareRoot(picture.pixel(x, y));
      const std::uint32_t byte = x / 8;
      const std::uint8_t mask = std::uint8_t(128u >> (x % 8));
      // Each pixel has a mask of its own within the byte and adds it at most once a plane, so the
      // sum equals an OR and cannot carry.
      if (index & 8) row[byte] += mask;
      if (index & 4) row[planeBytes + byte] += mask;
      if (index & 2) row[2 * planeBytes + byte] += mask;
      if (index & 1) row[3 * planeBytes + byte] += mask;
    }
  }
}

void referenceReadBMPRows(const std::vector<std::uint8_t>& data, codec::Picture& picture) {
  // Rounds up to a multiple of four: a width of 5 needs 15 bytes and takes (15 + 3) / 4 * 4 = 16.
  const std::size_t rowBytes = (std::size_t(picture.width()) * 3 + 3) / 4 * 4;
  for (std::uint32_t fileRow = 0; fileRow < picture.height(); ++fileRow) {
    const std::uint8_t* in = data.data() + fileRow * rowBytes;
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      // The first row of the data is the picture's bottom one: at height 4, fileRow 0 goes to y =
      // 3.
      picture.setPixel(x, picture.height() - 1 - fileRow, codec::rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
    }
  }
}

void referenceWriteBMPRows(const codec::Picture& picture, std::vector<std::uint8_t>& data) {
  const std::size_t rowBytes = (std::size_t(picture.width()) * 3 + 3) / 4 * 4;
  // Zeroing also sets the padding bytes at the row ends, which the loop does not write.
  data.assign(rowBytes * picture.height(), 0);
  for (std::uint32_t fileRow = 0; fileRow < picture.height(); ++fileRow) {
    std::uint8_t* out = data.data() + fileRow * rowBytes;
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      const codec::Color c = picture.pixel(x, picture.height() - 1 - fileRow);
      out[3 * x] = codec::blueOf(c);
      out[3 * x + 1] = codec::greenOf(c);
      out[3 * x + 2] = codec::redOf(c);
    }
  }
}

}  // namespace bench
