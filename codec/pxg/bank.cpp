#include "codec/pxg/bank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "codec/errors.h"
#include "codec/pxg/bank_evidence.h"
#include "codec/pxg/pxg_format.h"
#include "os/threads.h"

namespace codec {

namespace {

using bank_evidence::Tally;

// The bytes, read at any offset: from memory where they are small enough to hold at once,
// else through a few cached blocks (chains and the sweep both move forward).
class CachedBytes {
 public:
  explicit CachedBytes(const InputBytes& bytes) : bytes_(bytes), length_(bytes.length()) {
    const std::uint64_t cap = os::memoryCapBytes();
    const std::uint64_t most = cap == 0 ? kWholeBytes : std::min(kWholeBytes, cap / 4);
    if (length_ <= most && length_ > 0) {
      whole_.reset(new std::uint8_t[std::size_t(length_)]);  // not zeroed first: read over at once
      bytes.readAt(0, whole_.get(), std::size_t(length_));
      data_ = whole_.get();
    }
  }
  std::uint64_t length() const { return length_; }

  // All the bytes, where they are held in memory; else null.
  const std::uint8_t* data() const { return data_; }

  std::uint8_t at(std::uint64_t offset) const {
    if (data_ != nullptr) return data_[offset];
    const std::uint64_t number = offset / kBlockBytes;
    Block& block = cache_[std::size_t(number % cache_.size())];
    if (block.number != number) {
      block.bytes.resize(std::size_t(std::min<std::uint64_t>(kBlockBytes, length_ - number * kBlockBytes)));
      bytes_.readAt(number * kBlockBytes, block.bytes.data(), block.bytes.size());
      block.number = number;
    }
    return block.bytes[std::size_t(offset - number * kBlockBytes)];
  }
  // Four bytes from `offset` (which leaves at least four).
  std::array<std::uint8_t, 4> four(std::uint64_t offset) const {
    if (data_ != nullptr) {
      const std::uint8_t* p = data_ + offset;
      return {p[0], p[1], p[2], p[3]};
    }
    return {at(offset), at(offset + 1), at(offset + 2), at(offset + 3)};
  }
  // `count` bytes (up to 8) from `offset` as a little-endian number, read on their own
  // where the bytes are not in memory (records jump anywhere).
  std::uint64_t number(std::uint64_t offset, unsigned count) const {
    std::uint8_t bytes[8] = {};
    if (data_ != nullptr) {
      std::copy_n(data_ + offset, count, bytes);
    } else {
      bytes_.readAt(offset, bytes, count);
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= std::uint64_t(bytes[i]) << (8 * i);
    return value;
  }

 private:
  // Held whole up to 256 MiB, or a quarter of the memory cap.
  static constexpr std::uint64_t kWholeBytes = std::uint64_t(256) << 20;
  static constexpr std::uint64_t kBlockBytes = std::uint64_t(1) << 18;
  struct Block {
    std::uint64_t number = ~std::uint64_t(0);
    std::vector<std::uint8_t> bytes;
  };
  const InputBytes& bytes_;
  std::uint64_t length_;
  std::unique_ptr<std::uint8_t[]> whole_;
  const std::uint8_t* data_ = nullptr;
  mutable std::array<Block, 8> cache_;
};

// Whether the bytes at `p` (`left` of them) may start a picture of a bank: a cheaper
// bankPictureAt for the sweep, which asks at every offset.
inline bool mayHoldPicture(const std::uint8_t* p, std::uint64_t left) {
  if (left < kPXGHeaderBytes + kPXGTrailerBytes + 4) return false;
  const std::uint32_t widthField = std::uint32_t(p[0] | p[1] << 8), heightField = std::uint32_t(p[2] | p[3] << 8);
  if ((widthField | heightField) == 0) return false;
  const std::uint64_t length = 6 + std::uint64_t(4 * ((widthField + 8) / 8)) * (heightField + 1);
  return length <= kLargestGetImage && length <= left;
}

// How often each byte follows each other one: a table of 256 x 256 counts for a file of
// 64 KiB or more, and for a smaller one its pairs sorted (a small file holds few pairs,
// and zeroing the table for each was most of what finding its pictures cost).
class PairCounts {
 public:
  explicit PairCounts(std::uint64_t counted) {
    if (counted >= kDenseFrom) {
      table_ = std::make_unique<std::uint32_t[]>(256 * 256);
    } else {
      keys_.reserve(std::size_t(counted));
    }
  }
  void add(std::uint8_t a, std::uint8_t b) {
    const std::uint16_t key = std::uint16_t(a << 8 | b);
    if (table_) {
      ++table_[key];
    } else {
      keys_.push_back(key);
    }
  }
  // Done counting: the small file's pairs sorted, each once with its count.
  void finish() {
    if (table_) return;
    std::sort(keys_.begin(), keys_.end());
    for (std::size_t i = 0; i < keys_.size();) {
      std::size_t j = i;
      while (j < keys_.size() && keys_[j] == keys_[i]) ++j;
      counts_.push_back(std::uint32_t(j - i));
      keys_[counts_.size() - 1] = keys_[i];
      i = j;
    }
    keys_.resize(counts_.size());
    keys_.shrink_to_fit();
  }
  std::uint32_t operator()(std::uint8_t a, std::uint8_t b) const {
    const std::uint16_t key = std::uint16_t(a << 8 | b);
    if (table_) return table_[key];
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    return it != keys_.end() && *it == key ? counts_[std::size_t(it - keys_.begin())] : 0;
  }

