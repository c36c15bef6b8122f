// Input detection by the table of formats, then the reader it chooses, as pxgconv runs
// them: the codec alone.
#include <algorithm>

#include "codec/errors.h"
#include "codec/formats/formats.h"
#include "codec/picture.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const codec::Detection detection = codec::detectFormat(codec::FileStart::of(data, size));
    if (!detection.format) {
      if (detection.reason.empty()) __builtin_trap();
      return 0;
    }
    // The reader the table gives, read whole, as pxgconv reads an input.
    const auto rows = codec::openPictureRows(fuzzing::bytesOf(data, size), *detection.format, codec::standardPalette(),
                                             nullptr, nullptr, fuzzing::kMaxPixels);
    codec::readWhole(*rows, fuzzing::kMaxPixels);
  } catch (const os::Error&) {
  }
  return 0;
}
