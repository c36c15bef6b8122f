#include "cli/bank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/outputs.h"
#include "codec/errors.h"
#include "codec/formats/formats.h"
#include "codec/png/png_format.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/bank_edit.h"
#include "codec/pxg/bank_sheet.h"
#include "codec/pxg/names.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/change_lock.h"
#include "os/errors.h"
#include "os/file_identity.h"
#include "os/file_routines.h"
#include "os/paths.h"
#include "os/replacing_file.h"

namespace cli {

namespace {

// A run refused before anything is written (exit status 2): `message` says why.
struct Refusal {
  std::string message;
};

// Refuses the run when `outputs` cannot each have a file of their own (cli/outputs.h).
void refuseClashes(const std::vector<PlannedOutput>& outputs, const Options& options) {
  if (const std::optional<std::string> clash = outputClash(outputs, filesRead(options))) throw Refusal{*clash};
}

codec::InputBytes bankBytes(const std::string& file) {
  return attributedTo(file, [&] { return codec::InputBytes::file(file); });
}

std::string sizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// "a 16 x 16 picture" or "a bank of 12 pictures".
std::string whatLayoutHolds(const codec::BankLayout& layout) {
  return layout.pictures.size() == 1 ? "a " + sizeText(layout.pictures[0].width, layout.pictures[0].height) + " picture"
                                     : "a bank of " + std::to_string(layout.pictures.size()) + " pictures";
}

// What a file that holds no bank looks like, where that helps (codec::nearMissOf()), with
// the command that repairs it. Empty when nothing helps.
std::string hintsFor(const codec::InputBytes& bytes) {
  const codec::NearMiss nearMiss = codec::nearMissOf(bytes);
  std::string hints;
  if (nearMiss.onePicture) {
    const codec::BankPicture& first = *nearMiss.onePicture;
    hints += ": the first " + std::to_string(first.length) + " bytes are a " + sizeText(first.width, first.height) +
             " picture, " + std::to_string(nearMiss.bytesAfter) + (nearMiss.bytesAfter == 1 ? " byte" : " bytes") +
             " follow";
  }
  if (nearMiss.withoutCRs) {
    const codec::BankLayout& layout = *nearMiss.withoutCRs;
    hints += std::string(hints.empty() ? ": " : "; ") + "without the " + std::to_string(nearMiss.crsRemoved) +
             (nearMiss.crsRemoved == 1 ? " CR" : " CRs") + " before an LF (what a text-mode transfer adds) it is " +
             whatLayoutHolds(layout) + ": pxgconv --repair=crlf " + bytes.name() + " OUTPUT writes it";
  }
  return hints;
}

// The words the command line adds to a failure of the finder with --offset or --count.
std::string adviceFor(const codec::BankError& error) {
  switch (error.advice()) {
    case codec::BankAdvice::CountKeepsTrailing:
      return " (give --count=" + std::to_string(error.pictures()) + " to keep them as trailing bytes)";
    case codec::BankAdvice::CountForTrailing:
      return ": give --count for trailing bytes";
    case codec::BankAdvice::Offset:
      return " (give --offset)";
    case codec::BankAdvice::OffsetForTrailing:
      return " (give --offset for trailing bytes)";
    case codec::BankAdvice::None:
      break;
  }
  return "";
}

// The layouts of `bytes`: the bank, or with --scan every run of pictures in it. Raises a
// Failure when there is none, saying what the file looks like where that helps.
std::vector<codec::BankLayout> layoutsOf(const codec::InputBytes& bytes, const Options& options) {
  return attributedTo(bytes.name(), [&] {
    if (options.scan) {
      std::vector<codec::BankLayout> runs = codec::scanBank(bytes);
      if (runs.empty()) throw Failure{bytes.name(), "no run of GetImage pictures found in " + bytes.name(), true};
      return runs;
    }
    try {
      return std::vector<codec::BankLayout>{codec::findBank(bytes, {options.offset, options.count})};
    } catch (const codec::BankError& error) {
      throw Failure{bytes.name(), error.what() + adviceFor(error), true};
    } catch (const codec::ImageError& error) {
      if (options.offset || options.count) throw Failure{bytes.name(), error.what(), true};
      throw Failure{bytes.name(), error.what() + hintsFor(bytes), true};
    }
  });
}

// All the pictures of the layouts, numbered from 1 across them (the one layout's own,
// moved, where there is one: a bank of a million pictures is not held twice).
std::vector<codec::BankPicture> picturesOf(std::vector<codec::BankLayout>&& layouts) {
  if (layouts.size() == 1) return std::move(layouts.front().pictures);
  std::vector<codec::BankPicture> pictures;
  for (const codec::BankLayout& layout : layouts) {
    pictures.insert(pictures.end(), layout.pictures.begin(), layout.pictures.end());
  }
  return pictures;
}

// How many pictures the layouts hold.
std::size_t pictureCount(const std::vector<codec::BankLayout>& layouts) {
  std::size_t count = 0;
  for (const codec::BankLayout& layout : layouts) count += layout.pictures.size();
  return count;
}

// The pictures of the mask bank `masks`: a bank of the same layout as `file`'s `pictures`,
// picture for picture; raises a Failure about the mask bank otherwise.
std::vector<codec::BankPicture> masksFor(const std::string& file, const std::vector<codec::BankPicture>& pictures,
                                         const codec::InputBytes& masks, const Options& options) {
  const std::string& maskFile = masks.name();
  std::vector<codec::BankPicture> maskPictures = picturesOf(layoutsOf(masks, options));
  if (maskPictures.size() != pictures.size()) {
    throw Failure{maskFile, "holds " + std::to_string(maskPictures.size()) + " pictures, " + file + " " +
                                std::to_string(pictures.size()) + ": a mask bank must match"};
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const codec::BankPicture &a = pictures[i], &b = maskPictures[i];
    if (a.width != b.width || a.height != b.height) {
      throw Failure{maskFile, "picture " + std::to_string(i + 1) + " is " + sizeText(b.width, b.height) +
                                  " pixels, in " + file + " " + sizeText(a.width, a.height) +
                                  ": a mask must have the picture's size"};
    }
  }
  return maskPictures;
}

// Up to 64 bytes from `from` as text: printable ASCII as it is, the DOS end-of-file byte
// as ^Z, anything else escaped.
std::string preview(const codec::InputBytes& bytes, std::uint64_t from, std::uint64_t to) {
  std::string shown = "\"";
  std::uint8_t buffer[64];
  const std::size_t count = std::size_t(std::min<std::uint64_t>(to - from, sizeof buffer));
  bytes.readAt(from, buffer, count);
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = buffer[i];
    if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte == 26) {
      shown += "^Z";
    } else if (byte == '"' || byte == '\\') {
      shown += std::string("\\") + char(byte);
    } else if (byte >= 32 && byte < 127) {
      shown += char(byte);
    } else {
      shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    }
  }
  return shown + (to - from > count ? "\"..." : "\"");
}

