// PNG files, read and written through libspng (the command-line converter's third format).
//
// Reading gives a 24-bit Picture from any PNG: every colour type and bit depth is turned
// into 8-bit red, green and blue by libspng (16-bit samples are scaled, grey is spread to
// three channels, palettes are looked up). Alpha and transparency are ignored, as BMP
// alpha is: every pixel keeps its stored colour. Gamma and colour profiles are not
// applied. Rows are decoded one at a time straight into the Picture (interlaced files
// are decoded whole first), then the file is read on to its end chunk, so that every
// chunk's checksum is checked; bytes after the end chunk are ignored. Failures:
// os::EInOutError for the file, ImageError Bad with libspng's reason ("Bad PNG file: ..."),
// TooLarge over kMaxPicturePixels before pixel memory is allocated.
//
// Writing gives an indexed PNG when the picture has at most 256 colours: a palette of
// exactly its colours, in the order they first appear, and the least bit depth that holds
// them (1 bit for 2 colours, 2 for 4, 4 for 16, else 8); a picture of more colours is
// written as 8-bit truecolour. Not interlaced, no other chunks; under a temporary name
// renamed into place only when complete (as every save).
#pragma once

#include <string>

#include "codec/picture.h"
#include "os/replacing_file.h"

namespace codec {

// The eight bytes every PNG file starts with.
inline constexpr unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Picture ReadPNGPicture(const std::string& FileName);

void WritePNGPicture(const Picture& picture, const std::string& FileName,
                     os::ExistingFile existing = os::ExistingFile::Replace);

}  // namespace codec
