#include "import/stb_decode.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "import/decode_internal.hpp"

// Only the formats the other libraries do not cover; no file access, no HDR.
// The side limit is stb's own second line of defence behind the caller's.
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 20)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace quorvane {

namespace {

constexpr const char* kNotAnImage = "not a PNG, JPEG, WebP, HEIF, GIF, BMP, TGA or PNM image";
constexpr const char* kTruncated = "truncated: the file ends before its pixels do";

std::string Reason() {
  const char* reason = stbi_failure_reason();
  return std::string(kNotAnImage) + (reason ? std::string(" (") + reason + ")" : std::string());
}

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// What the header says: the size, and the fewest bytes the file must hold
// for its pixels to be all there.
struct Header {
  std::int64_t width = 0, height = 0;
  std::int64_t needed = 0;
  // What stb decodes into: up to 4 channels, a PNM's 3 or 1 of 8 or 16 bits.
  int channels = 4, sample_bytes = 1;
};

enum class Kind { Gif, Bmp, Pnm, Other };

Kind KindOf(std::span<const std::uint8_t> bytes) {
  if (decode::StartsWith(bytes, {'G', 'I', 'F', '8'})) return Kind::Gif;
  if (decode::StartsWith(bytes, {'B', 'M'})) return Kind::Bmp;
  if (decode::StartsWith(bytes, {'P', '5'}) || decode::StartsWith(bytes, {'P', '6'}))
    return Kind::Pnm;
  return Kind::Other;  // TGA has no signature; stb tells
}

// Read as stb reads it, character by character, but with the numbers
// checked before they grow: stb's own reader overflows an int on long
// digit strings. nullopt when a number is out of range.
std::optional<Header> PnmHeader(std::span<const std::uint8_t> bytes, std::string& error) {
  std::size_t at = 0;
  auto at_end = [&] { return at >= bytes.size(); };
  auto next = [&]() -> char { return at_end() ? 0 : char(bytes[at++]); };
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const bool colour = bytes[1] == '6';
  at = 2;
  char c = next();
  auto skip = [&] {
    for (;;) {
      while (!at_end() && space(c)) c = next();
      if (at_end() || c != '#') break;
      while (!at_end() && c != '\n' && c != '\r') c = next();
    }
  };
  auto number = [&](std::int64_t most) -> std::optional<std::int64_t> {
    std::int64_t value = 0;
    while (!at_end() && c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > most) return std::nullopt;
      c = next();
    }
    return value;
  };
  skip();
  const std::optional<std::int64_t> width = number(kMaxImageSide);
  skip();
  const std::optional<std::int64_t> height = width ? number(kMaxImageSide) : std::nullopt;
  skip();
  const std::optional<std::int64_t> max = height ? number(65535) : std::nullopt;
  if (!max) {
    error = "PNM: a header number is out of range";
    return std::nullopt;
  }
  const int sample = *max > 255 ? 2 : 1, channels = colour ? 3 : 1;
  return Header{*width, *height, std::int64_t(at) + *width * *height * channels * sample, channels,
                sample};
}

std::optional<Header> BmpHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 30) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  const std::uint32_t offset = Le32(p + 10), header_size = Le32(p + 14);
  std::int64_t width, height, bits;
  if (header_size == 12) {
    width = Le16(p + 18), height = Le16(p + 20), bits = Le16(p + 24);
  } else {
    if (bytes.size() < 34) return std::nullopt;
    // A negative height is a valid top-down image.
    width = std::int32_t(Le32(p + 18)), height = std::int32_t(Le32(p + 22)), bits = Le16(p + 28);
    if (height < 0) height = -height;
  }
  Header header{width, height, 0};
  if (width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide && bits > 0 &&
      bits <= 32) {
    const std::int64_t row = (width * bits + 31) / 32 * 4;
    // The last row's padding is often left off.
    header.needed = std::int64_t(std::max<std::uint32_t>(offset, 14 + header_size)) +
                    row * (height - 1) + (width * bits + 7) / 8;
  }
  return header;
}

