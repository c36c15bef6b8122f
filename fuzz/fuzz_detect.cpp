// Input detection by the table of formats, then the reader it chooses, as pxgconv runs
// them: the codec alone.
#include <algorithm>

#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/formats/formats.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const codec::Detection detection = codec::detectFormat(codec::FileStart::of(data, size));
    if (!detection.format) {
      if (detection.reason.empty()) __builtin_trap();
      return 0;
    }
    switch (*detection.format) {
      case codec::Format::BMP:
        codec::ReadBMPPicture(fuzzing::bytesOf(data, size), fuzzing::kMaxPixels);
        break;
      case codec::Format::PNG:
        codec::ReadPNGPicture(fuzzing::bytesOf(data, size), fuzzing::kMaxPixels);
        break;
      case codec::Format::PXG:
        codec::ReadPXGPicture(fuzzing::bytesOf(data, size), codec::standardPalette(), fuzzing::kMaxPixels);
        break;
    }
  } catch (const os::Error&) {
  }
  return 0;
}
