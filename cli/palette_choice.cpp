/*
 * Turns the palette options into 16 colours. parseEGACodes() checks the text of a code list, and
 * choosePalette() later combines such codes, or the default ones, with a palette or DAC file if
 * one is named. Failures of either kind leave as PaletteError, so a caller has one type to catch.
 */
#include "cli/palette_choice.h"


#include "codec/errors.h"
#include "codec/palette/ega.h"
#include "codec/palette/palette_files.h"
#include "os/file_routines.h"

namespace cli {

namespace {

// A whole decimal number from `word`, or -1.
long numberOf(const std::string& word) {
  // Nine digits at most keep the value below 2,147,483,647, so stol cannot overflow even a 32-bit
  // long. Signs and spaces are refused too.
  if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(word);
}

}  // namespace

std::array<std::uint8_t, 16> parseEGACodes(const std::string& text) {
  std::array<std::uint8_t, 16> codes{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const long code = numberOf(word);
    if (code < 0 || code > 63) {
      throw PaletteError(
          "", "--palette=ega: entry " + std::to_string(count) + " is '" + word + "', not a colour code from 0 to 63");
    }
    // Entries past the sixteenth are still checked and counted, though not stored, so that the
    // error below can give the real total.
    if (count < 16) codes[count] = std::uint8_t(code);
    ++count;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (count != 16) throw PaletteError("", "--palette=ega: needs 16 colour codes, not " + std::to_string(count));
  return codes;
}

codec::PaletteColors choosePalette(const PaletteChoice& choice) {
  const std::array<std::uint8_t, 16> codes = choice.codes.value_or(codec::EGAPalette);
  const std::string& file = choice.paletteFile.empty() ? choice.dacFile : choice.paletteFile;
  try {
    // A palette file comes before a DAC file and leaves `codes` unused; a DAC file is looked up
    // through them.
    if (!choice.paletteFile.empty()) return codec::readPaletteFile(choice.paletteFile);
    if (!choice.dacFile.empty()) return codec::readDACPalette(choice.dacFile, codes);
  } catch (const codec::ImageError& error) {
    throw PaletteError(error.file(), error.what());
  } catch (const os::EInOutError& error) {
    throw PaletteError(file, error.what());
  }
  codec::PaletteColors colours{};
  for (unsigned i = 0; i < 16; ++i) colours[i] = codec::EGAColor(codes[i]);
  return colours;
}

}  // namespace cli