// A TGA's pixels, raw or run-length coded (a packet: a byte and at least one
// pixel, for at most 128 pixels).
std::int64_t TgaNeeded(std::span<const std::uint8_t> bytes, std::int64_t width,
                       std::int64_t height) {
  // stb reads a short header as zeros: the file is cut off however its
  // first bytes read.
  constexpr std::int64_t kHeader = 18;
  if (bytes.size() < kHeader) return kHeader;
  const std::uint8_t* p = bytes.data();
  const std::int64_t pixel = (p[16] + 7) / 8, entry = (p[7] + 7) / 8;
  const std::int64_t start = kHeader + p[0] + (p[1] ? Le16(p + 5) * entry : 0);
  const std::int64_t pixels = width * height;
  return start + (p[2] >= 9 ? (pixels + 127) / 128 * (1 + pixel) : pixels * pixel);
}

// stb reads through these, so that a read past the end (which stb answers
// with zeros) is seen. The file is `head` followed by `tail`: a patched copy
// of its first bytes where it needs one, and the rest as it is.
struct Reader {
  std::vector<std::uint8_t> head;
  std::span<const std::uint8_t> tail;
  std::size_t at = 0;
  bool past_end = false;
  std::size_t size() const { return head.size() + tail.size(); }
};
int ReadBytes(void* user, char* out, int size) {
  auto* r = static_cast<Reader*>(user);
  const std::size_t n = std::min(r->size() - r->at, static_cast<std::size_t>(std::max(size, 0)));
  if (n == 0 && size > 0) r->past_end = true;
  const std::size_t from_head = r->at < r->head.size() ? std::min(n, r->head.size() - r->at) : 0;
  if (from_head > 0) std::memcpy(out, r->head.data() + r->at, from_head);
  if (n > from_head)
    std::memcpy(out + from_head, r->tail.data() + (r->at + from_head - r->head.size()),
                n - from_head);
  r->at += n;
  return static_cast<int>(n);
}
void SkipBytes(void* user, int n) {
  auto* r = static_cast<Reader*>(user);
  if (n < 0) {
    r->at -= std::min(r->at, static_cast<std::size_t>(-std::int64_t(n)));
  } else {
    r->at += std::min(r->size() - r->at, static_cast<std::size_t>(n));
  }
}
int AtEnd(void* user) {
  auto* r = static_cast<Reader*>(user);
  return r->at >= r->size();
}

// stb takes a BMP's palette to be all the bytes between the header and the
// pixels, and the entries a short palette lacks from its uninitialised
// stack. Such a file is read with the missing entries added as black: the
// head up to the palette's end, zeros, and the pixel offset moved past them.
// False (with `error`) when the palette lies inside the header.
bool PadBmpPalette(Reader& reader, std::string& error) {
  const std::span<const std::uint8_t> bytes = reader.tail;
  if (bytes.size() < 30) return true;  // no header: stb refuses it
  const std::uint8_t* p = bytes.data();
  const std::uint32_t offset = Le32(p + 10), header_size = Le32(p + 14);
  const bool os2 = header_size == 12;
  const std::uint32_t bits = os2 ? Le16(p + 24) : Le16(p + 28);
  if (bits != 1 && bits != 4 && bits != 8) return true;
  // stb's own arithmetic, its OS/2 count included.
  const std::int64_t entry = os2 ? 3 : 4, start = 14 + std::int64_t(header_size);
  const std::int64_t entries =
      os2 ? (std::int64_t(offset) - 38) / 3 : (std::int64_t(offset) - start) / 4;
  const std::int64_t wanted = std::int64_t(1) << bits;
  if (entries >= wanted) return true;
  if (entries < 1) {
    error = "BMP: no room for the palette before the pixels";
    return false;
  }
  const std::size_t end = std::size_t(start + entries * entry);
  if (end > bytes.size()) return true;  // cut off: the reader finds that
  reader.head.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
  const std::uint32_t moved = offset + std::uint32_t((wanted - entries) * entry);
  for (int i = 0; i < 4; ++i) reader.head[10 + i] = std::uint8_t(moved >> (8 * i));
  reader.head.resize(reader.head.size() + std::size_t((wanted - entries) * entry), 0);
  reader.tail = bytes.subspan(end);
  return true;
}