 private:
  static constexpr std::uint64_t kDenseFrom = std::uint64_t(1) << 16;
  std::unique_ptr<std::uint32_t[]> table_;
  std::vector<std::uint16_t> keys_;
  std::vector<std::uint32_t> counts_;
};

// The file's own bytes as chance: how often each byte follows each other one, counted
// over the first 16 MiB (bank_evidence.h); and where the structures that mark a start
// are (byte 26, the end of a run of zeros), counted as far as a start asks.
class ChanceModel {
 public:
  explicit ChanceModel(const CachedBytes& source) : source_(source) {
    const std::uint64_t length = source.length();
    const std::uint64_t counted = std::min<std::uint64_t>(length, kCountedBytes);
    PairCounts pairs(counted);
    std::array<std::uint64_t, 256> firsts{};
    std::uint64_t smallWords = 0, equalSmallWords = 0, repeatedFours = 0, fitting = 0;
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t from = 0; from < counted; from += kMarkBlock) {
      // A block at a time: its bytes, and the two before it.
      const std::size_t size = std::size_t(std::min<std::uint64_t>(kMarkBlock, length - from));
      const std::size_t extra = std::size_t(std::min<std::uint64_t>(4, length - from - size));
      const std::uint8_t* block;
      if (source.data() != nullptr) {
        block = source.data() + from;
      } else {
        buffer.resize(size + extra);
        for (std::size_t i = 0; i < size + extra; ++i) buffer[i] = source.at(from + i);
        block = buffer.data();
      }
      std::uint8_t before = from >= 1 ? source.at(from - 1) : 0;
      if (from < counted) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size, counted - from));
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint8_t byte = block[i];
          ++firsts[byte];
          if (from + i != 0) {  // no byte before the first
            pairs.add(before, byte);
            ++followers_[before];
          }
          before = byte;
        }
        // Small words (1 to 1023) followed by the same word; four bytes (not all zero)
        // that repeat the four before them.
        for (std::size_t i = 0; i + 4 <= n + extra && i < n; ++i) {
          if (block[i + 1] < 4 && (block[i] | block[i + 1]) != 0) {
            ++smallWords;
            equalSmallWords += block[i + 2] == block[i] && block[i + 3] == block[i + 1];
          }
        }
        for (std::size_t i = 0; i + 4 <= n + extra && i < n; ++i) {
          fitting += mayHoldPicture(block + i, kLargestGetImage);
          if (from + i < 4) continue;
          const std::uint8_t* p = block + i;
          const bool repeats = i >= 4 ? std::equal(p, p + 4, p - 4)
                                      : source.at(from + i - 4) == p[0] && source.at(from + i - 3) == p[1] &&
                                            source.at(from + i - 2) == p[2] && source.at(from + i - 1) == p[3];
          repeatedFours += repeats && (p[0] | p[1] | p[2] | p[3]) != 0;
        }
      }
    }
    // Counted with 64 words' worth of what independent words give (1 in 1023), so that a
    // small file's few words say little.
    fitBits_ = -std::log2((double(fitting) + 1) / (double(counted) + 2));
    repeatBits_ = -std::log2((double(repeatedFours) + 1) / (double(counted) + 2));
    equalWordBits_ = -std::log2((double(equalSmallWords) + 64.0 / 1023) / (double(smallWords) + 64));
    pairs.finish();
    pairs_ = std::move(pairs);
    firsts_ = firsts;
    counted_ = counted;
  }

  // The bits of the four header bytes at `offset` under chance: each byte after the one
  // before it, or the two 16-bit words as often as the file holds them (tables of small
  // numbers), whichever makes them likelier.
  double headerBits(std::uint64_t offset, const std::array<std::uint8_t, 4>& header) const {
    // Worked out once for each header after each byte (banks and tables repeat them), the
    // case of repeating the four bytes before aside.
    const bool repeats = offset >= 4 && header == source_.four(offset - 4);
    if (offset == 0 || repeats) return workOutHeaderBits(offset, header, repeats);
    const std::uint64_t key = std::uint64_t(source_.at(offset - 1)) << 32 | std::uint64_t(header[0]) |
                              std::uint64_t(header[1]) << 8 | std::uint64_t(header[2]) << 16 |
                              std::uint64_t(header[3]) << 24;
    RememberedBits& known = known_[std::size_t((key * 0x9E3779B97F4A7C15u) >> 52)];  // 4096 places
    if (known.key != key) known = {key, workOutHeaderBits(offset, header, false)};
    return known.bits;
  }

  double workOutHeaderBits(std::uint64_t offset, const std::array<std::uint8_t, 4>& header, bool repeats) const {
    double bits = offset == 0 ? -std::log2((double(firsts_[header[0]]) + 0.5) / (double(counted_) + 128.0))
                              : pairBits(source_.at(offset - 1), header[0]);
    for (int i = 1; i < 4; ++i) bits += pairBits(header[i - 1], header[i]);
    const double first = wordBits(header[0], header[1]);
    double asWords = first + wordBits(header[2], header[3]);
    // A square picture's two words are equal: as likely as a small word is followed by
    // itself in the file (structures of two equal fields).
    if (header[0] == header[2] && header[1] == header[3] && header[1] < 4) {
      asWords = std::min(asWords, first + equalWordBits_);
    }
    // Four bytes that repeat the four before them: as likely as the file repeats itself so
    // (tables of one value).
    if (repeats) asWords = std::min(asWords, repeatBits_);
    return std::min(bits, asWords);
  }

  // The bits of a header fitting at all where the sweep starts a chain: it starts one
  // wherever one fits, so chance owes nothing for the first picture's fitting.
  double fitBits() const { return fitBits_; }

  // What a run that ends where the file does says: chance must also say where the file
  // ends (about log2 of its length in bits), a bank ends there by itself. `window` is how
  // many ends count (1: exactly the end; more: anywhere in its trailing padding); 0 for
  // a run that does not reach the end.
  double endBits(std::uint64_t window) const {
    if (window == 0) return 0;
    return std::max(0.0, std::log2(double(source_.length())) - std::log2(double(window)));
  }

  // The bits of choosing `start` among the places a program's pictures start: offset 0;
  // just after a byte 26 (the end of a DOS text header), by its rank among them; just
  // after a run of zeros (padding to where the program seeks), by its rank; anywhere.
  // `ranked` false leaves the rank out (a lower bound, found at once), for comparing the
  // starts of one chain.
  double startBits(std::uint64_t start, bool ranked = true) const {
    if (start == 0) return 0;
    const std::uint8_t before = source_.at(start - 1);
    if (before == 26) return 1 + (ranked ? std::log2(1 + double(rankBefore(start - 1).controlZ)) : 0);
    if (start >= 2 && before == 0 && source_.at(start - 2) == 0 && source_.at(start) != 0) {
      return 2 + (ranked ? std::log2(1 + double(rankBefore(start).zeroEnds)) : 0);
    }
    return anywhereBits();
  }
  // The bits of a start with no mark before it: any offset of the file.
  double anywhereBits() const { return 2 + std::log2(double(source_.length())); }

 private:
  struct StartMarks {
    std::uint64_t controlZ = 0;  // bytes 26 before the offset
    std::uint64_t zeroEnds = 0;  // offsets after two or more zeros, themselves not zero
  };
  // The marks strictly before `offset`: whole blocks of 4 KiB counted once each, as far as
  // any start has asked, then the bytes of its own block.
  StartMarks rankBefore(std::uint64_t offset) const {
    const std::size_t block = std::size_t(offset / kMarkBlock);
    while (blockMarks_.size() <= block) {
      const std::uint64_t from = std::uint64_t(blockMarks_.size() - 1) * kMarkBlock;
      blockMarks_.push_back(count(from, std::min(from + kMarkBlock, source_.length()), blockMarks_.back()));
    }
    return count(std::uint64_t(block) * kMarkBlock, offset, blockMarks_[block]);
  }
  StartMarks count(std::uint64_t from, std::uint64_t to, StartMarks marks) const {
    for (std::uint64_t i = from; i < to; ++i) {
      const std::uint8_t byte = source_.at(i);
      if (byte == 26) ++marks.controlZ;
      if (i >= 2 && byte != 0 && source_.at(i - 1) == 0 && source_.at(i - 2) == 0) ++marks.zeroEnds;
    }
    return marks;
  }

  static constexpr std::uint64_t kCountedBytes = std::uint64_t(16) << 20;
  static constexpr std::uint64_t kMarkBlock = 4096;  // bytes counted at a time
  const CachedBytes& source_;
  // Byte b after byte a; half a count for pairs never seen: possible, just unlikely.
  double pairBits(std::uint8_t a, std::uint8_t b) const {
    return -std::log2((double(pairs_(a, b)) + 0.5) / (double(followers_[a]) + 128.0));
  }
  // A 16-bit word: as often as its low byte is followed by its high byte.
  double wordBits(std::uint8_t low, std::uint8_t high) const {
    return -std::log2((double(pairs_(low, high)) + 0.5) / (double(counted_) + 32768.0));
  }

  struct RememberedBits {
    std::uint64_t key = ~std::uint64_t(0);  // no key has the top bits
    double bits = 0;
  };
  mutable std::vector<RememberedBits> known_ = std::vector<RememberedBits>(4096);
  PairCounts pairs_{0};
  std::array<std::uint64_t, 256> followers_{};
  std::array<std::uint64_t, 256> firsts_{};
  std::uint64_t counted_ = 0;
  double equalWordBits_ = 0;
  double repeatBits_ = 0;
  double fitBits_ = 0;
  mutable std::vector<StartMarks> blockMarks_ = {StartMarks{}};  // before each block counted
};

