/*
 * Reads a palette file whole, checks it and returns sixteen 8-bit colours, or throws. A DAC dump
 * is handled as raw bytes, with entries picked by register code; text palettes are split into
 * lines and passed to the parser that the first line selects. Both text parsers build a list with
 * colourOnLine() and cut it in firstSixteen(), and errors in the content leave through refuse().
 */
#include "codec/palette/palette_files.h"

#include <sstream>
#include <vector>

#include "codec/errors.h"
#include "os/file_routines.h"

namespace codec {

namespace {

// Palette files are a few kilobytes; anything much larger is not one.
constexpr std::uint64_t kMostPaletteBytes = 1 << 20;

std::vector<std::uint8_t> readWhole(const std::string& path) {
  os::RawFile file = os::RawFile::open(path, os::OpenMode::ReadOnly);
  const std::uint64_t length = file.length();
  // Checked before the vector is sized, so an oversized file costs no memory. Exactly 1 MiB still
  // passes.
  if (length > kMostPaletteBytes) throw ImageError(ImageErrorKind::TooLarge, "too large for a palette file", path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (length > 0) file.readBlock(bytes.data(), bytes.size());
  file.close();
  return bytes;
}

// A whole decimal number from `word`, or -1.
long numberOf(const std::string& word) {
  // Nine digits at most fit a 32-bit long, so stol cannot overflow. Signs are refused too, which
  // keeps -1 free to mean failure.
  if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(word);
}

// Being noreturn lets readPaletteFile() end in a call to it without a return value.
[[noreturn]] void refuse(const std::string& path, const std::string& message) {
  throw ImageError(ImageErrorKind::Bad, message, path);
}

// The lines of a text file, without their ends (LF or CR LF).
std::vector<std::string> linesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += char(byte);
    }
  }
  // Keeps a last line that has no line end; a file ending in LF gains no extra empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "R G B ..." on line `number` (1 for the first) of `path`: three 8-bit components.
Color colourOnLine(const std::string& path, std::size_t number, const std::string& line) {
  std::istringstream words(line);
  long component[3];
  // Only the first three words are read, so a colour name after them is ignored.
  for (long& value : component) {
    std::string word;
    if (!(words >> word) || (value = numberOf(word)) < 0) {
      refuse(path, "line " + std::to_string(number) + ": not a colour (three numbers from 0 to 255): '" + line + "'");
    }
    if (value > 255) {
      refuse(path, "line " + std::to_string(number) + ": a component of " + std::to_string(value) + ", over 255");
    }
  }
  return rgb(std::uint8_t(component[0]), std::uint8_t(component[1]), std::uint8_t(component[2]));
}

PaletteColors firstSixteen(const std::string& path, const std::vector<Color>& colours) {
  if (colours.size() < 16) {
    refuse(path, std::to_string(colours.size()) + " colours; a palette for PXG pictures needs at least 16");
  }
  // Later colours are dropped here, but they have been parsed by now, so a bad line after the
  // sixteenth still refuses the file.
  PaletteColors first{};
  for (unsigned i = 0; i < 16; ++i) first[i] = colours[i];
  return first;
}

PaletteColors gimpColours(const std::string& path, const std::vector<std::string>& lines) {
  std::vector<Color> colours;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0) continue;
    colours.push_back(colourOnLine(path, i + 1, line));
  }
  return firstSixteen(path, colours);
}

PaletteColors jascColours(const std::string& path, const std::vector<std::string>& lines) {
  // The size test comes first, so that lines[1] and lines[2] exist when read.
  if (lines.size() < 3 || lines[1] != "0100") refuse(path, "line 2: not version 0100 of a JASC palette");
  const long count = numberOf(lines[2]);
  if (count < 0) refuse(path, "line 3: not a count of colours: '" + lines[2] + "'");
  // A count of 16 needs at least 19 lines. Past this check the loop below stays in range, and
  // lines beyond the count are ignored.
  if (lines.size() < 3 + std::size_t(count)) {
    refuse(path, "says " + std::to_string(count) + " colours but has " + std::to_string(lines.size() - 3));
  }
  std::vector<Color> colours;
  for (std::size_t i = 3; i < 3 + std::size_t(count); ++i) colours.push_back(colourOnLine(path, i + 1, lines[i]));
  return firstSixteen(path, colours);
}

}  // namespace

PaletteColors readDACPalette(const std::string& path, const std::array<std::uint8_t, 16>& codes) {
  const std::vector<std::uint8_t> dac = readWhole(path);
  if (dac.size() != 768) {
    refuse(path, "a VGA DAC dump has 768 bytes (256 entries of three), this file " + std::to_string(dac.size()));
  }
  for (std::size_t i = 0; i < dac.size(); ++i) {
    // Every entry is checked, even those no register code picks. The limit also keeps scaled()
    // within 8 bits.
    if (dac[i] > 63) {
      refuse(path, "entry " + std::to_string(i / 3) + ": a component of " + std::to_string(dac[i]) +
                       ", over 63 (DAC components have 6 bits)");
    }
  }
  // Adding 31, just under half of 63, rounds to nearest: 12 gives 3091 / 63 = 49 (exactly 48.57),
  // and 63 gives 255.
  const auto scaled = [](std::uint8_t v) { return std::uint8_t((unsigned(v) * 255 + 31) / 63); };
  PaletteColors colours{};
  for (unsigned i = 0; i < 16; ++i) {
    // Any 8-bit code is in range: 255 starts at byte 765, and its third component is byte 767, the
    // last.
    const std::uint8_t* entry = &dac[3 * std::size_t(codes[i])];
    colours[i] = rgb(scaled(entry[0]), scaled(entry[1]), scaled(entry[2]));
  }
  return colours;
}

PaletteColors readPaletteFile(const std::string& path) {
  const std::vector<std::string> lines = linesOf(readWhole(path));
  // The whole first line must match. An empty file has no lines and falls through to the refusal.
  if (!lines.empty() && lines[0] == "GIMP Palette") return gimpColours(path, lines);
  if (!lines.empty() && lines[0] == "JASC-PAL") return jascColours(path, lines);
  refuse(path, "not a GIMP palette (.gpl) nor a JASC palette (JASC-PAL)");
}

}  // namespace codec
