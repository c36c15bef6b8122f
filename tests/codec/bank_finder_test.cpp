// The bank finder's rule of evidence on files made here as DOS programs wrote them, and on
// files that hold no GetImage picture: each layout found exactly, nothing claimed where
// there is nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/errors.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/bank_edit.h"
#include "codec/pxg/pxg_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Size {
  std::uint32_t width, height;
};

// A GetImage buffer as a game's sprite is: black, with a few rectangles of colour; the
// bits past the width and the trailer whatever the buffer held.
Bytes sprite(std::mt19937& random, Size size) {
  const std::uint32_t planeBytes = codec::PlaneBytes(size.width);
  std::vector<std::uint8_t> pixels(std::size_t(size.width) * size.height, 0);
  for (int r = int(random() % 4); r > 0; --r) {
    const std::uint32_t x0 = random() % size.width, y0 = random() % size.height;
    const std::uint32_t x1 = x0 + random() % (size.width - x0), y1 = y0 + random() % (size.height - y0);
    const std::uint8_t colour = std::uint8_t(1 + random() % 15);
    for (std::uint32_t y = y0; y <= y1; ++y) {
      for (std::uint32_t x = x0; x <= x1; ++x) pixels[std::size_t(y) * size.width + x] = colour;
    }
  }
  Bytes bytes = {std::uint8_t(size.width - 1), std::uint8_t((size.width - 1) >> 8), std::uint8_t(size.height - 1),
                 std::uint8_t((size.height - 1) >> 8)};
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (unsigned plane = 0; plane < 4; ++plane) {
      for (std::uint32_t b = 0; b < planeBytes; ++b) {
        std::uint8_t value = 0;
        for (unsigned k = 0; k < 8; ++k) {
          const std::uint32_t x = b * 8 + k;
          const bool set =
              x < size.width ? (pixels[std::size_t(y) * size.width + x] >> (3 - plane) & 1) != 0 : random() % 3 == 0;
          if (set) value = std::uint8_t(value | 0x80 >> k);
        }
        bytes.push_back(value);
      }
    }
  }
  const std::uint32_t trailer = random() % 4 == 0 ? random() : 0;
  bytes.push_back(std::uint8_t(trailer));
  bytes.push_back(std::uint8_t(trailer >> 8));
  return bytes;
}

Bytes text(const std::string& characters) { return Bytes(characters.begin(), characters.end()); }

void padTo(Bytes& bytes, std::size_t block, std::uint8_t with) {
  while (bytes.size() % block != 0) bytes.push_back(with);
}

struct Made {
  std::string name;
  Bytes bytes;
  codec::LayoutKind kind;
  std::vector<std::uint64_t> offsets;
  unsigned wordBytes;
};

// Banks as games wrote them: headers, padding before and after, 5 to 60 pictures of 1
// to 4 sizes, and record files with records of other bytes among the pictures.
std::vector<Made> madeAsProgramsWriteThem() {
  std::mt19937 random(29);
  const Size sizes[] = {{16, 16}, {81, 21}, {32, 20}, {48, 9}, {640, 40}};
  std::vector<Made> made;
  for (const unsigned count : {5u, 12u, 60u}) {
    for (const unsigned kinds : {1u, 2u, 4u}) {
      // Five pictures of four sizes are too few to tell from chance (a miss the
      // rule accepts; tools/measure-finder.py counts such misses).
      if (count == 5 && kinds > 2) continue;
      std::vector<Bytes> pictures;
      for (unsigned i = 0; i < count; ++i) pictures.push_back(sprite(random, sizes[(i * 7 + i / 3) % kinds]));
      struct Lead {
        const char* name;
        Bytes bytes;
      };
      Bytes padded = text("TILES.DAT (c) 1991\r\n\x1a");
      padTo(padded, 64, 0);
      Bytes seek = text("GAME DATA 2.0 ");
      seek.resize(67, 7);
      seek.resize(85, 0);  // the program seeks to 85
      const Lead leads[] = {{"none", {}}, {"text", text("SPRITES\r\n\x1a")}, {"padded", padded}, {"seek", seek}};
      for (const Lead& lead : leads) {
        for (const char* trail : {"none", "zeros", "xmodem"}) {
          Made m{std::to_string(count) + " of " + std::to_string(kinds) + " sizes after " + lead.name + ", " + trail,
                 lead.bytes,
                 codec::LayoutKind::Chain,
                 {},
                 0};
          for (const Bytes& picture : pictures) {
            m.offsets.push_back(m.bytes.size());
            m.bytes.insert(m.bytes.end(), picture.begin(), picture.end());
          }
          if (std::string(trail) == "zeros") padTo(m.bytes, 256, 0);
          if (std::string(trail) == "xmodem") padTo(m.bytes, 128, 26);
          made.push_back(std::move(m));
        }
      }
    }
  }
  for (const unsigned word : {2u, 4u}) {
    Made m{"records of " + std::to_string(word) + "-byte lengths",
           text("LEVELS\r\n\x1a"),
           codec::LayoutKind::Records,
           {},
           word};
    for (unsigned i = 0; i < 40; ++i) {
      Bytes record;
      if (i % 7 == 3) {
        record.resize(5 + random() % 200);
        for (std::uint8_t& byte : record) byte = std::uint8_t(random());
      } else {
        record = sprite(random, sizes[i % 3]);
        m.offsets.push_back(m.bytes.size() + word);
      }
      for (unsigned b = 0; b < word; ++b) m.bytes.push_back(std::uint8_t(record.size() >> (8 * b)));
      m.bytes.insert(m.bytes.end(), record.begin(), record.end());
    }
    made.push_back(std::move(m));
  }
  return made;
}