// Where trailing padding may begin: zeros up to a multiple of 16, 64, 128 or 256 bytes
// (the largest the length is a multiple of), bytes 26 up to a multiple of 128 (XMODEM),
// or one byte 26 (a DOS text copy); the length itself where there is none.
std::uint64_t paddingFrom(const CachedBytes& source) {
  const std::uint64_t length = source.length();
  if (length == 0) return 0;
  const std::uint8_t last = source.at(length - 1);
  if (last != 0 && last != 26) return length;
  std::uint64_t run = 0;
  while (run < 255 && run < length && source.at(length - 1 - run) == last) ++run;
  std::uint64_t block = 0;
  if (last == 0) {
    for (const std::uint64_t size : {256, 128, 64, 16}) {
      if (length % size == 0) {
        block = size;
        break;
      }
    }
  } else {
    block = length % 128 == 0 ? 128 : 2;  // a DOS copy's one byte
  }
  if (block == 0) return length;
  return length - std::min(run, block - 1);
}

// The picture whose header is at `offset` if one that a program could have written into a
// bank fits there: at most a GetImage buffer, and not a 1 x 1 header of zeros (padding).
std::optional<BankPicture> bankPictureAt(const CachedBytes& source, std::uint64_t offset,
                                         std::array<std::uint8_t, 4>* headerBytes = nullptr) {
  const std::uint64_t length = source.length();
  if (offset > length || length - offset < kPXGHeaderBytes + kPXGTrailerBytes + 4) return std::nullopt;
  const std::array<std::uint8_t, 4> header = source.four(offset);
  if ((header[0] | header[1] | header[2] | header[3]) == 0) return std::nullopt;
  const PXGHeader parsed = parsePXGHeader(header.data());
  const std::uint64_t pictureLength = pxgFileLength(parsed);
  if (pictureLength > kLargestGetImage || pictureLength > length - offset) return std::nullopt;
  if (headerBytes != nullptr) *headerBytes = header;
  return BankPicture{offset, parsed.width, parsed.height, pictureLength};
}

