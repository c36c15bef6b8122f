// The bank finder and the bank commands' round trip, as properties: every layout found is
// a chain of valid pictures inside the bytes (records: each picture its record's length),
// and every picture decoded and encoded again, with the bank's bits past its width kept,
// gives back its plane bytes exactly (so --extract then --replace gives the bank back);
// the runs of a scan never share a byte.
#include <vector>

#include "codec/errors.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/bank_edit.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "fuzz/harness.h"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

void checkLayout(const std::uint8_t* data, std::size_t size, const codec::BankLayout& layout) {
  check(layout.length == size && !layout.pictures.empty());
  check(layout.start <= layout.pictures.front().offset && layout.end <= size);
  std::uint64_t previousEnd = layout.start;
  for (const codec::BankPicture& picture : layout.pictures) {
    check(picture.offset <= size && picture.length <= size - picture.offset);
    const codec::PXGHeader header = codec::parsePXGHeader(data + picture.offset);
    check(header.width == picture.width && header.height == picture.height);
    check(codec::pxgFileLength(header) == picture.length);
    if (layout.kind == codec::LayoutKind::Chain) {
      check(picture.offset == previousEnd && picture.length <= codec::kLargestGetImage);
    } else if (layout.kind == codec::LayoutKind::Records) {
      std::uint64_t word = 0;
      for (unsigned i = 0; i < layout.wordBytes; ++i)
        word |= std::uint64_t(data[picture.offset - layout.wordBytes + i]) << (8 * i);
      check(word == picture.length && picture.offset >= previousEnd + layout.wordBytes);
    }
    previousEnd = picture.offset + picture.length;
    if (std::uint64_t(picture.width) * picture.height > fuzzing::kMaxPixels) continue;
    // Extracted and put back: the same plane bytes.
    const codec::PXGFile rows(codec::InputBytes::memory({data + picture.offset, std::size_t(picture.length)}));
    std::vector<std::uint8_t> planes = codec::encodePXGPlanes(rows).bytes;
    const std::uint8_t* old = data + picture.offset + codec::kPXGHeaderBytes;
    codec::keepPaddingBits(old, picture.width, planes);
    check(planes.size() == picture.length - 6 && std::equal(planes.begin(), planes.end(), old));
  }
  check(previousEnd <= layout.end || layout.kind == codec::LayoutKind::Whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::InputBytes bytes = fuzzing::bytesOf(data, size);
  try {
    checkLayout(data, size, codec::findBank(bytes));
  } catch (const codec::ImageError&) {
  }
  // The runs of a scan never share a byte (putting one's pictures back would write over
  // another's), and come in the order of their offsets.
  std::uint64_t previousRunEnd = 0;
  for (const codec::BankLayout& run : codec::scanBank(bytes)) {
    checkLayout(data, size, run);
    check(run.pictures.front().offset >= previousRunEnd);
    const codec::BankPicture& last = run.pictures.back();
    previousRunEnd = last.offset + last.length;
  }
  const codec::CRLFRepair repair = codec::undoCRLF(bytes);
  check(repair.bytes.size() + repair.removed == size);
  return 0;
}
