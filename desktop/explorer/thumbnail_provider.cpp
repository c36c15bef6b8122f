// Explorer's thumbnails of PXG pictures (and of BMP and PNG files given these names): a
// thumbnail handler, the COM class Explorer creates for a file whose extension's ShellEx
// key names it under IThumbnailProvider's interface number, initialised with a stream of
// the file (IInitializeWithStream), asked for a bitmap whose longer side is at most cx.
//
// The picture is judged by its content as pxgconv --thumbnail judges it (BMP, PNG, then
// PXG by the length rule) and shrunk or grown by the same filter (codec/thumbnail.h):
// the bitmap holds the same pixels as pxgconv's thumbnail PNG. A stream longer than
// kMostStreamBytes is refused before it is read (a 8192 x 8192 PXG takes 32 MiB); what is
// read is held once, and the picture's rows stream through the filter, so memory stays
// within the stream's bytes, the thumbnail and a block of rows. A file that is no picture
// gets E_FAIL and no bitmap: Explorer then shows its usual icon.
//
// The installer registers the class (packaging/windows/tavrel.nsi); the DLL itself
// registers nothing.
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>
// Defines, rather than declares, the interface numbers of thumbcache.h (libuuid has none).
#include <initguid.h>
#include <thumbcache.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#include "codec/formats/formats.h"
#include "codec/input_bytes.h"
#include "codec/thumbnail.h"
#include "desktop/explorer/thumbnail_class.h"

namespace {

constexpr std::uint64_t kMostStreamBytes = std::uint64_t(64) << 20;

std::atomic<long> liveObjects{0};  // objects and locks: the DLL may go when there are none

// The stream's bytes from its start, or false when it is longer than the limit or a read
// fails.
bool readStream(IStream* stream, std::vector<std::uint8_t>& bytes) {
  STATSTG status{};
  if (FAILED(stream->Stat(&status, STATFLAG_NONAME))) return false;
  if (status.cbSize.QuadPart > kMostStreamBytes) return false;
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return false;
  bytes.resize(std::size_t(status.cbSize.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ULONG read = 0;
    const HRESULT result = stream->Read(bytes.data() + done, ULONG(bytes.size() - done), &read);
    if (FAILED(result)) return false;
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);  // a stream shorter than it said: judged as what it holds
  return true;
}

// A top-down 32-bit bitmap of `picture`, opaque.
HBITMAP bitmapOf(const codec::Picture& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(picture.width());
  info.bmiHeader.biHeight = -LONG(picture.height());
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    const std::uint8_t* row = picture.row(y);
    for (std::uint32_t x = 0; x < picture.width(); ++x, out += 4) {
      out[0] = row[3 * x];
      out[1] = row[3 * x + 1];
      out[2] = row[3 * x + 2];
      out[3] = 255;
    }
  }
  return bitmap;
}

class ThumbnailProvider final : public IInitializeWithStream, public IThumbnailProvider {
 public:
  ThumbnailProvider() { ++liveObjects; }
  ~ThumbnailProvider() {
    if (stream_ != nullptr) stream_->Release();
    --liveObjects;
  }
  ThumbnailProvider(const ThumbnailProvider&) = delete;
  ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IInitializeWithStream)) {
      *object = static_cast<IInitializeWithStream*>(this);
    } else if (IsEqualIID(iid, IID_IThumbnailProvider)) {
      *object = static_cast<IThumbnailProvider*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return ULONG(left);
  }

  HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD) override {
    if (stream == nullptr) return E_INVALIDARG;
    if (stream_ != nullptr) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    stream_ = stream;
    stream_->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
    if (bitmap == nullptr || alpha == nullptr) return E_POINTER;
    *bitmap = nullptr;
    *alpha = WTSAT_RGB;
    if (stream_ == nullptr) return E_UNEXPECTED;
    if (cx == 0 || cx > 16384) return E_INVALIDARG;
    try {
      std::vector<std::uint8_t> bytes;
      if (!readStream(stream_, bytes)) return E_FAIL;
      const codec::Detection detected = codec::detectFormat(codec::FileStart::of(bytes.data(), bytes.size()));
      if (!detected.format) return E_FAIL;
      const auto rows = codec::openPictureRows(codec::InputBytes::memory(bytes, "stream"), *detected.format);
      const codec::Picture thumbnail = codec::Thumbnail(*rows, std::uint32_t(cx));
      *bitmap = bitmapOf(thumbnail);
      return *bitmap != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception&) {  // a damaged picture: its reader's refusal
      return E_FAIL;
    }
  }

 private:
  std::atomic<long> references_{1};
  IStream* stream_ = nullptr;
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One factory for the DLL's life: counted as a lock while referenced.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++liveObjects); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--liveObjects); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ThumbnailProvider* provider = new (std::nothrow) ThumbnailProvider;
    if (provider == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = provider->QueryInterface(iid, object);
    provider->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++liveObjects;
    } else {
      --liveObjects;
    }
    return S_OK;
  }
};

Factory factory;

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, tavrel::kThumbnailProviderClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() { return liveObjects.load() == 0 ? S_OK : S_FALSE; }

}  // extern "C"
