/*
 * Holds the one table of picture formats and what is answered from it: lookup by name or value,
 * lists for messages, detection from a file's first bytes, and opening. Callers reach a format's
 * reader through the function pointers in its entry, so the rest of the code needs no switch over
 * formats. Detection tries each entry's canRead in turn and gives either a format or a reason. The
 * last functions store a picture's bank origin and spare word as PNG text and read them back,
 * sharing keywords so that both directions agree.
 */
#include "codec/formats/formats.h"

#include <array>
#include <cstdio>

#include "os/file_routines.h"
#include "os/paths.h"

namespace codec {

namespace {

// Names must be in lower case here, since formatNamed() lowers what it is given before comparing.
constexpr std::string_view kBMPNames[] = {"bmp"};
constexpr std::string_view kPNGNames[] = {"png"};

// The order matters: name and title lists follow it, and formatInfo() falls back on the first
// entry. The boolean after the names says whether the format has a signature, which decides when
// detection tries it.
const std::array<FormatInfo, 3> kFormats = {{
    {Format::PXG, "pxg", "PXG", kPXGExtensions, false,
     {.indicesWithoutPalette = true, .reduces = true, .maskBeside = true, .spareWord = true}, canReadPXG,
     [](InputBytes bytes, const PaletteColors& colors, const PaletteColors*, bool* readByIndex,
        std::uint64_t) -> std::unique_ptr<PictureRows> {
       // Callers that do not care pass null for readByIndex, so each opener checks it before
       // storing its answer.
       if (readByIndex != nullptr) *readByIndex = false;
       return std::make_unique<PXGFile>(std::move(bytes), colors);
     },
     nullptr,
     [](const PictureRows& rows, const std::string& path, os::ExistingFile existing, const WriteSettings& settings) {
       // The palette is dereferenced without a check, so the settings must carry one when this
       // format is written.
       WritePXGPicture(rows, path, settings.dither, existing, *settings.palette, settings.changedPixels,
                       settings.spareWord ? &*settings.spareWord : nullptr);
     }},
    {Format::BMP, "bmp", "BMP", kBMPNames, true, {.keepsIndices = true}, canReadBMP,
     [](InputBytes bytes, const PaletteColors&, const PaletteColors*, bool* readByIndex,
        std::uint64_t maxPixels) -> std::unique_ptr<PictureRows> {
       auto file = std::make_unique<BMPFile>(std::move(bytes), maxPixels);
       file->decodeWhole();  // an RLE file: its failures are the input's, before any output
       if (readByIndex != nullptr) *readByIndex = false;  // its indices are its own (palette())
       return file;
     },
     nullptr,
     [](const PictureRows& rows, const std::string& path, os::ExistingFile existing, const WriteSettings& settings) {
       WriteBMPPicture(rows, path, existing, settings.bmpDepth, settings.keepIndices);
     }},
    {Format::PNG, "png", "PNG", kPNGNames, true,
     {.keepsIndices = true, .writesAlpha = true, .spareWord = true}, canReadPNG,
     [](InputBytes bytes, const PaletteColors&, const PaletteColors* byIndexOf, bool* readByIndex,
        std::uint64_t maxPixels) -> std::unique_ptr<PictureRows> {
       auto file = std::make_unique<PNGFile>(std::move(bytes), maxPixels, byIndexOf);
       if (readByIndex != nullptr) *readByIndex = file->readByIndex();
       return file;
     },
     [](InputBytes bytes) { return ReadPNGPictureWithAlpha(std::move(bytes)); },
     [](const PictureRows& rows, const std::string& path, os::ExistingFile existing, const WriteSettings& settings) {
       // The settings are const, so the caller's text is copied before the two spare word chunks
       // are added behind it.
       std::vector<PNGText> text = settings.text;
       if (settings.spareWord) {
         for (PNGText& chunk : spareWordText(*settings.spareWord)) text.push_back(std::move(chunk));
       }
       WritePNGPicture(rows, path, existing, settings.transparent, text, settings.keepIndices);
     }},
}};

// The formats in the order they are tried: those with a signature first.
std::vector<const FormatInfo*> detectionOrder() {
  std::vector<const FormatInfo*> order;
  // Two passes keep the table's order within each group, giving BMP, PNG, PXG. A format without a
  // signature is asked last, so it cannot claim a file that a signature identifies.
  for (const bool signature : {true, false}) {
    for (const FormatInfo& info : kFormats) {
      if (info.signature == signature) order.push_back(&info);
    }
  }
  return order;
}

// "A, B or C".
std::string listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first item gets no separator and the final one gets `last`, spaces included: with " or "
    // two items read "A or B". One item stands alone, and no items give an empty text.
    text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
  }
  return text;
}

