// Screen modes of the main window: the displayed picture size for the four scaling modes, the
// centring offset, the presentation buffer, the client size limits while the player sizes the
// window, and the aspect kept while an edge is dragged.
#pragma once

#include <cstddef>
#include <cstdint>

struct Engine;

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// How the picture fills its target (the client area or the screen).
enum ScalingMode : int32_t {
  kScaleNone = 0,     // logical size
  kScaleFit = 1,      // inside the target, aspect kept
  kScaleFill = 2,     // covering the target, aspect kept (cropped)
  kScaleStretch = 3,  // the target's size
};

// The displayed size of a logical picture in target for mode; any other mode keeps previous.
// Except in mode 2, a result wider or taller than screen becomes half the screen.
PictureSize ShownSizeFor(int32_t mode, PictureSize logical, PictureSize target, PictureSize screen,
                         PictureSize previous);

// The client sizes the player may give the main window by dragging its frame: aspect A =
// width / height (1 for a height of 0 or less); the smallest is (A x m, m) with m = min(width,
// height) / 4 and the largest (A x M, M) with M the largest height whose client of aspect A fits
// the screen. Products are truncated.
struct ClientLimits {
  PictureSize smallest;
  PictureSize largest;
};
ClientLimits ClientLimitsFor(PictureSize logical, PictureSize screen);

// The client size after the player changed it from before to after, corrected to the logical
// aspect: a width change sets the height from the width, a height change the width from the
// height (both rounded to nearest), and a change of both follows the larger proposal.
PictureSize AspectKeptSize(PictureSize logical, PictureSize before, PictureSize after);

// The client size that shows the picture width (or height) pixels wide (high) in windowed mode,
// the other side keeping the logical aspect: at most the screen width (height).
PictureSize ClientSizeForShownWidth(PictureSize logical, int32_t width, PictureSize screen);
PictureSize ClientSizeForShownHeight(PictureSize logical, int32_t height, PictureSize screen);

// Recomputes the main window's displayed size for target (the client area, or the screen while
// full-screen) by the screen mode, the picture offset and the presentation buffer. 0, or
// nonzero after reporting a buffer that cannot be had (it is then absent).
int UpdateShownSize(Engine& engine, PictureSize target);

// Makes the presentation buffer hold a picture of size: 4 x width x (height + 1) + 4 bytes,
// reallocated when the present one is smaller. A width above 8192 shows the picture-too-large
// message and reports 100010, a failed allocation reports 104030; 0, or nonzero after reporting
// (the buffer is then absent).
int SizePresentBuffer(Engine& engine, PictureSize size);

// The bytes of a presentation buffer for size (0 for an empty size).
size_t PresentBufferBytes(PictureSize size);
