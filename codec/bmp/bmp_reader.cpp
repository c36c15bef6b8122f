/*
 * Reads BMP bitmaps in two stages: the header fields are judged first into a Layout, and pixels
 * are fetched later by following it. Uncompressed rows go through storedRows(), which turns the
 * file's row order into top-down order, and then through a RowConverter into blue, green, red, or
 * through indexRows() into one palette index a byte. RLE rows have no fixed place in the file, so
 * the first request for rows decodes the whole stream into a picture and its indices, kept in Data
 * under a lock. Faults found in the headers or the RLE stream are thrown as ImageError, while a
 * wrong row range is a std::out_of_range.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/checked_size.h"
#include "codec/errors.h"
#include "os/file_routines.h"

namespace codec {

namespace {

// Being [[noreturn]] matters to the callers: judgeCompression() has switch cases that end in such
// a call with no break, and code after a failed check may rely on the check.
[[noreturn]] void bad(const std::string& what) { throw ImageError(ImageErrorKind::Bad, "Bad bitmap file: " + what); }
[[noreturn]] void unsupported(const std::string& what) {
  throw ImageError(ImageErrorKind::Unsupported, "Unsupported bitmap file: " + what);
}

// The result is 32 bits wide so that le32() can shift the upper half left by 16 without touching a
// sign bit.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

enum class Compression { None, RLE8, RLE4, BitFields };

// One channel of a bit-field pixel: where its bits are and how to scale them to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t maximum = 0;  // mask >> shift; 0 for an absent channel

  // The lowest set bit gives the shift, so mask 0x07E0 becomes shift 5 and maximum 63. A zero mask
  // returns early, because countr_zero would give 32 and a shift by 32 is undefined.
  explicit Channel(std::uint32_t channelMask = 0) : mask(channelMask) {
    if (mask == 0) return;
    shift = unsigned(std::countr_zero(mask));
    maximum = mask >> shift;
  }
  // One run of bits, shifted down, is one less than a power of two, so it shares no bit with its
  // successor: 63 & 64 is 0, while a mask of 5 gives 5 & 6 = 4. A full 32-bit mask wraps to 0 and
  // passes too, as does an absent channel.
  bool contiguous() const { return (maximum & (maximum + 1)) == 0; }
  // Rounds to the nearest value instead of cutting off: with 5 bits, 16 becomes (16 * 255 + 15) /
  // 31 = 132, and 31 becomes exactly 255. The value is 64 bits wide because a wide channel times
  // 255 would overflow 32 bits.
  std::uint8_t scale(std::uint32_t pixel) const {
    if (maximum == 0) return 0;
    const std::uint64_t value = (pixel & mask) >> shift;
    return std::uint8_t((value * 255 + maximum / 2) / maximum);
  }
};

// Everything the headers say, judged in one place before any pixel memory is allocated.
struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool topDown = false;
  unsigned bitsPerPixel = 0;
  Compression compression = Compression::None;
  std::array<Channel, 3> channels;  // red, green, blue
  // 256 entries, blue, green, red, 0; entries past the file's palette are black.
  std::array<std::array<std::uint8_t, 4>, 256> palette{};
  // Entries really read from the file. This may be fewer than the depth can address, so a pixel's
  // index may lie past it and still be a valid place in the 256-entry array.
  unsigned paletteSize = 0;
  unsigned paletteEntryBytes = 4;  // 3 after an OS/2 1.x header
  std::uint64_t paletteStart = 0;
  std::uint64_t pixelOffset = 0;
  std::uint64_t fileLength = 0;
  std::uint64_t rowBytes = 0;      // a stored row with its padding to 4 bytes
  std::uint64_t rowDataBytes = 0;  // the bytes of a row's pixels alone
};

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kLargestInfoHeader = 124;

// Sizes 40, 52 and 56 lie in the same range but are the Windows headers. The answer changes how
// the height's and width's sign bits and the compression numbers 3 and 4 are read.
bool isOS2Version2(std::uint32_t headerSize) {
  return headerSize >= 16 && headerSize <= 64 && headerSize != 40 && headerSize != 52 && headerSize != 56;
}

// Needs layout.bitsPerPixel and layout.topDown already set, since it also checks that the
// compression goes with them.
void judgeCompression(Layout& layout, std::uint32_t compression, std::uint32_t headerSize) {
  // Must come before the switch: in these headers 3 and 4 mean other schemes than the bit fields
  // and JPEG data they stand for there.
  if (isOS2Version2(headerSize)) {
    if (compression == 3) unsupported("OS/2 Huffman 1D compression");
    if (compression == 4) unsupported("OS/2 RLE24 compression");
  }
  switch (compression) {
    case 0:
      layout.compression = Compression::None;
      break;
    case 1:
      layout.compression = Compression::RLE8;
      break;
    case 2:
      layout.compression = Compression::RLE4;
      break;
    case 3:
    case 6:
      layout.compression = Compression::BitFields;
      break;
    case 4:
      unsupported("embedded JPEG data");
    case 5:
      unsupported("embedded PNG data");
    case 11:
    case 12:
    case 13:
      unsupported("CMYK colours");
    default:
      bad("compression " + std::to_string(compression) + " does not exist");
  }
  const unsigned bits = layout.bitsPerPixel;
  if (layout.compression == Compression::RLE8 && bits != 8)
    bad("RLE8 data needs 8 bits per pixel, not " + std::to_string(bits));
  if (layout.compression == Compression::RLE4 && bits != 4)
    bad("RLE4 data needs 4 bits per pixel, not " + std::to_string(bits));
  if (layout.compression == Compression::BitFields && bits != 16 && bits != 24 && bits != 32) {
    bad("bit fields need 16, 24 or 32 bits per pixel, not " + std::to_string(bits));
  }
  // RLE streams are decoded from the bottom row upwards, and readRLE() flips y without looking at
  // topDown.
  if ((layout.compression == Compression::RLE8 || layout.compression == Compression::RLE4) && layout.topDown) {
    bad("an RLE bitmap cannot have its top row first");
  }
}

void judgeBitDepth(unsigned bits) {
  if (bits == 64) unsupported("64 bits per pixel");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    bad(std::to_string(bits) + " bits per pixel does not exist");
  }
}

void judgeMasks(Layout& layout, const std::uint32_t masks[3]) {
  static const char* const names[3] = {"red", "green", "blue"};
  for (unsigned c = 0; c < 3; ++c) {
    const Channel channel(masks[c]);
    if (!channel.contiguous())
      bad("the " + std::string(names[c]) + " mask " + hex(masks[c]) + " is not one run of bits");
    // The depth test comes first because shifting a 32-bit value by 32 is undefined; at 32 bits no
    // mask can lie outside the pixel anyway.
    if (layout.bitsPerPixel < 32 && (masks[c] >> layout.bitsPerPixel) != 0) {
      bad("the " + std::string(names[c]) + " mask " + hex(masks[c]) + " lies outside the " +
          std::to_string(layout.bitsPerPixel) + "-bit pixel");
    }
    layout.channels[c] = channel;
  }
}

// The header fields as the file holds them, read in one go, before any is judged.
struct HeaderFields {
  std::uint64_t fileLength = 0;
  std::size_t headBytes = 0;  // bytes of headers read, up to the largest headers there are
  // Zero-filled, so bytes past the end of a short file read as 0. judgeHeaderFields() still
  // compares the lengths before it relies on the fields.
  std::array<std::uint8_t, kFileHeaderBytes + kLargestInfoHeader + 16> bytes{};

  std::uint32_t headerSize() const { return le32(&bytes[14]); }
  std::uint32_t pixelOffset() const { return le32(&bytes[10]); }
  const std::uint8_t* info() const { return &bytes[kFileHeaderBytes]; }
};

HeaderFields readHeaderFields(const InputBytes& file) {
  HeaderFields fields;
  fields.fileLength = file.length();
  // A file shorter than the array is read up to its end only; that is no error here, so that the
  // judging can say what is wrong with it.
  fields.headBytes = std::size_t(std::min<std::uint64_t>(fields.fileLength, fields.bytes.size()));
  file.readAt(0, fields.bytes.data(), fields.headBytes);
  return fields;
}

// The size, depth and compression fields, after the header's kind.
void judgeDimensions(Layout& layout, const HeaderFields& fields, std::uint32_t& compression,
                     std::uint32_t& colorsUsed) {
  const std::uint32_t headerSize = fields.headerSize();
  const std::uint8_t* info = fields.info();
  // This header has 16-bit sizes and neither a compression nor a colour count, so the caller's
  // zeros stand for both.
  if (headerSize == 12) {  // OS/2 1.x
    layout.width = le16(info + 4);
    layout.height = le16(info + 6);
    layout.bitsPerPixel = le16(info + 10);
    return;
  }
  layout.width = le32(info + 4);
  std::int32_t height = std::int32_t(le32(info + 8));
  // A negative height marks a file with its top row first: -480 means 480 rows, top-down.
  // INT32_MIN is refused before the negation because its positive counterpart does not fit in 32
  // bits.
  if (!isOS2Version2(headerSize) && height < 0) {
    if (height == INT32_MIN) bad("the height is impossible");
    layout.topDown = true;
    height = -height;
  }
  if (std::int32_t(layout.width) < 0 && !isOS2Version2(headerSize)) bad("the width is negative");
  layout.height = std::uint32_t(height);
  layout.bitsPerPixel = le16(info + 14);
  // A short header may end before these fields; what follows it is palette or pixels, so a missing
  // field counts as 0 and is not read.
  compression = headerSize >= 20 ? le32(info + 16) : 0;
  colorsUsed = headerSize >= 36 ? le32(info + 32) : 0;
}

// The channels: masks from the header, after a 40-byte header, or the depth's defaults.
// Returns the bytes of masks that follow the header.
std::uint64_t judgeChannels(Layout& layout, const HeaderFields& fields, std::uint32_t compression) {
  const std::uint32_t headerSize = fields.headerSize();
  std::uint32_t masks[3] = {0, 0, 0};
  std::uint64_t maskBytes = 0;
  if (layout.compression == Compression::BitFields) {
    if (headerSize == 40) {
      // Compression 6 stores a fourth mask after the three colours. It is not used, but its 4
      // bytes must be counted or a palette or pixel start derived from them would be 4 bytes
      // early.
      maskBytes = compression == 6 ? 16 : 12;
      if (kFileHeaderBytes + headerSize + maskBytes > fields.fileLength) bad("it ends inside its bit-field masks");
    } else if (headerSize < 52) {
      bad("bit fields need the masks that a " + std::to_string(headerSize) + "-byte header does not hold");
    }
    // Offset 40 serves both cases: in headers of 52 bytes and more the masks are fields at that
    // place, and after a 40-byte header they are the bytes that follow it.
    for (unsigned c = 0; c < 3; ++c) masks[c] = le32(fields.info() + 40 + 4 * c);
  } else if (layout.bitsPerPixel == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (layout.bitsPerPixel == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  // Plain 24-bit files pass here with three zero masks, which are accepted as absent channels;
  // convert() copies their rows without looking at the channels.
  if (layout.bitsPerPixel >= 16) judgeMasks(layout, masks);
  return maskBytes;
}

// Where the palette and the pixels are, and whether the file holds them.
void judgePlacement(Layout& layout, const HeaderFields& fields, std::uint64_t paletteStart, std::uint32_t colorsUsed) {
  const std::uint32_t pixelOffset = fields.pixelOffset();
  if (layout.bitsPerPixel <= 8) {
    // The palette: never read past the pixel data.
    const unsigned most = 1u << layout.bitsPerPixel;
    // A count of 0 means the full palette for the depth, and a count too large is cut to it, so
    // the palette array cannot be overrun.
    std::uint64_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    if (pixelOffset != 0 && pixelOffset >= paletteStart) {
      // With a 40-byte header the palette starts at 54; if the pixels start at 118, only (118 -
      // 54) / 4 = 16 entries fit between, whatever the header declares.
      count = std::min<std::uint64_t>(count, (pixelOffset - paletteStart) / layout.paletteEntryBytes);
    }
    layout.paletteStart = paletteStart;
    layout.paletteSize = unsigned(count);
    paletteStart += count * layout.paletteEntryBytes;  // at most 256 x 4 bytes more
    if (paletteStart > layout.fileLength) bad("it ends inside its palette");
  }
  const std::uint64_t headersEnd = kFileHeaderBytes + fields.headerSize();
  // An offset of 0 counts as not given, and the pixels are then taken to follow the palette
  // directly.
  layout.pixelOffset = pixelOffset != 0 ? pixelOffset : paletteStart;
  if (layout.pixelOffset < headersEnd) {
    bad("its pixel data offset " + std::to_string(layout.pixelOffset) + " lies inside its headers");
  }
  if (layout.compression == Compression::None || layout.compression == Compression::BitFields) {
    // Every row but the last with its padding; the last may lack it.
    const std::optional<std::uint64_t> rowsEnd =
        checkedProductSum(layout.rowBytes, layout.height - 1, layout.pixelOffset);
    // The height is at least 1 here, as judgeHeaderFields() has refused 0, so height - 1 cannot
    // wrap. An empty result means the sum does not fit in 64 bits, and is treated as a file too
    // short.
    const std::optional<std::uint64_t> needed = rowsEnd ? checkedSum(*rowsEnd, layout.rowDataBytes) : std::nullopt;
    if (!needed || *needed > layout.fileLength) bad("it is shorter than the pixel data it declares");
  } else if (layout.pixelOffset >= layout.fileLength) {
    bad("it is shorter than the pixel data it declares");
  }
}

// Judges every header field, reading nothing: the result says where everything is and
// that the file is long enough to hold it.
Layout judgeHeaderFields(const HeaderFields& fields) {
  Layout layout;
  layout.fileLength = fields.fileLength;
  if (fields.fileLength == 0) bad("the file is empty, not a bitmap");
  const auto& bytes = fields.bytes;
  if (fields.headBytes < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    bad("it does not start with \"BM\", so it is not a bitmap");
  }
  // 18 bytes are the file header and the info header's size field, the least needed before
  // headerSize() means anything.
  if (fields.headBytes < kFileHeaderBytes + 4) bad("it ends inside its headers");
  const std::uint32_t headerSize = fields.headerSize();
  if (headerSize != 12 && !(headerSize >= 16 && headerSize <= 64) && headerSize != 108 && headerSize != 124) {
    bad("an info header of " + std::to_string(headerSize) + " bytes does not exist");
  }
  if (kFileHeaderBytes + headerSize > fields.fileLength) bad("it ends inside its headers");
  layout.paletteEntryBytes = headerSize == 12 ? 3 : 4;

  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  judgeDimensions(layout, fields, compression, colorsUsed);
  if (layout.width == 0) bad("the width is 0");
  if (layout.height == 0) bad("the height is 0");
  // Embedded JPEG and PNG data may declare 0 bits per pixel, so this test comes before
  // judgeBitDepth(), which would call such a file bad instead of unsupported.
  if (layout.bitsPerPixel == 0 && (compression == 4 || compression == 5)) {
    unsupported(compression == 4 ? "embedded JPEG data" : "embedded PNG data");
  }
  judgeBitDepth(layout.bitsPerPixel);
  judgeCompression(layout, compression, headerSize);
  // Widths below 2^32 at up to 32 bits: rows below 2^37 bits, but checked all the same.
  const std::optional<std::uint64_t> rowBits = checkedProduct(layout.width, layout.bitsPerPixel);
  if (!rowBits) bad("the width is impossible");
  // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 16 bytes stored,
  // of which 15 hold pixels.
  layout.rowBytes = (*rowBits + 31) / 32 * 4;
  layout.rowDataBytes = (*rowBits + 7) / 8;
  const std::uint64_t maskBytes = judgeChannels(layout, fields, compression);
  judgePlacement(layout, fields, kFileHeaderBytes + headerSize + maskBytes, colorsUsed);
  // A well-formed file too wide for a row buffer: refused before any row is read.
  checkPictureWidth(layout.width);
  return layout;
}

void readPalette(const InputBytes& file, Layout& layout) {
  if (layout.paletteSize == 0) return;
  std::vector<std::uint8_t> entries(std::size_t(layout.paletteSize) * layout.paletteEntryBytes);
  file.readAt(layout.paletteStart, entries.data(), entries.size());
  for (std::size_t i = 0; i < layout.paletteSize; ++i) {
    // Three bytes are copied from entries of either size; the fourth byte stays 0 as the array was
    // initialised.
    std::memcpy(layout.palette[i].data(), &entries[i * layout.paletteEntryBytes], 3);
  }
}

Layout judgeHeaders(const InputBytes& file) {
  Layout layout = judgeHeaderFields(readHeaderFields(file));
  readPalette(file, layout);
  return layout;
}

// Turns one row of file pixels into a Picture row (blue, green, red).
class RowConverter {
 public:
  explicit RowConverter(const Layout& layout) : layout_(layout) {
    // Each channel's scaled values, looked up by the channel's raw value: small tables
    // (32 entries for 5 bits), made once a file; channels wider than 16 bits compute.
    for (unsigned c = 0; c < 3; ++c) {
      const Channel& channel = layout.channels[c];
      // The table stays empty for these channels, which tells channelOf() to call scale(); for an
      // absent channel that gives 0.
      if (channel.maximum == 0 || channel.maximum > 0xFFFF) continue;
      scaled_[c].resize(std::size_t(channel.maximum) + 1);
      for (std::uint32_t value = 0; value <= channel.maximum; ++value) {
        scaled_[c][value] = channel.scale(value << channel.shift);
      }
    }
  }

  void convert(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint32_t width = layout_.width;
    switch (layout_.bitsPerPixel) {
      case 1:
        indexed<1>(in, out);
        return;
      case 2:
        indexed<2>(in, out);
        return;
      case 4:
        indexed<4>(in, out);
        return;
      case 8:
        for (std::uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, layout_.palette[in[x]].data(), 3);
        return;
      case 16:
        for (std::uint32_t x = 0; x < width; ++x) store(out + 3 * x, colorOf(le16(in + 2 * x)));
        return;
      case 24:
        if (layout_.compression == Compression::None) {
          std::memcpy(out, in, 3 * std::size_t(width));
        } else {
          for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + 3 * x;
            store(out + 3 * x, colorOf(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)));
          }
        }
        return;
      case 32:
        // With these masks the bytes already lie as blue, green, red and one unused byte, so the
        // first three can be copied without any scaling.
        if (isPlain32()) {
          for (std::uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
        } else {
          for (std::uint32_t x = 0; x < width; ++x) store(out + 3 * x, colorOf(le32(in + 4 * x)));
        }
        return;
    }
  }

 private:
  using Pixel = std::array<std::uint8_t, 3>;

  std::uint8_t channelOf(unsigned c, std::uint32_t value) const {
    const Channel& channel = layout_.channels[c];
    if (scaled_[c].empty()) return channel.scale(value);
    return scaled_[c][(value & channel.mask) >> channel.shift];
  }
  // Channels are numbered red, green, blue, but a Picture row stores blue first, hence the
  // reversed order.
  Pixel colorOf(std::uint32_t value) const { return {channelOf(2, value), channelOf(1, value), channelOf(0, value)}; }
  static void store(std::uint8_t* out, const Pixel& pixel) { std::memcpy(out, pixel.data(), 3); }
  bool isPlain32() const {
    return layout_.channels[0].mask == 0xFF0000 && layout_.channels[1].mask == 0xFF00 &&
           layout_.channels[2].mask == 0xFF;
  }

  template <unsigned Bits>
  void indexed(const std::uint8_t* in, std::uint8_t* out) const {
    constexpr unsigned perByte = 8 / Bits;
    constexpr unsigned valueMask = (1u << Bits) - 1;
    for (std::uint32_t x = 0; x < layout_.width; ++x) {
      // The leftmost pixel is in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0; at
      // 1 bit, x = 0 shifts by 7.
      const unsigned shift = 8 - Bits * (x % perByte + 1);
      std::memcpy(out + 3 * x, layout_.palette[(in[x / perByte] >> shift) & valueMask].data(), 3);
    }
  }

  // A reference, so the Layout must outlive the converter and stay at its address.
  const Layout& layout_;
  std::array<std::vector<std::uint8_t>, 3> scaled_;  // red, green, blue
};

// The bytes of an RLE stream, read in blocks; running out is a bad file.
class StreamReader {
 public:
  StreamReader(const InputBytes& file, std::uint64_t offset, std::uint64_t length)
      : file_(file), offset_(offset), remaining_(length) {}
  std::uint8_t next() {
    // Refills only when another byte is wanted, so a stream whose last byte is also the file's
    // last byte ends without an error.
    if (position_ == filled_) refill();
    return buffer_[position_++];
  }

 private:
  void refill() {
    if (remaining_ == 0) bad("its RLE data ends before the end-of-bitmap marker");
    filled_ = std::size_t(std::min<std::uint64_t>(remaining_, buffer_.size()));
    file_.readAt(offset_, buffer_.data(), filled_);
    offset_ += filled_;
    remaining_ -= filled_;
    position_ = 0;
  }
  const InputBytes& file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::array<std::uint8_t, 65536> buffer_{};
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
};

// Decodes the RLE stream, calling `store(x, y, index)` for each pixel it gives (y counts
// from the top row); pixels it skips are left as they are.
template <class Store>
void readRLE(const InputBytes& file, const Layout& layout, Store&& store) {
  StreamReader stream(file, layout.pixelOffset, layout.fileLength - layout.pixelOffset);
  const bool four = layout.compression == Compression::RLE4;
  std::uint32_t x = 0, y = 0;  // y counts from the bottom row
  // Pixels past the right edge are dropped, though x still advances; runs do not wrap into the
  // next row. The loop below keeps y under the height, so the flip to a row from the top cannot go
  // below 0.
  auto put = [&](unsigned index) {
    if (x < layout.width) store(x, layout.height - 1 - y, index);
    ++x;
  };
  // Also ends when the rows run out, so a stream that fills the picture needs no end-of-bitmap
  // marker.
  while (y < layout.height) {
    const unsigned count = stream.next();
    const unsigned value = stream.next();
    if (count > 0) {  // a run: `count` pixels of one index (RLE4: two alternating indices)
      // In RLE4 the byte holds both indices, the high half first: count 5 with value 0x12 gives 1,
      // 2, 1, 2, 1.
      for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta: move right and up
        const unsigned right = stream.next();
        const unsigned up = stream.next();
        x += right;
        // May move past the top row; the loop condition then ends the decoding before anything is
        // stored.
        y += up;
        break;
      }
      default: {  // absolute: `value` indices as they are, padded to an even number of bytes
        // Five RLE4 indices take 3 bytes, which is odd, so one padding byte follows and has to be
        // consumed, or the next count and value would be read one byte off.
        const unsigned bytes = four ? (value + 1) / 2 : value;
        std::uint8_t data = 0;
        for (unsigned i = 0; i < value; ++i) {
          if (!four) {
            put(stream.next());
          } else {
            if (i % 2 == 0) data = stream.next();
            put(i % 2 == 0 ? data >> 4 : data & 15);
          }
        }
        if (bytes % 2 == 1) stream.next();
      }
    }
  }
}

}  // namespace

// Looks at the signature only; a file accepted here can still be refused when its headers are
// judged.
bool canReadBMP(const FileStart& start) { return start.headBytes >= 2 && start.head[0] == 'B' && start.head[1] == 'M'; }

// The order of the members matters: they are initialised as declared, with layout read from file
// and converter referring to layout. BMPFile holds this by pointer, so those addresses stay the
// same.
struct BMPFile::Data {
  Data(InputBytes opened, std::uint64_t maxPixels)
      : file(std::move(opened)), layout(judgeHeaders(file)), converter(layout), maxPixels(maxPixels) {}
  InputBytes file;
  const Layout layout;
  const RowConverter converter;
  const std::uint64_t maxPixels;
  // An RLE file's picture, decoded whole when its rows are first asked for (under the
  // lock: several threads may ask at once).
  std::mutex decoding;
  bool decoded = false;
  Picture whole;
  std::vector<std::uint8_t> indices;  // its indices, decoded with it
  // The palette as colours (palette()).
  std::vector<Color> colors;
};

BMPFile::BMPFile(InputBytes bytes, std::uint64_t maxPixels)
    : data_(std::make_unique<Data>(std::move(bytes), maxPixels)) {
  const Layout& layout = data_->layout;
  // Deeper files keep colors empty, so palette() gives an empty span for them.
  if (layout.bitsPerPixel > 8) return;
  for (unsigned i = 0; i < layout.paletteSize; ++i) {
    const auto& entry = layout.palette[i];
    data_->colors.push_back(rgb(entry[2], entry[1], entry[0]));
  }
}

std::span<const Color> BMPFile::palette() const { return data_->colors; }

IndexSpan BMPFile::indexRows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const {
  const Layout& layout = data_->layout;
  // These pixels are colours and not indices, so the base class answers.
  if (layout.bitsPerPixel > 8) return PictureRows::indexRows(first, count, buffer);
  checkRows(first, count);
  const std::size_t width = layout.width;
  if (compressed()) {
    decodeWhole();
    return IndexSpan{data_->indices.data() + std::size_t(first) * width, std::ptrdiff_t(width)};
  }
  // One buffer holds both the rows as stored and, after them, the unpacked indices. The returned
  // span points into the second part, so it is good only as long as the buffer's contents are.
  std::uint8_t* const inFile = buffer.bytes(std::size_t(layout.rowBytes) * count + width * count);
  const RowSpan stored = storedRows(first, count, inFile);
  std::uint8_t* const indices = inFile + std::size_t(layout.rowBytes) * count;
  const unsigned bits = layout.bitsPerPixel, perByte = 8 / bits, mask = (1u << bits) - 1;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint8_t* in = stored.row(r);
    std::uint8_t* out = indices + r * width;
    if (bits == 8) {
      std::memcpy(out, in, width);
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      out[x] = std::uint8_t((in[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask);
    }
  }
  return IndexSpan{indices, std::ptrdiff_t(width)};
}

BMPFile::BMPFile(const std::string& FileName) : BMPFile(InputBytes::file(FileName)) {}

// Defined here, where Data is a complete type, as the unique_ptr needs for deleting it.
BMPFile::~BMPFile() = default;

std::uint32_t BMPFile::width() const { return data_->layout.width; }
std::uint32_t BMPFile::height() const { return data_->layout.height; }

bool BMPFile::compressed() const {
  const Compression compression = data_->layout.compression;
  // Bit fields count as uncompressed: they change what a pixel's bits mean, but each row still has
  // a fixed size and place.
  return compression != Compression::None && compression != Compression::BitFields;
}

void BMPFile::checkRows(std::uint32_t first, std::uint32_t count) const {
  const Layout& layout = data_->layout;
  // Written as a subtraction because first + count could overflow; first is compared with the
  // height before it, so the difference cannot wrap.
  if (count == 0 || first >= layout.height || count > layout.height - first) {
    throw std::out_of_range("BMPFile::rows: rows " + std::to_string(first) + " + " + std::to_string(count) +
                            " of a picture " + std::to_string(layout.height) + " rows high");
  }
}

// Reads rows with one call and returns them top row first. The caller must have passed the range
// through checkRows() and must give room for count full rows.
RowSpan BMPFile::storedRows(std::uint32_t first, std::uint32_t count, std::uint8_t* inFile) const {
  const Layout& layout = data_->layout;
  const std::size_t rowBytes = std::size_t(layout.rowBytes);
  // The rows are together in the file: bottom row first unless the file is top-down.
  const std::uint32_t firstInFile = layout.topDown ? first : layout.height - first - count;
  // The file's last row may lack its padding.
  const bool holdsLastRow = firstInFile + count == layout.height;
  // With 16-byte rows holding 15 bytes of pixels, three rows that include the file's last take 47
  // bytes; asking for 48 could read past the end of the file.
  const std::size_t bytes = rowBytes * (count - 1) + (holdsLastRow ? std::size_t(layout.rowDataBytes) : rowBytes);
  data_->file.readAt(layout.pixelOffset + std::uint64_t(firstInFile) * rowBytes, inFile, bytes);
  const std::ptrdiff_t fileStep = layout.topDown ? std::ptrdiff_t(rowBytes) : -std::ptrdiff_t(rowBytes);
  // In a bottom-up file the topmost row asked for was read last, so the span starts at the last
  // row in the buffer and steps backwards.
  return RowSpan{inFile + (layout.topDown ? 0 : rowBytes * (count - 1)), fileStep};
}

RowSpan BMPFile::rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const {
  const Layout& layout = data_->layout;
  checkRows(first, count);
  if (compressed()) {
    decodeWhole();
    // Once decoded, the picture is not changed again, so the pointer can be used after
    // decodeWhole() has released its lock, for as long as the BMPFile lives.
    return RowSpan{data_->whole.row(first), std::ptrdiff_t(data_->whole.stride())};
  }
  const std::size_t rowBytes = std::size_t(layout.rowBytes);
  const bool asTheyAre = layout.bitsPerPixel == 24 && layout.compression == Compression::None;
  const std::size_t stride = 3 * std::size_t(layout.width);
  std::uint8_t* const inFile = buffer.bytes(rowBytes * count + (asTheyAre ? 0 : stride * count));
  const RowSpan stored = storedRows(first, count, inFile);
  if (asTheyAre) return stored;  // already blue, green, red
  std::uint8_t* converted = inFile + rowBytes * count;
  for (std::uint32_t r = 0; r < count; ++r) data_->converter.convert(stored.row(r), converted + r * stride);
  return RowSpan{converted, std::ptrdiff_t(stride)};
}

void BMPFile::decodeWhole() const {
  // Tested before the lock is taken, as a file's compression never changes after its headers are
  // judged.
  if (!compressed()) return;
  // A run may skip to any later row: the stream is decoded once, whole. A failure leaves
  // it undecoded, so every call raises it again.
  const std::lock_guard<std::mutex> hold(data_->decoding);
  if (data_->decoded) return;
  data_->whole = readRLEPicture(data_->maxPixels, &data_->indices);
  data_->decoded = true;
}

// Decodes from the start of the stream on each call and keeps nothing in Data itself;
// decodeWhole() stores the result, while readPicture() hands it straight to its caller. The
// indices are collected only if a vector is given.
Picture BMPFile::readRLEPicture(std::uint64_t maxPixels, std::vector<std::uint8_t>* indices) const {
  const Layout& layout = data_->layout;
  const auto& background = layout.palette[0];
  Picture picture(layout.width, layout.height, rgb(background[2], background[1], background[0]), maxPixels);
  // Pixels the stream skips are index 0, the background's.
  if (indices != nullptr) indices->assign(std::size_t(layout.width) * layout.height, 0);
  readRLE(data_->file, layout, [&](std::uint32_t x, std::uint32_t y, unsigned index) {
    // Any index is a valid place in the palette: it is at most 255, and entries the file did not
    // supply are black.
    std::memcpy(picture.row(y) + 3 * std::size_t(x), layout.palette[index].data(), 3);
    if (indices != nullptr) (*indices)[std::size_t(y) * layout.width + x] = std::uint8_t(index);
  });
  return picture;
}

Picture BMPFile::readPicture(std::uint64_t maxPixels) {
  const Layout& layout = data_->layout;
  if (compressed()) return readRLEPicture(maxPixels, nullptr);
  Picture picture = Picture::blank(layout.width, layout.height, maxPixels);
  // Reads about 1 MiB at a time, but at least one row: rows of 3000 bytes go 349 to a block. A row
  // takes at least 4 bytes, so the division is sound.
  const std::uint32_t rowsPerRead =
      std::uint32_t(std::clamp<std::uint64_t>((std::uint64_t(1) << 20) / layout.rowBytes, 1, layout.height));
  RowBuffer buffer;
  // Blocks in the file's order, which the system reads ahead best.
  const std::uint32_t blocks = (layout.height - 1) / rowsPerRead + 1;
  for (std::uint32_t n = 0; n < blocks; ++n) {
    // Blocks are numbered from the top of the picture, so a bottom-up file is read from the last
    // block to the first.
    const std::uint32_t block = layout.topDown ? n : blocks - 1 - n;
    const std::uint32_t first = block * rowsPerRead;
    // The block at the bottom may be short: 1000 rows in blocks of 349 leave 302 for the third.
    const std::uint32_t count = std::min(rowsPerRead, layout.height - first);
    const RowSpan span = rows(first, count, buffer);
    for (std::uint32_t r = 0; r < count; ++r) {
      std::memcpy(picture.row(first + r), span.row(r), 3 * std::size_t(layout.width));
    }
  }
  return picture;
}

// What is already in memory, the layout, the palette and a decoded RLE picture, stays; only the
// file is closed.
void BMPFile::close() { data_->file.close(); }

Picture ReadBMPPicture(InputBytes bytes, std::uint64_t maxPixels) {
  BMPFile file(std::move(bytes));
  Picture picture = file.readPicture(maxPixels);
  file.close();
  return picture;
}

Picture ReadBMPPicture(const std::string& FileName) { return ReadBMPPicture(InputBytes::file(FileName)); }

}  // namespace codec
