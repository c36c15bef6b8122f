// The class number of Tavrel's thumbnail handler, as Explorer finds it in the registry
// (HKCR\CLSID\{...}\InprocServer32) and as the installer writes it (tavrel.nsi's
// THUMBNAIL_CLASS, the same number); and the number of IThumbnailProvider's interface,
// under which an extension's ShellEx key names a thumbnail handler.
#pragma once

#include <guiddef.h>

namespace tavrel {

// {4F56B765-76C2-4C79-A399-52DC785F0D9D}
inline constexpr GUID kThumbnailProviderClass = {
    0x4f56b765, 0x76c2, 0x4c79, {0xa3, 0x99, 0x52, 0xdc, 0x78, 0x5f, 0x0d, 0x9d}};
inline constexpr const wchar_t* kThumbnailProviderClassText = L"{4F56B765-76C2-4C79-A399-52DC785F0D9D}";
inline constexpr const wchar_t* kThumbnailHandlerKey = L"{e357fccd-a995-4576-b01f-234630154e96}";

}  // namespace tavrel
