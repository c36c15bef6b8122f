// The palette a DOS program showed its pictures in, as pxgconv's options give it:
//   --palette=ega:c0,...,c15   the EGA colour codes (0 to 63) its palette registers held
//                              (the default: the window's EGAPalette);
//   --dac=FILE                 a VGA DAC dump: index i shows DAC entry c_i;
//   --palette=FILE             a GIMP palette (.gpl) or a JASC palette ("JASC-PAL"): index
//                              i shows entry i (codec/palette/palette_files.h).
// Without --dac a code's colour is as in the window: SplitEGAColor's levels times 85.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "codec/palette/nearest_color.h"

namespace cli {

struct PaletteChoice {
  std::optional<std::array<std::uint8_t, 16>> codes;  // --palette=ega:
  std::string paletteFile;                            // --palette=FILE
  std::string dacFile;                                // --dac=FILE
  bool chosen() const { return codes || !paletteFile.empty() || !dacFile.empty(); }
};

// A palette that cannot be used: what is wrong, and the file it is in ("" for the
// option's own text).
struct PaletteError : std::runtime_error {
  PaletteError(std::string file, const std::string& message) : std::runtime_error(message), file(std::move(file)) {}
  std::string file;
};

// The codes of "--palette=ega:c0,...,c15" (the text after "ega:"); raises PaletteError.
std::array<std::uint8_t, 16> parseEGACodes(const std::string& text);

// The 16 colours `choice` gives; raises PaletteError for a malformed or unreadable file,
// naming the line or entry, and EInOutError's message for a file that cannot be read.
codec::PaletteColors choosePalette(const PaletteChoice& choice);

}  // namespace cli
