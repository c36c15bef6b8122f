// The names PXG pictures go by: the extensions their files have, the numbered names of a
// bank's pictures, and a picture's mask file beside it. One rule each, for pxgconv, the
// desktop plug-ins and the web page.
//
// A RIPscrip terminal keeps an icon as NAME.ICN, its mask as NAME.MSK beside it and its
// highlighted form as NAME.HIC: all three are PXG files. A mask is found beside its
// picture in any letter case (DOS names have none) and written in the letter case of the
// picture's extension (SPRITE.ICN's mask is SPRITE.MSK, sprite.icn's sprite.msk).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace codec {

// Every extension a PXG file is known by, in lower case, "pxg" first.
inline constexpr std::string_view kPXGExtensions[] = {"pxg", "icn", "msk", "hic"};

// "NAME-07": picture `number` of `count` named after `stem`, the number in at least two
// digits, or in as many as `count` has (NAME-007 of 120).
std::string numberedPictureName(const std::string& stem, std::size_t number, std::size_t count);

// Whether the file name `name` (no folder) is a mask's: its extension MSK in any case.
bool isMaskName(const std::string& name);

// The name of the mask beside the picture named `name` (no folder): its stem with MSK in
// the case of the picture's extension (upper case where it has no small letter).
std::string maskNameFor(const std::string& name);

// The name of the icon a mask named `name` (no folder) serves: its stem with ICN in the
// case of the mask's extension.
std::string iconNameFor(const std::string& name);

}  // namespace codec