std::string range(std::uint64_t from, std::uint64_t to) {  // [from, to); "none" when empty
  if (to <= from) return "none";
  return std::to_string(from) + "-" + std::to_string(to - 1) + " (" + std::to_string(to - from) + " bytes)";
}

std::string bitsText(double bits) { return std::to_string(long(std::floor(bits))) + " bits"; }

// The one line that says how the layout was chosen.
std::string whyText(const codec::BankLayout& layout, bool scan) {
  if (layout.given) return "as given";
  const std::string sizes = std::to_string(layout.sizes) + (layout.sizes == 1 ? " size" : " sizes");
  switch (layout.kind) {
    case codec::LayoutKind::Whole:
      return "the whole file is one picture by the PXG length rule";
    case codec::LayoutKind::Records:
      return "records of " + std::to_string(layout.wordBytes) + "-byte lengths, " +
             std::to_string(layout.pictures.size()) + " of " + std::to_string(layout.records) +
             " records GetImage pictures of " + sizes + ": " + bitsText(layout.evidence) + " of evidence, " +
             std::to_string(int(codec::kCredibleBits)) + " needed";
    case codec::LayoutKind::Chain:
      break;
  }
  if (layout.sizes == 0) return "the earliest chain of that many pictures to the end";
  const bool toTheEnd = layout.trailing != codec::TrailingKind::Other;
  return std::string(!scan      ? "pictures back to back to the end"
                     : toTheEnd ? "a run to the end"
                                : "a run") +
         ", of " + sizes + ": " + bitsText(layout.evidence) + " of evidence, " +
         std::to_string(int(scan && !toTheEnd ? codec::kCredibleRunBits : codec::kCredibleBits)) + " needed";
}

// The digits of `value` in decimal.
std::size_t digitsOf(std::uint64_t value) { return std::to_string(value).size(); }

// The picture lines of a layout, numbered from `first`, in columns as wide as their widest
// cell (two spaces between), the header line first. The widths come from the largest
// values, so that no line is held: a bank of a million pictures lists in the memory of one.
void printPictureLines(std::ostream& out, const std::vector<codec::BankPicture>& pictures, std::size_t first) {
  std::uint64_t lastOffset = 0;
  std::size_t sizeWidth = 0;
  for (const codec::BankPicture& picture : pictures) {
    lastOffset = std::max(lastOffset, picture.offset);
    sizeWidth = std::max(sizeWidth, digitsOf(picture.width) + 1 + digitsOf(picture.height));
  }
  const std::size_t widths[] = {std::max<std::size_t>(7, digitsOf(first + pictures.size())),
                                std::max<std::size_t>(6, digitsOf(lastOffset)), std::max<std::size_t>(4, sizeWidth)};
  const auto cell = [&](std::string text, std::size_t column) {
    text.append(widths[column] - text.size() + 2, ' ');
    return text;
  };
  out << cell("picture", 0) << cell("offset", 1) << cell("size", 2) << "length\n";
  std::size_t number = first;
  for (const codec::BankPicture& picture : pictures) {
    out << cell(std::to_string(number++), 0) << cell(std::to_string(picture.offset), 1)
        << cell(std::to_string(picture.width) + "x" + std::to_string(picture.height), 2) << picture.length << "\n";
  }
}

std::string trailingText(const codec::InputBytes& bytes, const codec::BankLayout& layout, std::uint64_t until) {
  if (layout.end >= until) return "none";
  return range(layout.end, until) + " " + preview(bytes, layout.end, until) +
         (layout.trailing == codec::TrailingKind::Padding ? " (padding)" : "");
}

std::string otherStartsText(const std::vector<std::uint64_t>& starts) {
  std::string text;
  const std::size_t named = std::min<std::size_t>(starts.size(), 3);
  for (std::size_t i = 0; i < named; ++i) text += (i == 0 ? " " : ", ") + std::to_string(starts[i]);
  if (starts.size() > named) text += " and " + std::to_string(starts.size() - named) + " more";
  return text;
}

