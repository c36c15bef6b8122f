// GIMP 2.10's plug-in for PXG pictures: File > Open reads one (a bank of them as layers),
// File > Export As writes one, with the window's nearest-colour rule or Floyd-Steinberg
// dithering, and, for a layer with transparency, its mask beside it as pxgconv's
// --write-mask does. The codec does the work, so the bytes are pxgconv's.
//
// Opening. A file that holds one picture by the length rule is that picture; any other is
// looked at as a bank (the finder pxgconv --list uses, with no offset or count given):
// its pictures become layers named as pxgconv --extract names its files without the
// extension (GAME-01, GAME-02, ...), the first picture at the top of the layer stack and
// the others below it in order, all at the top left of an image as large as the largest.
// More than kMostLayers pictures are refused (pxgconv --extract takes them). The image is
// indexed, its colour map the window's 16 colours, so every pixel keeps its palette index
// while it is edited.
//
// Exporting. The layer (GIMP merges an image's visible layers into one first) is read as
// 8-bit red, green, blue and reduced by the codec exactly as pxgconv reduces a PNG or BMP
// of the same pixels; its transparency is ignored, as pxgconv ignores it, unless the mask
// is asked for: then pixels under half opacity become index 0 in the picture and white in
// the mask, which is named as the picture with the extension MSK in the picture
// extension's case (SPRITE.ICN gives SPRITE.MSK; a layer without transparency gives a
// black mask). Both files are written whole under temporary names and renamed into place,
// the picture first, so a failed export leaves any file of those names as it was.
//
// Procedures, for scripts and batch mode:
//   file-pxg-load (run-mode, filename, raw-filename) -> image
//   file-pxg-save (run-mode, image, drawable, filename, raw-filename,
//                  dither: 0 nearest colour, 1 Floyd-Steinberg,
//                  write-mask: 0 or 1, mask-filename: "" for beside the picture)
// A script that saves a drawable gets that drawable's pixels as they are (no merging).
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/input_bytes.h"
#include "codec/palette/ega.h"
#include "codec/palette/nearest_color.h"
#include "codec/picture.h"
#include "codec/pxg/bank.h"
#include "codec/pxg/names.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/errors.h"
#include "os/paths.h"
#include "os/replacing_file.h"

