// HEIF and AVIF through libheif, which decodes a whole frame; it is then
// handed over row by row. Builds without libheif take decode_heif_none.cpp.

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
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

// ---- the boxes the peek reads: the primary item, its tiles and properties

std::uint64_t Be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
  return value;
}

struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> body;
};

constexpr std::uint32_t FourCc(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

// The boxes of `bytes` in order; false when one runs past the end.
bool Boxes(std::span<const std::uint8_t> bytes, std::vector<Box>& boxes) {
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    std::uint64_t size = Be(bytes, at, 4), header = 8;
    const auto type = std::uint32_t(Be(bytes, at + 4, 4));
    if (size == 1) {
      if (bytes.size() - at < 16) return false;
      size = Be(bytes, at + 8, 8), header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header || size > bytes.size() - at) return false;
    boxes.push_back({type, bytes.subspan(at + header, std::size_t(size - header))});
    at += std::size_t(size);
  }
  return at == bytes.size();
}

const Box* Find(const std::vector<Box>& boxes, std::uint32_t type) {
  for (const Box& box : boxes)
    if (box.type == type) return &box;
  return nullptr;
}

// An image item's own size and coded planes.
struct Coded {
  std::uint64_t width = 0, height = 0;
  int plane_quarters = 0;
  bool av1 = false;
};

// An item's data, as the meta box's iloc places it: in its idat, or in the
// file, of which `file` is the first bytes. Empty where it lies beyond them,
// in several extents or in another item; nullopt where iloc cannot be read.
std::optional<std::span<const std::uint8_t>> ItemData(std::span<const std::uint8_t> file,
                                                      const std::vector<Box>& meta,
                                                      std::uint64_t item) {
  const Box *iloc = Find(meta, FourCc("iloc")), *idat = Find(meta, FourCc("idat"));
  if (!iloc) return std::nullopt;
  const std::span<const std::uint8_t> b = iloc->body;
  if (b.size() < 6) return std::nullopt;
  const int version = b[0];
  const std::size_t offset_size = b[4] >> 4, length_size = b[4] & 15, base_size = b[5] >> 4;
  const std::size_t index_size = version >= 1 ? b[5] & 15 : 0, id_size = version < 2 ? 2 : 4;
  std::size_t at = 6;
  if (b.size() - at < id_size) return std::nullopt;
  std::uint64_t items = Be(b, at, id_size);
  at += id_size;
  for (; items > 0; --items) {
    if (b.size() - at < id_size + (version >= 1 ? 2 : 0) + 2 + base_size + 2) return std::nullopt;
    const std::uint64_t id = Be(b, at, id_size);
    at += id_size;
    const int method = version >= 1 ? int(Be(b, at, 2) & 15) : 0;
    at += (version >= 1 ? 2 : 0) + 2;  // and the data reference index
    const std::uint64_t base = Be(b, at, base_size);
    at += base_size;
    const std::uint64_t extents = Be(b, at, 2);
    at += 2;
    const std::size_t extent_size = index_size + offset_size + length_size;
    if ((b.size() - at) / std::max<std::size_t>(1, extent_size) < extents) return std::nullopt;
    if (id != item) {
      at += extents * extent_size;
      continue;
    }
    if (extents != 1 || method > 1) return std::span<const std::uint8_t>();
    const std::uint64_t offset = base + Be(b, at + index_size, offset_size);
    const std::uint64_t length = Be(b, at + index_size + offset_size, length_size);
    const std::span<const std::uint8_t> from =
        method == 1 ? (idat ? idat->body : std::span<const std::uint8_t>()) : file;
    if (offset > from.size() || length > from.size() - offset)
      return std::span<const std::uint8_t>();
    return from.subspan(std::size_t(offset), std::size_t(length));
  }
  return std::nullopt;
}

// What the meta box says of the primary image: the items it decodes (itself,
// or a grid's tiles) and whether an alpha plane comes beside them. nullopt
// for what it cannot tell (a box it does not know or cannot read).
struct Primary {
  std::uint64_t width = 0, height = 0;
  std::vector<Coded> coded;
  bool alpha = false;
};

