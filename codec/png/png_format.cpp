#include "codec/png/png_format.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/color_table.h"
#include "codec/errors.h"
#include "os/file_routines.h"
#include "os/replacing_file.h"

namespace codec {

bool canReadPNG(const FileStart& start) {
  return start.headBytes >= 8 && std::memcmp(start.head.data(), kPNGSignature, 8) == 0;
}

namespace {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// The file behind libspng's stream callbacks; an exception from the file routines is kept
// here (it must not cross libspng's C frames) and raised again afterwards.
struct Stream {
  const InputBytes* input = nullptr;  // reading
  os::RawFile* file = nullptr;        // writing
  std::uint64_t position = 0;         // of the next byte to read
  std::exception_ptr failure;
};

int readStream(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto* stream = static_cast<Stream*>(user);
  if (length > stream->input->length() - stream->position) return SPNG_IO_EOF;
  try {
    stream->input->readAt(stream->position, destination, length);
    stream->position += length;
    return 0;
  } catch (...) {
    stream->failure = std::current_exception();
    return SPNG_IO_ERROR;
  }
}

int writeStream(spng_ctx*, void* user, void* source, std::size_t length) {
  auto* stream = static_cast<Stream*>(user);
  try {
    stream->file->writeBlock(source, length);
    return 0;
  } catch (...) {
    stream->failure = std::current_exception();
    return SPNG_IO_ERROR;
  }
}

// Raises the kept file error, or the PNG error `code` when there is one.
void check(int code, const Stream& stream) {
  if (stream.failure) std::rethrow_exception(stream.failure);
  if (code == SPNG_EUSER_WIDTH && stream.input != nullptr) {
    // The header is in the stream's first bytes (libspng has read them): name the width.
    std::uint8_t width[4] = {};
    stream.input->readAt(16, width, sizeof width);
    checkPictureWidth(std::uint64_t(width[0]) << 24 | std::uint64_t(width[1]) << 16 | width[2] << 8 | width[3]);
  }
  if (code == SPNG_IO_EOF) throw ImageError(ImageErrorKind::Bad, "Bad PNG file: it ends too soon");
  if (code != 0) throw ImageError(ImageErrorKind::Bad, std::string("Bad PNG file: ") + spng_strerror(code));
}

// The compression settings, chosen by measurement (figures in the README): zlib's default
// level, and for indexed rows no filtering (filters help smooth truecolour pictures, not
// palette indices). Level 9 made 300 icons 7% smaller but a 4096 x 4096 picture 5.9 times
// slower to write.
void setCompression(spng_ctx* context, bool indexed, const Stream& stream) {
  if (indexed) check(spng_set_option(context, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), stream);
}

// Copies `width` pixels from `from` to `to`, swapping their first and third bytes: RGB to
// the picture's BGR and back.
void swapRedAndBlue(const std::uint8_t* from, std::uint32_t width, std::uint8_t* to) {
  for (std::uint32_t x = 0; x < width; ++x, from += 3, to += 3) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
  }
}

// The largest chunk and chunk cache libspng may hold for one file.
constexpr std::size_t kChunkLimit = std::size_t(64) << 20;

// A libspng context (`flags`: 0 to decode, SPNG_CTX_ENCODER to encode) on `stream`
// through `move` (readStream or writeStream).
Context newContext(int flags, Stream& stream, spng_rw_fn* move) {
  Context context(spng_ctx_new(flags));
  if (!context) throw std::bad_alloc();
  check(spng_set_png_stream(context.get(), move, &stream), stream);
  return context;
}

// A reading context with its limits set before anything is read: chunks, and the widest
// picture (libspng sizes its row buffers from the width it is given; it refuses a wider
// one with SPNG_EUSER_WIDTH, which check() reports as too large). Any height is taken:
// rows stream, and a whole picture asks its own limit.
Context readingContext(Stream& stream) {
  Context context = newContext(0, stream, readStream);
  spng_set_chunk_limits(context.get(), kChunkLimit, kChunkLimit);
  check(spng_set_image_limits(context.get(), std::uint32_t(kMaxPictureWidth), 0x7FFFFFFF), stream);
  spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  return context;
}

// Refuses a header that promises more pixels than the file's pixel data can hold, before
// any memory is taken for them: a zlib stream inflates to at most about 1032 times its
// length (deflate's longest match, 258 bytes, costs at least 2 bits), so a 69-byte file
// declaring 16384 x 16384 pixels is refused at once. The pixel data is the sum of the IDAT
// chunks' lengths, read from the chunk headers alone; the bytes the rows need are at
// least width x height x bits a pixel / 8, interlaced or not.
void checkPixelDataCanHold(const InputBytes& input, const spng_ihdr& header) {
  constexpr std::uint64_t kMostInflated = 1032;
  std::uint64_t idat = 0;
  for (std::uint64_t at = 8; at + 12 <= input.length();) {
    std::uint8_t head[8];
    input.readAt(at, head, sizeof head);
    const std::uint64_t length = std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16 | head[2] << 8 | head[3];
    if (std::memcmp(head + 4, "IDAT", 4) == 0) idat += length;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  unsigned channels = 1;
  switch (header.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
      channels = 3;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      channels = 2;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      channels = 4;
      break;
    default:
      break;
  }
  const std::uint64_t rowBytes = std::uint64_t(header.width) * channels * header.bit_depth / 8;  // at least
  const std::uint64_t most = (idat + 1) * kMostInflated;
  if (rowBytes != 0 && most / rowBytes < header.height) {
    throw ImageError(ImageErrorKind::Bad, "Bad PNG file: its pixel data (" + std::to_string(idat) +
                                              " bytes) cannot hold " + std::to_string(header.width) + " x " +
                                              std::to_string(header.height) + " pixels");
  }
}

}  // namespace

struct PNGFile::State {
  explicit State(InputBytes bytes) : input(std::move(bytes)) { stream.input = &input; }
  InputBytes input;
  Stream stream;
  Context context;
  spng_ihdr header{};
  std::optional<Picture> whole;   // an interlaced picture, decoded at once
  std::uint32_t nextRow = 0;      // of a picture decoded as it is read
  std::vector<std::uint8_t> row;  // one row as libspng gives it: red, green, blue
  bool readByIndex = false;
};

namespace {

// With `byIndexOf`: an indexed file's palette of exactly those 16 colours, in order, read
// as the window's 16 colours instead (a palette set on a decoder replaces the file's).
bool readPaletteByIndex(spng_ctx* context, const spng_ihdr& header, const PaletteColors* byIndexOf,
                        const Stream& stream) {
  if (byIndexOf == nullptr || header.color_type != SPNG_COLOR_TYPE_INDEXED) return false;
  spng_plte palette{};
  const int code = spng_get_plte(context, &palette);
  // A file libspng finds damaged on the way to its palette is refused with libspng's own
  // reason (the context is unusable after it); one with no palette chunk is read as it is.
  if (code != 0 && code != SPNG_ECHUNKAVAIL) check(code, stream);
  if (code != 0 || palette.n_entries != 16) return false;
  for (unsigned i = 0; i < 16; ++i) {
    const spng_plte_entry& entry = palette.entries[i];
    if (rgb(entry.red, entry.green, entry.blue) != (*byIndexOf)[i]) return false;
  }
  for (unsigned i = 0; i < 16; ++i) {
    const Color color = paletteColor(i);
    palette.entries[i] = {redOf(color), greenOf(color), blueOf(color), 0};
  }
  check(spng_set_plte(context, &palette), stream);
  return true;
}

}  // namespace

PNGFile::PNGFile(InputBytes bytes, std::uint64_t maxPixels, const PaletteColors* byIndexOf)
    : state_(std::make_unique<State>(std::move(bytes))) {
  State& s = *state_;
  s.context = readingContext(s.stream);
  check(spng_get_ihdr(s.context.get(), &s.header), s.stream);
  checkPixelDataCanHold(s.input, s.header);
  s.readByIndex = readPaletteByIndex(s.context.get(), s.header, byIndexOf, s.stream);
  const std::size_t rowBytes = std::size_t(s.header.width) * 3;
  if (s.header.interlace_method == SPNG_INTERLACE_NONE) {
    check(spng_decode_image(s.context.get(), nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE), s.stream);
    s.row.resize(rowBytes);
    return;
  }
  Picture picture = Picture::blank(s.header.width, s.header.height, maxPixels);
  std::vector<std::uint8_t> image(rowBytes * s.header.height);
  check(spng_decode_image(s.context.get(), image.data(), image.size(), SPNG_FMT_RGB8, 0), s.stream);
  for (std::uint32_t y = 0; y < s.header.height; ++y)
    swapRedAndBlue(&image[y * rowBytes], s.header.width, picture.row(y));
  s.whole = std::move(picture);
  readToTheEnd();
}

PNGFile::~PNGFile() = default;

std::uint32_t PNGFile::width() const { return state_->header.width; }
std::uint32_t PNGFile::height() const { return state_->header.height; }
bool PNGFile::readOnceInOrder() const { return !state_->whole; }

void PNGFile::readToTheEnd() const {
  // The last row can come before the last data chunk's checksum, and always comes before
  // the end chunk: read on to the end chunk, so that damage there refuses the file as
  // damage anywhere else does. Bytes after the end chunk are not read (not part of the PNG).
  check(spng_decode_chunks(state_->context.get()), state_->stream);
}

RowSpan PNGFile::rows(std::uint32_t first, std::uint32_t count, RowBuffer& buffer) const {
  State& s = *state_;
  if (count == 0 || first >= s.header.height || count > s.header.height - first) {
    throw std::out_of_range("PNGFile::rows: rows " + std::to_string(first) + " + " + std::to_string(count) +
                            " of a picture " + std::to_string(s.header.height) + " rows high");
  }
  if (s.whole) return RowSpan{s.whole->row(first), std::ptrdiff_t(s.whole->stride())};
  if (first != s.nextRow) throw std::logic_error("PNGFile::rows: the rows of a PNG file come once, in order");
  const std::size_t stride = 3 * std::size_t(s.header.width);
  std::uint8_t* const rows = buffer.bytes(stride * count);
  for (std::uint32_t r = 0; r < count; ++r) {
    const int code = spng_decode_row(s.context.get(), s.row.data(), s.row.size());
    if (code != 0 && code != SPNG_EOI) check(code, s.stream);
    swapRedAndBlue(s.row.data(), s.header.width, rows + r * stride);
  }
  s.nextRow += count;
  if (s.nextRow == s.header.height) readToTheEnd();
  return RowSpan{rows, std::ptrdiff_t(stride)};
}

bool PNGFile::readByIndex() const { return state_->readByIndex; }

void PNGFile::close() { state_->input.close(); }

Picture ReadPNGPicture(InputBytes bytes, std::uint64_t maxPixels) {
  PNGFile file(std::move(bytes), maxPixels);
  Picture picture = readWhole(file, maxPixels);
  file.close();
  return picture;
}

Picture ReadPNGPicture(const std::string& FileName) { return ReadPNGPicture(InputBytes::file(FileName)); }

PictureWithAlpha ReadPNGPictureWithAlpha(InputBytes bytes, std::uint64_t maxPixels) {
  Stream stream;
  stream.input = &bytes;
  Context context = readingContext(stream);
  spng_ihdr header{};
  check(spng_get_ihdr(context.get(), &header), stream);
  checkPixelDataCanHold(bytes, header);
  PictureWithAlpha result{Picture::blank(header.width, header.height, maxPixels), {}};
  const std::size_t pixels = std::size_t(header.width) * header.height;
  std::vector<std::uint8_t> image(pixels * 4);
  // With SPNG_DECODE_TRNS a palette's or a colour key's transparency becomes alpha too.
  check(spng_decode_image(context.get(), image.data(), image.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), stream);
  check(spng_decode_chunks(context.get()), stream);
  result.alpha.resize(pixels);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    std::uint8_t* out = result.picture.row(y);
    const std::uint8_t* in = &image[std::size_t(y) * header.width * 4];
    for (std::uint32_t x = 0; x < header.width; ++x, in += 4, out += 3) {
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
      result.alpha[std::size_t(y) * header.width + x] = in[3];
    }
  }
  bytes.close();
  return result;
}

