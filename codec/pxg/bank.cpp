#include "codec/pxg/bank.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"

namespace codec {

namespace {

// Reads picture headers at any offset: from memory where the bytes are small enough to
// read at once (the search looks at many offsets), else from the bytes themselves.
class Headers {
 public:
  explicit Headers(const InputBytes& bytes) : bytes_(bytes) {
    if (bytes.length() <= kWholeBytes) {
      whole_.resize(std::size_t(bytes.length()));
      bytes.readAt(0, whole_.data(), whole_.size());
      inMemory_ = true;
    }
  }

  // The picture whose header is at `offset`, if one fits in the bytes from there.
  std::optional<BankPicture> at(std::uint64_t offset) const {
    const std::uint64_t length = bytes_.length();
    if (offset > length || length - offset < kPXGHeaderBytes + kPXGTrailerBytes) return std::nullopt;
    std::uint8_t header[4];
    if (inMemory_) {
      std::copy_n(whole_.data() + offset, 4, header);
    } else {
      bytes_.readAt(offset, header, sizeof header);
    }
    const PXGHeader parsed = parsePXGHeader(header);
    const std::uint64_t pictureLength = pxgFileLength(parsed);
    if (pictureLength > length - offset) return std::nullopt;
    return BankPicture{offset, parsed.width, parsed.height, pictureLength};
  }

 private:
  static constexpr std::uint64_t kWholeBytes = std::uint64_t(64) << 20;
  const InputBytes& bytes_;
  std::vector<std::uint8_t> whole_;
  bool inMemory_ = false;
};

// For every offset a chain passes through: whether its chain ends exactly at the end, and
// how many pictures it holds from there. Each offset is followed once, however many
// starts lead to it.
class Chains {
 public:
  explicit Chains(const Headers& headers, std::uint64_t length) : headers_(headers), length_(length) {}

  // The pictures of the chain from `offset` when it ends exactly at the end; 0 otherwise.
  std::uint64_t picturesToTheEnd(std::uint64_t offset) {
    std::vector<std::uint64_t> path;  // offsets not known yet, in the chain's order
    std::uint64_t after = kDeadEnd;   // pictures from where the walk stopped to the end
    for (std::uint64_t at = offset;;) {
      if (at == length_) {
        after = 0;  // the end, reached exactly
        break;
      }
      if (const auto known = memo_.find(at); known != memo_.end()) {
        after = known->second;
        break;
      }
      if (++headersRead_ > kBankSearchHeaders) {
        exhausted_ = true;
        return 0;
      }
      const std::optional<BankPicture> picture = headers_.at(at);
      if (!picture) break;  // a dead end
      path.push_back(at);
      at += picture->length;
    }
    // Each offset on the path holds one picture more than the next.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (after != kDeadEnd) ++after;
      memo_[*it] = after;
    }
    return after == kDeadEnd ? 0 : after;
  }

  // True once the search has read kBankSearchHeaders headers.
  bool exhausted() const { return exhausted_; }

 private:
  static constexpr std::uint64_t kDeadEnd = ~std::uint64_t(0);
  std::uint64_t headersRead_ = 0;
  bool exhausted_ = false;
  const Headers& headers_;
  std::uint64_t length_;
  std::unordered_map<std::uint64_t, std::uint64_t> memo_;  // kDeadEnd: the chain does not end at the end
};

[[noreturn]] void bad(const std::string& message) { throw ImageError(ImageErrorKind::Bad, message); }

std::string bytesText(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string describe(const BankPicture& picture) {
  return std::to_string(picture.width) + " x " + std::to_string(picture.height) + " (" +
         std::to_string(picture.length) + " bytes)";
}

// The chain from `offset`: `count` pictures, or (without a count) up to the end or the
// first offset where no picture fits.
std::vector<BankPicture> chainFrom(const Headers& headers, std::uint64_t offset, std::optional<std::uint64_t> count,
                                   std::uint64_t length) {
  std::vector<BankPicture> pictures;
  for (std::uint64_t at = offset; at < length && (!count || pictures.size() < *count);) {
    const std::optional<BankPicture> picture = headers.at(at);
    if (!picture) break;
    pictures.push_back(*picture);
    at += picture->length;
  }
  return pictures;
}

}  // namespace

BankLayout findBank(const InputBytes& bytes, const BankChoice& choice) {
  const std::uint64_t length = bytes.length();
  const Headers headers(bytes);
  BankLayout layout;
  layout.length = length;
  if (choice.offset) {
    const std::uint64_t offset = *choice.offset;
    if (choice.count && *choice.count == 0) bad("--count must be 1 or more");
    layout.pictures = chainFrom(headers, offset, choice.count, length);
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
    if (!choice.count && layout.picturesEnd() != length) {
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
            ", or the bytes from there are not a picture (give --count=" + std::to_string(layout.pictures.size()) +
            " to keep them as trailing bytes)");
      }
      bad("the chain of pictures " + where + " stops at offset " + std::to_string(stop) + ", " + std::to_string(left) +
          " bytes before the end (" + std::to_string(layout.pictures.size()) + " pictures, the first " +
          describe(layout.pictures.front()) + "): give --count for trailing bytes");
    }
    return layout;
  }

  Chains chains(headers, length);
  const std::uint64_t bound = std::min(kBankSearchBound, length);
  std::optional<std::uint64_t> chosen;
  std::vector<std::uint64_t> winners;
  for (std::uint64_t start = 0; start < bound && !chains.exhausted(); ++start) {
    const std::uint64_t pictures = chains.picturesToTheEnd(start);
    if (pictures == 0 || (choice.count && pictures != *choice.count)) continue;
    if (!chosen) chosen = start;
    winners.push_back(start);
  }
  if (!chosen && chains.exhausted()) {
    bad("no GetImage picture found in " + bytes.name() + " before the search stopped, after reading " +
        std::to_string(kBankSearchHeaders) + " picture headers (give --offset)");
  }
  layout.searchCut = chains.exhausted();
  if (!chosen) {
    if (choice.count) {
      bad("no chain of " + std::to_string(*choice.count) + " GetImage pictures ends at the end of " + bytes.name() +
          " (give --offset for trailing bytes)");
    }
    if (length > kBankSearchBound) {
      bad("no GetImage picture found in " + bytes.name() + ": no chain of pictures from any of its first " +
          std::to_string(kBankSearchBound) +
          " offsets ends at the end of the file (give --offset where the pictures start later, and --count "
          "where other bytes follow them)");
    }
    bad("no GetImage picture found in " + bytes.name());
  }
  layout.pictures = chainFrom(headers, *chosen, std::nullopt, length);
  for (const std::uint64_t start : winners) {
    const bool ownPicture = std::any_of(layout.pictures.begin(), layout.pictures.end(),
                                        [&](const BankPicture& picture) { return picture.offset == start; });
    if (!ownPicture) layout.otherStarts.push_back(start);
  }
  return layout;
}

}  // namespace codec