// One file's listing for a person.
void listFile(const std::string& file, const codec::InputBytes& bytes, const std::vector<codec::BankLayout>& layouts,
              const Options& options, std::ostream& out) {
  const std::size_t total = pictureCount(layouts);
  const std::string count = std::to_string(total) + (total == 1 ? " picture" : " pictures");
  if (options.scan) {
    out << file << ": " << count << " in " << layouts.size() << (layouts.size() == 1 ? " run" : " runs")
        << " found anywhere in the file\n";
  } else {
    out << file << ": " << count << " from offset " << layouts[0].start << " (" << whyText(layouts[0], false) << ")\n";
  }
  std::size_t number = 0;
  std::uint64_t before = 0;  // where the previous run ended
  for (std::size_t r = 0; r < layouts.size(); ++r) {
    const codec::BankLayout& layout = layouts[r];
    if (options.scan) {
      out << "run " << r + 1 << ": " << layout.pictures.size() << " pictures at " << range(layout.start, layout.end)
          << " (" << whyText(layout, true) << ")\n";
    }
    out << (options.scan && r > 0 ? "bytes before: " : "leading bytes: ")
        << (layout.start <= before ? "none" : range(before, layout.start) + " " + preview(bytes, before, layout.start))
        << "\n";
    printPictureLines(out, layout.pictures, number + 1);
    number += layout.pictures.size();
    before = layout.end;
  }
  const codec::BankLayout& last = layouts.back();
  out << "trailing bytes: " << trailingText(bytes, last, last.length) << "\n";
  if (!last.otherStarts.empty()) {
    out << "other credible starts (not chosen, with less evidence):" << otherStartsText(last.otherStarts) << "\n";
  }
}

// The length of the valid UTF-8 sequence at `text[at]`, or 0 when the byte there starts
// none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? std::uint8_t(text[i]) : std::uint8_t(0); };
  const std::uint8_t first = byte(at);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t low = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, low = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, low = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, low = 0x10000;
  } else {
    return 0;
  }
  std::uint32_t code = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isUTF8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// `text` as a JSON string: each byte that is not part of valid UTF-8 (a DOS name's 0xDF,
// say) as U+FFFD, so that the output is always JSON.
std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceAt(text, at);
    if (length == 0) {
      quoted += "\\ufffd";
      ++at;
      continue;
    }
    const char c = text[at];
    const auto byte = std::uint8_t(c);
    if (length > 1) {
      quoted.append(text, at, length);
    } else if (c == '"' || c == '\\') {
      quoted += std::string("\\") + c;
    } else if (byte < 32 || byte == 127) {
      quoted += std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 15];
    } else {
      quoted += c;
    }
    at += length;
  }
  return quoted + "\"";
}

// The start of a file's JSON object: its name, and where the name is not UTF-8 its bytes
// in hexadecimal too (the name shown has U+FFFD for the bytes it cannot show).
std::string jsonFileStart(const std::string& file) {
  std::string start = "{\"file\":" + jsonString(file);
  if (!isUTF8(file)) {
    static const char kHex[] = "0123456789abcdef";
    start += ",\"file_bytes\":\"";
    for (const char c : file) start += std::string(1, kHex[std::uint8_t(c) >> 4]) + kHex[std::uint8_t(c) & 15];
    start += "\"";
  }
  return start;
}

const char* kindName(const codec::BankLayout& layout) {
  switch (layout.kind) {
    case codec::LayoutKind::Whole:
      return "whole";
    case codec::LayoutKind::Records:
      return "records";
    case codec::LayoutKind::Chain:
      break;
  }
  return "pictures";
}

const char* trailingName(codec::TrailingKind kind) {
  switch (kind) {
    case codec::TrailingKind::None:
      return "none";
    case codec::TrailingKind::Padding:
      return "padding";
    case codec::TrailingKind::Other:
      break;
  }
  return "other";
}

// One file as one JSON object on one line.
void listJSON(const std::string& file, const std::vector<codec::BankLayout>& layouts, std::ostream& out) {
  out << jsonFileStart(file) << ",\"length\":" << layouts[0].length << ",\"runs\":[";
  for (std::size_t r = 0; r < layouts.size(); ++r) {
    const codec::BankLayout& layout = layouts[r];
    char evidence[32];
    std::snprintf(evidence, sizeof evidence, "%.1f", layout.evidence);
    out << (r ? "," : "") << "{\"layout\":\"" << kindName(layout) << "\"";
    if (layout.kind == codec::LayoutKind::Records) {
      out << ",\"wordBytes\":" << layout.wordBytes << ",\"records\":" << layout.records;
    }
    out << ",\"start\":" << layout.start << ",\"end\":" << layout.end
        << ",\"given\":" << (layout.given ? "true" : "false") << ",\"evidence\":" << evidence << ",\"trailing\":\""
        << trailingName(layout.trailing) << "\",\"pictures\":[";
    for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
      const codec::BankPicture& picture = layout.pictures[i];
      out << (i ? "," : "") << "{\"offset\":" << picture.offset << ",\"width\":" << picture.width
          << ",\"height\":" << picture.height << ",\"length\":" << picture.length << "}";
    }
    out << "]}";
  }
  const codec::BankLayout& first = layouts.front();
  const codec::BankLayout& last = layouts.back();
  out << "],\"leading\":[0," << first.start << "],\"trailingBytes\":[" << last.end << "," << last.length << "]}\n";
}

