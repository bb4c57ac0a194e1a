#include "convert/budget.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>

#include "convert/process.hpp"
#include "files/disk.hpp"
#include "import/decode.hpp"
#include "import/stb_decode.hpp"

namespace quorvane::convert {

namespace {

// Headers sit in the first bytes; a JPEG's may follow some metadata.
constexpr std::size_t kHeadSize = std::size_t(256) << 10;

// What no header could be read for is taken as the largest image allowed.
constexpr std::uint64_t kUnknownCost = std::uint64_t(4) * kMaxImagePixels;

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t Le24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// The canvas of a WebP file from its first chunk: VP8X, VP8L or VP8.
void PeekWebp(std::span<const std::uint8_t> head, ImageHeader& header) {
  header.incomplete = head.size() < 30;
  if (header.incomplete) return;
  const std::uint8_t* p = head.data();
  if (std::equal(p + 12, p + 16, "VP8X")) {
    header.width = Le24(p + 24) + 1;
    header.height = Le24(p + 27) + 1;
  } else if (std::equal(p + 12, p + 16, "VP8L")) {
    const std::uint32_t bits = Le24(p + 21) | std::uint32_t(p[24]) << 24;
    header.width = (bits & 0x3FFF) + 1;
    header.height = (bits >> 14 & 0x3FFF) + 1;
  } else if (std::equal(p + 12, p + 16, "VP8 ")) {
    header.width = (p[26] | p[27] << 8) & 0x3FFF;
    header.height = (p[28] | p[29] << 8) & 0x3FFF;
  }
}

struct PeekError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void PeekFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<PeekError*>(info->err)->jump, 1);
}
void PeekMessage(j_common_ptr, int) {}  // a cut-off head warns; the header is all we need

// Kept free of objects with destructors: a libjpeg error long-jumps out.
bool PeekJpeg(jpeg_decompress_struct& info, PeekError& err, std::span<const std::uint8_t> head,
              ImageHeader& header) {
  if (setjmp(err.jump)) return false;
  jpeg_mem_src(&info, head.data(), static_cast<unsigned long>(head.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  header.width = info.image_width;
  header.height = info.image_height;
  if (jpeg_has_multiple_scans(&info)) {
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& component = info.comp_info[c];
      const auto round_up = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
      header.coefficient_bytes += round_up(component.width_in_blocks, component.h_samp_factor) *
                                  round_up(component.height_in_blocks, component.v_samp_factor) *
                                  sizeof(JBLOCK);
    }
  }
  return true;
}

}  // namespace

ImageHeader PeekImageHeader(std::span<const std::uint8_t> head) {
  ImageHeader header;
  if (StartsWith(head, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    header.format = ImageHeader::Format::Png;
    header.incomplete = head.size() < 24;
    if (!header.incomplete) {  // IHDR comes first: width and height at 16
      header.width = Be32(head.data() + 16);
      header.height = Be32(head.data() + 20);
      header.interlaced = head.size() > 28 && head[28] != 0;
    }
  } else if (StartsWith(head, {0xFF, 0xD8, 0xFF})) {
    header.format = ImageHeader::Format::Jpeg;
    jpeg_decompress_struct info;
    PeekError err;
    info.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = PeekFail;
    err.manager.emit_message = PeekMessage;
    jpeg_create_decompress(&info);
    header.incomplete = !PeekJpeg(info, err, head, header);
    jpeg_destroy_decompress(&info);
  } else if (head.size() >= 12 && StartsWith(head, {'R', 'I', 'F', 'F'}) &&
             std::equal(head.begin() + 8, head.begin() + 12, "WEBP")) {
    header.format = ImageHeader::Format::Webp;
    PeekWebp(head, header);
  } else if (head.size() >= 12 && std::equal(head.begin() + 4, head.begin() + 8, "ftyp")) {
    header.format = ImageHeader::Format::Heif;  // its size sits deep in its boxes
  } else {
    int width = 0, height = 0;
    std::string error;
    if (StbImageSize(head, width, height, error) && width > 0 && height > 0) {
      header.format = StartsWith(head, {'G', 'I', 'F'}) ? ImageHeader::Format::Gif
                                                        : ImageHeader::Format::OtherStb;
      header.width = std::uint64_t(width);
      header.height = std::uint64_t(height);
    }
  }
  return header;
}

std::uint64_t DecodeCost(const ImageHeader& header) {
  if (header.incomplete) return kUnknownCost;
  // Larger ones are refused from the header, before their pixels are allocated.
  const std::uint64_t pixels = std::min<std::uint64_t>(header.width * header.height,
                                                       static_cast<std::uint64_t>(kMaxImagePixels));
  // PNG and JPEG hand their rows to the cell sums as they decode them: a
  // few rows at a time, up to 256 Mi pixels. The others hold a frame.
  constexpr std::uint64_t kRgba = 4;
  const std::uint64_t rows = 64 * kRgba * std::min<std::uint64_t>(header.width, 1 << 20);
  switch (header.format) {
    case ImageHeader::Format::Unknown:
      return 0;  // refused before any pixels are allocated
    case ImageHeader::Format::Png:
      return header.interlaced ? kRgba * pixels + rows : rows;
    case ImageHeader::Format::Jpeg:
      return header.coefficient_bytes + rows;
    case ImageHeader::Format::Gif:
      return 9 * pixels + rows;  // stb's frame, background and history
    case ImageHeader::Format::OtherStb:
      return kRgba * pixels + rows;  // stb's pixels, up to four channels
    case ImageHeader::Format::Webp:
      return 2 * kRgba * pixels;  // the canvas and libwebp's own
    case ImageHeader::Format::Heif:
      // libheif's planes and the frame it gives, about twice the RGBA; the
      // size sits deep in the boxes (and a grid's may differ from it), so
      // the largest allowed is assumed.
      return 2 * kRgba * static_cast<std::uint64_t>(kMaxImagePixels);
  }
  return kUnknownCost;
}

std::uint64_t ImageJobCost(const std::string& path) {
  std::vector<std::uint8_t> head;
  const std::uint64_t size = ReadFileHead(path, kHeadSize, head);
  if (head.empty()) return 0;
  const ImageHeader header = PeekImageHeader(head);
  // A header cut off by the end of the file fails the decode before any pixels.
  if (header.incomplete && head.size() == size) return size;
  return size + DecodeCost(header);
}

std::uint64_t BatchMemoryBudget() {
  std::uint64_t budget = kBatchMemoryBudget;
  if (const std::optional<std::uint64_t> limit = ProcessMemoryLimit())
    budget = std::min<std::uint64_t>(budget, *limit / 4);
  return std::max<std::uint64_t>(budget, 1);  // 0 would reserve nothing
}

std::uint64_t MemoryBudget::Reserve(std::uint64_t bytes) {
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && free_ >= bytes; });
  free_ -= bytes;
  ++serving_;
  changed_.notify_all();  // the next in line may fit too
  return bytes;
}

std::uint64_t MemoryBudget::Waiting() {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

void MemoryBudget::Release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += bytes;
  }
  changed_.notify_all();
}

}  // namespace quorvane::convert
