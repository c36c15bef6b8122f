// Telling a picture file's format from its content, not its name.
//
// "BM" at the start is a BMP, the eight-byte PNG signature a PNG, and a file whose
// length agrees with its header by the PXG size rule a PXG. Anything else is unknown;
// for such a file the reason says whether its length matches a GetImage dump of a screen
// of another depth (2 colours at 1 bit, 4 colours at 2 bits or 256 colours at 8 bits a
// pixel, each with the same 4-byte header and 2-byte trailer), so a person knows why.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

enum class InputFormat { BMP, PNG, PXG, Unknown };

struct Detection {
  InputFormat format = InputFormat::Unknown;
  std::string reason;  // for Unknown: the message to show
};

// Looks at the first bytes and the length of `path`. Raises EInOutError when the file
// cannot be opened or read.
Detection detectInput(const std::string& path);

// The same judgement on bytes already in memory: `head` holds the first bytes of a file
// (up to 8) and `length` is the whole file's length.
Detection detectInput(const std::uint8_t* head, std::size_t headBytes, std::uint64_t length);

}  // namespace cli