int list(const Conversion& conversion, std::ostream& out, std::ostream& err) {
  const Options& options = conversion.options;
  const bool many = options.files.size() > 1;
  std::size_t withPictures = 0, pictures = 0, unread = 0;
  bool allRead = true;
  for (const std::string& file : options.files) {
    try {
      const codec::InputBytes bytes = bankBytes(file);
      std::vector<codec::BankLayout> layouts;
      try {
        layouts = layoutsOf(bytes, options);
      } catch (const Failure& failure) {
        if (!failure.noPicture || (!many && !options.json)) throw;
        // In a survey a file without pictures is one line of the listing; as JSON, every
        // file is an object (one alone too, whose status still says it holds none).
        if (options.json) {
          out << jsonFileStart(file) << ",\"length\":" << bytes.length()
              << ",\"runs\":[],\"message\":" << jsonString(failure.message) << "}\n";
        } else {
          out << file << ": " << failure.message << "\n";
        }
        if (!many) {
          report(err, failure);
          allRead = false;
        }
        continue;
      }
      ++withPictures;
      pictures += pictureCount(layouts);
      if (options.json) {
        listJSON(file, layouts, out);
      } else {
        if (many && withPictures > 1) out << "\n";
        listFile(file, bytes, layouts, options, out);
      }
    } catch (const Failure& failure) {
      if (options.json) {
        // A file that could not be read is an object too, with its error.
        out << jsonFileStart(file) << ",\"error\":" << jsonString(failure.message) << "}\n";
      }
      if (!many) throw;
      report(err, failure);
      allRead = false;
      ++unread;
    }
  }
  if (many && !options.json) {
    // Not a digit first: picture lines are the lines that start with one.
    out << "\nsummary: " << options.files.size() - unread << " files read, " << withPictures << " with pictures, "
        << pictures << " pictures" << (unread ? ", " + std::to_string(unread) + " not read" : "") << "\n";
  }
  return allRead ? 0 : 1;
}

// `path`'s name without its extension.
std::string stem(const std::string& path) { return os::splitName(os::splitPath(path).name).stem; }

// The name each input's pictures are named after: its name without the extension, or
// with it where two inputs of one stem write into one folder (A.DAT and A.PIC give
// A.DAT-01.png and A.PIC-01.png).
std::vector<std::string> pictureStems(const std::vector<std::string>& files, const Options& options) {
  std::map<std::string, std::size_t> sharing;
  auto key = [&](const std::string& file) {
    std::string folder = options.outputFolder.empty() ? os::splitPath(file).folder : options.outputFolder;
    return folder + '/' + os::lowerASCII(stem(file));  // one name on Windows
  };
  for (const std::string& file : files) ++sharing[key(file)];
  std::vector<std::string> stems;
  for (const std::string& file : files) stems.push_back(sharing[key(file)] > 1 ? os::splitPath(file).name : stem(file));
  return stems;
}

