/*
 * Judges a picture's format from at most eight leading bytes and the whole file's length. The
 * overload on a path reads just those and hands them to the overload on memory, which tries the
 * two signatures first and then compares the length with the one the header implies.
 */
#include "cli/input_format.h"

#include <algorithm>
#include <cstring>

#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "os/file_routines.h"

namespace cli {

namespace {

struct OtherDepth {
  unsigned bitsPerPixel;
  const char* colours;
};
constexpr OtherDepth kOtherDepths[] = {{8, "256"}, {2, "4"}, {1, "2"}};

}  // namespace

Detection detectInput(const std::uint8_t* head, std::size_t headBytes, std::uint64_t length) {
  if (headBytes >= 2 && head[0] == 'B' && head[1] == 'M') return {InputFormat::BMP, {}};
  if (headBytes >= 8 && std::memcmp(head, codec::kPNGSignature, 8) == 0) return {InputFormat::PNG, {}};
  std::string reason = "not a BMP, PNG or PXG file";
  if (headBytes >= 4 && length >= codec::kPXGHeaderBytes + codec::kPXGTrailerBytes) {
    const codec::PXGHeader header = codec::parsePXGHeader(head);
    if (length == codec::pxgFileLength(header)) return {InputFormat::PXG, {}};
    for (const OtherDepth& depth : kOtherDepths) {
      // Rows fill whole bytes: at 2 bits a pixel, a width of 5 gives (10 + 7) / 8 = 2 bytes.
      const std::uint64_t rowBytes = (std::uint64_t(header.width) * depth.bitsPerPixel + 7) / 8;
      if (length == codec::kPXGHeaderBytes + rowBytes * header.height + codec::kPXGTrailerBytes) {
        reason += "; its size matches a GetImage dump of a " + std::string(depth.colours) + "-colour screen (" +
                  std::to_string(header.width) + " x " + std::to_string(header.height) +
                  " pixels), and only 16-colour dumps are PXG files";
        break;
      }
    }
  }
  return {InputFormat::Unknown, reason};
}

Detection detectInput(const std::string& path) {
  os::RawFile file = os::RawFile::open(path, os::OpenMode::ReadOnly);
  const std::uint64_t length = file.length();
  std::uint8_t head[8] = {};
  // A file shorter than eight bytes is read only to its end, and the judgement is told how many
  // bytes of `head` count.
  const std::size_t headBytes = std::size_t(std::min<std::uint64_t>(length, sizeof head));
  file.readBlock(head, headBytes);
  file.close();
  return detectInput(head, headBytes, length);
}

}  // namespace cli
