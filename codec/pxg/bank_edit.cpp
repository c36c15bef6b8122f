/*
 * Moves the plane rows of PXG pictures between banks, files and buffers, so that an edit changes
 * pixel data and nothing around it. fitReplacement() merges new plane rows with what the bank
 * holds and tells whether anything is left to write; writeReplacing() then streams the bank to the
 * target, swapping in the new rows at their offsets. undoCRLF() and nearMissOf() work on whole
 * files instead, to describe input that is nearly a picture or a bank.
 */
#include "codec/pxg/bank_edit.h"

#include <algorithm>

#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "os/file_routines.h"

namespace codec {

std::vector<std::uint8_t> planesOfPicture(const InputBytes& bank, const BankPicture& picture) {
  // The length must be at least header plus trailer, as the subtraction has no check of its own.
  std::vector<std::uint8_t> planes(std::size_t(picture.length - kPXGHeaderBytes - kPXGTrailerBytes));
  bank.readAt(picture.offset + kPXGHeaderBytes, planes.data(), planes.size());
  return planes;
}

bool fitReplacement(std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>* mask, const InputBytes& bank,
                    const BankPicture& picture, const InputBytes* masks, const BankPicture* maskPicture) {
  const std::vector<std::uint8_t> old = planesOfPicture(bank, picture);
  bool same = true;
  // With a mask given, `masks` and `maskPicture` must be set too, as both are dereferenced here.
  if (mask != nullptr) {
    const std::vector<std::uint8_t> oldMask = planesOfPicture(*masks, *maskPicture);
    keepColourUnderMask(planes, *mask, old.data(), oldMask.data(), picture.width, picture.height);
    keepPaddingBits(oldMask.data(), picture.width, *mask);
    same = *mask == oldMask;
  }
  // Comes after the colour merge, which may run while the mask's padding bits still hold anything;
  // whatever it did to the padding of `planes` is overwritten here, so stray bits can't make an
  // unedited picture count as changed.
  keepPaddingBits(old.data(), picture.width, planes);
  return !(same && planes == old);
}

std::optional<std::vector<std::uint8_t>> planesOfPXGFile(const std::string& path, std::uint32_t width,
                                                         std::uint32_t height) {
  try {
    if (!os::FileExists(path)) return std::nullopt;
    const InputBytes bytes = InputBytes::file(path);
    const FileStart start = FileStart::of(bytes);
    if (!canReadPXG(start)) return std::nullopt;
    const PXGHeader header = parsePXGHeader(start.head.data());
    if (header.width != width || header.height != height) return std::nullopt;
    // Treats the whole file as a bank of one picture at offset 0.
    return planesOfPicture(bytes, BankPicture{0, width, height, bytes.length()});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void copyBytes(const InputBytes& from, std::uint64_t offset, std::uint64_t count, os::RawFile& to) {
  // At most 1 MiB is held at a time; for a count of 0 the buffer is empty and the loop never runs.
  std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(count, std::uint64_t(1) << 20)));
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t part = std::size_t(std::min<std::uint64_t>(buffer.size(), count - done));
    from.readAt(offset + done, buffer.data(), part);
    to.writeBlock(buffer.data(), part);
    done += part;
  }
}

void keepPaddingBits(const std::uint8_t* old, std::uint32_t width, std::vector<std::uint8_t>& planes) {
  const unsigned used = width % 8;  // bits of the last byte that are pixels
  if (used == 0) return;
  // For width 13, used is 5 and padding is 0x07: the low three bits of each plane row's last byte
  // come from `old`.
  const std::uint8_t padding = std::uint8_t(0xFF >> used);
  const std::size_t planeBytes = PlaneBytes(width);
  for (std::size_t last = planeBytes - 1; last < planes.size(); last += planeBytes) {
    planes[last] = std::uint8_t((planes[last] & ~padding) | (old[last] & padding));
  }
}

