// Palette files: the colours a DOS program showed its pictures in, read from what people
// have of them.
//   A VGA DAC dump: 768 bytes, 256 entries of three 6-bit components (red, green, blue),
//     each 0 to 63; index i of a picture shows the DAC entry its palette register i held
//     (an EGA colour code, 0 to 63), each component v scaled to 8 bits as v x 255 / 63,
//     rounded.
//   A GIMP palette (.gpl): the line "GIMP Palette", then "Name:" and "Columns:" lines,
//     comments (#) and blank lines anywhere, and one "R G B name" line a colour.
//   A JASC palette: the lines "JASC-PAL", "0100", the count of colours, then that many
//     "R G B" lines.
// Components of GIMP and JASC palettes are 8-bit (0 to 255); index i shows entry i, and
// the first 16 entries count (a palette of fewer is refused). Lines end in LF or CR LF.
//
// Every failure of a file's bytes is a Bad ImageError naming the file and, in its
// message, the line or entry ("line 4: a component of 300, over 255"); a file over 1 MiB
// is a TooLarge one; a file that cannot be read raises os::EInOutError.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "codec/palette/ega.h"

namespace codec {

// The colours of the DAC dump `path` for the palette registers `codes`.
PaletteColors readDACPalette(const std::string& path, const std::array<std::uint8_t, 16>& codes);

// The first 16 colours of the GIMP or JASC palette `path` (told by its first line).
PaletteColors readPaletteFile(const std::string& path);

}  // namespace codec
