// Explorer's thumbnail handler as Explorer uses it, in this process (under Wine): the
// handler's class found through the registry from a file's extension, created by COM
// from the DLL the registry names, given a stream of the file and asked for a bitmap,
// which must hold the pixels of pxgconv's thumbnail of the same file.
#include <initguid.h>
#include <objbase.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/input_bytes.h"
#include "codec/png/png_format.h"
#include "desktop/explorer/thumbnail_class.h"
#include "os/win32/windows_text.h"
#include "samples/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"

using testing_support::makePXG;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs the thumbnail handler end to end through the registry and COM, and compares its bitmap with
// the PNG that pxgconv writes for the same bytes. A test first enters a COM apartment, then
// registers the handler for these extensions, and both are undone in reverse order when it ends.
// thumbnailOf finds the class, hands it a stream, asks for a bitmap and flattens that to rows of
// three-byte pixels, the layout pxgconvThumbnail also produces. Input that must be refused goes
// the same way and has to end in E_FAIL.
const wchar_t* const kNames[] = {L".pxg", L".icn", L".msk", L".hic"};

std::wstring classesKey(const std::wstring& below) { return L"Software\\Classes\\" + below; }

// An empty name becomes a null pointer, which addresses the key's default value. The byte count
// includes the terminating null, as REG_SZ data requires. ASSERT_EQ returns from this function
// alone, so the caller carries on after a failure.
void setDefault(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY opened = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr), ERROR_SUCCESS);
  ::RegSetValueExW(opened, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);
}

// The handler registered as the installer registers it, for the machine (HKLM's classes,
// which HKEY_CLASSES_ROOT shows): the class and its DLL, and each name's ShellEx key under
// IThumbnailProvider's number. Taken away again, and only that.
class Registration {
 public:
  Registration() {
    setDefault(HKEY_LOCAL_MACHINE, server(), L"", os::wideFromUTF8(THUMBNAILS_DLL));
    // Matches the single-threaded apartment the tests enter, so COM creates the object directly in
    // it and calls need no proxy.
    setDefault(HKEY_LOCAL_MACHINE, server(), L"ThreadingModel", L"Apartment");
    for (const wchar_t* name : kNames)
      setDefault(HKEY_LOCAL_MACHINE, handler(name), L"", tavrel::kThumbnailProviderClassText);
  }
  // Deletes from the innermost key outwards, because RegDeleteKeyW refuses a key that still has
  // subkeys. That refusal keeps an extension's key when other subkeys are registered under it.
  ~Registration() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                     classesKey(L"CLSID\\" + std::wstring(tavrel::kThumbnailProviderClassText)).c_str());
    for (const wchar_t* name : kNames) {
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, handler(name).c_str());
      // The name's keys too, where nothing else is in them.
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, classesKey(std::wstring(name) + L"\\ShellEx").c_str());
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, classesKey(name).c_str());
    }
  }
  // A copy's destructor would delete the keys while the first object still relies on them.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  static std::wstring server() {
    return classesKey(L"CLSID\\" + std::wstring(tavrel::kThumbnailProviderClassText) + L"\\InprocServer32");
  }
  static std::wstring handler(const wchar_t* name) {
    return classesKey(std::wstring(name) + L"\\ShellEx\\" + tavrel::kThumbnailHandlerKey);
  }
};

// Has to outlive the COM pointers used in a test. Both tests declare it first, so it is destroyed
// last, after the registration is gone.
class ComApartment {
 public:
  ComApartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { ::CoUninitialize(); }
};

// What Explorer does for a file of `name`'s extension: the handler's class from
// HKEY_CLASSES_ROOT, created in-process.
IInitializeWithStream* handlerFor(const std::wstring& extension) {
  // A class id in braces takes 38 characters and a null, so 64 are enough. The size passed along
  // is in bytes, not characters.
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  const std::wstring key = extension + L"\\ShellEx\\" + tavrel::kThumbnailHandlerKey;
  if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no thumbnail handler for this extension in HKEY_CLASSES_ROOT";
    return nullptr;
  }
  CLSID handler{};
  if (FAILED(::CLSIDFromString(text, &handler))) return nullptr;
  IInitializeWithStream* created = nullptr;
  // Asks for the stream interface at once. The reference returned belongs to the caller, which
  // must release it.
  const HRESULT result = ::CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                                            reinterpret_cast<void**>(&created));
  EXPECT_EQ(result, S_OK) << "CoCreateInstance";
  return SUCCEEDED(result) ? created : nullptr;
}

