// Editing banks of GetImage pictures (bank.h finds them): pictures put back in place, new
// banks written, text-mode damage undone, and what a file that holds no bank looks like.
//
// Every edit writes to an open file (a temporary file the caller renames over the target
// once every byte is written: os/replacing_file.h) and leaves every byte it does not edit
// as it was: the bank's leading and trailing bytes, its other pictures, each picture's
// header and trailer word, and the bits past a picture's width in each plane row's last
// byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/pxg_writer.h"
#include "os/file_routines.h"

namespace codec {

// Copies `count` bytes from `offset` of `from` to the position of `to`, a block at a time.
// Raises as reading and writing do.
void copyBytes(const InputBytes& from, std::uint64_t offset, std::uint64_t count, os::RawFile& to);

// Puts back into `planes` (a picture's plane rows, as encodePXGPlanes() gives them) the
// bits past the picture's width in each plane row's last byte as `old` (the bank's plane
// rows of that picture) had them: a program's buffer holds anything there, and an unedited
// picture must go back byte for byte.
void keepPaddingBits(const std::uint8_t* old, std::uint32_t width, std::vector<std::uint8_t>& planes);

// The plane rows of `picture` in `bank` as they are (no header, no trailer): what an edit
// is compared with, and whose padding bits and colour under a mask it keeps. Raises as
// reading them does.
std::vector<std::uint8_t> planesOfPicture(const InputBytes& bank, const BankPicture& picture);

// Makes the plane rows `planes` (and `mask`, when given) as they will be written in place
// of `picture` of `bank` (and of `maskPicture` of the mask bank `masks`): the bank's
// padding bits kept, and with a mask the bank's colour under the mask's white
// (keepColourUnderMask()). True when a byte of either then differs from what the banks
// hold: an edit worth writing. Raises as reading the banks does.
bool fitReplacement(std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>* mask, const InputBytes& bank,
                    const BankPicture& picture, const InputBytes* masks, const BankPicture* maskPicture);

// The plane rows of the PXG file `path` when it is a picture of width x height; nothing
// for any other file, a missing one or one that cannot be read (the save that follows
// says what is wrong with it).
std::optional<std::vector<std::uint8_t>> planesOfPXGFile(const std::string& path, std::uint32_t width,
                                                         std::uint32_t height);

// Puts back into `sprite` (a sprite's new plane rows, `mask` its new mask's) the colour the
// old sprite `oldSprite` had wherever both the old mask `oldMask` and the new one are
// white (index 15): the mask says where the sprite is drawn, not what it holds, and what
// an editor showed as transparent (and may have blackened) is kept as the bank had it.
// Where a pixel is newly transparent the new sprite's own colour stays. All four are
// plane rows of one width x height picture.
void keepColourUnderMask(std::vector<std::uint8_t>& sprite, const std::vector<std::uint8_t>& mask,
                         const std::uint8_t* oldSprite, const std::uint8_t* oldMask, std::uint32_t width,
                         std::uint32_t height);

// A picture of a bank and the plane rows that take its place (of its size).
struct PictureReplacement {
  BankPicture picture;
  PXGPlanes planes;
};

// Writes the bytes of `bank` to `target` with each replacement's plane rows in place of
// its picture's, their padding bits kept from the bank (keepPaddingBits()). The
// replacements are pictures of one layout, in the order of their offsets, each of its
// picture's size. Raises as reading and writing do.
void writeReplacing(const InputBytes& bank, std::vector<PictureReplacement> replacements, os::RawFile& target);

// Writes a new bank to `target`: the bytes of `header` when given, then each picture as a
// PXG file (writePXGBytes()).
void writeBank(const InputBytes* header, std::span<const PXGPlanes> pictures, os::RawFile& target);

// The bytes with each CR (13) that precedes an LF (10) removed: what a text-mode transfer
// did, undone; and how many were removed (none for bytes over kLargestRepair).
struct CRLFRepair {
  std::vector<std::uint8_t> bytes;
  std::uint64_t removed = 0;
};
CRLFRepair undoCRLF(const InputBytes& bytes);

// Files larger than this are not repaired or looked at whole (what a text-mode transfer
// damages is icons and small data files).
inline constexpr std::uint64_t kLargestRepair = std::uint64_t(64) << 20;

// What a file in which findBank() finds no bank looks like, where that helps a person.
struct NearMiss {
  // Its first bytes are one picture but for a few bytes (at most 64) after it.
  std::optional<BankPicture> onePicture;
  std::uint64_t bytesAfter = 0;
  // Without the CRs before an LF (what a text-mode transfer adds), it is this layout.
  std::uint64_t crsRemoved = 0;
  std::optional<BankLayout> withoutCRs;
};
// Raises as reading the bytes does.
NearMiss nearMissOf(const InputBytes& bytes);

}  // namespace codec