std::optional<Primary> ReadMeta(std::span<const std::uint8_t> file,
                                std::span<const std::uint8_t> meta) {
  std::vector<Box> boxes;
  if (meta.size() < 4 || !Boxes(meta.subspan(4), boxes)) return std::nullopt;
  const Box *pitm = Find(boxes, FourCc("pitm")), *iinf = Find(boxes, FourCc("iinf")),
            *iprp = Find(boxes, FourCc("iprp")), *iref = Find(boxes, FourCc("iref"));
  if (!pitm || !iinf || !iprp || pitm->body.size() < 6) return std::nullopt;
  const std::uint64_t primary = pitm->body[0] == 0 ? Be(pitm->body, 4, 2) : Be(pitm->body, 4, 4);

  // Item types, from infe version 2 and 3.
  std::map<std::uint64_t, std::uint32_t> types;
  if (iinf->body.size() < 6) return std::nullopt;
  const std::size_t count_size = iinf->body[0] == 0 ? 2 : 4;
  std::vector<Box> entries;
  if (iinf->body.size() < 4 + count_size || !Boxes(iinf->body.subspan(4 + count_size), entries))
    return std::nullopt;
  for (const Box& infe : entries) {
    if (infe.type != FourCc("infe") || infe.body.size() < 4) continue;
    const int version = infe.body[0];
    if (version < 2) continue;
    const std::size_t id_size = version == 2 ? 2 : 4;
    if (infe.body.size() < 4 + id_size + 2 + 4) return std::nullopt;
    types[Be(infe.body, 4, id_size)] = std::uint32_t(Be(infe.body, 4 + id_size + 2, 4));
  }

  // References: a grid's tiles (dimg), and alpha planes (auxl).
  std::vector<std::uint64_t> tiles;
  Primary result;
  if (iref) {
    std::vector<Box> references;
    if (iref->body.size() < 4 || !Boxes(iref->body.subspan(4), references)) return std::nullopt;
    const std::size_t id_size = iref->body[0] == 0 ? 2 : 4;
    for (const Box& r : references) {
      if (r.body.size() < id_size + 2) return std::nullopt;
      const std::uint64_t from = Be(r.body, 0, id_size);
      const std::uint64_t count = Be(r.body, id_size, 2);
      if (r.body.size() < id_size + 2 + count * id_size) return std::nullopt;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t to = Be(r.body, id_size + 2 + i * id_size, id_size);
        if (r.type == FourCc("dimg") && from == primary) tiles.push_back(to);
        if (r.type == FourCc("auxl") && to == primary) result.alpha = true;
      }
    }
  }

  // Properties, and which of them each item has.
  std::vector<Box> iprp_boxes, properties;
  if (!Boxes(iprp->body, iprp_boxes)) return std::nullopt;
  const Box *ipco = Find(iprp_boxes, FourCc("ipco")), *ipma = Find(iprp_boxes, FourCc("ipma"));
  if (!ipco || !ipma || !Boxes(ipco->body, properties)) return std::nullopt;
  std::map<std::uint64_t, std::vector<const Box*>> of_item;
  const std::span<const std::uint8_t> a = ipma->body;
  if (a.size() < 8) return std::nullopt;
  const bool long_ids = a[0] >= 1, long_index = a[3] & 1;
  std::size_t at = 8;
  for (std::uint64_t n = Be(a, 4, 4); n > 0; --n) {
    const std::size_t id_size = long_ids ? 4 : 2;
    if (a.size() - at < id_size + 1) return std::nullopt;
    const std::uint64_t item = Be(a, at, id_size);
    std::size_t links = a[at + id_size];
    at += id_size + 1;
    for (; links > 0; --links) {
      const std::size_t size = long_index ? 2 : 1;
      if (a.size() - at < size) return std::nullopt;
      const std::uint64_t index = Be(a, at, size) & (long_index ? 0x7FFF : 0x7F);
      at += size;
      if (index > properties.size()) return std::nullopt;
      if (index > 0) of_item[item].push_back(&properties[index - 1]);
    }
  }

  // Each item's size and planes.
  const auto coded_of = [&](std::uint64_t item) -> std::optional<Coded> {
    Coded coded;
    bool sized = false, configured = false;
    for (const Box* p : of_item[item]) {
      const std::span<const std::uint8_t> b = p->body;
      if (p->type == FourCc("ispe") && b.size() >= 12) {
        coded.width = Be(b, 4, 4), coded.height = Be(b, 8, 4), sized = true;
      } else if (p->type == FourCc("hvcC") && b.size() >= 19) {
        const int chroma = b[16] & 3, depth = 8 + std::max(b[17] & 7, b[18] & 7);
        coded.plane_quarters = (chroma == 0   ? 4
                                : chroma == 1 ? 6
                                : chroma == 2 ? 8
                                              : 12) *
                               (depth > 8 ? 2 : 1);
        configured = true;
      } else if (p->type == FourCc("av1C") && b.size() >= 3) {
        const bool deep = b[2] & 0x40, mono = b[2] & 0x10, x = b[2] & 0x08, y = b[2] & 0x04;
        coded.plane_quarters = (mono ? 4 : x && y ? 6 : x ? 8 : 12) * (deep ? 2 : 1);
        coded.av1 = configured = true;
      }
    }
    if (!sized || !configured) return std::nullopt;
    return coded;
  };
  const auto type = types.find(primary);
  if (type == types.end()) return std::nullopt;
  bool sized = false;
  for (const Box* p : of_item[primary])
    if (p->type == FourCc("ispe") && p->body.size() >= 12)
      result.width = Be(p->body, 4, 4), result.height = Be(p->body, 8, 4), sized = true;
  if (!sized) return std::nullopt;
  if (type->second == FourCc("grid")) {
    if (tiles.empty()) return std::nullopt;
    // libheif composes the grid at the size its own data gives, which need
    // not be the size its ispe states; past its limit it refuses to, once
    // the tiles are decoded.
    const std::optional<std::span<const std::uint8_t>> grid = ItemData(file, boxes, primary);
    if (!grid || grid->size() < 4) return std::nullopt;
    const std::size_t side = (*grid)[1] & 1 ? 4 : 2;
    if (grid->size() < 4 + 2 * side) return std::nullopt;
    const std::uint64_t width = Be(*grid, 4, side), height = Be(*grid, 4 + side, side);
    if (width <= std::uint64_t(kMaxHeifSide) && height <= std::uint64_t(kMaxHeifSide)) {
      result.width = std::max(result.width, width);
      result.height = std::max(result.height, height);
    }
  } else if (type->second == FourCc("hvc1") || type->second == FourCc("av01")) {
    tiles = {primary};
  } else {
    return std::nullopt;  // an overlay, a derived or uncompressed image: not told here
  }
  for (const std::uint64_t tile : tiles) {
    const std::optional<Coded> coded = coded_of(tile);
    if (!coded) return std::nullopt;
    result.coded.push_back(*coded);
  }
  return result;
}

}  // namespace

