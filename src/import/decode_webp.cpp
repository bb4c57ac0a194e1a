// WebP through libwebp: it decodes a whole frame, which is then handed over
// row by row.

#include <webp/decode.h>
#include <webp/demux.h>

#include <vector>

#include "import/decode_internal.hpp"

namespace quorvane::decode {

namespace {

void FreeDemux(WebPDemuxer* demux) { WebPDemuxDelete(demux); }

}  // namespace

void PeekWebp(std::span<const std::uint8_t> head, ImageHeader& header) {
  header.format = ImageHeader::Format::Webp;
  // The canvas, from VP8X, or the frame's own size.
  WebPBitstreamFeatures features;
  header.incomplete = WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK;
  if (header.incomplete) return;
  header.width = std::uint64_t(features.width);
  header.height = std::uint64_t(features.height);
  std::string error;
  header.refused = !SizeAllowed(features.width, features.height, kMaxImagePixels, error);
}

bool DecodeWebpRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  const WebPData data = {bytes.data(), bytes.size()};
  // WebPDemux refuses a file that ends early.
  const Owned<WebPDemuxer, FreeDemux> demux(WebPDemux(&data));
  if (!demux) {
    error = "WebP: damaged or truncated";
    return false;
  }
  const int width = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const int height = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  if (!SizeAllowed(width, height, kMaxImagePixels, error)) return false;
  const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);

  Orientation orientation = 1;
  ColourConverter colour;
  WebPChunkIterator chunk;
  if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    orientation = ExifOrientation({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    colour.UseProfile({chunk.chunk.bytes, chunk.chunk.size}, ColourConverter::Layout::Rgba);
    WebPDemuxReleaseChunkIterator(&chunk);
  }

  // The first frame, where an animation puts it on a clear canvas.
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    error = "WebP: no frame";
    return false;
  }
  std::vector<std::uint8_t> canvas(std::size_t(4) * width * height, 0);
  const std::size_t stride = std::size_t(4) * width;
  bool ok = frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0 &&
            frame.x_offset + frame.width <= width && frame.y_offset + frame.height <= height;
  if (ok) {
    const std::size_t offset = stride * frame.y_offset + std::size_t(4) * frame.x_offset;
    ok = WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, canvas.data() + offset,
                            canvas.size() - offset, static_cast<int>(stride)) != nullptr;
  }
  WebPDemuxReleaseIterator(&frame);
  if (!ok) {
    error = "WebP: damaged or truncated";
    return false;
  }
  return FeedFrame(canvas.data(), stride, width, height, orientation, 4, colour, sink, error);
}

}  // namespace quorvane::decode