TEST(BankFinder, FindsEachLayoutAsProgramsWroteIt) {
  for (const Made& m : madeAsProgramsWriteThem()) {
    SCOPED_TRACE(m.name);
    codec::BankLayout layout;
    try {
      layout = codec::findBank(codec::InputBytes::memory(m.bytes, m.name));
    } catch (const codec::ImageError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    EXPECT_EQ(layout.kind, m.kind);
    EXPECT_EQ(layout.wordBytes, m.wordBytes);
    std::vector<std::uint64_t> offsets;
    for (const codec::BankPicture& picture : layout.pictures) offsets.push_back(picture.offset);
    EXPECT_EQ(offsets, m.offsets);
    EXPECT_GE(layout.evidence, codec::kCredibleBits);
    const bool padded = m.kind == codec::LayoutKind::Chain && layout.picturesEnd() != m.bytes.size();
    EXPECT_EQ(layout.trailing, padded ? codec::TrailingKind::Padding : codec::TrailingKind::None);
  }
}

// Files that hold no GetImage picture: no layout claimed, and --scan finds no run.
TEST(BankFinder, ClaimsNoPictureWhereThereIsNone) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, Bytes>> files;
  files.push_back({"zeros", Bytes(100'000, 0)});
  Bytes noise(300'000);
  for (std::uint8_t& byte : noise) byte = std::uint8_t(random());
  files.push_back({"random bytes", noise});
  const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps\r\n", "over ", "a ", "lazy ", "dog. "};
  for (const std::size_t block : {16u, 128u, 512u}) {
    Bytes padded;
    for (int i = 0; i < 3000; ++i) {
      const std::string word = words[random() % 9];
      padded.insert(padded.end(), word.begin(), word.end());
    }
    padTo(padded, block, 0);
    files.push_back({"text padded with zeros to " + std::to_string(block), padded});
  }
  // A raw screen dump: four planes of 640 x 350, black but for some areas of colour.
  Bytes screen(80 * 350 * 4, 0);
  for (int area = 0; area < 40; ++area) {
    const std::size_t plane = random() % 4, y0 = random() % 350, x0 = random() % 80;
    const std::uint8_t value = std::uint8_t(random());
    for (std::size_t y = y0; y < std::min<std::size_t>(350, y0 + random() % 80); ++y) {
      for (std::size_t x = x0; x < std::min<std::size_t>(80, x0 + random() % 30); ++x) {
        screen[plane * 80 * 350 + y * 80 + x] = value;
      }
    }
  }
  files.push_back({"screen dump", screen});
  // A table of small 16-bit numbers, as programs hold them.
  Bytes table;
  for (int i = 0; i < 20000; ++i) {
    const std::uint16_t value = std::uint16_t(1 + random() % 9);
    table.push_back(std::uint8_t(value));
    table.push_back(0);
  }
  files.push_back({"table of small numbers", table});
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const codec::InputBytes input = codec::InputBytes::memory(bytes, name);
    EXPECT_THROW(codec::findBank(input), codec::ImageError);
    EXPECT_TRUE(codec::scanBank(input).empty());
  }
}

// Runs of pictures inside other bytes (a program's data): found where they are, exactly,
// however many there are, each after the bytes before it.
TEST(BankFinder, ScanFindsRunsInsideOtherBytes) {
  std::mt19937 random(3);
  Bytes bytes;
  auto data = [&](std::size_t count) {  // a program's bytes: small numbers among others
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(std::uint8_t(i % 7 == 0 ? random() % 5 : random()));
  };
  std::vector<std::vector<std::uint64_t>> expected(2);
  data(40'000);
  for (std::vector<std::uint64_t>& offsets : expected) {
    for (unsigned i = 0; i < 12; ++i) {
      offsets.push_back(bytes.size());
      const Bytes picture = sprite(random, i % 3 == 0 ? Size{24, 24} : Size{16, 16});
      bytes.insert(bytes.end(), picture.begin(), picture.end());
    }
    data(110'000);
  }
  const std::vector<codec::BankLayout> runs = codec::scanBank(codec::InputBytes::memory(bytes, "program"));
  ASSERT_EQ(runs.size(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    std::vector<std::uint64_t> offsets;
    for (const codec::BankPicture& picture : runs[r].pictures) offsets.push_back(picture.offset);
    EXPECT_EQ(offsets, expected[r]) << "run " << r + 1;
    EXPECT_EQ(runs[r].trailing, codec::TrailingKind::Other);
  }
}

TEST(BankFinder, UndoingCRLFGivesTheBytesBeforeTheTransfer) {
  const Bytes damaged = text("a\r\nb\r\r\nc\rd\r\n");
  const codec::CRLFRepair repair = codec::undoCRLF(codec::InputBytes::memory(damaged));
  EXPECT_EQ(repair.removed, 3u);
  EXPECT_EQ(repair.bytes, text("a\nb\r\nc\rd\n"));
}

}  // namespace