// The result starts as E_FAIL, so a run that stops before GetThumbnail reports no thumbnail.
struct Thumbnail {
  HRESULT result = E_FAIL;
  std::uint32_t width = 0, height = 0;
  Bytes pixels;  // blue, green, red, a row after another, top first
};

// The handler for `extension` given `stream`, asked for `size`.
Thumbnail thumbnailOf(const std::wstring& extension, IStream* stream, UINT size) {
  Thumbnail thumbnail;
  IInitializeWithStream* initialize = handlerFor(extension);
  if (initialize == nullptr) return thumbnail;
  // Must precede GetThumbnail, which has no other source of data. Success is expected here even
  // for bad input, so a refusal has to come from GetThumbnail.
  EXPECT_EQ(initialize->Initialize(stream, STGM_READ), S_OK);
  IThumbnailProvider* provider = nullptr;
  EXPECT_EQ(initialize->QueryInterface(IID_IThumbnailProvider, reinterpret_cast<void**>(&provider)), S_OK);
  // The provider pointer holds its own reference to the same object, so this one can go; releasing
  // it before QueryInterface could destroy the object.
  initialize->Release();
  if (provider == nullptr) return thumbnail;
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  thumbnail.result = provider->GetThumbnail(size, &bitmap, &alpha);
  provider->Release();
  if (thumbnail.result != S_OK) {
    // A failed call must leave the handle null, since nobody would delete a bitmap returned beside
    // an error.
    EXPECT_EQ(bitmap, nullptr);
    return thumbnail;
  }
  EXPECT_EQ(alpha, WTSAT_RGB);
  BITMAP shape{};
  ::GetObjectW(bitmap, sizeof shape, &shape);
  thumbnail.width = std::uint32_t(shape.bmWidth);
  thumbnail.height = std::uint32_t(std::abs(shape.bmHeight));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(thumbnail.width);
  // A negative height asks GetDIBits for the top row first, the order in which pxgconv's rows are
  // collected.
  info.bmiHeader.biHeight = -LONG(thumbnail.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows need no padding, so width * height * 4 bytes hold the whole
  // picture.
  Bytes bgra(4 * std::size_t(thumbnail.width) * thumbnail.height);
  HDC screen = ::GetDC(nullptr);
  // The return value is the number of rows copied, so a partial copy fails here too.
  EXPECT_EQ(::GetDIBits(screen, bitmap, 0, thumbnail.height, bgra.data(), &info, DIB_RGB_COLORS),
            int(thumbnail.height));
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(bitmap);
  // Drops the fourth byte of each pixel after checking that it is 255: bytes 4 to 6 of the source
  // become bytes 3 to 5 of the result.
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    EXPECT_EQ(bgra[i + 3], 255) << "not opaque";
    thumbnail.pixels.insert(thumbnail.pixels.end(), bgra.begin() + std::ptrdiff_t(i),
                            bgra.begin() + std::ptrdiff_t(i + 3));
  }
  return thumbnail;
}

// SHCreateMemStream makes its own copy of the bytes. The reference held here is released once the
// bitmap has been read back.
Thumbnail thumbnailOf(const std::wstring& extension, const Bytes& bytes, UINT size) {
  IStream* stream = ::SHCreateMemStream(bytes.data(), UINT(bytes.size()));
  Thumbnail thumbnail = thumbnailOf(extension, stream, size);
  stream->Release();
  return thumbnail;
}

