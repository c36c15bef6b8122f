#include "cli/bank.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/outputs.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/errors.h"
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

codec::BankLayout layoutOf(const codec::InputBytes& bytes, const Options& options) {
  return attributedTo(bytes.name(), [&] { return codec::findBank(bytes, {options.offset, options.count}); });
}

codec::InputBytes bankBytes(const std::string& file) {
  return attributedTo(file, [&] { return codec::InputBytes::file(file); });
}

// Up to 64 bytes as text: printable ASCII as it is, the DOS end-of-file byte as ^Z,
// anything else escaped.
std::string preview(const codec::InputBytes& bytes, std::uint64_t length) {
  std::string shown = "\"";
  std::uint8_t buffer[64];
  const std::size_t count = std::size_t(std::min<std::uint64_t>(length, sizeof buffer));
  bytes.readAt(0, buffer, count);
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
  return shown + (length > count ? "\"..." : "\"");
}

std::string range(std::uint64_t from, std::uint64_t to) {  // [from, to)
  return std::to_string(from) + "-" + std::to_string(to - 1) + " (" + std::to_string(to - from) + " bytes)";
}

int list(const Conversion& conversion, std::ostream& out) {
  const Options& options = conversion.options;
  const std::string& file = options.files[0];
  const codec::InputBytes bytes = bankBytes(file);
  const codec::BankLayout layout = layoutOf(bytes, options);
  const std::uint64_t start = layout.pictures.front().offset;
  out << file << ": " << layout.pictures.size() << (layout.pictures.size() == 1 ? " picture" : " pictures")
      << " from offset " << start
      << (options.offset ? " (given)"
                         : " (the earliest start, of offsets 0-" +
                               std::to_string(std::min(codec::kBankSearchBound, layout.length) - 1) +
                               ", whose chain of pictures ends at the end of the file)")
      << "\n";
  out << "leading bytes: " << (start == 0 ? "none" : range(0, start) + " " + preview(bytes, start)) << "\n";
  out << "picture offset size length\n";
  for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
    const codec::BankPicture& picture = layout.pictures[i];
    out << i + 1 << " " << picture.offset << " " << picture.width << "x" << picture.height << " " << picture.length
        << "\n";
  }
  const std::uint64_t end = layout.picturesEnd();
  out << "trailing bytes: " << (end == layout.length ? "none" : range(end, layout.length)) << "\n";
  if (!layout.otherStarts.empty()) {
    out << "other starts reaching the end:";
    for (const std::uint64_t other : layout.otherStarts) out << " " << other;
    out << "\n";
  }
  if (layout.searchCut) {
    out << "the search stopped after reading " << codec::kBankSearchHeaders
        << " picture headers: later starts were not all checked\n";
  }
  return 0;
}