// Offsets already followed by an earlier chain, a bit each, in blocks made as needed.
class Visited {
 public:
  // A file smaller than a block gets a block of its own size: small files are the most
  // common (and a fuzzer's every input), and zeroing a whole block for each cost them most
  // of their time.
  explicit Visited(std::uint64_t length)
      : blocks_(std::size_t((length >> kShift) + 1)),
        blockWords_(std::size_t(std::min<std::uint64_t>((kMask + 1) / 64, length / 64 + 1))) {}
  bool test(std::uint64_t offset) const {
    const std::uint64_t* block = blocks_[std::size_t(offset >> kShift)].get();
    return block != nullptr && (block[(offset & kMask) >> 6] >> (offset & 63) & 1) != 0;
  }
  void set(std::uint64_t offset) {
    std::unique_ptr<std::uint64_t[]>& block = blocks_[std::size_t(offset >> kShift)];
    if (!block) block = std::make_unique<std::uint64_t[]>(blockWords_);
    block[(offset & kMask) >> 6] |= std::uint64_t(1) << (offset & 63);
  }

 private:
  static constexpr unsigned kShift = 20;
  static constexpr std::uint64_t kMask = (std::uint64_t(1) << kShift) - 1;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::size_t blockWords_;  // the words of each block
};

// A run of pictures back to back, with its evidence.
struct PictureRun {
  std::vector<BankPicture> pictures;
  std::vector<double> chance;  // each picture's bits under chance
  Tally tally;
  double evidence = 0;
  bool reachesEnd = false;  // the end of the bytes, or their trailing padding
  std::uint64_t end() const { return pictures.back().offset + pictures.back().length; }
};

// Follows chains from every offset, each offset once, and keeps the runs with credible
// evidence: what the bytes hold, wherever it is.
class ChainSweep {
 public:
  ChainSweep(const CachedBytes& source, const ChanceModel& model)
      : source_(source),
        model_(model),
        padding_(paddingFrom(source)),
        visited_(source.length()),
        again_(std::max<std::uint64_t>(1 << 18, source.length() / 16)) {}

  std::vector<PictureRun> run() {
    const std::uint64_t length = source_.length();
    std::vector<BankPicture> chain;
    std::vector<double> chanceBits;
    const std::uint8_t* data = source_.data();
    for (std::uint64_t offset = 0; offset < length;) {
      // Most offsets hold no header that fits: told at once from the bytes in memory.
      if (data != nullptr && !mayHoldPicture(data + offset, length - offset)) {
        ++offset;
        continue;
      }
      // A kept run's own start is not walked again. Its inside is: its true first picture
      // may lie inside a chance picture that a chain took for its first.
      if (!runs_.empty() && runs_.count(offset) != 0) {
        ++offset;
        continue;
      }
      if (visited_.test(offset)) {
        ++offset;
        continue;
      }
      chain.clear();
      chanceBits.clear();
      std::optional<std::uint64_t> spliceAt;  // the start of a kept run this chain runs into
      std::size_t spliceIndex = 0;            // at which of its pictures
      bool reachesEnd = false;
      for (std::uint64_t at = offset;;) {
        if (at == length || (at >= padding_ && !chain.empty())) {
          reachesEnd = true;
          break;
        }
        // A chain that runs into an earlier one goes on along it (a run's true start may
        // come after chance chains that fell into it), as long as the budget for following
        // offsets again lasts (a sixteenth of the bytes: it keeps the sweep linear); it is weighed with
        // a kept run it runs into.
        if (at != offset && visited_.test(at)) {
          if (const auto into = keptPictureAt(at)) {
            std::tie(spliceAt, spliceIndex) = *into;
            break;
          }
          if (again_ == 0) break;
          --again_;
        }
        if (at != offset && runCovering(at)) break;  // into a kept run, not at one of its pictures
        std::array<std::uint8_t, 4> header;
        const std::optional<BankPicture> picture = bankPictureAt(source_, at, &header);
        if (!picture) break;
        double bits = model_.headerBits(at, header);
        // The latest picture of this length among the chain's last few.
        for (std::size_t back = chain.size(), seen = 0; back-- > 0 && seen < 8; ++seen) {
          if (chain[back].length == picture->length) {
            bits = std::min(bits, copyBits(chain[back].offset, at, picture->length));
            break;
          }
        }
        chain.push_back(*picture);
        chanceBits.push_back(bits);
        at += picture->length;
      }
      for (const BankPicture& picture : chain) visited_.set(picture.offset);
      if (!chain.empty()) consider(chain, chanceBits, reachesEnd, spliceAt, spliceIndex);
      ++offset;
    }
    std::vector<PictureRun> found;
    for (auto& [start, run] : runs_) found.push_back(std::move(run));
    return found;
  }

 private:
  // The bits of a header under chance where the bytes repeat themselves: a table of
  // records, code generated in a loop. Its four bytes are as likely as the bytes of the
  // picture before (at `previous`) are repeated in this one (at `offset`), counting the
  // places where either is not zero (black areas match in any bank).
  double copyBits(std::uint64_t previous, std::uint64_t offset, std::uint64_t length) const {
    std::uint64_t same = 0, counted = 0;
    for (std::uint64_t i = kPXGHeaderBytes; i < length; ++i) {
      const std::uint8_t a = source_.at(previous + i), b = source_.at(offset + i);
      if ((a | b) == 0) continue;
      ++counted;
      same += a == b;
    }
    return -4 * std::log2((double(same) + 1) / (double(counted) + 2));
  }

