// Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/): small valid files of
// every variant the readers handle, from the same builders the tests use.
//   make_fuzz_seeds FUZZ_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "codec/bmp/bmp_format.h"
#include "codec/png/png_format.h"
#include "codec/pxg/pxg_format.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

namespace {

using testing_support::BMPDescription;

// The order here fixes the file names, since main numbers the seeds by position: 6 header sizes
// times 4 depths give seed-0 to seed-23, and the four special cases after them seed-24 to seed-27.
std::vector<BMPDescription> bmpSeeds() {
  std::vector<BMPDescription> seeds;
  auto palette = [](unsigned entries) {
    std::vector<std::array<std::uint8_t, 3>> out;
    // The casts wrap at 256, so entry 29 has 29 * 9 = 261 stored as 5.
    for (unsigned i = 0; i < entries; ++i)
      out.push_back({std::uint8_t(i * 9), std::uint8_t(i * 5), std::uint8_t(255 - i)});
    return out;
  };
  for (std::uint32_t header : {12u, 16u, 40u, 64u, 108u, 124u}) {
    for (unsigned bits : {1u, 4u, 8u, 24u}) {
      BMPDescription description;
      description.headerSize = header;
      description.width = 5;
      description.height = 3;
      description.bitsPerPixel = std::uint16_t(bits);
      // One entry for each index the depth can hold: 2, 16 or 256. At 24 bits the palette stays
      // empty.
      if (bits <= 8) description.palette = palette(1u << bits);
      // The shift is capped at 8, so values stay below 2, 16 or 256 and an indexed pixel never
      // points past its palette.
      description.pixels = testing_support::packRows(
          5, 3, bits, [bits](auto x, auto y) { return (x + y) % (1u << std::min(bits, 8u)); });
      seeds.push_back(description);
    }
  }
  BMPDescription fields;
  fields.width = 4;
  // A negative height means rows stored from the top down, so the pixels below are packed for 2
  // rows.
  fields.height = -2;
  fields.bitsPerPixel = 16;
  fields.compression = 3;
  // Masks for 5, 6 and 5 bits, read because compression 3 means bit fields.
  fields.masks = {0xF800, 0x7E0, 0x1F};
  fields.pixels = testing_support::packRows(
      4, 2, 16, [](auto x, auto y) { return x * 1000 + y; }, true);
  seeds.push_back(fields);
  BMPDescription alpha = fields;
  alpha.bitsPerPixel = 32;
  alpha.compression = 6;
  // The fourth mask is the alpha channel's, which compression 6 adds to the three colours; the
  // size stays 4 by -2 from the copy.
  alpha.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  alpha.pixels = testing_support::packRows(
      4, 2, 32, [](auto x, auto y) { return x * 0x10203 + y; }, true);
  seeds.push_back(alpha);
  BMPDescription rle8;
  rle8.width = 6;
  rle8.height = 3;
  rle8.bitsPerPixel = 8;
  rle8.compression = 1;
  rle8.palette = palette(4);
  // Traced: 3,1 is a run of three 1s; 0,3 starts three literal pixels 2,3,1 with a 0 to make their
  // count even; 0,0 ends the full row of 6; 0,2,1,1 skips one right and one up; 2,2 is two 2s; 0,1
  // ends the picture.
  rle8.pixels = {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
  seeds.push_back(rle8);
  BMPDescription rle4 = rle8;
  rle4.bitsPerPixel = 4;
  rle4.compression = 2;
  // Two pixels to a byte: 4,0x12 gives 1,2,1,2, and the three literals 1,2,3 fill two bytes, so no
  // padding follows. The skip moves right only, and two 3s complete the second row; the third is
  // never written.
  rle4.pixels = {4, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 2, 1, 0, 2, 0x33, 0, 1};
  seeds.push_back(rle4);
  return seeds;
}

void save(const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(folder);
  testing_support::writeBytes((folder / name).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FUZZ_FOLDER\n");
    return 2;
  }
  const std::filesystem::path corpus = std::filesystem::path(argv[1]) / "corpus";
  testing_support::TempFolder scratch;
  // Gathers the BMP, PXG and PNG seeds, so that detection gets each of them too.
  std::vector<std::vector<std::uint8_t>> all;

  int n = 0;
  for (const BMPDescription& description : bmpSeeds()) {
    const auto bytes = testing_support::makeBMP(description);
    save(corpus / "fuzz_bmp", "seed-" + std::to_string(n++) + ".bmp", bytes);
    all.push_back(bytes);
  }
  n = 0;
  // Width 8 ends on a multiple of eight pixels; 1, 9 and 17 run one pixel past one.
  for (std::uint32_t width : {1u, 8u, 9u, 17u}) {
    const auto bytes = testing_support::makePXG(width, 3, [](auto x, auto y) { return (x * 3 + y) % 16; });
    save(corpus / "fuzz_pxg", "seed-" + std::to_string(n++) + ".pxg", bytes);
    all.push_back(bytes);
  }
  n = 0;
  for (std::uint32_t width : {1u, 7u, 33u}) {
    codec::Picture picture = codec::Picture::blank(width, 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < width; ++x)
        picture.setPixel(x, y, codec::rgb(std::uint8_t(x * 7), std::uint8_t(y * 60), 9));
    }
    // The writer takes a file name, so each picture goes through one scratch file, overwritten
    // every time, and is read back.
    codec::WritePNGPicture(picture, scratch.file("s.png"));
    const auto bytes = testing_support::readBytes(scratch.file("s.png"));
    save(corpus / "fuzz_png", "seed-" + std::to_string(n++) + ".png", bytes);
    all.push_back(bytes);
  }
  n = 0;
  for (const auto& bytes : all) save(corpus / "fuzz_detect", "seed-" + std::to_string(n++), bytes);
  std::vector<std::uint8_t> vga = {3, 0, 1, 0};
  // Keeps the four bytes above and fills the ten added ones with 5, 14 bytes in all.
  vga.resize(4 + 8 + 2, 5);
  save(corpus / "fuzz_detect", "seed-vga", vga);

  // Banks: pictures after a text header, padded with zeros or ^Z; records of 2- and 4-byte
  // lengths; a picture with a CR before an LF.
  n = 0;
  auto picture = [](std::uint32_t width, std::uint32_t height, unsigned seed) {
    return testing_support::makePXG(width, height, [seed](auto x, auto y) { return (x * 5 + y * 3 + seed) % 16; });
  };
  // The first bank stays unpadded, as n is still 0; the later two are filled up to a multiple of
  // 128. The pad also shifts the colours of the pictures.
  for (const std::uint8_t pad : {0, 0, 26}) {
    std::vector<std::uint8_t> bank = {'S', 'P', 'R', '\r', '\n', 26};
    for (unsigned i = 0; i < 6; ++i) {
      const auto bytes = picture(i % 3 ? 16 : 9, 5, i + pad);
      bank.insert(bank.end(), bytes.begin(), bytes.end());
    }
    while (bank.size() % 128 != 0 && n > 0) bank.push_back(pad);
    save(corpus / "fuzz_bank", "seed-" + std::to_string(n++), bank);
  }
  for (const unsigned word : {2u, 4u}) {
    std::vector<std::uint8_t> records;
    for (unsigned i = 0; i < 5; ++i) {
      const auto bytes = picture(8 + 8 * (i % 2), 4, i);
      // Low byte first: a length of 300 is written as 44, 1, followed by two zeros when the word
      // has 4 bytes.
      for (unsigned b = 0; b < word; ++b) records.push_back(std::uint8_t(bytes.size() >> (8 * b)));
      records.insert(records.end(), bytes.begin(), bytes.end());
    }
    save(corpus / "fuzz_bank", "seed-records-" + std::to_string(word), records);
  }
  std::vector<std::uint8_t> crlf = picture(8, 3, 1);
  // The pair goes in right after the 6 header bytes, which leaves the header whole but the file
  // two bytes longer than it tells.
  crlf.insert(crlf.begin() + 6, {13, 10});
  save(corpus / "fuzz_bank", "seed-crlf", crlf);
  return 0;
}