// The header's size and the bytes its pixels need; nullopt with `error` set
// when it is no image stb reads.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> bytes, Kind kind,
                                 std::string& error) {
  std::optional<Header> header;
  if (kind == Kind::Pnm) {
    header = PnmHeader(bytes, error);
    if (!header) return std::nullopt;
  } else if (kind == Kind::Bmp) {
    header = BmpHeader(bytes);
  }
  if (!header) {
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                               &channels)) {
      error = Reason();
      return std::nullopt;
    }
    header = Header{width, height, 0};
    // LZW codes take at least 3 bits and give at most 4096 pixels each.
    header->needed = kind == Kind::Gif ? 13 + width * std::int64_t(height) * 3 / (4096 * 8)
                                       : TgaNeeded(bytes, width, height);
  }
  return header;
}

bool FitsInt(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() <= static_cast<std::size_t>(INT_MAX)) return true;
  error = "file too large";
  return false;
}

}  // namespace

namespace decode {

void PeekStb(std::span<const std::uint8_t> head, ImageHeader& header) {
  std::string error;
  if (!FitsInt(head, error)) return;
  const Kind kind = KindOf(head);
  const std::optional<Header> read = ReadHeader(head, kind, error);
  if (!read) return;  // not an image stb reads: refused before any pixels
  header.format = kind == Kind::Gif ? ImageHeader::Format::Gif : ImageHeader::Format::OtherStb;
  header.width = std::uint64_t(std::max<std::int64_t>(read->width, 0));
  header.height = std::uint64_t(std::max<std::int64_t>(read->height, 0));
  header.channels = read->channels;
  header.sample_bytes = read->sample_bytes;
  header.refused = !SizeAllowed(read->width, read->height, kMaxImagePixels, error);
}

}  // namespace decode

bool StbDecodeRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  if (!FitsInt(bytes, error)) return false;
  const Kind kind = KindOf(bytes);
  const std::optional<Header> header = ReadHeader(bytes, kind, error);
  if (!header) return false;
  if (!decode::SizeAllowed(header->width, header->height, kMaxImagePixels, error)) return false;
  if (header->needed > std::int64_t(bytes.size())) {
    error = kTruncated;
    return false;
  }

  // Decoded in the file's own channels: asking stb for four makes its 16-bit
  // PNM path convert with the 8-bit routine and write past its buffer.
  Reader reader{{}, bytes};
  if (kind == Kind::Bmp && !PadBmpPalette(reader, error)) return false;
  const stbi_io_callbacks callbacks = {ReadBytes, SkipBytes, AtEnd};
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &channels, 0),
      stbi_image_free);
  // As the other decoders' allocations do: the converter fails that file.
  const char* reason = stbi_failure_reason();
  if (!pixels && reason && std::strcmp(reason, "outofmem") == 0) throw std::bad_alloc();
  if (!pixels || reader.past_end) {
    // Every kind is known by now (a TGA by stb's header check), so a read
    // past the end is a cut-off file.
    error = reader.past_end ? kTruncated : Reason();
    return false;
  }
  if (channels < 1 || channels > 4) {
    error = "unsupported number of channels";
    return false;
  }
  const bool alpha = channels == 2 || channels == 4;
  const int out_channels = alpha ? 4 : 3;
  if (!sink.Start(width, height, 1, out_channels, error)) return false;
  std::vector<std::uint8_t> row(std::size_t(out_channels) * width);
  const stbi_uc* in = pixels.get();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = row.data();
    for (int x = 0; x < width; ++x, in += channels, out += out_channels) {
      const bool grey = channels < 3;
      out[0] = in[0];
      out[1] = grey ? in[0] : in[1];
      out[2] = grey ? in[0] : in[2];
      if (alpha) out[3] = in[channels - 1];
    }
    sink.Row(y, row.data());
  }
  return true;
}

}  // namespace quorvane