  // The kept run and the number of its picture at `offset`, among its first few (a true
  // start hides behind a chance picture that covers a few pictures at most), if any.
  std::optional<std::pair<std::uint64_t, std::size_t>> keptPictureAt(std::uint64_t offset) const {
    auto after = runs_.upper_bound(offset);
    if (after == runs_.begin()) return std::nullopt;
    --after;
    const std::vector<BankPicture>& pictures = after->second.pictures;
    const std::size_t few = std::min<std::size_t>(pictures.size(), kSpliceable);
    const auto it = std::lower_bound(pictures.begin(), pictures.begin() + std::ptrdiff_t(few), offset,
                                     [](const BankPicture& picture, std::uint64_t at) { return picture.offset < at; });
    if (it == pictures.begin() + std::ptrdiff_t(few) || it->offset != offset) return std::nullopt;
    return std::make_pair(after->first, std::size_t(it - pictures.begin()));
  }
  static constexpr std::size_t kSpliceable = 64;

  // The starts of the kept runs that share a byte with [start, end).
  std::vector<std::uint64_t> runsOverlapping(std::uint64_t start, std::uint64_t end) const {
    std::vector<std::uint64_t> found;
    auto it = runs_.upper_bound(start);
    if (it != runs_.begin() && std::prev(it)->second.end() > start) found.push_back(std::prev(it)->first);
    for (; it != runs_.end() && it->first < end; ++it) found.push_back(it->first);
    return found;
  }

  // The end of the run whose bytes hold `offset`, if one does.
  std::optional<std::uint64_t> runCovering(std::uint64_t offset) const {
    auto after = runs_.upper_bound(offset);
    if (after == runs_.begin()) return std::nullopt;
    --after;
    const std::uint64_t end = after->second.end();
    return offset < end ? std::optional<std::uint64_t>(end) : std::nullopt;
  }

  // Keeps the best part of `chain` when its evidence is credible: leading pictures that
  // cost more than they give are left out, and, where the chain stops short of the end,
  // trailing ones too. A chain that runs into a kept run is weighed together with it.
  void consider(std::vector<BankPicture>& chain, const std::vector<double>& chanceBits, bool reachesEnd,
                std::optional<std::uint64_t> spliceAt, std::size_t spliceIndex) {
    const PictureRun* following = spliceAt ? &runs_.at(*spliceAt) : nullptr;
    // The kept run from the picture the chain runs into.
    Tally followingTally;
    if (following) {
      followingTally = following->tally;
      for (std::size_t k = 0; k < spliceIndex; ++k) {
        followingTally.remove(following->pictures[k].width, following->pictures[k].height, following->chance[k]);
      }
    }
    // The best first picture: from the back, each start's evidence with what follows it,
    // its start's cost first without its rank; then the best few with it.
    // The candidates for the first picture: the eight best by their evidence with their
    // start's cost at its least (its rank left out), and the eight best with it at its
    // most (a start after a byte 26 or zeros costed as one anywhere); then each of them
    // with its start's true cost.
    struct Candidate {
      double score;  // the evidence to choose by
      std::size_t index;
      double bits;  // before the start's cost
    };
    std::vector<Candidate> least, most;  // best first
    const bool stopsShort = !(following ? following->reachesEnd : reachesEnd);
    auto keep = [](std::vector<Candidate>& best, const Candidate& candidate) {
      if (best.size() == 8 && candidate.score <= best.back().score) return;
      if (best.size() == 8) best.pop_back();
      best.insert(std::upper_bound(best.begin(), best.end(), candidate,
                                   [](const Candidate& x, const Candidate& y) { return x.score > y.score; }),
                  candidate);
    };
    {
      Tally tally;
      if (following) tally.add(followingTally);
      for (std::size_t i = chain.size(); i-- > 0;) {
        tally.add(chain[i].width, chain[i].height, chanceBits[i]);
        const double bits = tally.bits(), cost = model_.startBits(chain[i].offset, false);
        // A first picture of a size seen once, at a start with no mark (or, for a run that
        // stops short of the end, anywhere but offset 0 and after a byte 26), is what the
        // bytes before a run chain into by chance (they are no noise to the order-1 model,
        // but no picture either): such a run starts at a picture of a size it repeats.
        const bool unmarked = cost >= model_.anywhereBits() || (stopsShort && cost >= 2);
        if (unmarked && tally.count(chain[i].width, chain[i].height) == 1) continue;
        keep(least, {bits - cost, i, bits});
        keep(most, {bits - std::max(cost, model_.anywhereBits()), i, bits});
      }
    }
    // None can be credible, whatever its rank: nothing more to work out.
    const bool mayReachEnd = following ? following->reachesEnd : reachesEnd;
    if (least.empty()) return;
    if (least.front().score - model_.fitBits() + (mayReachEnd ? model_.endBits(1) : 0) < kCredibleBits) return;
    std::size_t first = 0;
    double best = -1e300;
    for (const std::vector<Candidate>* list : {&least, &most}) {
      for (const Candidate& candidate : *list) {
        const double bits = candidate.bits - model_.startBits(chain[candidate.index].offset);
        if (bits > best) {
          best = bits;
          first = candidate.index;
        }
      }
    }
    std::size_t last = chain.size();  // one past
    if (!reachesEnd && !following) {
      Tally tally;
      double bestEnd = -1e300;
      for (std::size_t i = first; i < chain.size(); ++i) {
        tally.add(chain[i].width, chain[i].height, chanceBits[i]);
        // A run that stops short ends at a picture of a size it repeats (the same reason).
        if (tally.count(chain[i].width, chain[i].height) < 2 && i != first) continue;
        if (tally.bits() > bestEnd) {
          bestEnd = tally.bits();
          last = i + 1;
        }
      }
    }
    PictureRun run;
    const bool toTheLast = last == chain.size();
    if (first == 0 && toTheLast) {
      run.pictures = std::move(chain);  // the walk's own pictures, not copied
    } else {
      run.pictures.assign(chain.begin() + std::ptrdiff_t(first), chain.begin() + std::ptrdiff_t(last));
    }
    run.chance.assign(chanceBits.begin() + std::ptrdiff_t(first), chanceBits.begin() + std::ptrdiff_t(last));
    for (std::size_t k = 0; k < run.pictures.size(); ++k) {
      run.tally.add(run.pictures[k].width, run.pictures[k].height, run.chance[k]);
    }
    if (following) {
      run.tally.add(followingTally);
      run.pictures.insert(run.pictures.end(), following->pictures.begin() + std::ptrdiff_t(spliceIndex),
                          following->pictures.end());
      run.chance.insert(run.chance.end(), following->chance.begin() + std::ptrdiff_t(spliceIndex),
                        following->chance.end());
      run.reachesEnd = following->reachesEnd;
    } else {
      run.reachesEnd = reachesEnd && toTheLast;
    }
    const double end =
        model_.endBits(run.reachesEnd ? (run.end() == source_.length() ? 1 : source_.length() - padding_ + 1) : 0);
    // The start's rank is counted only where the evidence could be credible with it.
    const double bits = run.tally.bits() - model_.fitBits();
    if (bits - model_.startBits(run.pictures.front().offset, false) + end < kCredibleBits) return;
    run.evidence = bits - model_.startBits(run.pictures.front().offset) + end;
    if (run.evidence < kCredibleBits) return;
    if (following) {
      if (run.evidence <= following->evidence) return;
      runs_.erase(*spliceAt);
    }
    // Runs never share a byte: putting back the pictures of one would write over the
    // other's. Of two that would, the one with more evidence is kept.
    const std::vector<std::uint64_t> overlapped = runsOverlapping(run.pictures.front().offset, run.end());
    for (const std::uint64_t start : overlapped) {
      if (runs_.at(start).evidence >= run.evidence) return;
    }
    for (const std::uint64_t start : overlapped) runs_.erase(start);
    for (const BankPicture& picture : run.pictures) visited_.set(picture.offset);
    const std::uint64_t start = run.pictures.front().offset;
    runs_.emplace(start, std::move(run));
  }