std::vector<PNGText> ReadPNGText(InputBytes bytes) {
  Stream stream;
  stream.input = &bytes;
  Context context = readingContext(stream);
  spng_ihdr header{};
  check(spng_get_ihdr(context.get(), &header), stream);
  std::uint32_t count = 0;
  if (spng_get_text(context.get(), nullptr, &count) != 0 || count == 0) return {};
  std::vector<spng_text> chunks(count);
  check(spng_get_text(context.get(), chunks.data(), &count), stream);
  std::vector<PNGText> text;
  for (const spng_text& chunk : chunks) text.push_back({chunk.keyword, std::string(chunk.text, chunk.length)});
  return text;
}

void WritePNGPicture(const PictureRows& picture, const std::string& FileName, os::ExistingFile existing,
                     const PictureRows* transparent, const std::vector<PNGText>& text, bool keepIndices) {
  refuseEmptyPicture(picture.width(), picture.height(), "PNG");
  if (transparent != nullptr &&
      (transparent->width() != picture.width() || transparent->height() != picture.height())) {
    throw ImageError(ImageErrorKind::Unsupported, "The transparency picture's size is not the picture's");
  }
  // Its own indices: its palette is known before its rows.
  const std::span<const Color> indexed = keepIndices && transparent == nullptr ? picture.palette() : std::span<const Color>();
  if (keepIndices && (indexed.empty() || indexed.size() > 256)) {
    throw ImageError(ImageErrorKind::Unsupported, "The picture's indices cannot be kept in a PNG file");
  }
  // The palette comes before the rows: a source that can be read only once is read whole.
  if (!keepIndices && (picture.readOnceInOrder() || (transparent != nullptr && transparent->readOnceInOrder()))) {
    const Picture whole = readWhole(picture);
    if (transparent == nullptr) {
      WritePNGPicture(PictureRowsOf(whole), FileName, existing, nullptr, text);
    } else {
      const Picture mask = readWhole(*transparent);
      const PictureRowsOf maskRows(mask);
      WritePNGPicture(PictureRowsOf(whole), FileName, existing, &maskRows, text);
    }
    return;
  }
  // The colours of the picture, or with its own indices the palette they index.
  const std::optional<ColorTable> table = keepIndices              ? ColorTable::ofColors(indexed)
                                          : transparent != nullptr ? ColorTable::of(picture, *transparent, 256)
                                                                   : ColorTable::of(picture, 256);
  os::ReplacingFile target(FileName, existing);
  Stream stream;
  stream.file = &target.file();
  Context context = newContext(SPNG_CTX_ENCODER, stream, writeStream);
  spng_ihdr header{};
  header.width = picture.width();
  header.height = picture.height();
  const bool alpha = transparent != nullptr && !table;  // truecolour with an alpha channel
  if (table) {
    header.bit_depth = std::uint8_t(table->bitsPerIndex());
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
  } else {
    header.bit_depth = 8;
    header.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  }
  check(spng_set_ihdr(context.get(), &header), stream);
  if (table) {
    spng_plte palette{};
    spng_trns transparency{};
    palette.n_entries = std::uint32_t(table->size());
    for (std::size_t i = 0; i < table->size(); ++i) {
      const Color color = keepIndices ? indexed[i] : table->colors()[i];
      palette.entries[i] = {redOf(color), greenOf(color), blueOf(color), 0};
      // Entries up to the last transparent one carry their alpha.
      const bool clear = (color & ColorTable::kTransparent) != 0;
      transparency.type3_alpha[i] = clear ? 0 : 255;
      if (clear) transparency.n_type3_entries = std::uint32_t(i + 1);
    }
    check(spng_set_plte(context.get(), &palette), stream);
    if (transparency.n_type3_entries != 0) check(spng_set_trns(context.get(), &transparency), stream);
  }
  std::vector<spng_text> chunks(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t keyword = std::min<std::size_t>(text[i].keyword.size(), sizeof chunks[i].keyword - 1);
    std::copy_n(text[i].keyword.data(), keyword, chunks[i].keyword);
    chunks[i].type = SPNG_TEXT;
    chunks[i].length = text[i].text.size();
    chunks[i].text = const_cast<char*>(text[i].text.c_str());
  }
  if (!chunks.empty()) check(spng_set_text(context.get(), chunks.data(), std::uint32_t(chunks.size())), stream);
  setCompression(context.get(), table.has_value(), stream);
  check(spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
        stream);
  const unsigned bits = table ? table->bitsPerIndex() : alpha ? 32 : 24;
  std::vector<std::uint8_t> row((std::size_t(picture.width()) * bits + 7) / 8);
  const auto encodeRow = [&] {
    const int code = spng_encode_row(context.get(), row.data(), row.size());
    if (code != 0 && code != SPNG_EOI) check(code, stream);
  };
  if (keepIndices) {
    forEachIndexRow(picture, std::size_t(256) << 10, [&](std::uint32_t, const std::uint8_t* indices) {
      packIndexRow(indices, picture.width(), bits, row.data());
      encodeRow();
    });
    target.commit();
    return;
  }
  forEachRow(
      picture, std::size_t(256) << 10,
      [&](std::uint32_t, const std::uint8_t* pixels, const std::uint8_t* maskRow) {
        if (table) {
          table->indexRow(pixels, picture.width(), bits, row.data(), maskRow);
        } else if (alpha) {
          const std::uint8_t* pixel = pixels;
          for (std::uint32_t x = 0; x < picture.width(); ++x, pixel += 3) {
            row[4 * x] = pixel[2], row[4 * x + 1] = pixel[1], row[4 * x + 2] = pixel[0];
            row[4 * x + 3] = ColorTable::transparentWhere(maskRow + 3 * std::size_t(x)) ? 0 : 255;
          }
        } else {
          swapRedAndBlue(pixels, picture.width(), row.data());
        }
        encodeRow();
        return true;
      },
      transparent);
  target.commit();
}

void WritePNGPicture(const Picture& picture, const std::string& FileName, os::ExistingFile existing) {
  WritePNGPicture(PictureRowsOf(picture), FileName, existing);
}

}  // namespace codec