// pxgconv's thumbnail of the file `name` in `folder`, as rows of blue, green, red.
Thumbnail pxgconvThumbnail(const TempFolder& folder, const std::string& name, UINT size) {
  // The names are relative to the folder passed last. Each run writes t.png anew, so it must be
  // read before the next case.
  const auto run =
      testing_support::runProgram(PXGCONV_PATH, {"--thumbnail", std::to_string(size), name, "t.png"}, folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Thumbnail thumbnail;
  codec::PNGFile png(codec::InputBytes::file(folder.file("t.png")));
  thumbnail.width = png.width();
  thumbnail.height = png.height();
  codec::RowBuffer buffer;
  const codec::RowSpan rows = png.rows(0, png.height(), buffer);
  for (std::uint32_t y = 0; y < png.height(); ++y) {
    // Copies exactly three bytes a pixel from each row, so the result has no gaps between rows and
    // compares directly with thumbnailOf's.
    thumbnail.pixels.insert(thumbnail.pixels.end(), rows.row(y), rows.row(y) + 3 * std::size_t(png.width()));
  }
  thumbnail.result = S_OK;
  return thumbnail;
}

// Gives a colour index from 0 to 15: at (8, 1) it is (40 + 3 + 1) % 16 = 12. The x / 7 term keeps
// columns 16 apart from repeating: x = 0 gives 0 and x = 16 gives 82 % 16 = 2 in the top row.
unsigned pattern(std::uint32_t x, std::uint32_t y) { return (x * 5 + y * 3 + x / 7) % 16; }

TEST(ExplorerThumbnails, EveryNameGivesPxgconvsThumbnail) {
  const ComApartment apartment;
  const Registration registration;
  TempFolder folder;
  const codec::Picture photo = samples::photoLike(300, 200);
  codec::WriteBMPPicture(photo, folder.file("photo.bmp"));
  const struct {
    const char* name;
    Bytes bytes;
    UINT size;
  } cases[] = {
      {"icon.pxg", makePXG(48, 35, pattern), 128},              // grows by 2
      {"TINY.ICN", makePXG(9, 7, pattern), 256},                // grows by 28
      {"wide.msk", makePXG(640, 3, pattern), 96},               // shrinks
      {"Large.Hic", makePXG(333, 517, pattern), 64},            // shrinks
      {"photo.pxg", readBytes(folder.file("photo.bmp")), 100},  // a BMP under a PXG name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is for pxgconv; the handler gets the same bytes through a memory stream.
    writeBytes(folder.file(c.name), c.bytes);
    const Thumbnail expected = pxgconvThumbnail(folder, c.name, c.size);
    const std::string name = c.name;
    // Takes the extension in the case the name has it, such as ".ICN". Registry keys ignore case,
    // so the key registered as ".icn" is found.
    const Thumbnail got = thumbnailOf(os::wideFromUTF8(name.substr(name.rfind('.'))), c.bytes, c.size);
    ASSERT_EQ(got.result, S_OK);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel arrays.
    EXPECT_TRUE(got.pixels == expected.pixels) << "the pixels differ from pxgconv's";
  }
}

// A stream that says it holds `length` bytes and counts what is read of it.
class LongStream final : public IStream {
 public:
  explicit LongStream(std::uint64_t length) : length_(length) {}
  // Atomic, so reads made from another thread would be counted as well.
  std::atomic<unsigned> reads{0};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Counts without deleting, because the object is a local variable. The count starts at 1 for
  // that owner.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    // Counts first, then delivers zeros for any request and never reports an end, so a handler
    // that did read would show up in the counter.
    ++reads;
    std::memset(buffer, 0, count);
    if (read != nullptr) *read = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* position) override {
    if (position != nullptr) position->QuadPart = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // The one place where the length is told, as Seek reports position 0 whatever is asked. Clearing
  // the structure leaves the name null, so the caller has no string to free.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD) override {
    *status = STATSTG{};
    status->type = STGTY_STREAM;
    status->cbSize.QuadPart = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::uint64_t length_;
  std::atomic<ULONG> references_{1};
};

// What is not a picture gets no bitmap: Explorer shows its usual icon. A stream longer
// than the handler reads is refused before a byte of it is read.
TEST(ExplorerThumbnails, RefusesWhatIsNoPictureWithinTheBound) {
  const ComApartment apartment;
  const Registration registration;
  const Bytes good = makePXG(16, 10, pattern);
  Bytes windowsIcon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 4, 0, 40, 1, 0, 0, 22, 0, 0, 0};
  windowsIcon.resize(22 + 296, 0);
  // The first half is a valid picture by itself, so the handler has to notice that bytes remain
  // after it.
  Bytes bank = good;
  bank.insert(bank.end(), good.begin(), good.end());
  // Sides are stored less one, low byte first, so 0xffff means 65536. Six bytes thus claim over
  // four thousand million pixels.
  const Bytes huge = {0xff, 0xff, 0xff, 0xff, 0, 0};  // 65536 x 65536, and no rows
  const struct {
    const char* what;
    const wchar_t* extension;
    Bytes bytes;
  } cases[] = {{"a Windows icon named ARROW.ICN", L".icn", windowsIcon},
               {"a picture cut short", L".pxg", Bytes(good.begin(), good.end() - 3)},
               {"two pictures (a bank)", L".msk", bank},
               {"a huge header without rows", L".hic", huge},
               {"nothing", L".pxg", Bytes{}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(thumbnailOf(c.extension, c.bytes, 128).result, E_FAIL);
  }
  // The cast makes the shift 64 bits wide, like the length it sets.
  LongStream longStream(std::uint64_t(1) << 30);
  EXPECT_EQ(thumbnailOf(L".pxg", &longStream, 128).result, E_FAIL);
  // Zero reads shows that the refusal rested on the length from Stat and not on the zeros Read
  // would have supplied.
  EXPECT_EQ(longStream.reads.load(), 0u) << "read a stream of 1 GiB";
}

}  // namespace