constexpr const char* kBankFileKeyword = "Bank file";
constexpr const char* kBankOffsetKeyword = "Bank offset";
constexpr const char* kSpareWordKeyword = "Spare word";
constexpr const char* kPlanesCRCKeyword = "Planes CRC-32";

// `text` as a number of exactly `digits` hexadecimal digits, if it is one.
std::optional<std::uint32_t> hexNumber(const std::string& text, std::size_t digits) {
  // Checked before std::stoul, which would also take a sign, leading spaces or "0x", and throws on
  // text without digits. "00ff" with 4 digits gives 255, while "+0ff" and "ff" are refused. With
  // at most 8 digits the value fits 32 bits.
  if (text.size() != digits || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return std::uint32_t(std::stoul(text, nullptr, 16));
}

}  // namespace

std::span<const FormatInfo> formats() { return kFormats; }

const FormatInfo& formatInfo(Format format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  // A value that is not in the table gets the first entry, so the returned reference is valid in
  // every case.
  return kFormats[0];
}

const FormatInfo* formatNamed(std::string_view name) {
  const std::string key = os::lowerASCII(name);
  for (const FormatInfo& info : kFormats) {
    for (const std::string_view known : info.names) {
      if (key == known) return &info;
    }
  }
  return nullptr;
}

std::string formatNameList(const char* prefix, const char* last, bool Capabilities::*which) {
  std::vector<std::string> names;
  for (const FormatInfo& info : kFormats) {
    // A null `which` takes every format; otherwise only those with that capability set. With the
    // prefix "-" and the last separator " or " the full list is "-pxg, -bmp or -png".
    if (which == nullptr || info.can.*which) names.push_back(prefix + std::string(info.name));
  }
  return listed(names, last);
}

std::string formatTitleList(bool Capabilities::*which, const char* last) {
  std::vector<std::string> titles;
  for (const FormatInfo& info : kFormats) {
    // Unlike in formatNameList(), `which` must not be null here. For keepsIndices and " and " the
    // result is "BMP and PNG".
    if (info.can.*which) titles.push_back(info.title);
  }
  return listed(titles, last);
}

Detection detectFormat(const FileStart& start) {
  std::vector<std::string> titles;
  for (const FormatInfo* info : detectionOrder()) {
    if (info->canRead == nullptr) continue;  // written only
    // The first format to accept the bytes wins. Titles are gathered only from those that refused,
    // so the reason at the end names each format that was tried.
    if (info->canRead(start)) return {info->format, {}};
    titles.push_back(info->title);
  }
  std::string reason = "not a " + listed(titles, " or ") + " file";
  if (const std::string why = otherDepthReason(start); !why.empty()) reason += "; " + why;
  return {std::nullopt, reason};
}

Detection detectFormat(const std::string& path) {
  InputBytes bytes = InputBytes::file(path);
  const FileStart start = FileStart::of(bytes);
  // Only the bytes in `start` are needed from here on, so the file is not kept open during
  // detection.
  bytes.close();
  return detectFormat(start);
}

std::unique_ptr<PictureRows> openPictureRows(InputBytes bytes, Format format, const PaletteColors& colors,
                                             const PaletteColors* byIndexOf, bool* readByIndex,
                                             std::uint64_t maxPixels) {
  return formatInfo(format).open(std::move(bytes), colors, byIndexOf, readByIndex, maxPixels);
}