// The number a PICTURE's name ends with: "-NN" before the extension; 0 for none.
std::uint64_t numberInName(const std::string& path) {
  const std::string name = stem(path);
  const auto dash = name.find_last_of('-');
  if (dash == std::string::npos || dash + 1 == name.size() || name.size() - dash > 19) return 0;
  const std::string digits = name.substr(dash + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(digits);
}

// --extract --sheet: every picture of the FILE on one PNG.
int extractSheet(const Conversion& conversion, std::ostream& err) {
  const Options& options = conversion.options;
  const std::string& file = options.files[0];
  const std::string& sheetFile = options.sheet;
  refuseClashes({{sheetFile, "the sheet", ""}}, options);
  if (const std::optional<std::string> missing = missingFolderOf(sheetFile)) throw Failure{*missing, "no such folder"};
  refuseExisting(options, sheetFile);
  const codec::InputBytes bytes = bankBytes(file);
  const std::vector<codec::BankPicture> pictures = picturesOf(layoutsOf(bytes, options));
  std::optional<codec::InputBytes> masks;
  std::vector<codec::BankPicture> maskPictures;
  if (const std::string maskFile = options.masks ? maskBeside(file) : options.mask; !maskFile.empty()) {
    masks.emplace(bankBytes(maskFile));
    maskPictures = masksFor(file, pictures, *masks, options);
  }
  const codec::Sheet sheet = attributedTo(file, [&] {
    return codec::makeSheet(bytes, pictures, conversion.palette.colors(), masks ? &*masks : nullptr, maskPictures);
  });
  const codec::PictureRowsOf transparent(sheet.transparent);
  writeOutput(codec::PictureRowsOf(sheet.picture), sheetFile, codec::kSheetFormat, conversion,
              {{"Bank file", os::splitPath(file).name}}, &transparent);
  if (!options.quiet) {
    err << sheetFile << ": " << pictures.size() << (pictures.size() == 1 ? " picture" : " pictures") << " of " << file
        << " on a sheet of " << sizeText(sheet.layout.width, sheet.layout.height) << "\n";
  }
  return 0;
}

int extract(const Conversion& conversion, std::ostream& err, bool progress) {
  const Options& options = conversion.options;
  if (!options.sheet.empty()) return extractSheet(conversion, err);
  // With --masks, the .MSK files are the others' masks, not banks of their own.
  std::vector<std::string> files;
  for (const std::string& file : options.files) {
    if (!options.masks || !codec::isMaskName(os::splitPath(file).name)) files.push_back(file);
  }
  const bool many = files.size() > 1;
  const codec::Format format = options.format.value_or(codec::kExtractedFormat);
  const std::string extension = options.format ? options.formatName : codec::formatInfo(format).name;
  const std::vector<std::string> stems = pictureStems(files, options);
  struct Job {
    std::string file;
    std::vector<codec::BankPicture> pictures, masks;
    std::string maskFile;
    std::size_t firstOutput = 0;
    std::string folder, stem;  // where its pictures go, named stem-NN.extension
    // Picture `number`'s output (from 1), made when it is written: a bank of a million
    // pictures plans no million names.
    std::string output(std::size_t number, const std::string& extension) const {
      return os::joinPath(folder, codec::numberedPictureName(stem, number, pictures.size()) + "." + extension);
    }
  };
  std::vector<Job> jobs;
  bool allWritten = true;
  std::size_t withPictures = 0, written = 0, unread = 0, total = 0;
  if (options.masks) {
    // A mask that serves no bank given is named, and fails the run.
    for (const Failure& unused : unusedMasks(options.files)) {
      report(err, unused);
      allWritten = false;
    }
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& file = files[f];
    Job job{file, {}, {}, options.masks ? maskBeside(file) : options.mask, total, {}, stems[f]};
    try {
      const codec::InputBytes bytes = bankBytes(file);
      job.pictures = picturesOf(layoutsOf(bytes, options));
      if (!job.maskFile.empty()) job.masks = masksFor(file, job.pictures, bankBytes(job.maskFile), options);
    } catch (const Failure& failure) {
      report(err, failure);
      // In a survey a file without pictures is said so and the rest go on; a file that
      // cannot be read (or whose mask bank cannot) fails the run, and is counted so.
      if (!many || !failure.noPicture) allWritten = false;
      if (!failure.noPicture && failure.file == file) ++unread;
      continue;
    }
    ++withPictures;
    job.folder = options.outputFolder.empty() ? os::splitPath(file).folder : options.outputFolder;
    total += job.pictures.size();
    jobs.push_back(std::move(job));
  }
  // No two outputs to one file, none over a file the run reads. A job's own names differ
  // by their numbers, so two jobs clash only where their first names do; a file read is
  // written over only as the name of its own number in some job.
  const auto what = [&](const Job& job, std::size_t number) {
    return (many ? job.file + "'s picture " : std::string("picture ")) + std::to_string(number);
  };
  std::map<os::FileIdentity, const Job*> firsts;
  for (const Job& job : jobs) {
    const std::string first = job.output(1, extension);
    const auto [earlier, fresh] = firsts.try_emplace(os::identityOf(first), &job);
    if (!fresh) {
      const std::string other = earlier->second->output(1, extension);
      throw Refusal{what(*earlier->second, 1) + " and " + what(job, 1) + " would both be written to " + other +
                    (other == first ? "" : " (as " + first + " too)")};
    }
  }
  for (const std::string& read : filesRead(options)) {
    const std::uint64_t number = numberInName(read);
    const os::FileIdentity identity = os::identityOf(read);
    for (const Job& job : jobs) {
      if (number == 0 || number > job.pictures.size()) continue;
      const std::string output = job.output(std::size_t(number), extension);
      if (os::identityOf(output) == identity) {
        throw Refusal{what(job, std::size_t(number)) + " would be written over " + read +
                      (read == output ? "" : " (as " + output + " too)") + ", which this run reads"};
      }
    }
  }
  if (!options.outputFolder.empty() && total > 0) makeOutputFolder(options.outputFolder);
  bool stopped = false;
  std::size_t existing = 0;  // outputs that were there already
  std::string firstExisting;
  for (const Job& job : jobs) {
    const std::string& file = job.file;
    for (std::size_t i = 0; i < job.pictures.size() && !stopped; ++i) {
      const codec::BankPicture& picture = job.pictures[i];
      const std::size_t n = job.firstOutput + i;
      const std::string output = job.output(i + 1, extension);
      if (progress) err << "[" << n + 1 << "/" << total << "] " << output << "\n";
      try {
        refuseExisting(options, output);
        std::optional<codec::SpareWord> spare;  // the picture's, to travel with it
        const codec::PXGFile rows = attributedTo(file, [&] {
          codec::InputBytes bytes = codec::InputBytes::part(file, picture.offset, picture.length);
          // An output that cannot carry the word reads no more for it.
          if (codec::formatInfo(format).can.spareWord) spare = codec::spareWordAt(bytes, 0, picture.width, picture.height);
          return codec::PXGFile(std::move(bytes), conversion.palette.colors());
        });
        // Where it came from, for --replace to check.
        const std::vector<codec::PNGText> origin = codec::bankOrigin(os::splitPath(file).name, picture.offset);
        if (job.maskFile.empty()) {
          writeOutput(rows, output, format, conversion, origin, nullptr, nullptr, spare);
        } else {
          const codec::BankPicture& maskPicture = job.masks[i];
          const codec::PXGFile mask = attributedTo(job.maskFile, [&] {
            return codec::PXGFile(codec::InputBytes::part(job.maskFile, maskPicture.offset, maskPicture.length));
          });
          writeOutput(rows, output, format, conversion, origin, &mask, nullptr, spare);
        }
        ++written;
      } catch (const Failure& failure) {
        allWritten = false;
        // A folder that refuses this picture (no leave to write there, a full disk) refuses
        // every other one too: one message, not one a picture.
        if (failure.file == output && failure.message == kAlreadyExists) {
          // Said once, with a count, after the run: a folder extracted into before holds
          // every picture already.
          if (existing++ == 0) firstExisting = output;
          continue;
        }
        if (failure.file == output) {
          report(err, failure.file,
                 failure.message + " (the extraction stopped: " + std::to_string(written) + " of " +
                     std::to_string(total) + " pictures written)");
          stopped = true;
          break;
        }
        report(err, failure);
      }
    }
  }
  if (existing == 1) report(err, firstExisting, kAlreadyExists);
  if (existing > 1) {
    report(err, "",
           firstExisting + " and " + std::to_string(existing - 1) +
               " more outputs already exist (use -f to replace them)");
  }
  if (!many && !options.quiet && total > 0 && (allWritten || existing > 0)) {
    err << (allWritten ? "" : std::to_string(written) + " of ") << total << (total == 1 ? " picture" : " pictures")
        << " of " << files[0] << " written"
        << (jobs.front().maskFile.empty() ? "" : ", transparent where " + jobs.front().maskFile + " is white") << "\n";
  }
  if (many && !options.quiet) {
    err << "summary: " << files.size() - unread << " files read, " << withPictures << " with pictures, " << written
        << " pictures written" << (unread ? ", " + std::to_string(unread) + " not read" : "") << "\n";
  }
  return allWritten ? 0 : 1;
}


// The picture in `input` reduced with the options; adds to `changed` the pixels the
// reduction changed.
codec::PXGPlanes planesOf(const std::string& input, const Conversion& conversion, const codec::PictureRows& rows,
                          std::uint64_t& changed) {
  return attributedTo(
      input, [&] { return codec::encodePXGPlanes(rows, conversion.options.dither, conversion.palette, &changed); });
}

// A picture put back: where it came from, its plane rows, and with --write-mask its mask's.
struct Edit {
  std::string from;
  codec::PXGPlanes planes;
  std::optional<codec::PXGPlanes> mask;
};

// The edit that puts `rows` (whose transparency is `alpha`, width x height bytes, when a
// mask is written) in place of a picture.
Edit editOf(const std::string& from, const codec::PictureRows& rows, const std::vector<std::uint8_t>* alpha,
            const Conversion& conversion, std::uint64_t& changed) {
  Edit edit{from, planesOf(from, conversion, rows, changed), std::nullopt};
  if (alpha != nullptr) edit.mask = codec::cutOutTransparency(edit.planes, *alpha);
  return edit;
}

// Refuses `picture` (a PNG put back, or a sheet) when it records another bank's name than
// `bank`'s, unless --other-bank says to go on.
void refuseOtherBank(const std::string& picture, const std::string& bank, const Options& options) {
  if (options.otherBank) return;
  const std::optional<std::string> recorded = codec::bankFileOf(picture);
  const std::string name = os::splitPath(bank).name;
  if (!recorded || os::lowerASCII(*recorded) == os::lowerASCII(name)) return;  // DOS names have no case
  throw Failure{picture, "was taken from " + *recorded + ", not from " + name +
                             ": give --other-bank to put it back into " + bank + " all the same; nothing written"};
}

// The edits a sheet makes: each picture whose place on the sheet shows something else than
// the bank's picture (or, with a mask bank, every picture, judged once encoded); the
// others are kept byte for byte.
std::map<std::uint64_t, Edit> sheetEdits(const codec::InputBytes& bytes,
                                         const std::vector<codec::BankPicture>& pictures,
                                         const codec::InputBytes* masks, const Conversion& conversion,
                                         std::ostream& err) {
  const Options& options = conversion.options;
  refuseOtherBank(options.sheet, bytes.name(), options);
  const codec::SheetLayout layout = attributedTo(bytes.name(), [&] { return codec::packSheet(pictures); });
  codec::PictureWithAlpha sheet = pictureWithAlpha(options.sheet, conversion);
  if (sheet.picture.width() != layout.width || sheet.picture.height() != layout.height) {
    throw Failure{options.sheet, "is " + sizeText(sheet.picture.width(), sheet.picture.height()) +
                                     " pixels, and the sheet of " + bytes.name() + "'s " +
                                     std::to_string(pictures.size()) + " pictures is " +
                                     sizeText(layout.width, layout.height) + ": nothing written"};
  }
  if (masks != nullptr) prepareMasked(options.sheet, sheet);
  std::map<std::uint64_t, Edit> edits;
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const codec::BankPicture& picture = pictures[i];
    const codec::SheetLayout::Place place = layout.places[i];
    const codec::PictureRegion region(sheet.picture, place.x, place.y, picture.width, picture.height);
    if (masks == nullptr && attributedTo(bytes.name(), [&] {
          return codec::sheetShowsPicture(sheet.picture, place, bytes, picture, conversion.palette.colors());
        })) {
      continue;  // kept byte for byte: nothing to encode
    }
    const std::vector<std::uint8_t> alpha = codec::alphaAt(sheet, place, picture.width, picture.height);
    edits.emplace(i + 1, editOf(options.sheet, region, masks != nullptr ? &alpha : nullptr, conversion, changed));
  }
  tellChangedPixels(err, options.sheet, changed, options);
  return edits;
}

