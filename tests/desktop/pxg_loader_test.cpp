// The gdk-pixbuf loader as GTK programs use it: loaded by gdk-pixbuf itself from a loaders'
// cache of its own (GDK_PIXBUF_MODULE_FILE), chosen by the MIME database for the file's
// name (a private one, from data/tavrel-mime.xml, in XDG_DATA_DIRS), fed whole files and
// byte by byte.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "codec/palette/ega.h"
#include "support/temp_folder.h"

using testing_support::makePXG;
using testing_support::TempFolder;
using testing_support::writeBytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Counts what GLib would print: a refusal says nothing.
int logged = 0;
void countLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++logged; }

unsigned pattern(std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 3 + x / 5) % 16; }

// Every pixel of `pixbuf` is the window's colour of pattern(x, y).
void expectPattern(GdkPixbuf* pixbuf, std::uint32_t width, std::uint32_t height) {
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), int(width));
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), int(height));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned wrong = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const codec::Color colour = codec::standardPalette()[pattern(x, y)];
      const guchar* p = pixels + std::size_t(y) * std::size_t(stride) + 3 * x;
      if ((p[0] != codec::redOf(colour) || p[1] != codec::greenOf(colour) || p[2] != codec::blueOf(colour)) &&
          wrong++ < 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << " of " << width << " x " << height;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// A GdkPixbufLoader of type "pxg" fed `bytes` `step` bytes a write; the picture, or null
// with `message` set to the error.
GdkPixbuf* loadInSteps(const Bytes& bytes, std::size_t step, std::string& message) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pxg", &error);
  if (loader == nullptr) {
    message = error->message;
    g_error_free(error);
    return nullptr;
  }
  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written; at += step) {
    written = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(step, bytes.size() - at), &error);
  }
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (written && closed) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else if (error != nullptr) {
    message = error->message;
    g_error_free(error);
  }
  g_object_unref(loader);
  return pixbuf;
}

GdkPixbuf* loadFile(const std::string& path, std::string& message) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error != nullptr) {
    message = error->message;
    g_error_free(error);
  }
  return pixbuf;
}

struct Shape {
  std::uint32_t width, height;
};

// Edge sizes: one pixel, a row ending inside a plane byte, exactly one plane byte, wide
// and thin, tall and thin.
const std::vector<Shape> kShapes = {{1, 1}, {7, 3}, {8, 1}, {9, 2}, {17, 5}, {640, 3}, {3, 333}};

