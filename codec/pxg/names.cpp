#include "codec/pxg/names.h"

#include <algorithm>

#include "os/paths.h"

namespace codec {

namespace {

// The extension `extension` is written in, the case a name beside it follows: capitals
// where it has no small letter (and a name without one is given small letters).
bool upperCase(const std::string& extension) {
  return !extension.empty() &&
         std::none_of(extension.begin(), extension.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string numberedPictureName(const std::string& stem, std::size_t number, std::size_t count) {
  const std::size_t digits = std::max<std::size_t>(2, std::to_string(count).size());
  std::string text = std::to_string(number);
  text.insert(0, digits - text.size(), '0');
  return stem + "-" + text;
}

bool isMaskName(const std::string& name) { return os::lowerASCII(os::splitName(name).extension) == "msk"; }

std::string maskNameFor(const std::string& name) {
  const os::NameParts parts = os::splitName(name);
  return parts.stem + (upperCase(parts.extension) ? ".MSK" : ".msk");
}

std::string iconNameFor(const std::string& name) {
  const os::NameParts parts = os::splitName(name);
  return parts.stem + (upperCase(parts.extension) ? ".ICN" : ".icn");
}

}  // namespace codec
