// Banks of GetImage pictures: the data files DOS programs wrote with a loop of GetImage and
// BlockWrite, one picture after another, each exactly as a PXG file holds it.
//
// A bank is: leading bytes (possibly none: a text header ending in the DOS end-of-file
// byte 26, say, and zeros up to a round offset), then one or more pictures back to back,
// each 6 + RowBytes x H bytes with W and H from its own header (its trailer word is
// whatever the program's buffer held there), then trailing bytes (possibly none; padding,
// zeros or byte 26 up to a block, when a transfer or the program added them). A single PXG
// file is a bank of one picture. A record file holds records, each a 2- or 4-byte
// little-endian length and then that many bytes; the records whose length is the length
// of the GetImage picture they hold are its pictures.
//
// Almost any bytes read as a chain of small pictures from somewhere (zeros chain as 1 x 1
// pictures of 10 bytes from every start), so finding a chain proves nothing by itself.
// The finder weighs every chain it finds as evidence, in bits (bank_evidence.h says how):
// how much more likely the chain's picture headers are as a program's pictures than as
// the file's own bytes, less what choosing its start and its sizes costs. A layout is
// reported only with at least kCredibleBits of evidence; a file whose only chains are what
// chance gives holds "no GetImage picture".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/errors.h"
#include "codec/input_bytes.h"

namespace codec {

// The evidence a layout needs, in bits: chance gives one this strong about once in 2^24
// tries. A run found by --scan that stops short of the end of the file needs more: it
// chose where it ends as well as where it starts, anywhere in the file.
inline constexpr double kCredibleBits = 24;
inline constexpr double kCredibleRunBits = 32;
// The largest picture one GetImage call makes: ImageSize returns a 16-bit word. Inside a
// bank no picture is larger; a whole file from offset 0 may be one picture of any size.
inline constexpr std::uint64_t kLargestGetImage = 65535;
// Starts of record files searched: the first 64 KiB holds any header a program wrote.
inline constexpr std::uint64_t kBankSearchBound = 65536;
// The most records one search of a record file follows, and the most picture headers the
// search for a given --count reads (each offset once).
inline constexpr std::uint64_t kBankSearchHeaders = 1'000'000;

struct BankPicture {
  std::uint64_t offset;  // of its header in the bytes
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t length;  // 6 + RowBytes x H
};

enum class LayoutKind {
  Whole,    // the whole file is one picture (with padding after it, perhaps)
  Chain,    // pictures back to back
  Records,  // records of 2- or 4-byte lengths, some of them pictures
};

enum class TrailingKind {
  None,
  Padding,  // zeros or byte 26 up to a block (or the one byte 26 of a DOS text copy)
  Other,    // anything else (only where --count says where the pictures stop, or a run)
};

struct BankLayout {
  std::uint64_t length = 0;  // of all the bytes
  LayoutKind kind = LayoutKind::Chain;
  unsigned wordBytes = 0;     // records: 2 or 4
  std::uint64_t start = 0;    // first picture's (or record's length word's) offset
  std::uint64_t end = 0;      // where the pictures (or records) stop
  std::uint64_t records = 0;  // records: all of them, pictures and others
  std::vector<BankPicture> pictures;
  TrailingKind trailing = TrailingKind::None;
  bool given = false;   // --offset said where
  double evidence = 0;  // bits (searches only)
  unsigned sizes = 0;   // distinct picture sizes (0 for a layout found by --count alone)
  // Other explanations of the file with credible evidence, not chosen: their starts.
  std::vector<std::uint64_t> otherStarts;
  std::uint64_t picturesEnd() const { return pictures.back().offset + pictures.back().length; }
};

// What a person can fix to get past a failure of findBank() with a fixed offset or count:
// the caller words it (the command line names its options).
enum class BankAdvice {
  None,
  CountKeepsTrailing,  // a count of `pictures` keeps the bytes after them as trailing bytes
  CountForTrailing,    // a count makes the bytes after the chain trailing bytes
  Offset,              // the search stopped: an offset says where the pictures start
  OffsetForTrailing,   // no chain of that many ends at the end: an offset allows trailing bytes
};

// A bank that cannot be found as asked (an ImageError of kind Bad), with the advice.
class BankError : public ImageError {
 public:
  BankError(const std::string& message, BankAdvice advice, std::uint64_t pictures)
      : ImageError(ImageErrorKind::Bad, message), advice_(advice), pictures_(pictures) {}
  BankAdvice advice() const { return advice_; }
  // The pictures the chain holds, for CountKeepsTrailing and CountForTrailing.
  std::uint64_t pictures() const { return pictures_; }

 private:
  BankAdvice advice_;
  std::uint64_t pictures_;
};

// What the caller fixes: the first picture's offset, the number of pictures.
struct BankChoice {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> count;
};

// The layout of the bank in `bytes`: the pictures that reach the end of the file (or its
// trailing padding), or the records that do. Raises ImageError (Bad) when none is credible
// ("no GetImage picture found in NAME"), or, for a fixed offset or count, a BankError
// saying what is found there instead; EInOutError for a failure of the bytes. What the
// file looks like where it holds no bank is nearMissOf()'s (codec/pxg/bank_edit.h).
BankLayout findBank(const InputBytes& bytes, const BankChoice& choice = {});

// Every run of credible pictures anywhere in `bytes` (inside an executable, an object
// file, an archive), in the order of their offsets, none overlapping; trailing bytes are
// those after each run. Empty when there is none.
std::vector<BankLayout> scanBank(const InputBytes& bytes);

}  // namespace codec