namespace {

constexpr const char* kLoadProcedure = "file-pxg-load";
constexpr const char* kSaveProcedure = "file-pxg-save";
constexpr const char* kBinary = "file-pxg";
constexpr const char* kMimeType = "image/x-pxg";

// A bank of more pictures than this is refused rather than made into as many layers.
constexpr std::size_t kMostLayers = 4096;

// What an export is asked to do; kept between exports (gimp_set_data), so plain old data.
struct ExportChoice {
  gint32 dither = 0;     // 0: nearest colour, 1: Floyd-Steinberg
  gint32 writeMask = 0;  // 1: the mask beside the picture
};

// A failure to report to GIMP, about `file` (the file asked for when empty).
struct Refusal {
  std::string message;
  std::string file = {};
};

// "pxg,icn,msk,hic": the extensions GIMP offers the plug-in's files under.
std::string extensions() {
  std::string list;
  for (const std::string_view extension : codec::kPXGExtensions) (list += list.empty() ? "" : ",") += extension;
  return list;
}

std::string fileNameOf(const std::string& path) { return os::splitPath(path).name; }

// The message for the exception being handled, as pxgconv words it: "NAME: message",
// NAME the file it concerns (a file routine's error names its own, others `path`).
std::string messageOfCurrent(const std::string& path) {
  try {
    throw;
  } catch (const Refusal& refusal) {
    return fileNameOf(refusal.file.empty() ? path : refusal.file) + ": " + refusal.message;
  } catch (const os::EInOutError& error) {
    return fileNameOf(error.FileName.empty() ? path : error.FileName) + ": " + error.what();
  } catch (const std::exception& error) {
    return fileNameOf(path) + ": " + os::messageOf(error);
  } catch (...) {
    return fileNameOf(path) + ": an unknown failure";
  }
}

// ---- Opening ----

// The palette indices of the PXG picture `bytes` (header, rows, trailer), row by row.
std::vector<std::uint8_t> indicesOf(codec::InputBytes bytes) {
  const codec::PXGFile picture(std::move(bytes));
  std::vector<std::uint8_t> indices(std::size_t(picture.width()) * picture.height());
  codec::forEachIndexRow(picture, std::size_t(256) << 10, [&](std::uint32_t y, const std::uint8_t* row) {
    std::copy(row, row + picture.width(), indices.begin() + std::ptrdiff_t(std::size_t(y) * picture.width()));
  });
  return indices;
}

// The pictures of the file `path`: the whole file by the length rule, or a bank's.
std::vector<codec::BankPicture> picturesIn(const std::string& path) {
  codec::InputBytes bytes = codec::InputBytes::file(path);
  const codec::FileStart start = codec::FileStart::of(bytes);
  if (codec::canReadPXG(start)) {
    const codec::PXGHeader header = codec::parsePXGHeader(start.head.data());
    return {{0, header.width, header.height, bytes.length()}};
  }
  try {
    codec::BankLayout layout = codec::findBank(bytes);
    bytes.close();
    return std::move(layout.pictures);
  } catch (const codec::ImageError& error) {
    // A dump of a screen of another depth is named as such.
    const std::string depth = codec::otherDepthReason(start);
    if (depth.empty()) throw;
    throw Refusal{std::string(error.what()) + "; " + depth};
  }
}

// The spare word of a picture (codec/pxg/spare_word.h) travels with its layer as a
// parasite, kept in XCF files too: the word, then the planes' checksum, little-endian.
constexpr const char* kSpareWordParasite = "tavrel-spare-word";

void attachSpareWord(gint32 layer, const std::optional<codec::SpareWord>& spare) {
  if (!spare) return;
  const std::uint32_t crc = spare->planesCRC;
  const guchar data[6] = {guchar(spare->word), guchar(spare->word >> 8), guchar(crc), guchar(crc >> 8),
                          guchar(crc >> 16),   guchar(crc >> 24)};
  GimpParasite* parasite = gimp_parasite_new(kSpareWordParasite, GIMP_PARASITE_PERSISTENT, sizeof data, data);
  gimp_item_attach_parasite(layer, parasite);
  gimp_parasite_free(parasite);
}

// The trailer to write after `planes`: the spare word the layer carries when the planes
// are the ones it followed, 0 otherwise (as pxgconv does).
std::uint16_t trailerFor(gint32 drawable, const codec::PXGPlanes& planes) {
  GimpParasite* parasite = gimp_item_get_parasite(drawable, kSpareWordParasite);
  if (parasite == nullptr) return 0;
  std::optional<codec::SpareWord> spare;
  if (gimp_parasite_data_size(parasite) == 6) {
    const auto* data = static_cast<const guchar*>(gimp_parasite_data(parasite));
    spare = codec::SpareWord{std::uint16_t(data[0] | data[1] << 8),
                             std::uint32_t(data[2]) | std::uint32_t(data[3]) << 8 | std::uint32_t(data[4]) << 16 |
                                 std::uint32_t(data[5]) << 24};
  }
  gimp_parasite_free(parasite);
  return codec::trailerFor(planes, spare);
}

gint32 openFile(const std::string& path) {
  const std::vector<codec::BankPicture> pictures = picturesIn(path);
  if (pictures.size() > kMostLayers) {
    throw Refusal{"holds " + std::to_string(pictures.size()) + " pictures, more than the " +
                  std::to_string(kMostLayers) + " layers this plug-in makes (pxgconv --extract writes them all)"};
  }
  std::uint32_t width = 0, height = 0;
  for (const codec::BankPicture& picture : pictures) {
    width = std::max(width, picture.width);
    height = std::max(height, picture.height);
  }
  if (std::uint64_t(width) > GIMP_MAX_IMAGE_SIZE || std::uint64_t(height) > GIMP_MAX_IMAGE_SIZE) {
    throw Refusal{"a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels is larger than GIMP opens (" + std::to_string(GIMP_MAX_IMAGE_SIZE) + " pixels a side)"};
  }
  // Every picture's pixels are read before GIMP is asked to make anything.
  std::vector<std::vector<std::uint8_t>> layers;
  layers.reserve(pictures.size());
  for (const codec::BankPicture& picture : pictures) {
    if (std::uint64_t(picture.width) * picture.height > codec::kMaxPicturePixels) {
      throw Refusal{"a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " pixels is larger than this plug-in opens (" + std::to_string(codec::kMaxPicturePixels) +
                    " pixels)"};
    }
    layers.push_back(indicesOf(codec::InputBytes::part(path, picture.offset, picture.length)));
  }

  const gint32 image = gimp_image_new(gint(width), gint(height), GIMP_INDEXED);
  guchar colourMap[3 * 16];
  for (unsigned index = 0; index < 16; ++index) {
    const codec::Color colour = codec::paletteColor(index);
    colourMap[3 * index] = codec::redOf(colour);
    colourMap[3 * index + 1] = codec::greenOf(colour);
    colourMap[3 * index + 2] = codec::blueOf(colour);
  }
  gimp_image_set_colormap(image, colourMap, 16);
  gimp_image_set_filename(image, path.c_str());
  const std::string stem = os::splitName(fileNameOf(path)).stem;
  gint32 first = -1;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const codec::BankPicture& picture = pictures[i];
    const std::string name = pictures.size() == 1 ? fileNameOf(path) : codec::numberedPictureName(stem, i + 1, pictures.size());
    const gint32 layer = gimp_layer_new(image, name.c_str(), gint(picture.width), gint(picture.height),
                                        GIMP_INDEXED_IMAGE, 100, gimp_image_get_default_new_layer_mode(image));
    gimp_image_insert_layer(image, layer, 0, gint(i));
    if (i == 0) first = layer;
    GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
    gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, gint(picture.width), gint(picture.height)), 0, nullptr,
                    layers[i].data(), GEGL_AUTO_ROWSTRIDE);
    g_object_unref(buffer);
    std::vector<std::uint8_t>().swap(layers[i]);
    attachSpareWord(layer, codec::spareWordAt(codec::InputBytes::part(path, picture.offset, picture.length), 0,
                                              picture.width, picture.height));
  }
  gimp_image_set_active_layer(image, first);  // the first picture, at the top
  return image;
}

