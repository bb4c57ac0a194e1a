#pragma once

// The window's layout, in layout pixels, as both shells build it: a 640 x 480
// client area with the tool strip at the left, the canvas beside it, the
// swatches below and the status bar at the bottom.
namespace quorvane {

inline constexpr int kClientWidth = 640;
inline constexpr int kClientHeight = 480;
inline constexpr int kToolStripWidth = 30;
inline constexpr int kCanvasLeft = 30;
inline constexpr int kSwatchTop = 385;
inline constexpr int kSwatchPitch = 17;
inline constexpr int kSwatchSize = 16;  // also the tool icons and the status colour image
inline constexpr int kSwatchesPerRow = 36;
inline constexpr int kColourFieldWidth = 16;
inline constexpr int kCellFieldWidth = 170;

}  // namespace quorvane
