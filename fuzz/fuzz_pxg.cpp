// PXG validation and decoding.
#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::MemoryFile file;
  const std::string path = file.hold(data, size);
  try {
    if (codec::CheckPXGFile(path)) {
      const codec::Picture picture = codec::ReadPXGPicture(path);
      if (picture.width() != codec::parsePXGHeader(data).width) __builtin_trap();
    }
  } catch (const os::Error&) {
  }
  return 0;
}
