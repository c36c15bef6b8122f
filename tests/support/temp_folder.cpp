/*
 * Makes the real files and folders that tests work on, and cleans them up. A temporary folder
 * restores the owner's rights on its contents before deleting them; byte vectors go to and from
 * disk unchanged, and a PXG image is built in memory from a function that gives each pixel's
 * index.
 */
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "codec/pxg/pxg_format.h"

namespace testing_support {

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Give back write rights that a test may have taken away, so that everything goes.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // The iterator enters a folder only when it steps on, after this call, so a folder that a test
    // closed is open again by then.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries() const { return entriesOf(path_); }

std::vector<std::string> TempFolder::entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> makePXG(std::uint32_t width, std::uint32_t height,
                                  const std::function<unsigned(std::uint32_t, std::uint32_t)>& index, bool padding,
                                  std::uint16_t trailer) {
  const std::uint32_t planeBytes = codec::PlaneBytes(width);
  // Sizes are stored less one, low byte first: width 320 gives 319, or 3F 01. Two bytes thus cover
  // 1 to 65536.
  std::vector<std::uint8_t> bytes = {std::uint8_t((width - 1) & 0xFF), std::uint8_t((width - 1) >> 8),
                                     std::uint8_t((height - 1) & 0xFF), std::uint8_t((height - 1) >> 8)};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row(4 * planeBytes, 0);
    for (std::uint32_t x = 0; x < planeBytes * 8; ++x) {
      // `index` is not called for the columns past the width; there 15 sets the bit in all four
      // planes.
      const unsigned value = x < width ? index(x, y) : (padding ? 15u : 0u);
      for (unsigned plane = 0; plane < 4; ++plane) {
        // Plane 0 takes the index's highest bit (8) and plane 3 its lowest, with the leftmost
        // pixel in a byte's top bit. Index 10 at x = 9 sets mask 0x40 in byte 1 of planes 0 and 2.
        if (value & (8u >> plane)) row[plane * planeBytes + x / 8] |= std::uint8_t(0x80u >> (x % 8));
      }
    }
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  bytes.push_back(std::uint8_t(trailer & 0xFF));
  bytes.push_back(std::uint8_t(trailer >> 8));
  return bytes;
}

}  // namespace testing_support