// The edits the PICTURE files make, each in place of the picture its name (or --at) says.
std::map<std::uint64_t, Edit> pictureEdits(const std::string& file, const std::vector<codec::BankPicture>& pictures,
                                           const Conversion& conversion, std::ostream& err) {
  const Options& options = conversion.options;
  std::map<std::uint64_t, Edit> edits;  // by picture number
  for (std::size_t i = 1; i < options.files.size(); ++i) {
    const std::string& input = options.files[i];
    const std::uint64_t number = options.at ? *options.at : numberInName(input);
    if (number == 0) {
      throw Failure{input,
                    "its name does not say which picture it replaces: end it in -NN (as --extract names "
                    "pictures) or give --at=N"};
    }
    if (number > pictures.size()) {
      throw Failure{input, "replaces picture " + std::to_string(number) + ", but " + file + " holds " +
                               std::to_string(pictures.size()) + " pictures"};
    }
    const auto earlier = edits.find(number);
    if (earlier != edits.end()) {
      throw Failure{input, "replaces picture " + std::to_string(number) + ", as " + earlier->second.from +
                               " does: give each picture once"};
    }
    refuseOtherBank(input, file, options);
    const codec::BankPicture& picture = pictures[number - 1];
    if (const std::optional<std::uint64_t> was = codec::bankOffsetOf(input); was && *was != picture.offset) {
      report(err, input,
             "was extracted from offset " + std::to_string(*was) + ", and picture " + std::to_string(number) + " of " +
                 file + " is at offset " + std::to_string(picture.offset) + " now: put back there all the same");
    }
    const PXGSource source = openForPXG(input, conversion);
    const codec::PictureRows& rows = *source.rows;
    if (rows.width() != picture.width || rows.height() != picture.height) {
      throw Failure{input, "is " + sizeText(rows.width(), rows.height()) + " pixels, picture " +
                               std::to_string(number) + " of " + file + " is " +
                               sizeText(picture.width, picture.height) + ": a replacement must have its size"};
    }
    std::uint64_t changed = 0;
    if (options.writeMask.empty()) {
      edits.emplace(number, editOf(input, rows, nullptr, Conversion{options, source.reduction}, changed));
    } else {
      codec::PictureWithAlpha sprite = pictureWithAlpha(input, conversion);
      prepareMasked(input, sprite);
      edits.emplace(number, editOf(input, codec::PictureRowsOf(sprite.picture), &sprite.alpha, conversion, changed));
    }
    tellChangedPixels(err, input, changed, options);
  }
  return edits;
}

