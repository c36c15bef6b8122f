// The codec's own error: a picture that cannot be handled.
//
// Everything that fails in the codec raises one of two exceptions, both os::Error values
// whose what() is the text a person is shown: os::EInOutError when a file routine failed
// (os/errors.h), and ImageError when the bytes of a picture file, or a picture in memory,
// cannot be handled. An ImageError's kind keeps three failures apart: Bad (malformed),
// Unsupported (well-formed but a variant Tavrel does not read), TooLarge (over the
// in-memory limit, or more than the format can hold).
#pragma once

#include <string>

#include "os/errors.h"

namespace codec {

enum class ImageErrorKind { Bad, Unsupported, TooLarge };

class ImageError : public os::Error {
 public:
  ImageError(ImageErrorKind kind, const std::string& message) : Error(message), kind_(kind) {}
  ImageErrorKind kind() const { return kind_; }

 private:
  ImageErrorKind kind_;
};

}  // namespace codec
