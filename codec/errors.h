// The codec's own error: a picture that cannot be handled.
//
// Everything that fails in the codec raises one of two exceptions, both os::Error values
// whose what() is the text a person is shown: os::EInOutError when a file routine failed
// (os/errors.h), and ImageError when the bytes of a picture file, or a picture in memory,
// cannot be handled. An ImageError's kind keeps three failures apart: Bad (malformed),
// Unsupported (well-formed but a variant Tavrel does not read), TooLarge (over the
// in-memory limit, or more than the format can hold). Where the codec knows the file the
// bytes came from it gives it (file(); "" where it does not), so that the front end that
// reports the error need not attach it again.
#pragma once

#include <string>
#include <utility>

#include "os/errors.h"

namespace codec {

enum class ImageErrorKind { Bad, Unsupported, TooLarge };

class ImageError : public os::Error {
 public:
  ImageError(ImageErrorKind kind, const std::string& message, std::string file = {})
      : Error(message), kind_(kind), file_(std::move(file)) {}
  ImageErrorKind kind() const { return kind_; }
  const std::string& file() const { return file_; }

 private:
  ImageErrorKind kind_;
  std::string file_;
};

}  // namespace codec
