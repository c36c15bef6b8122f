// PXG validation and decoding.
#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    codec::InputBytes bytes = fuzzing::bytesOf(data, size);
    if (codec::CheckPXGBytes(bytes)) {
      const codec::Picture picture =
          codec::ReadPXGPicture(std::move(bytes), codec::standardPalette(), fuzzing::kMaxPixels);
      // CheckPXGBytes accepted the input before this, so its header can be parsed again straight
      // from data; bytes was moved into the reader and is not used again.
      if (picture.width() != codec::parsePXGHeader(data).width) __builtin_trap();
    }
  } catch (const os::Error&) {
  }
  return 0;
}