  const CachedBytes& source_;
  const ChanceModel& model_;
  std::uint64_t padding_;
  Visited visited_;                    // offsets followed by a chain
  std::uint64_t again_;                // how many offsets may still be followed again
  std::map<std::uint64_t, PictureRun> runs_;  // by start
};

[[noreturn]] void bad(const std::string& message) { throw ImageError(ImageErrorKind::Bad, message); }
[[noreturn]] void bad(const std::string& message, BankAdvice advice, std::uint64_t pictures = 0) {
  throw BankError(message, advice, pictures);
}

std::string bytesText(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string describe(const BankPicture& picture) {
  return std::to_string(picture.width) + " x " + std::to_string(picture.height) + " (" +
         std::to_string(picture.length) + " bytes)";
}

// The picture at `offset` of any size that fits in the bytes (a fixed start: the person
// says where, so no limit of a bank applies).
std::optional<BankPicture> anyPictureAt(const InputBytes& bytes, std::uint64_t offset) {
  const std::uint64_t length = bytes.length();
  if (offset > length || length - offset < kPXGHeaderBytes + kPXGTrailerBytes) return std::nullopt;
  std::uint8_t header[4];
  bytes.readAt(offset, header, sizeof header);
  const PXGHeader parsed = parsePXGHeader(header);
  const std::uint64_t pictureLength = pxgFileLength(parsed);
  if (pictureLength > length - offset) return std::nullopt;
  return BankPicture{offset, parsed.width, parsed.height, pictureLength};
}

// The chain from `offset`: `count` pictures, or (without a count) up to the end or the
// first offset where no picture fits.
std::vector<BankPicture> chainFrom(const InputBytes& bytes, std::uint64_t offset, std::optional<std::uint64_t> count) {
  std::vector<BankPicture> pictures;
  for (std::uint64_t at = offset; at < bytes.length() && (!count || pictures.size() < *count);) {
    const std::optional<BankPicture> picture = anyPictureAt(bytes, at);
    if (!picture) break;
    pictures.push_back(*picture);
    at += picture->length;
  }
  return pictures;
}

// Finishes a layout of pictures from start to end: its trailing bytes' kind.
void finish(BankLayout& layout, std::uint64_t padding) {
  layout.start = layout.kind == LayoutKind::Records ? layout.start : layout.pictures.front().offset;
  if (layout.kind != LayoutKind::Records) layout.end = layout.picturesEnd();
  layout.trailing = layout.end == layout.length ? TrailingKind::None
                    : layout.end >= padding     ? TrailingKind::Padding
                                                : TrailingKind::Other;
}

BankLayout fixedLayout(const InputBytes& bytes, const BankChoice& choice, std::uint64_t padding) {
  const std::uint64_t length = bytes.length();
  const std::uint64_t offset = *choice.offset;
  BankLayout layout;
  layout.length = length;
  layout.given = true;
  if (choice.count && *choice.count == 0) bad("a bank of 0 pictures was asked for");
  layout.pictures = chainFrom(bytes, offset, choice.count);
  const std::string where = "at offset " + std::to_string(offset) + " of " + bytes.name();
  if (layout.pictures.empty()) {
    if (offset >= length || length - offset < kPXGHeaderBytes + kPXGTrailerBytes) {
      bad("no GetImage picture starts " + where + ": the file is " + std::to_string(length) + " bytes long");
    }
    std::uint8_t header[4];
    bytes.readAt(offset, header, sizeof header);
    const PXGHeader found = parsePXGHeader(header);
    bad("no GetImage picture starts " + where + ": the header there says " + std::to_string(found.width) + " x " +
        std::to_string(found.height) + " pixels, " + std::to_string(pxgFileLength(found)) + " bytes, and " +
        std::to_string(length - offset) + " are left");
  }
  if (choice.count && layout.pictures.size() < *choice.count) {
    const BankPicture& last = layout.pictures.back();
    bad("only " + std::to_string(layout.pictures.size()) + " of " + std::to_string(*choice.count) + " pictures fit " +
        where + ": the chain stops at offset " + std::to_string(last.offset + last.length));
  }
  // Without a count the chain must reach the end, or trailing padding.
  if (!choice.count && layout.picturesEnd() != length) {
    std::vector<BankPicture> untilPadding;
    for (const BankPicture& picture : layout.pictures) {
      untilPadding.push_back(picture);
      if (picture.offset + picture.length >= padding) break;
    }
    if (untilPadding.back().offset + untilPadding.back().length >= padding) {
      layout.pictures = std::move(untilPadding);
      finish(layout, padding);
      return layout;
    }
    const BankPicture& last = layout.pictures.back();
    const std::uint64_t stop = last.offset + last.length;
    const std::uint64_t left = length - stop;
    const std::string number = std::to_string(layout.pictures.size() + 1);
    if (left >= kPXGHeaderBytes) {
      // The chain stops at a header that declares more than the file holds: a picture
      // cut short (a transfer that lost bytes), or bytes after the pictures.
      std::uint8_t header[4];
      bytes.readAt(stop, header, sizeof header);
      const PXGHeader declared = parsePXGHeader(header);
      const std::uint64_t declaredLength = pxgFileLength(declared);
      bad("picture " + number + " " + where + ", at offset " + std::to_string(stop) + ", is " +
              std::to_string(declared.width) + " x " + std::to_string(declared.height) + " (" +
              std::to_string(declaredLength) + " bytes), but " + std::to_string(left) +
              " bytes are left: it is short by " + bytesText(declaredLength - left) +
              ", or the bytes from there are not a picture",
          BankAdvice::CountKeepsTrailing, layout.pictures.size());
    }
    bad("the chain of pictures " + where + " stops at offset " + std::to_string(stop) + ", " + std::to_string(left) +
            " bytes before the end (" + std::to_string(layout.pictures.size()) + " pictures, the first " +
            describe(layout.pictures.front()) + ")",
        BankAdvice::CountForTrailing, layout.pictures.size());
  }
  finish(layout, padding);
  return layout;
}

// With a count and no offset: the earliest start of the first 64 KiB whose chain holds
// exactly `count` pictures and reaches the end (or its padding). The person says how
// many, so no evidence is asked for.
BankLayout countedLayout(const InputBytes& bytes, std::uint64_t count, std::uint64_t padding) {
  if (count == 0) bad("a bank of 0 pictures was asked for");
  const std::uint64_t length = bytes.length();
  std::unordered_map<std::uint64_t, std::uint64_t> toTheEnd;  // pictures; 0: never reaches it
  std::uint64_t headersRead = 0;
  std::vector<std::uint64_t> path;
  for (std::uint64_t start = 0; start < std::min(length, kBankSearchBound); ++start) {
    path.clear();
    std::uint64_t after = 0;
    bool ends = false;
    for (std::uint64_t at = start;;) {
      if (at == length || (at >= padding && at != start)) {
        ends = true;
        break;
      }
      if (const auto known = toTheEnd.find(at); known != toTheEnd.end()) {
        after = known->second;
        ends = after != 0;
        break;
      }
      if (++headersRead > kBankSearchHeaders) {
        bad("no chain of " + std::to_string(count) + " GetImage pictures found in " + bytes.name() +
                " before the search stopped, after reading " + std::to_string(kBankSearchHeaders) + " picture headers",
            BankAdvice::Offset);
      }
      const std::optional<BankPicture> picture = anyPictureAt(bytes, at);
      if (!picture) break;
      path.push_back(at);
      at += picture->length;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (ends) ++after;
      toTheEnd[*it] = ends ? after : 0;
    }
    if (ends && after == count) {
      BankLayout layout;
      layout.length = length;
      layout.pictures = chainFrom(bytes, start, count);
      finish(layout, padding);
      return layout;
    }
  }
  bad("no chain of " + std::to_string(count) + " GetImage pictures ends at the end of " + bytes.name(),
      BankAdvice::OffsetForTrailing);
}

// The record files of the first 64 KiB's starts: records of `wordBytes`-byte lengths that
// reach the end (or its padding), weighed by their pictures.
std::optional<BankLayout> recordLayout(const CachedBytes& source, const ChanceModel& model, unsigned wordBytes,
                                       std::uint64_t padding) {
  const std::uint64_t length = source.length();
  auto recordAt = [&](std::uint64_t at) -> std::optional<std::uint64_t> {  // the next record's offset
    if (length - at < wordBytes + 1) return std::nullopt;
    const std::uint64_t size = source.number(at, wordBytes);
    if (size == 0 || size > length - at - wordBytes) return std::nullopt;
    return at + wordBytes + size;
  };
  Visited known(length), reaches(length);  // offsets followed; of those, the ones whose records reach the end
  std::vector<std::uint64_t> path;
  std::uint64_t steps = 0;
  std::optional<BankLayout> best;
  std::vector<std::uint64_t> credibleStarts;
  for (std::uint64_t start = 0; start < std::min(length, kBankSearchBound) && steps <= kBankSearchHeaders; ++start) {
    path.clear();
    bool ends = false;
    for (std::uint64_t at = start;;) {
      if (at == length || (at >= padding && at != start)) {
        ends = true;
        break;
      }
      if (known.test(at)) {
        ends = reaches.test(at);
        break;
      }
      if (++steps > kBankSearchHeaders) break;
      const std::optional<std::uint64_t> next = recordAt(at);
      if (!next) break;
      path.push_back(at);
      at = *next;
    }
    for (const std::uint64_t at : path) {
      known.set(at);
      if (ends) reaches.set(at);
    }
    if (!ends || path.empty()) continue;
    // A start that is a record of a kept layout is that layout, from later.
    if (best && start < best->end) continue;
    BankLayout layout;
    layout.length = length;
    layout.kind = LayoutKind::Records;
    layout.wordBytes = wordBytes;
    layout.start = start;
    Tally tally;
    std::uint64_t at = start;
    for (; at < length && !(at >= padding && at != start); at = *recordAt(at)) {
      ++layout.records;
      const std::uint64_t size = *recordAt(at) - at - wordBytes;
      std::array<std::uint8_t, 4> header;
      const std::optional<BankPicture> picture = bankPictureAt(source, at + wordBytes, &header);
      if (picture && picture->length == size) {
        layout.pictures.push_back(*picture);
        tally.add(picture->width, picture->height, model.headerBits(at + wordBytes, header));
      } else {
        tally.add(0, 0, 0);  // a record of other bytes: one more choice
      }
    }
    layout.end = at;
    if (layout.pictures.empty()) continue;
    const double end = model.endBits(at == length ? 1 : length - padding + 1);
    if (tally.bits() - model.startBits(start, false) + end < kCredibleBits) continue;
    layout.evidence = tally.bits() - model.startBits(start) + end;
    std::vector<std::uint64_t> sizes;  // of the pictures (the other records count as one more size)
    for (const BankPicture& picture : layout.pictures)
      sizes.push_back(std::uint64_t(picture.width) << 32 | picture.height);
    std::sort(sizes.begin(), sizes.end());
    layout.sizes = unsigned(std::unique(sizes.begin(), sizes.end()) - sizes.begin());
    if (layout.evidence < kCredibleBits) continue;
    credibleStarts.push_back(start);
    if (!best || layout.evidence > best->evidence) best = std::move(layout);
  }
  if (best) {
    finish(*best, padding);
    for (const std::uint64_t start : credibleStarts) {
      if (start != best->start) best->otherStarts.push_back(start);
    }
  }
  return best;
}

BankLayout layoutOfRun(PictureRun&& run, std::uint64_t length, std::uint64_t padding) {
  BankLayout layout;
  layout.length = length;
  layout.kind = LayoutKind::Chain;
  layout.evidence = run.evidence;
  layout.sizes = run.tally.sizes();
  layout.pictures = std::move(run.pictures);
  finish(layout, padding);
  if (!run.reachesEnd && layout.trailing != TrailingKind::None) layout.trailing = TrailingKind::Other;
  return layout;
}

}  // namespace

