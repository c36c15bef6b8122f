// The command-line converter's input detection, then the reader it chooses, as pxgconv
// runs them.
#include <algorithm>

#include "cli/input_format.h"
#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const cli::Detection detection = cli::detectInput(data, std::min<std::size_t>(size, 8), size);
    switch (detection.format) {
      case cli::InputFormat::BMP:
        codec::ReadBMPPicture(fuzzing::bytesOf(data, size), fuzzing::kMaxPixels);
        break;
      case cli::InputFormat::PNG:
        codec::ReadPNGPicture(fuzzing::bytesOf(data, size), fuzzing::kMaxPixels);
        break;
      case cli::InputFormat::PXG:
        codec::ReadPXGPicture(fuzzing::bytesOf(data, size), codec::standardPalette(), fuzzing::kMaxPixels);
        break;
      case cli::InputFormat::Unknown:
        if (detection.reason.empty()) __builtin_trap();
        break;
    }
  } catch (const os::Error&) {
  }
  return 0;
}