// `name` without its extension.
std::string stem(const std::string& path) {
  std::string name = os::splitPath(path).name;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

// "NAME-07.png": the picture's number in at least two digits, or as many as `count` has.
std::string numberedName(const std::string& name, std::size_t number, std::size_t count, const std::string& extension) {
  const std::size_t digits = std::max<std::size_t>(2, std::to_string(count).size());
  std::string text = std::to_string(number);
  text.insert(0, digits - text.size(), '0');
  return name + "-" + text + "." + extension;
}

std::string sizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

int extract(const Conversion& conversion, std::ostream& err, bool progress) {
  const Options& options = conversion.options;
  const std::string& file = options.files[0];
  const OutputFormat format = options.batchFormat.value_or(OutputFormat::PNG);
  const std::string extension = options.batchFormat ? options.batchExtension : "png";
  const std::string folder = options.outputFolder.empty() ? os::splitPath(file).folder : options.outputFolder;
  codec::BankLayout layout, maskLayout;
  try {
    const codec::InputBytes bytes = bankBytes(file);
    layout = layoutOf(bytes, options);
    if (!options.mask.empty()) {
      // The masks: a bank of the same layout, picture for picture.
      const codec::InputBytes maskBytes = bankBytes(options.mask);
      maskLayout = layoutOf(maskBytes, options);
      if (maskLayout.pictures.size() != layout.pictures.size()) {
        throw Failure{options.mask, "holds " + std::to_string(maskLayout.pictures.size()) + " pictures, " + file + " " +
                                        std::to_string(layout.pictures.size()) + ": a mask bank must match"};
      }
      for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
        const codec::BankPicture &a = layout.pictures[i], &b = maskLayout.pictures[i];
        if (a.width != b.width || a.height != b.height) {
          throw Failure{options.mask, "picture " + std::to_string(i + 1) + " is " + sizeText(b.width, b.height) +
                                          " pixels, in " + file + " " + sizeText(a.width, a.height) +
                                          ": a mask must have the picture's size"};
        }
      }
    }
  } catch (const Failure& failure) {
    err << "pxgconv: " << failure.file << ": " << failure.message << "\n";
    return 1;
  }
  const std::size_t count = layout.pictures.size();
  std::vector<PlannedOutput> outputs;
  for (std::size_t i = 0; i < count; ++i) {
    outputs.push_back({os::joinPath(folder, numberedName(stem(file), i + 1, count, extension)),
                       "picture " + std::to_string(i + 1), ""});
  }
  refuseClashes(outputs, options);
  if (!options.outputFolder.empty()) {
    attributedTo(options.outputFolder, [&] { os::MakeFolders(options.outputFolder); });
  }
  bool allWritten = true;
  for (std::size_t i = 0; i < count; ++i) {
    const codec::BankPicture& picture = layout.pictures[i];
    const std::string& output = outputs[i].path;
    if (progress) err << "[" << i + 1 << "/" << count << "] " << output << "\n";
    try {
      if (!options.force && os::FileExists(output)) throw Failure{output, kAlreadyExists};
      const codec::PXGFile rows = attributedTo(file, [&] {
        return codec::PXGFile(codec::InputBytes::part(file, picture.offset, picture.length),
                              conversion.palette.colors());
      });
      if (options.mask.empty()) {
        writeOutput(rows, output, format, conversion);
      } else {
        const codec::BankPicture& maskPicture = maskLayout.pictures[i];
        const codec::PXGFile mask = attributedTo(options.mask, [&] {
          return codec::PXGFile(codec::InputBytes::part(options.mask, maskPicture.offset, maskPicture.length));
        });
        writeMaskedPNG(rows, mask, output, conversion);
      }
    } catch (const Failure& failure) {
      err << "pxgconv: " << failure.file << ": " << failure.message;
      allWritten = false;
      // A folder that refuses this picture (no leave to write there, a full disk) refuses
      // every other one too: one message, not one a picture.
      if (failure.file == output && failure.message != kAlreadyExists) {
        err << " (the extraction stopped: " << i << " of " << count << " pictures written)\n";
        break;
      }
      err << "\n";
    }
  }
  return allWritten ? 0 : 1;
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

// The plane bytes of the picture in `input`, reduced with the options.
std::vector<std::uint8_t> planesOf(const std::string& input, const Conversion& conversion,
                                   const codec::PictureRows& rows) {
  return attributedTo(input,
                      [&] { return codec::encodePXGPlanes(rows, conversion.options.dither, conversion.palette); });
}

// Puts back the bits past the picture's width in each plane row's last byte as the bank
// had them: a program's buffer holds anything there, and an unedited picture must come
// back byte for byte.
void keepPaddingBits(const codec::InputBytes& bank, const codec::BankPicture& picture,
                     std::vector<std::uint8_t>& planes) {
  const unsigned used = picture.width % 8;  // bits of the last byte that are pixels
  if (used == 0) return;
  std::vector<std::uint8_t> old(planes.size());
  bank.readAt(picture.offset + codec::kPXGHeaderBytes, old.data(), old.size());
  const std::uint8_t padding = std::uint8_t(0xFF >> used);
  const std::size_t planeBytes = codec::PlaneBytes(picture.width);
  for (std::size_t last = planeBytes - 1; last < planes.size(); last += planeBytes) {
    planes[last] = std::uint8_t((planes[last] & ~padding) | (old[last] & padding));
  }
}

// Copies `count` bytes from `offset` of `from` to the end of `to`, a block at a time.
void copyBytes(const codec::InputBytes& from, std::uint64_t offset, std::uint64_t count, os::RawFile& to) {
  std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(count, std::uint64_t(1) << 20)));
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t part = std::size_t(std::min<std::uint64_t>(buffer.size(), count - done));
    from.readAt(offset + done, buffer.data(), part);
    to.writeBlock(buffer.data(), part);
    done += part;
  }
}

