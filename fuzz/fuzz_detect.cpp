// The command-line converter's input detection, then the reader it chooses, as pxgconv
// runs them.
#include "cli/input_format.h"
#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::MemoryFile file;
  const std::string path = file.hold(data, size);
  try {
    const cli::Detection detection = cli::detectInput(path);
    switch (detection.format) {
      case cli::InputFormat::BMP:
        codec::ReadBMPPicture(path);
        break;
      case cli::InputFormat::PNG:
        codec::ReadPNGPicture(path);
        break;
      case cli::InputFormat::PXG:
        codec::ReadPXGPicture(path);
        break;
      case cli::InputFormat::Unknown:
        if (detection.reason.empty()) __builtin_trap();
        break;
    }
  } catch (const os::Error&) {
  }
  return 0;
}
