// HEIF and AVIF through libheif, which decodes a whole frame; it is then
// handed over row by row. Builds without libheif take decode_heif_none.cpp.

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "import/decode_internal.hpp"

namespace quorvane::decode {

namespace {

void FreeHeifImage(heif_image* image) { heif_image_release(image); }
void FreeHeifHandle(heif_image_handle* handle) { heif_image_handle_release(handle); }
void FreeHeifContext(heif_context* context) { heif_context_free(context); }
void FreeHeifOptions(heif_decoding_options* options) { heif_decoding_options_free(options); }

constexpr int kMaxHeifSide = 8192;

bool HeifFailed(const heif_error& e, std::string& error) {
  if (e.code == heif_error_Ok) return false;
  error = std::string("HEIF: ") + (e.message ? e.message : "cannot decode");
  return true;
}

}  // namespace

bool IsHeif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0 &&
         heif_check_filetype(bytes.data(), static_cast<int>(std::min<std::size_t>(
                                               bytes.size(), INT_MAX))) != heif_filetype_no;
}

// libheif turns the image by its irot and imir boxes, HEIF's own orientation;
// the EXIF tag in such files repeats it and is not applied again.
bool DecodeHeifRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  const Owned<heif_context, FreeHeifContext> context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  // Checked by libheif as it reads the boxes, before a grid or overlay of
  // many tiles is composed: the size checks below come only after decoding.
  // Its bound is exclusive.
  static_assert(std::int64_t(kMaxHeifSide) * kMaxHeifSide == kMaxImagePixels);
  heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide + 1);
  if (HeifFailed(heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                            bytes.size(), nullptr),
                 error))
    return false;
  heif_image_handle* raw_handle = nullptr;
  if (HeifFailed(heif_context_get_primary_image_handle(context.get(), &raw_handle), error))
    return false;
  const Owned<heif_image_handle, FreeHeifHandle> handle(raw_handle);
  if (!SizeAllowed(heif_image_handle_get_width(handle.get()),
                   heif_image_handle_get_height(handle.get()), kMaxImagePixels, error))
    return false;

  ColourConverter colour;
  const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    std::vector<std::uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle.get()));
    if (!icc.empty() &&
        heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
      colour.UseProfile(icc, ColourConverter::Layout::Rgba);
  }

  const Owned<heif_decoding_options, FreeHeifOptions> options(heif_decoding_options_alloc());
  heif_image* raw_image = nullptr;
  if (HeifFailed(heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                                   heif_chroma_interleaved_RGBA, options.get()),
                 error))
    return false;
  const Owned<heif_image, FreeHeifImage> image(raw_image);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!plane || stride < 4 * width) {
    error = "HEIF: no pixels";
    return false;
  }
  if (!SizeAllowed(width, height, kMaxImagePixels, error)) return false;
  return FeedFrame(plane, static_cast<std::size_t>(stride), width, height, 1, 4, colour, sink,
                   error);
}

}  // namespace quorvane::decode

namespace quorvane {
bool ReadsHeif() { return true; }
}  // namespace quorvane