void keepColourUnderMask(std::vector<std::uint8_t>& sprite, const std::vector<std::uint8_t>& mask,
                         const std::uint8_t* oldSprite, const std::uint8_t* oldMask, std::uint32_t width,
                         std::uint32_t height) {
  const std::size_t planeBytes = PlaneBytes(width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t row = y * 4 * planeBytes;
    for (std::size_t b = 0; b < planeBytes; ++b) {
      // A bit stays set only if it is set in all four planes of both masks, so one clear bit in
      // any of the eight bytes leaves that pixel to the new sprite.
      std::uint8_t white = 0xFF;  // both masks white here: index 15, every plane's bit set
      for (std::size_t plane = 0; plane < 4; ++plane) {
        const std::size_t at = row + plane * planeBytes + b;
        white = std::uint8_t(white & mask[at] & oldMask[at]);
      }
      for (std::size_t plane = 0; plane < 4; ++plane) {
        const std::size_t at = row + plane * planeBytes + b;
        // With white 0xF0, a new byte 0x3C and an old byte 0xA5 give 0x0C | 0xA0 = 0xAC.
        sprite[at] = std::uint8_t((sprite[at] & ~white) | (oldSprite[at] & white));
      }
    }
  }
}

CRLFRepair undoCRLF(const InputBytes& bytes) {
  CRLFRepair repair;
  if (bytes.length() > kLargestRepair) return repair;
  std::vector<std::uint8_t> all(std::size_t(bytes.length()));
  if (!all.empty()) bytes.readAt(0, all.data(), all.size());
  repair.bytes.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Drops only the CR directly before an LF: 13 13 10 becomes 13 10, and a CR at the very end
    // stays.
    if (all[i] == 13 && i + 1 < all.size() && all[i + 1] == 10) {
      ++repair.removed;
      continue;
    }
    repair.bytes.push_back(all[i]);
  }
  return repair;
}

void writeReplacing(const InputBytes& bank, std::vector<PictureReplacement> replacements, os::RawFile& target) {
  std::uint64_t done = 0;
  for (PictureReplacement& replacement : replacements) {
    const BankPicture& picture = replacement.picture;
    std::vector<std::uint8_t>& planes = replacement.planes.bytes;
    const std::uint64_t planesAt = picture.offset + kPXGHeaderBytes;
    if (picture.width % 8 != 0) {
      std::vector<std::uint8_t> old(planes.size());
      bank.readAt(planesAt, old.data(), old.size());
      keepPaddingBits(old.data(), picture.width, planes);
    }
    // The stretch copied here ends with this picture's header, and `done` stops short of its
    // trailer, so both reach the target from the bank. Offsets must ascend, or the unsigned
    // difference wraps.
    copyBytes(bank, done, planesAt - done, target);
    target.writeBlock(planes.data(), planes.size());
    done = planesAt + planes.size();
  }
  copyBytes(bank, done, bank.length() - done, target);
}

void writeBank(const InputBytes* header, std::span<const PXGPlanes> pictures, os::RawFile& target) {
  if (header != nullptr) copyBytes(*header, 0, header->length(), target);
  for (const PXGPlanes& picture : pictures) writePXGBytes(target, picture);
}

NearMiss nearMissOf(const InputBytes& bytes) {
  NearMiss nearMiss;
  const std::uint64_t length = bytes.length();
  if (length >= kPXGHeaderBytes + kPXGTrailerBytes + kPXGHeaderBytes) {
    std::uint8_t header[4];
    bytes.readAt(0, header, sizeof header);
    const PXGHeader first = parsePXGHeader(header);
    const std::uint64_t firstLength = pxgFileLength(first);
    // A file exactly as long as its first picture does not count, since nothing follows it.
    if (firstLength < length && length - firstLength <= 64) {
      nearMiss.onePicture = BankPicture{0, first.width, first.height, firstLength};
      nearMiss.bytesAfter = length - firstLength;
    }
  }
  const CRLFRepair repair = undoCRLF(bytes);
  if (repair.removed > 0) {
    try {
      nearMiss.withoutCRs = findBank(InputBytes::memory(repair.bytes, bytes.name()));
      // Set only once findBank() has returned; if it raises an ImageError, crsRemoved stays 0.
      nearMiss.crsRemoved = repair.removed;
    } catch (const ImageError&) {
    }
  }
  return nearMiss;
}

}  // namespace codec