// ---- Exporting ----

// The mask's path beside `picture` (codec/pxg/names.h).
std::string maskBeside(const std::string& picture) {
  const os::PathParts path = os::splitPath(picture);
  return os::joinPath(path.folder, codec::maskNameFor(path.name));
}

// The drawable's pixels as a Picture and, with a mask asked for, their opacity.
codec::Picture pixelsOf(gint32 drawable, std::vector<std::uint8_t>* alpha) {
  GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
  const gint width = gegl_buffer_get_width(buffer), height = gegl_buffer_get_height(buffer);
  const bool hasAlpha = gimp_drawable_has_alpha(drawable);
  const unsigned channels = hasAlpha ? 4 : 3;
  codec::Picture picture = codec::Picture::blank(std::uint32_t(width), std::uint32_t(height));
  if (alpha != nullptr) alpha->assign(std::size_t(width) * height, 255);
  // Read in bands of rows, so that only the Picture is whole.
  const gint band = std::max(1, gint((std::size_t(8) << 20) / (std::size_t(width) * channels)));
  std::vector<std::uint8_t> pixels(std::size_t(width) * channels * std::size_t(std::min(band, height)));
  const Babl* format = babl_format(hasAlpha ? "R'G'B'A u8" : "R'G'B' u8");
  for (gint top = 0; top < height; top += band) {
    const gint rows = std::min(band, height - top);
    gegl_buffer_get(buffer, GEGL_RECTANGLE(0, top, width, rows), 1.0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    for (gint r = 0; r < rows; ++r) {
      const std::uint8_t* in = pixels.data() + std::size_t(r) * width * channels;
      std::uint8_t* out = picture.row(std::uint32_t(top + r));
      for (gint x = 0; x < width; ++x, in += channels, out += 3) {  // red, green, blue to blue, green, red
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (hasAlpha && alpha != nullptr) (*alpha)[std::size_t(top + r) * width + x] = in[3];
      }
    }
  }
  g_object_unref(buffer);
  return picture;
}

void exportDrawable(gint32 drawable, const std::string& path, const ExportChoice& choice, std::string maskPath) {
  if (choice.writeMask != 0) {
    if (maskPath.empty()) maskPath = maskBeside(path);
    if (maskPath == path) {
      throw Refusal{"the picture and its mask would both be " + fileNameOf(path) +
                    ": name the picture with another extension than MSK"};
    }
  }
  std::vector<std::uint8_t> alpha;
  codec::Picture picture = pixelsOf(drawable, choice.writeMask != 0 ? &alpha : nullptr);
  if (choice.writeMask != 0) codec::blackenTransparent(picture, alpha);  // as pxgconv's --write-mask
  codec::PXGPlanes planes = codec::encodePXGPlanes(
      codec::PictureRowsOf(picture), choice.dither != 0 ? codec::Dither::FloydSteinberg : codec::Dither::None);
  std::optional<codec::PXGPlanes> mask;
  if (choice.writeMask != 0) mask = codec::cutOutTransparency(planes, alpha);
  // GIMP's export dialog has asked before a file is replaced.
  os::ReplacingFile pictureFile(path, os::ExistingFile::Replace);
  codec::writePXGBytes(pictureFile.file(), planes, trailerFor(drawable, planes));
  std::optional<os::ReplacingFile> maskFile;
  if (mask) {
    maskFile.emplace(maskPath, os::ExistingFile::Replace);
    codec::writePXGBytes(maskFile->file(), *mask);
  }
  pictureFile.commit();
  if (maskFile) {
    try {
      maskFile->commit();
    } catch (const std::exception& error) {
      throw Refusal{os::messageOf(error) + " (" + fileNameOf(path) + " is written, its mask is not)", maskPath};
    }
  }
}

// The export dialog: the colour rule and the mask. False when it is cancelled.
bool askExportChoice(ExportChoice& choice, const std::string& path) {
  gimp_ui_init(kBinary, FALSE);
  GtkWidget* dialog = gimp_export_dialog_new("PXG", kBinary, kSaveProcedure);
  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(dialog)), box, TRUE, TRUE, 0);

  GtkWidget* colours = gimp_int_radio_group_new(
      TRUE, "Colours", G_CALLBACK(gimp_radio_button_update), &choice.dither, choice.dither,
      "_Nearest of the 16 colours", 0, nullptr, "_Floyd-Steinberg dithering", 1, nullptr, nullptr);
  gtk_box_pack_start(GTK_BOX(box), colours, FALSE, FALSE, 0);

  const std::string maskLabel = "Write the _mask beside it (" + fileNameOf(maskBeside(path)) + ")";
  GtkWidget* mask = gtk_check_button_new_with_mnemonic(maskLabel.c_str());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mask), choice.writeMask != 0);
  g_signal_connect(mask, "toggled", G_CALLBACK(gimp_toggle_button_update), &choice.writeMask);
  gtk_box_pack_start(GTK_BOX(box), mask, FALSE, FALSE, 0);

  gtk_widget_show_all(dialog);
  const bool accepted = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return accepted;
}