BankLayout findBank(const InputBytes& bytes, const BankChoice& choice) {
  const std::uint64_t length = bytes.length();
  const CachedBytes source(bytes);
  const std::uint64_t padding = paddingFrom(source);
  if (choice.offset) return fixedLayout(bytes, choice, padding);
  if (choice.count) return countedLayout(bytes, *choice.count, padding);

  // The whole file one picture, as the PXG format has it; or so but for padding of byte
  // 26 after it (zeros after one picture are too common in other files to say so).
  if (const std::optional<BankPicture> whole = anyPictureAt(bytes, 0)) {
    const bool controlZPadding = padding < length && source.at(length - 1) == 26;
    if (whole->length == length || (controlZPadding && whole->length >= padding)) {
      BankLayout layout;
      layout.length = length;
      layout.kind = LayoutKind::Whole;
      layout.pictures = {*whole};
      layout.sizes = 1;
      finish(layout, padding);
      return layout;
    }
  }

  const ChanceModel model(source);
  std::vector<PictureRun> runs = ChainSweep(source, model).run();
  std::optional<BankLayout> chosen;
  std::vector<std::uint64_t> others;
  if (!runs.empty() && runs.back().reachesEnd) chosen = layoutOfRun(std::move(runs.back()), length, padding);
  for (const unsigned wordBytes : {2u, 4u}) {
    std::optional<BankLayout> records = recordLayout(source, model, wordBytes, padding);
    if (!records) continue;
    if (!chosen || records->evidence > chosen->evidence) {
      if (chosen) others.push_back(chosen->start);
      chosen = std::move(records);
    } else {
      others.push_back(records->start);
    }
  }
  if (!chosen) {
    const std::size_t inside = runs.size();
    if (inside > 0) {
      bad("no GetImage picture found in " + bytes.name() + " that reaches its end, but " + std::to_string(inside) +
          (inside == 1 ? " run" : " runs") + " of pictures inside it (the first " +
          describe(runs.front().pictures.front()) + " at offset " +
          std::to_string(runs.front().pictures.front().offset) + ")");
    }
    bad("no GetImage picture found in " + bytes.name());
  }
  chosen->otherStarts.insert(chosen->otherStarts.end(), others.begin(), others.end());
  std::sort(chosen->otherStarts.begin(), chosen->otherStarts.end());
  return *chosen;
}

std::vector<BankLayout> scanBank(const InputBytes& bytes) {
  const CachedBytes source(bytes);
  const ChanceModel model(source);
  const std::uint64_t padding = paddingFrom(source);
  std::vector<BankLayout> layouts;
  for (PictureRun& run : ChainSweep(source, model).run()) {
    if (!run.reachesEnd && run.evidence < kCredibleRunBits) continue;
    layouts.push_back(layoutOfRun(std::move(run), bytes.length(), padding));
  }
  return layouts;
}

}  // namespace codec