int replace(const Conversion& conversion) {
  const Options& options = conversion.options;
  const std::string& file = options.files[0];
  refuseClashes({{file, file, file}}, options);
  codec::InputBytes bytes = bankBytes(file);
  const codec::BankLayout layout = layoutOf(bytes, options);
  // Every replacement judged and encoded before anything is written.
  std::map<std::uint64_t, std::pair<std::string, std::vector<std::uint8_t>>> replacements;  // by picture number
  for (std::size_t i = 1; i < options.files.size(); ++i) {
    const std::string& input = options.files[i];
    const std::uint64_t number = options.at ? *options.at : numberInName(input);
    if (number == 0) {
      throw Failure{input,
                    "its name does not say which picture it replaces: end it in -NN (as --extract names "
                    "pictures) or give --at=N"};
    }
    if (number > layout.pictures.size()) {
      throw Failure{input, "replaces picture " + std::to_string(number) + ", but " + file + " holds " +
                               std::to_string(layout.pictures.size()) + " pictures"};
    }
    const auto earlier = replacements.find(number);
    if (earlier != replacements.end()) {
      throw Failure{input, "replaces picture " + std::to_string(number) + ", as " + earlier->second.first +
                               " does: give each picture once"};
    }
    const codec::BankPicture& picture = layout.pictures[number - 1];
    const auto rows = openInput(input, conversion);
    if (rows->width() != picture.width || rows->height() != picture.height) {
      throw Failure{input, "is " + sizeText(rows->width(), rows->height()) + " pixels, picture " +
                               std::to_string(number) + " of " + file + " is " +
                               sizeText(picture.width, picture.height) + ": a replacement must have its size"};
    }
    std::vector<std::uint8_t> planes = planesOf(input, conversion, *rows);
    attributedTo(file, [&] { keepPaddingBits(bytes, picture, planes); });
    replacements.emplace(number, std::make_pair(input, std::move(planes)));
  }
  attributedTo(file, [&] {
    os::ReplacingFile target(file, existingFileRule(conversion.options, true));
    std::uint64_t done = 0;
    for (const auto& [number, replacement] : replacements) {
      const std::uint64_t planesAt = layout.pictures[number - 1].offset + codec::kPXGHeaderBytes;
      copyBytes(bytes, done, planesAt - done, target.file());
      target.file().writeBlock(replacement.second.data(), replacement.second.size());
      done = planesAt + replacement.second.size();
    }
    copyBytes(bytes, done, layout.length - done, target.file());
    bytes.close();
    target.commit();
  });
  return 0;
}

int join(const Conversion& conversion) {
  const Options& options = conversion.options;
  const std::string& output = options.files[0];
  refuseClashes({{output, "the bank", ""}}, options);
  if (const std::optional<std::string> missing = missingFolderOf(output)) throw Failure{*missing, "no such folder"};
  if (!options.force && os::FileExists(output)) throw Failure{output, kAlreadyExists};
  struct Part {
    std::uint32_t width, height;
    std::vector<std::uint8_t> planes;
  };
  std::vector<Part> parts;
  for (std::size_t i = 1; i < options.files.size(); ++i) {
    const std::string& input = options.files[i];
    const auto rows = openInput(input, conversion);
    parts.push_back(Part{rows->width(), rows->height(), planesOf(input, conversion, *rows)});
  }
  std::optional<codec::InputBytes> header;
  if (!options.header.empty()) header = bankBytes(options.header);
  attributedTo(output, [&] {
    os::ReplacingFile target(output, existingFileRule(options));
    if (header) copyBytes(*header, 0, header->length(), target.file());
    const std::uint8_t trailer[2] = {0, 0};
    for (const Part& part : parts) {
      const auto pictureHeader = codec::makePXGHeader(part.width, part.height);
      target.file().writeBlock(pictureHeader.data(), pictureHeader.size());
      target.file().writeBlock(part.planes.data(), part.planes.size());
      target.file().writeBlock(trailer, sizeof trailer);
    }
    target.commit();
  });
  return 0;
}

}  // namespace

int runBankCommand(const Conversion& conversion, std::ostream& out, std::ostream& err, bool progress) {
  try {
    switch (conversion.options.bank) {
      case BankCommand::List:
        return list(conversion, out);
      case BankCommand::Extract:
        return extract(conversion, err, progress);
      case BankCommand::Replace:
        return replace(conversion);
      case BankCommand::Join:
        return join(conversion);
      case BankCommand::None:
        break;
    }
  } catch (const Refusal& refusal) {
    err << "pxgconv: " << refusal.message << "\n";
    return 2;
  } catch (const Failure& failure) {
    err << "pxgconv: " << failure.file << ": " << failure.message << "\n";
  } catch (const std::exception& error) {  // out of memory and the like
    err << "pxgconv: " << conversion.options.files[0] << ": " << os::messageOf(error) << "\n";
  }
  return 1;
}

}  // namespace cli