// ---- GIMP's side ----

void query() {
  static const GimpParamDef loadArguments[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
       const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
      {GIMP_PDB_STRING, const_cast<gchar*>("filename"), const_cast<gchar*>("The name of the file to open")},
      {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name as it was entered")},
  };
  static const GimpParamDef loadResults[] = {
      {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("The image: a layer for each picture")},
  };
  static const GimpParamDef saveArguments[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
       const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
      {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("The image")},
      {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("The drawable to export")},
      {GIMP_PDB_STRING, const_cast<gchar*>("filename"), const_cast<gchar*>("The name of the file to write")},
      {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name as it was entered")},
      {GIMP_PDB_INT32, const_cast<gchar*>("dither"),
       const_cast<gchar*>("0: each pixel to the nearest of the 16 colours, 1: Floyd-Steinberg dithering")},
      {GIMP_PDB_INT32, const_cast<gchar*>("write-mask"),
       const_cast<gchar*>("1: write the mask of the drawable's transparency beside the picture")},
      {GIMP_PDB_STRING, const_cast<gchar*>("mask-filename"),
       const_cast<gchar*>("The mask's file name; empty for the picture's name with the extension MSK")},
  };

  gimp_install_procedure(kLoadProcedure, "Opens a PXG picture, or a bank of them as layers",
                         "Opens a 16-colour PXG picture (a GetImage dump), or the pictures of a game's bank "
                         "file as layers, in order from the top.",
                         "The Tavrel authors", "The Tavrel authors", "2026", "PXG picture", nullptr, GIMP_PLUGIN,
                         G_N_ELEMENTS(loadArguments), G_N_ELEMENTS(loadResults), loadArguments, loadResults);
  gimp_register_file_handler_mime(kLoadProcedure, kMimeType);
  gimp_register_load_handler(kLoadProcedure, extensions().c_str(), "");

  gimp_install_procedure(kSaveProcedure, "Exports a PXG picture",
                         "Writes a 16-colour PXG picture (a GetImage dump): each pixel the nearest of the 16 "
                         "colours, or with Floyd-Steinberg dithering, and the mask of its transparency beside "
                         "it when asked.",
                         "The Tavrel authors", "The Tavrel authors", "2026", "PXG picture", "RGB*, GRAY*, INDEXED*",
                         GIMP_PLUGIN, G_N_ELEMENTS(saveArguments), 0, saveArguments, nullptr);
  gimp_register_file_handler_mime(kSaveProcedure, kMimeType);
  gimp_register_save_handler(kSaveProcedure, extensions().c_str(), "");
}

void run(const gchar* name, gint argumentCount, const GimpParam* arguments, gint* resultCount,
         GimpParam** results) {
  static GimpParam values[2];
  *resultCount = 1;
  *results = values;
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_SUCCESS;
  gegl_init(nullptr, nullptr);

  auto fail = [&](GimpPDBStatusType status, const std::string& message) {
    static std::string kept;
    kept = message;
    values[0].data.d_status = status;
    *resultCount = 2;
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = const_cast<gchar*>(kept.c_str());
  };

  const std::string procedure = name;
  const auto runMode = GimpRunMode(argumentCount > 0 ? arguments[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE);
  if (procedure == kLoadProcedure && argumentCount >= 2) {
    const std::string path = arguments[1].data.d_string;
    try {
      const gint32 image = openFile(path);
      *resultCount = 2;
      values[1].type = GIMP_PDB_IMAGE;
      values[1].data.d_image = image;
    } catch (...) {
      fail(GIMP_PDB_EXECUTION_ERROR, messageOfCurrent(path));
    }
    return;
  }
  if (procedure != kSaveProcedure || argumentCount < 5) {
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    return;
  }

  gint32 image = arguments[1].data.d_int32;
  gint32 drawable = arguments[2].data.d_int32;
  const std::string path = arguments[3].data.d_string;
  ExportChoice choice;
  std::string maskPath;
  GimpExportReturn exported = GIMP_EXPORT_IGNORE;
  switch (runMode) {
    case GIMP_RUN_INTERACTIVE:
      gimp_get_data(kSaveProcedure, &choice);
      gimp_ui_init(kBinary, FALSE);
      exported = gimp_export_image(&image, &drawable, "PXG",
                                   GimpExportCapabilities(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY |
                                                          GIMP_EXPORT_CAN_HANDLE_INDEXED |
                                                          GIMP_EXPORT_CAN_HANDLE_ALPHA));
      if (exported == GIMP_EXPORT_CANCEL) {
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
      }
      if (!askExportChoice(choice, path)) {
        if (exported == GIMP_EXPORT_EXPORT) gimp_image_delete(image);
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
      }
      break;
    case GIMP_RUN_WITH_LAST_VALS:
      gimp_get_data(kSaveProcedure, &choice);
      break;
    default:
      if (argumentCount != 8) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
      }
      choice.dither = arguments[5].data.d_int32;
      choice.writeMask = arguments[6].data.d_int32;
      if (arguments[7].data.d_string != nullptr) maskPath = arguments[7].data.d_string;
      if ((choice.dither != 0 && choice.dither != 1) || (choice.writeMask != 0 && choice.writeMask != 1)) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
      }
      break;
  }
  try {
    exportDrawable(drawable, path, choice, maskPath);
    if (runMode == GIMP_RUN_INTERACTIVE) gimp_set_data(kSaveProcedure, &choice, sizeof choice);
  } catch (...) {
    fail(GIMP_PDB_EXECUTION_ERROR, messageOfCurrent(path));
  }
  if (exported == GIMP_EXPORT_EXPORT) gimp_image_delete(image);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

MAIN()