void PeekHeif(std::span<const std::uint8_t> head, ImageHeader& header) {
  header.format = ImageHeader::Format::Heif;
  std::vector<Box> boxes;
  const bool whole = Boxes(head, boxes);  // the head may end inside a later box
  const Box* meta = Find(boxes, FourCc("meta"));
  if (!meta) {
    // libheif reads nothing without one.
    header.incomplete = !whole;
    header.refused = whole;
    return;
  }
  const std::optional<Primary> primary = ReadMeta(head, meta->body);
  if (!primary) {
    // Boxes this does not read, or reads no size from: libheif may still
    // decode them, to the largest size it allows.
    header.width = header.height = header.tile_width = kMaxHeifSide;
    header.plane_quarters = 24;
    header.av1 = true;
    header.tiles = 4;
    return;
  }
  // libheif refuses an image whose stated size passes its limit as it reads
  // the boxes, a grid's own (the tiles' sum may be more) when it composes.
  const auto over = [](std::uint64_t width, std::uint64_t height) {
    return width > std::uint64_t(kMaxHeifSide) || height > std::uint64_t(kMaxHeifSide);
  };
  header.refused = over(primary->width, primary->height);
  for (const Coded& c : primary->coded) {
    header.refused = header.refused || over(c.width, c.height);
    header.tile_pixels += c.width * c.height;
    header.tile_width = std::max(header.tile_width, c.width);
    ++header.tiles;
    header.plane_quarters = std::max(header.plane_quarters, c.plane_quarters);
    header.av1 = header.av1 || c.av1;
  }
  if (primary->alpha) header.plane_quarters += 8;  // a monochrome plane, up to 16 bits
  header.width = primary->width;
  header.height = primary->height;
}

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