TEST(PixbufLoader, OpensEveryPictureByNameExactly) {
  TempFolder folder;
  for (const Shape& shape : kShapes) {
    // Each of the names the MIME database gives the PXG type, in both cases.
    for (const std::string name : {"picture.pxg", "PICTURE.ICN", "picture.msk", "Picture.Hic"}) {
      SCOPED_TRACE(name + " " + std::to_string(shape.width) + " x " + std::to_string(shape.height));
      writeBytes(folder.file(name), makePXG(shape.width, shape.height, pattern));
      std::string message;
      GdkPixbuf* pixbuf = loadFile(folder.file(name), message);
      EXPECT_EQ(message, "");
      expectPattern(pixbuf, shape.width, shape.height);
      if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
  }
}

TEST(PixbufLoader, AssemblesBytesGivenOneAtATime) {
  for (const Shape& shape : kShapes) {
    for (const std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
      SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + " in steps of " +
                   std::to_string(step));
      std::string message;
      GdkPixbuf* pixbuf = loadInSteps(makePXG(shape.width, shape.height, pattern), step, message);
      EXPECT_EQ(message, "");
      expectPattern(pixbuf, shape.width, shape.height);
      if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
  }
}

TEST(PixbufLoader, TellsTheSizeAndTheFormat) {
  TempFolder folder;
  writeBytes(folder.file("tall.pxg"), makePXG(21, 300, pattern));
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(folder.file("tall.pxg").c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar* name = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(name, "pxg");
  g_free(name);
  EXPECT_EQ(width, 21);
  EXPECT_EQ(height, 300);
  // Scaled as a thumbnailer asks: gdk-pixbuf scales what the loader gives.
  GError* error = nullptr;
  GdkPixbuf* small = gdk_pixbuf_new_from_file_at_size(folder.file("tall.pxg").c_str(), 64, 64, &error);
  ASSERT_NE(small, nullptr) << error->message;
  EXPECT_EQ(gdk_pixbuf_get_height(small), 64);
  EXPECT_EQ(gdk_pixbuf_get_width(small), 4);
  g_object_unref(small);
}

// Files of those names that are not one PXG picture: refused with an error, no picture,
// and nothing printed.
TEST(PixbufLoader, RefusesQuietlyWhatIsNotOnePicture) {
  TempFolder folder;
  const Bytes good = makePXG(16, 10, pattern);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes longer = good;
  longer.push_back(0);
  Bytes bank = good;
  bank.insert(bank.end(), good.begin(), good.end());
  // A Windows icon (ICONDIR, one 16 x 16 entry) and bytes that are nothing at all.
  Bytes windowsIcon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 4, 0, 40, 1, 0, 0, 22, 0, 0, 0};
  windowsIcon.resize(22 + 296, 0);
  Bytes noise(1000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 37 + 11);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"short.pxg", shorter},    {"long.pxg", longer}, {"BANK.ICN", bank},
               {"ICON.ICN", windowsIcon}, {"noise.hic", noise}, {"tiny.msk", Bytes{1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(folder.file(c.name), c.bytes);
    logged = 0;
    std::string message;
    GdkPixbuf* pixbuf = loadFile(folder.file(c.name), message);
    EXPECT_EQ(pixbuf, nullptr);
    EXPECT_NE(message, "");
    EXPECT_EQ(logged, 0) << "printed something";
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
  std::string message;
  EXPECT_EQ(loadInSteps(longer, 5, message), nullptr);
  EXPECT_EQ(message, "not a PXG picture: its header gives 16 x 10 pixels, which take 86 bytes, and the file has more");
  EXPECT_EQ(loadInSteps(shorter, 5, message), nullptr);
  EXPECT_EQ(message, "not a PXG picture: its header gives 16 x 10 pixels, which take 86 bytes, and the file has 85");
}

// A header larger than a viewer can hold is refused at its fourth byte: nothing is kept
// or made for it. At the limit the size is announced (and the short file then refused).
TEST(PixbufLoader, RefusesAHugePictureAtItsHeader) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pxg", &error);
  ASSERT_NE(loader, nullptr);
  const guchar huge[4] = {0xff, 0xff, 0xff, 0xff};  // 65536 x 65536
  EXPECT_FALSE(gdk_pixbuf_loader_write(loader, huge, 4, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message,
               "a PXG picture of 65536 x 65536 pixels is larger than this loader opens (67108864 pixels)");
  g_clear_error(&error);
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);

  std::string message;
  EXPECT_EQ(loadInSteps(Bytes{0x00, 0x20, 0xff, 0x1f, 0, 0}, 6, message), nullptr);  // 8193 x 8192
  EXPECT_EQ(message, "a PXG picture of 8193 x 8192 pixels is larger than this loader opens (67108864 pixels)");

  loader = gdk_pixbuf_loader_new_with_type("pxg", &error);
  ASSERT_NE(loader, nullptr);
  int announced = 0;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, int width, int height, gpointer count) {
                     if (width == 8192 && height == 8192) ++*static_cast<int*>(count);
                   }),
                   &announced);
  const guchar limit[4] = {0xff, 0x1f, 0xff, 0x1f};  // 8192 x 8192
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, limit, 4, &error));
  EXPECT_EQ(announced, 1);
  EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
  g_clear_error(&error);
  g_object_unref(loader);
}

}  // namespace

// The loaders' cache holds this loader alone, made by gdk-pixbuf's own tool; the MIME
// database holds the PXG type beside the system's.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TempFolder folder;  // the cache and the MIME database, for the whole run
  const std::string cache = folder.file("loaders.cache");
  // Under AddressSanitizer the module carries its runtime into gdk-pixbuf's tool, which
  // has none of its own: told not to mind, it only reads the module's description.
  const std::string query = std::string("ASAN_OPTIONS=verify_asan_link_order=0 ") + TAVREL_QUERY_LOADERS + " '" +
                            TAVREL_LOADER_MODULE + "' > '" + cache + "'";
  if (std::system(query.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the loaders' cache: %s\n", query.c_str());
    return 2;
  }
  const std::string mime = folder.file("share/mime");
  const std::string make = "mkdir -p '" + mime + "/packages' && cp '" TAVREL_MIME_XML "' '" + mime +
                           "/packages/tavrel.xml' && update-mime-database '" + mime + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the MIME database: %s\n", make.c_str());
    return 2;
  }
  ::setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder.file("share") + ":/usr/share").c_str(), 1);
  ::setenv("XDG_DATA_HOME", folder.file("home").c_str(), 1);
  g_log_set_default_handler(countLog, nullptr);
  g_log_set_handler("GdkPixbuf", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION), countLog,
                    nullptr);
  return RUN_ALL_TESTS();
}
