// Conversions that never hold the whole picture: blocks of rows read, converted and
// written at their place in the new file by every core (parallel_blocks.h), so that memory
// stays small whatever the picture's size and the in-memory limit does not apply.
#pragma once

#include <string>

#include "codec/picture.h"
#include "codec/pxg/pxg_writer.h"
#include "os/replacing_file.h"

namespace codec {

// WritePXGPicture() for rows that need not be in memory whole (a BMP file's, say). Rows
// are reduced on as many threads as there are cores (one for error diffusion or a small
// picture), each block written at its place; an error reading rows is raised as it was
// raised, and leaves no file behind.
void WritePXGPicture(const PictureRows& rows, const std::string& FileName, Dither dither = Dither::None,
                     os::ExistingFile existing = os::ExistingFile::Replace,
                     const PaletteReduction& palette = PaletteReduction::standard());

// Converts the PXG file `input` to the 24-bit BMP file `output` as WriteBMPPicture would
// write its picture, row by row: memory stays small whatever the picture's size, and the
// in-memory limit does not apply. Does not validate the size rule (call CheckPXGFile).
// Each index shows `colours` (the window's palette by default).
void ConvertPXGToBMP(const std::string& input, const std::string& output,
                     os::ExistingFile existing = os::ExistingFile::Replace,
                     const PaletteColors& colors = standardPalette());

}  // namespace codec
