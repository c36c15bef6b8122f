// Writes a generated picture as a 24-bit BMP, for the whole-conversion benchmark script:
//   make_bench_picture photo|random WIDTH HEIGHT OUT.bmp
//   make_bench_picture palette 16 1 OUT.bmp      the 16 palette colours in a row
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/bmp/bmp_format.h"
#include "codec/pxg/pxg_format.h"
#include "samples/pictures.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_bench_picture photo|random WIDTH HEIGHT OUT.bmp\n");
    return 2;
  }
  const std::uint32_t width = std::uint32_t(std::strtoul(argv[2], nullptr, 10));
  const std::uint32_t height = std::uint32_t(std::strtoul(argv[3], nullptr, 10));
  const std::string kind = argv[1];
  codec::Picture picture;
  if (kind == "palette") {
    picture = codec::Picture::blank(16, 1);
    for (unsigned index = 0; index < 16; ++index) picture.setPixel(index, 0, codec::paletteColor(index));
  } else {
    picture = kind == "random" ? samples::randomColours(width, height) : samples::photoLike(width, height);
  }
  codec::WriteBMPPicture(picture, argv[4]);
  return 0;
}