// Keeps of `edits` those that change a byte of the bank (or of its mask bank): each made
// as it will be written (the bank's padding bits, its colour under the masks), then
// compared with what the banks hold.
void keepChanging(std::map<std::uint64_t, Edit>& edits, const codec::InputBytes& bytes,
                  const std::vector<codec::BankPicture>& pictures, const codec::InputBytes* masks,
                  const std::vector<codec::BankPicture>& maskPictures) {
  for (auto it = edits.begin(); it != edits.end();) {
    Edit& edit = it->second;
    const bool changes =
        codec::fitReplacement(edit.planes.bytes, edit.mask ? &edit.mask->bytes : nullptr, bytes,
                              pictures[it->first - 1], masks, edit.mask ? &maskPictures[it->first - 1] : nullptr);
    it = changes ? std::next(it) : edits.erase(it);
  }
}

// "picture 3 of 20 replaced in BUTTONS.DAT", "3 of 20 pictures replaced in BUTTONS.DAT
// (3, 7, 12)", the first few named and the rest counted.
std::string replacedText(const std::map<std::uint64_t, Edit>& edits, std::size_t count, const std::string& file) {
  if (edits.size() == 1) {
    return "picture " + std::to_string(edits.begin()->first) + " of " + std::to_string(count) + " replaced in " + file;
  }
  constexpr std::size_t kNamed = 8;
  std::string numbers;
  std::size_t named = 0;
  for (const auto& [number, edit] : edits) {
    if (named == kNamed) break;
    numbers += (named++ == 0 ? "" : ", ") + std::to_string(number);
  }
  if (edits.size() > kNamed) numbers += " and " + std::to_string(edits.size() - kNamed) + " more";
  return std::to_string(edits.size()) + " of " + std::to_string(count) + " pictures replaced in " + file + " (" +
         numbers + ")";
}

int replace(const Conversion& conversion, std::ostream& err) {
  const Options& options = conversion.options;
  const std::string& file = options.files[0];
  const std::string& maskFile = options.writeMask;
  std::vector<PlannedOutput> outputs = {{file, file, file}};
  if (!maskFile.empty()) outputs.push_back({maskFile, "the mask bank (--write-mask)", maskFile});
  refuseClashes(outputs, options);
  // Both banks held from before they are read until the new ones are in place, so that
  // another run's change of either meanwhile is refused instead of lost.
  const os::ChangeLock holdBank = attributedTo(file, [&] { return os::ChangeLock(file); });
  const os::ChangeLock holdMasks =
      attributedTo(maskFile, [&] { return maskFile.empty() ? os::ChangeLock() : os::ChangeLock(maskFile); });
  codec::InputBytes bytes = bankBytes(file);
  const std::vector<codec::BankPicture> pictures = picturesOf(layoutsOf(bytes, options));
  std::optional<codec::InputBytes> masks;
  std::vector<codec::BankPicture> maskPictures;
  if (!maskFile.empty()) {
    masks.emplace(bankBytes(maskFile));
    maskPictures = masksFor(file, pictures, *masks, options);
  }
  // Every replacement judged and encoded before anything is written.
  std::map<std::uint64_t, Edit> edits = options.sheet.empty()
                                            ? pictureEdits(file, pictures, conversion, err)
                                            : sheetEdits(bytes, pictures, masks ? &*masks : nullptr, conversion, err);
  attributedTo(file, [&] { keepChanging(edits, bytes, pictures, masks ? &*masks : nullptr, maskPictures); });
  if (edits.empty()) {
    if (!options.quiet) {
      err << "0 of " << pictures.size() << " pictures replaced in " << file
          << (options.sheet.empty() ? ": every picture given is as it has it" : ": the sheet shows them as they are")
          << (masks ? ", and so are their masks" : "") << "; nothing written\n";
    }
    return 0;
  }
  const std::string replaced = replacedText(edits, pictures.size(), file);
  std::vector<codec::PictureReplacement> inOrder, masksInOrder;  // of offsets, as of numbers
  for (auto& [number, edit] : edits) {
    inOrder.push_back({pictures[number - 1], std::move(edit.planes)});
    if (edit.mask) masksInOrder.push_back({maskPictures[number - 1], std::move(*edit.mask)});
  }
  const os::ExistingFile existing = existingFileRule(options, true);
  std::optional<os::ReplacingFile> target, maskTarget;
  attributedTo(file, [&] {
    target.emplace(file, existing);
    codec::writeReplacing(bytes, std::move(inOrder), target->file());
  });
  if (masks) {
    attributedTo(maskFile, [&] {
      maskTarget.emplace(maskFile, existing);
      codec::writeReplacing(*masks, std::move(masksInOrder), maskTarget->file());
      masks->close();
    });
  }
  attributedTo(file, [&] {
    bytes.close();
    target->commit();
  });
  if (maskTarget) commitSecond(*maskTarget, maskFile, file, "its mask bank");
  if (!options.quiet) err << replaced << (masks ? ", and their masks in " + maskFile : std::string()) << "\n";
  return 0;
}

