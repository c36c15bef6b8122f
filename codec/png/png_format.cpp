#include "codec/png/png_format.h"

#include <spng.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "codec/color_table.h"
#include "codec/errors.h"
#include "os/file_routines.h"
#include "os/replacing_file.h"

namespace codec {

namespace {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// The file behind libspng's stream callbacks; an exception from the file routines is kept
// here (it must not cross libspng's C frames) and raised again afterwards.
struct Stream {
  os::RawFile* file;
  std::uint64_t remaining = 0;  // bytes left to read
  std::exception_ptr failure;
};

int readStream(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto* stream = static_cast<Stream*>(user);
  if (length > stream->remaining) return SPNG_IO_EOF;
  try {
    stream->file->readBlock(destination, length);
    stream->remaining -= length;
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

}  // namespace

Picture ReadPNGPicture(const std::string& FileName) {
  os::RawFile file = os::RawFile::open(FileName, os::OpenMode::ReadOnly);
  Stream stream{&file, file.length(), nullptr};
  Context context(spng_ctx_new(0));
  if (!context) throw std::bad_alloc();
  spng_set_chunk_limits(context.get(), kChunkLimit, kChunkLimit);
  spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  check(spng_set_png_stream(context.get(), readStream, &stream), stream);

  spng_ihdr header{};
  check(spng_get_ihdr(context.get(), &header), stream);
  Picture picture = Picture::blank(header.width, header.height);
  const std::size_t rowBytes = std::size_t(header.width) * 3;
  if (header.interlace_method == SPNG_INTERLACE_NONE) {
    check(spng_decode_image(context.get(), nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE), stream);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const int code = spng_decode_row(context.get(), row.data(), row.size());
      if (code != 0 && code != SPNG_EOI) check(code, stream);
      swapRedAndBlue(row.data(), header.width, picture.row(y));
    }
  } else {
    std::vector<std::uint8_t> image(rowBytes * header.height);
    check(spng_decode_image(context.get(), image.data(), image.size(), SPNG_FMT_RGB8, 0), stream);
    for (std::uint32_t y = 0; y < header.height; ++y)
      swapRedAndBlue(&image[y * rowBytes], header.width, picture.row(y));
  }
  // The last row can come before the last data chunk's checksum, and always comes before
  // the end chunk: read on to the end chunk, so that damage there refuses the file as
  // damage anywhere else does. Bytes after the end chunk are not read (not part of the PNG).
  check(spng_decode_chunks(context.get()), stream);
  file.close();
  return picture;
}

void WritePNGPicture(const Picture& picture, const std::string& FileName, os::ExistingFile existing) {
  if (picture.empty()) {
    throw ImageError(ImageErrorKind::Unsupported, "An empty picture cannot be saved as a PNG file");
  }
  const std::optional<ColorTable> table = ColorTable::of(picture, 256);
  os::ReplacingFile target(FileName, existing);
  Stream stream{&target.file(), 0, nullptr};
  Context context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) throw std::bad_alloc();
  check(spng_set_png_stream(context.get(), writeStream, &stream), stream);
  spng_ihdr header{};
  header.width = picture.width();
  header.height = picture.height();
  if (table) {
    header.bit_depth = std::uint8_t(table->bitsPerIndex());
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
  } else {
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  }
  check(spng_set_ihdr(context.get(), &header), stream);
  if (table) {
    spng_plte palette{};
    palette.n_entries = std::uint32_t(table->size());
    for (std::size_t i = 0; i < table->size(); ++i) {
      const Color color = table->colors()[i];
      palette.entries[i] = {redOf(color), greenOf(color), blueOf(color), 0};
    }
    check(spng_set_plte(context.get(), &palette), stream);
  }
  setCompression(context.get(), table.has_value(), stream);
  check(spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
        stream);
  const unsigned bits = table ? table->bitsPerIndex() : 24;
  std::vector<std::uint8_t> row((std::size_t(picture.width()) * bits + 7) / 8);
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    if (table) {
      table->indexRow(picture, y, bits, row.data());
    } else {
      swapRedAndBlue(picture.row(y), picture.width(), row.data());
    }
    const int code = spng_encode_row(context.get(), row.data(), row.size());
    if (code != 0 && code != SPNG_EOI) check(code, stream);
  }
  target.commit();
}

}  // namespace codec
