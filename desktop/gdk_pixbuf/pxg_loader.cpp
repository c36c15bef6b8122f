// The gdk-pixbuf loader of PXG pictures: every GTK program that opens pictures through
// gdk-pixbuf (image viewers, the file chooser's preview, thumbnailers) opens a PXG
// picture with it, in the window's 16 colours.
//
// The format has no signature, so gdk-pixbuf chooses this loader by the file's MIME type,
// image/x-pxg, which the MIME database gives by name (*.pxg, and the RIP icon names
// *.icn, *.msk, *.hic at a lower weight: data/tavrel-mime.xml). The loader then judges
// the bytes itself: a file whose length is not the one its header gives (another file of
// that name, a bank of several pictures, a damaged picture) is refused with an error and
// no picture, nothing printed. A viewer needs the picture whole, so a header of more than
// kMostPixels pixels is refused at its first 4 bytes, before anything is kept or made;
// the bytes kept never exceed the length the header gives.
//
// gdk-pixbuf feeds the bytes in pieces (begin_load, load_increment, stop_load); they are
// gathered and decoded at the end, rows through the codec's decoder.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/pxg/names.h"
#include "codec/pxg/pxg_format.h"

namespace {

// 8192 x 8192: 192 MiB as the RGB picture a viewer holds.
constexpr std::uint64_t kMostPixels = std::uint64_t(8192) * 8192;

struct Load {
  GdkPixbufModuleSizeFunc size = nullptr;
  GdkPixbufModulePreparedFunc prepared = nullptr;
  GdkPixbufModuleUpdatedFunc updated = nullptr;
  gpointer data = nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint64_t expected = 0;  // the length the header gives, once it is read
};

gboolean refuse(GError** error, GdkPixbufError code, const std::string& message) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
  return FALSE;
}

std::string sizeOf(const codec::PXGHeader& header) {
  return std::to_string(header.width) + " x " + std::to_string(header.height);
}

// Judges the header once its 4 bytes are in.
gboolean judgeHeader(Load& load, GError** error) {
  const codec::PXGHeader header = codec::parsePXGHeader(load.bytes.data());
  if (std::uint64_t(header.width) * header.height > kMostPixels) {
    return refuse(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                  "a PXG picture of " + sizeOf(header) + " pixels is larger than this loader opens (" +
                      std::to_string(kMostPixels) + " pixels)");
  }
  load.expected = codec::pxgFileLength(header);
  if (load.size != nullptr) {
    int width = int(header.width), height = int(header.height);
    load.size(&width, &height, load.data);
  }
  return TRUE;
}

gboolean notAPicture(const Load& load, GError** error) {
  if (load.bytes.size() < codec::kPXGHeaderBytes) {
    return refuse(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                  "not a PXG picture: " + std::to_string(load.bytes.size()) + " bytes");
  }
  const codec::PXGHeader header = codec::parsePXGHeader(load.bytes.data());
  const std::string has = load.bytes.size() > load.expected ? "more" : std::to_string(load.bytes.size());
  return refuse(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "not a PXG picture: its header gives " + sizeOf(header) + " pixels, which take " +
                    std::to_string(load.expected) + " bytes, and the file has " + has);
}

gpointer beginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer data, GError** error) {
  try {
    Load* load = new Load;
    load->size = size;
    load->prepared = prepared;
    load->updated = updated;
    load->data = data;
    return load;
  } catch (const std::bad_alloc&) {
    refuse(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory to begin loading a PXG picture");
    return nullptr;
  }
}

gboolean loadIncrement(gpointer context, const guchar* buffer, guint size, GError** error) {
  Load& load = *static_cast<Load*>(context);
  try {
    while (size > 0) {
      if (load.bytes.size() < codec::kPXGHeaderBytes) {
        const guint take = std::min<guint>(size, guint(codec::kPXGHeaderBytes - load.bytes.size()));
        load.bytes.insert(load.bytes.end(), buffer, buffer + take);
        buffer += take;
        size -= take;
        if (load.bytes.size() == codec::kPXGHeaderBytes && !judgeHeader(load, error)) return FALSE;
        continue;
      }
      // Never more than the header's length and one byte, which shows there is more.
      const guint take = guint(std::min<std::uint64_t>(size, load.expected + 1 - load.bytes.size()));
      load.bytes.insert(load.bytes.end(), buffer, buffer + take);
      if (load.bytes.size() > load.expected) return notAPicture(load, error);
      buffer += take;
      size -= take;
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    return refuse(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the PXG picture's bytes");
  }
}

gboolean decode(const Load& load, GError** error) {
  if (!codec::canReadPXG(codec::FileStart::of(load.bytes.data(), load.bytes.size()))) return notAPicture(load, error);
  const codec::PXGHeader header = codec::parsePXGHeader(load.bytes.data());
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, int(header.width), int(header.height));
  if (pixbuf == nullptr) {
    return refuse(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                  "no memory for a PXG picture of " + sizeOf(header) + " pixels");
  }
  guchar* const pixels = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
  const codec::PXGFile picture(codec::InputBytes::memory(load.bytes));
  codec::forEachRow(picture, std::size_t(256) << 10, [&](std::uint32_t y, const std::uint8_t* row, const std::uint8_t*) {
    guchar* out = pixels + y * stride;
    for (std::uint32_t x = 0; x < header.width; ++x, out += 3) {  // blue, green, red to red, green, blue
      out[0] = row[3 * x + 2];
      out[1] = row[3 * x + 1];
      out[2] = row[3 * x];
    }
    return true;
  });
  if (load.prepared != nullptr) load.prepared(pixbuf, nullptr, load.data);
  if (load.updated != nullptr) load.updated(pixbuf, 0, 0, int(header.width), int(header.height), load.data);
  g_object_unref(pixbuf);
  return TRUE;
}

gboolean stopLoad(gpointer context, GError** error) {
  Load* load = static_cast<Load*>(context);
  gboolean done = FALSE;
  try {
    done = decode(*load, error);
  } catch (const std::exception& failure) {  // no memory for a row, say
    done = refuse(error, GDK_PIXBUF_ERROR_FAILED, failure.what());
  }
  delete load;
  return done;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = beginLoad;
  module->stop_load = stopLoad;
  module->load_increment = loadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // No signature: the loader is chosen by MIME type (see above).
  static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
  static const gchar* mimeTypes[] = {"image/x-pxg", nullptr};
  // codec/pxg/names.h's extensions, each a string of its own, as a list ending in null;
  // made once, however often gdk-pixbuf asks.
  static const std::vector<std::string> names(std::begin(codec::kPXGExtensions), std::end(codec::kPXGExtensions));
  static const std::vector<const gchar*> extensions = [] {
    std::vector<const gchar*> list;
    for (const std::string& name : names) list.push_back(name.c_str());
    list.push_back(nullptr);
    return list;
  }();
  info->name = const_cast<gchar*>("pxg");
  info->signature = signature;
  info->description = const_cast<gchar*>("PXG picture (16-colour GetImage dump)");
  info->mime_types = const_cast<gchar**>(mimeTypes);
  info->extensions = const_cast<gchar**>(extensions.data());
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