int join(const Conversion& conversion, std::ostream& err) {
  const Options& options = conversion.options;
  const std::string& output = options.files[0];
  refuseClashes({{output, "the bank", ""}}, options);
  if (const std::optional<std::string> missing = missingFolderOf(output)) throw Failure{*missing, "no such folder"};
  refuseExisting(options, output);
  std::vector<codec::PXGPlanes> parts;
  for (std::size_t i = 1; i < options.files.size(); ++i) {
    const std::string& input = options.files[i];
    const PXGSource source = openForPXG(input, conversion);
    const auto& rows = source.rows;
    std::uint64_t changed = 0;
    parts.push_back(planesOf(input, Conversion{options, source.reduction}, *rows, changed));
    tellChangedPixels(err, input, changed, options);
    const std::uint64_t length = codec::pxgFileLength({parts.back().width, parts.back().height});
    if (length > codec::kLargestGetImage) {
      // Written all the same (a program of this century may read it), but said.
      report(err, input,
             sizeText(rows->width(), rows->height()) + " is " + std::to_string(length) +
                 " bytes, more than one GetImage makes (" + std::to_string(codec::kLargestGetImage) +
                 "): --list finds the bank only with --offset and --count");
    }
  }
  std::optional<codec::InputBytes> header;
  if (!options.header.empty()) header = bankBytes(options.header);
  attributedTo(output, [&] {
    os::ReplacingFile target(output, existingFileRule(options));
    codec::writeBank(header ? &*header : nullptr, parts, target.file());
    target.commit();
  });
  if (!options.quiet) {
    err << parts.size() << (parts.size() == 1 ? " picture" : " pictures") << " joined into " << output << "\n";
  }
  return 0;
}

// Writes INPUT without the CR before each LF, when that leaves a picture or a bank.
int repair(const Conversion& conversion, std::ostream& err) {
  const Options& options = conversion.options;
  const std::string& input = options.files[0];
  const std::string& output = options.files[1];
  refuseClashes({{output, input, ""}}, options);  // the damaged file is kept, whatever -f says
  if (const std::optional<std::string> missing = missingFolderOf(output)) throw Failure{*missing, "no such folder"};
  refuseExisting(options, output);
  const codec::InputBytes bytes = bankBytes(input);
  if (bytes.length() > codec::kLargestRepair) {
    throw Failure{input, "is larger than the " + std::to_string(codec::kLargestRepair >> 20) +
                             " MiB a text-mode transfer's damage is undone in"};
  }
  const codec::CRLFRepair repaired = attributedTo(input, [&] { return codec::undoCRLF(bytes); });
  if (repaired.removed == 0) throw Failure{input, "holds no CR before an LF: nothing to repair"};
  std::string what;
  try {
    what = whatLayoutHolds(codec::findBank(codec::InputBytes::memory(repaired.bytes, input)));
  } catch (const codec::ImageError&) {
    throw Failure{input, "without its " + std::to_string(repaired.removed) +
                             " CRs before an LF it holds no GetImage picture either: not repaired"};
  }
  attributedTo(output, [&] {
    os::ReplacingFile target(output, existingFileRule(options));
    target.file().writeBlock(repaired.bytes.data(), repaired.bytes.size());
    target.commit();
  });
  if (!options.quiet) {
    err << output << ": " << repaired.removed << (repaired.removed == 1 ? " CR" : " CRs") << " removed, " << what
        << "\n";
  }
  return 0;
}

}  // namespace

int runBankCommand(const Conversion& conversion, std::ostream& out, std::ostream& err, bool progress) {
  try {
    switch (conversion.options.mode) {
      case Mode::List:
        return list(conversion, out, err);
      case Mode::Extract:
        return extract(conversion, err, progress);
      case Mode::Replace:
        return replace(conversion, err);
      case Mode::Join:
        return join(conversion, err);
      case Mode::Repair:
        return repair(conversion, err);
      default:
        break;
    }
  } catch (const Refusal& refusal) {
    report(err, "", refusal.message);
    return 2;
  } catch (const Failure& failure) {
    report(err, failure);
  } catch (const std::exception& error) {  // out of memory and the like
    report(err, conversion.options.files[0], os::messageOf(error));
  }
  return 1;
}

}  // namespace cli
