// Banks of GetImage pictures: the data files DOS programs wrote with a loop of GetImage and
// BlockWrite, one picture after another, each exactly as a PXG file holds it.
//
// A bank is: leading bytes (possibly none: a text header ending in the DOS end-of-file
// byte 26, say), then one or more pictures back to back, each 6 + RowBytes x H bytes with
// W and H from its own header (its trailer word is whatever the program's buffer held
// there), then trailing bytes (possibly none). A single PXG file is a bank of one picture.
//
// Finding a bank's pictures (findBank): for each start offset from 0 up to
// kBankSearchBound, follow the chain of picture headers from there, each picture's length
// giving the next one's offset. Only a chain that ends exactly at the end of the bytes
// counts: almost any bytes read as a small picture that fits somewhere, so a chain that
// stops short proves nothing. Of the starts whose chain ends there, the earliest wins: it
// explains the most bytes, and a later start is usually one of its own pictures. The
// other winning starts that are not offsets of the chosen chain's pictures are reported,
// so that a person can see the choice was not the only one. A fixed start (`offset`) and
// a fixed number of pictures (`count`) narrow the search for files with trailing bytes or
// where it cannot know: with both, exactly `count` pictures from `offset` and the rest
// trailing; with `offset` alone, the chain from there must end at the end; with `count`
// alone, only chains of exactly `count` pictures that end at the end count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/input_bytes.h"

namespace codec {

// Starts from 0 up to this offset (exclusive) are searched: the first 64 KiB, which holds
// any header a DOS program wrote before its pictures.
inline constexpr std::uint64_t kBankSearchBound = 65536;
// The most picture headers one search reads (each offset once, however many starts lead
// to it): a real bank needs a few per picture, but bytes such as a long run of zeros
// (1 x 1 pictures of 10 bytes) can chain for ever. Past it the search stops: with a start
// found, the other starts are not all checked (BankLayout says so); without, it fails.
inline constexpr std::uint64_t kBankSearchHeaders = 1'000'000;

struct BankPicture {
  std::uint64_t offset;  // of its header in the bytes
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t length;  // 6 + RowBytes x H
};

struct BankLayout {
  std::uint64_t length = 0;  // of all the bytes
  std::vector<BankPicture> pictures;
  // Other starts whose chain also ends at the end of the bytes and that are not the
  // offset of one of `pictures` (searches only).
  std::vector<std::uint64_t> otherStarts;
  // The search stopped at kBankSearchHeaders after the start was found: later starts were
  // not all checked.
  bool searchCut = false;
  // Leading bytes: 0 .. pictures.front().offset; trailing bytes: pictures' end .. length.
  std::uint64_t picturesEnd() const { return pictures.back().offset + pictures.back().length; }
};

// What the caller fixes: the first picture's offset, the number of pictures.
struct BankChoice {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> count;
};

// The layout of the bank in `bytes`. Raises ImageError (Bad) when no picture chain is
// found ("no GetImage picture found in NAME"), or, for a fixed offset or count, with
// what is found there instead; EInOutError for a failure of the bytes.
BankLayout findBank(const InputBytes& bytes, const BankChoice& choice = {});

}  // namespace codec
