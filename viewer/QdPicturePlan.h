#pragma once
// How the picture is put on screen and decoded: where it sits in the movie view and
// whether it has to be scaled there, and how many threads the video decoder gets for a
// picture of a size. Plain rules without a toolkit; the movie layer follows them.
#include <algorithm>
#include <cstdint>

namespace viewer {

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

struct PicturePlacement {
  PictureRect target;   // where the picture goes, in the view's device pixels (empty: nothing)
  bool scaled = false;  // false: the decoded pixels go to the screen one to one
  bool operator==(const PicturePlacement&) const = default;
};

// A picture up to this many hundredths larger than its pixels would have been scaled is
// shown one to one instead: a window a few pixels off the stream's size gets the sharp
// picture with thin bars rather than a blurred one.
inline constexpr int kOneToOneSlackPercent = 2;

// The picture's place in a view of viewWidth x viewHeight device pixels: its shape (its
// pixels times their aspect parN/parD) kept, as large as fits, centred. A picture whose
// shape is its pixels and that fits the view at (about) its own size is not scaled.
inline PicturePlacement PlacePicture(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight, int parN = 1,
                                     int parD = 1) {
  if (viewWidth <= 0 || viewHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {};
  if (parN <= 0 || parD <= 0) parN = parD = 1;
  const std::int64_t shownWidth = std::max<std::int64_t>(1, std::int64_t{pictureWidth} * parN / parD);
  const bool square = shownWidth == pictureWidth;
  // As large as fits: the width fills the view, unless the height then overflows it.
  std::int64_t w = viewWidth;
  std::int64_t h = w * pictureHeight / shownWidth;
  if (h > viewHeight) {
    h = viewHeight;
    w = h * shownWidth / pictureHeight;
  }
  const bool fitsOneToOne = pictureWidth <= viewWidth && pictureHeight <= viewHeight;
  const bool aboutItsSize = w * 100 <= std::int64_t{pictureWidth} * (100 + kOneToOneSlackPercent) &&
                            h * 100 <= std::int64_t{pictureHeight} * (100 + kOneToOneSlackPercent);
  PicturePlacement p;
  if (square && fitsOneToOne && aboutItsSize) {
    w = pictureWidth;
    h = pictureHeight;
  } else {
    p.scaled = w != pictureWidth || h != pictureHeight;
  }
  p.target = {static_cast<int>((viewWidth - w) / 2), static_cast<int>((viewHeight - h) / 2), static_cast<int>(w),
              static_cast<int>(h)};
  return p;
}

// Pixels one decoder thread keeps up with at the box's frame rates with room to spare
// (a D1 picture, 720 x 576).
inline constexpr std::int64_t kPixelsPerDecoderThread = 720 * 576;
// Threads for a picture whose size is not known yet.
inline constexpr int kDecoderThreadsUnknownSize = 2;
inline constexpr int kMostDecoderThreads = 8;

// The video decoder's threads for a picture of width x height on a machine with cores
// processors: one per D1's worth of pixels, at most one per core and never more than
// kMostDecoderThreads. Every thread beyond what the picture needs only costs: threads
// that wait on each other and, with frame threads, a picture of delay each.
inline int DecoderThreads(int width, int height, unsigned cores) {
  const int most = std::clamp(static_cast<int>(std::min<unsigned>(cores, kMostDecoderThreads)), 1, kMostDecoderThreads);
  if (width <= 0 || height <= 0) return std::min(kDecoderThreadsUnknownSize, most);
  const std::int64_t pixels = std::int64_t{width} * height;
  const auto wanted = static_cast<int>(
      std::min<std::int64_t>((pixels + kPixelsPerDecoderThread - 1) / kPixelsPerDecoderThread, kMostDecoderThreads));
  return std::clamp(wanted, 1, most);
}

}  // namespace viewer
