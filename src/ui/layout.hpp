#pragma once

// The window's layout, in layout pixels, as every shell builds it: a 640 x 480
// client area with the tool strip at the left, the canvas beside it, the
// swatches below and the status bar at the bottom.
#include <algorithm>
#include <cmath>

namespace quorvane {

inline constexpr int kClientWidth = 640;
inline constexpr int kClientHeight = 480;
inline constexpr int kToolStripWidth = 30;
inline constexpr int kCanvasLeft = 30;
inline constexpr int kSwatchTop = 385;
inline constexpr int kSwatchPitch = 17;
inline constexpr int kSwatchSize = 16;  // also the tool icons and the status colour image
inline constexpr int kSwatchesPerRow = 36;
inline constexpr int kSwatchesBottom = kSwatchTop + kSwatchPitch + kSwatchSize;  // 418
inline constexpr int kColourFieldWidth = 16;
inline constexpr int kCellFieldWidth = 170;

// A rectangle of the desktop in device pixels: a whole screen, or its work
// area (the screen less the taskbar and docked bars).
struct ScreenArea {
  int left;
  int top;
  int width;
  int height;
};

struct WindowPlace {
  int left;
  int top;
  friend constexpr bool operator==(WindowPlace, WindowPlace) = default;
};

// Centred on the screen by the window's outer size, as it always opens, then
// moved inside the work area where the centring leaves part of it outside;
// a window larger than the work area goes to its top-left corner, so the
// caption and the menus stay reachable.
constexpr WindowPlace PlaceWindow(ScreenArea screen, ScreenArea work, int width, int height) {
  const auto place = [](int screen_start, int screen_size, int work_start, int work_size,
                        int size) {
    const int centred = screen_start + (screen_size - std::min(screen_size, size)) / 2;
    return std::max(work_start, std::min(centred, work_start + work_size - size));
  };
  return {place(screen.left, screen.width, work.left, work.width, width),
          place(screen.top, screen.height, work.top, work.height, height)};
}

// The largest whole scale up to `wanted` at which the window, its client
// area scaled and its frame (the outer size less the client's) as it is,
// fits the work area; 1 when none does.
constexpr int FittingScale(int wanted, ScreenArea work, int frame_width, int frame_height) {
  int scale = std::max(1, wanted);
  while (scale > 1 && (kClientWidth * scale + frame_width > work.width ||
                       kClientHeight * scale + frame_height > work.height))
    --scale;
  return scale;
}

// The client height, in device pixels, that keeps the status bar below the
// swatch rows at `scale`, a pixel apart as the rows are: 480 layout pixels,
// or more where the menu bar and the status bar, which follow the system's
// font rather than the layout's scale, are together taller than what those
// leave below the swatches.
constexpr int ClientHeightFor(int scale, int menu_height, int status_height) {
  return std::max(kClientHeight * scale,
                  menu_height + (kSwatchesBottom + 1) * scale + status_height);
}

// Where a browser page shows the client area in a viewport of this many CSS
// pixels: scaled as one to the largest size that fits whole, and centred.
// Where at least one CSS pixel a layout pixel fits, the scale is the largest
// whole number of device pixels a layout pixel, so every pixel stays crisp;
// below that (a phone), the fraction that fits exactly, drawn pixelated.
struct PagePlace {
  double scale;  // CSS pixels a layout pixel
  double left;   // the client area's top-left corner in the viewport, CSS pixels
  double top;
  friend constexpr bool operator==(PagePlace, PagePlace) = default;
};

inline PagePlace PlacePage(double viewport_width, double viewport_height,
                           double device_pixel_ratio) {
  // NaN and nonsense ratios read as 1; no viewport at all shows the layout as it is.
  const double ratio =
      device_pixel_ratio > 0 && std::isfinite(device_pixel_ratio) ? device_pixel_ratio : 1.0;
  const double fit = std::min(viewport_width / kClientWidth, viewport_height / kClientHeight);
  double scale = 1;
  if (!(fit > 0) || !std::isfinite(fit)) {
    scale = 1;
  } else if (fit < 1) {
    scale = fit;
  } else {
    // The allowance keeps an exact fit from rounding down a step; zoomed out
    // below one device pixel a CSS pixel, whole CSS pixels are the next best.
    const double whole = std::floor(fit * ratio + 1e-9) / ratio;
    scale = whole > 0 ? whole : std::floor(fit + 1e-9);
  }
  // The corner on a whole device pixel too, so the pixels start on the screen's own.
  const auto corner = [&](double viewport, int size) {
    return std::max(0.0, std::floor((viewport - size * scale) / 2 * ratio) / ratio);
  };
  return {scale, corner(viewport_width, kClientWidth), corner(viewport_height, kClientHeight)};
}

}  // namespace quorvane