PictureWithAlpha readPictureWithAlpha(InputBytes bytes, Format format, const PaletteColors& colors) {
  const FormatInfo& info = formatInfo(format);
  // A format with its own alpha reader is left to it. The others are read whole and given one byte
  // of 255 per pixel: a 3 x 2 picture gets six.
  if (info.readWithAlpha != nullptr) return info.readWithAlpha(std::move(bytes));
  Picture picture = readWhole(*info.open(std::move(bytes), colors, nullptr, nullptr, kMaxPicturePixels));
  // The width is widened before multiplying, because 70000 x 70000 would wrap in 32 bits. This
  // must also come before the picture is moved away below.
  std::vector<std::uint8_t> opaque(std::size_t(picture.width()) * picture.height(), 255);
  return PictureWithAlpha{std::move(picture), std::move(opaque)};
}

std::vector<PNGText> bankOrigin(const std::string& bankName, std::uint64_t offset) {
  // The offset is written in decimal, the only form bankOffsetOf() accepts.
  return {{kBankFileKeyword, bankName}, {kBankOffsetKeyword, std::to_string(offset)}};
}

std::optional<std::uint64_t> bankOffsetOf(const std::string& path) {
  try {
    InputBytes bytes = InputBytes::file(path);
    if (!canReadPNG(FileStart::of(bytes))) return std::nullopt;
    for (const PNGText& text : ReadPNGText(std::move(bytes))) {
      // At most 19 digits are accepted, and 9999999999999999999 is below 2^64, so std::stoull
      // cannot overflow. An entry that fails the test is passed over, and a later one with the
      // same keyword may still count.
      if (text.keyword == kBankOffsetKeyword && !text.text.empty() && text.text.size() < 20 &&
          text.text.find_first_not_of("0123456789") == std::string::npos) {
        return std::stoull(text.text);
      }
    }
  } catch (const std::exception&) {
    // An unreadable PNG is said so when it is read as the picture.
  }
  return std::nullopt;
}

std::optional<std::string> bankFileOf(const std::string& path) {
  try {
    InputBytes bytes = InputBytes::file(path);
    if (!canReadPNG(FileStart::of(bytes))) return std::nullopt;
    for (const PNGText& text : ReadPNGText(std::move(bytes))) {
      // The first entry that is not empty is returned as it was stored, with no check that such a
      // file exists.
      if (text.keyword == kBankFileKeyword && !text.text.empty()) return text.text;
    }
  } catch (const std::exception&) {
    // An unreadable PNG is said so when it is read as the picture.
  }
  return std::nullopt;
}

std::vector<PNGText> spareWordText(const SpareWord& spare) {
  char word[8], crc[12];
  // Zero-padded to exactly 4 digits, and the CRC to 8, because spareWordOf() refuses other
  // lengths: a word of 42 becomes "002a".
  std::snprintf(word, sizeof word, "%04x", unsigned(spare.word));
  std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(spare.planesCRC));
  return {{kSpareWordKeyword, word}, {kPlanesCRCKeyword, crc}};
}

std::optional<SpareWord> spareWordOf(const std::string& path) {
  try {
    InputBytes bytes = InputBytes::file(path);
    const FileStart start = FileStart::of(bytes);
    if (canReadPXG(start)) {
      const PXGHeader header = parsePXGHeader(start.head.data());
      // A PXG file holds the word itself, so it is fetched from the open bytes using the size in
      // the header, not from text.
      return spareWordAt(bytes, 0, header.width, header.height);
    }
    if (!canReadPNG(start)) return std::nullopt;
    std::optional<std::uint32_t> word, crc;
    for (const PNGText& text : ReadPNGText(std::move(bytes))) {
      // The last entry with a keyword decides, even a malformed one, which clears the value found
      // before it.
      if (text.keyword == kSpareWordKeyword) word = hexNumber(text.text, 4);
      if (text.keyword == kPlanesCRCKeyword) crc = hexNumber(text.text, 8);
    }
    // Word and checksum count only as a pair, and a word of 0 is treated as none.
    if (word && crc && *word != 0) return SpareWord{std::uint16_t(*word), *crc};
  } catch (const std::exception&) {
    // An unreadable file is said so when it is read as the picture.
  }
  return std::nullopt;
}

}  // namespace codec
