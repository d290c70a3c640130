// Where the picture goes in the movie view, when it is scaled, and how many threads its
// decoder gets.
#include <gtest/gtest.h>

#include "viewer/QdPicturePlan.h"

namespace viewer::test {
namespace {

TEST(PicturePlan, PlacesThePictureWithItsShapeAndScalesOnlyWhenItMust) {
  struct Case {
    const char* what;
    int viewW, viewH, picW, picH, parN, parD;
    PicturePlacement want;
  } cases[] = {
      {"2.5 times a CIF picture", 880, 720, 352, 288, 1, 1, {{0, 0, 880, 720}, true}},
      {"full screen: bars left and right", 1920, 1080, 352, 288, 1, 1, {{300, 0, 1320, 1080}, true}},
      {"a wide view: bars left and right", 880, 400, 352, 288, 1, 1, {{196, 0, 488, 400}, true}},
      {"a tall view: bars above and below", 352, 600, 352, 288, 1, 1, {{0, 156, 352, 288}, false}},
      {"the stream's own size", 352, 288, 352, 288, 1, 1, {{0, 0, 352, 288}, false}},
      {"a few pixels over: one to one with thin bars", 358, 292, 352, 288, 1, 1, {{3, 2, 352, 288}, false}},
      {"just past the slack: scaled", 362, 300, 352, 288, 1, 1, {{0, 2, 362, 296}, true}},
      {"smaller than the picture: scaled down", 300, 288, 352, 288, 1, 1, {{0, 21, 300, 245}, true}},
      {"wide pixels at their pixel size are still scaled", 720, 576, 704, 576, 12, 11, {{0, 18, 720, 540}, true}},
      {"wide pixels: the shape is the pixels times their aspect", 768, 576, 704, 576, 12, 11, {{0, 0, 768, 576}, true}},
      {"a broken aspect counts as square", 352, 288, 352, 288, 0, 1, {{0, 0, 352, 288}, false}},
      {"no picture yet", 880, 720, 0, 0, 1, 1, {}},
      {"a view of no size", 0, 720, 352, 288, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PicturePlacement got = PlacePicture(c.viewW, c.viewH, c.picW, c.picH, c.parN, c.parD);
    EXPECT_EQ(got.target.x, c.want.target.x);
    EXPECT_EQ(got.target.y, c.want.target.y);
    EXPECT_EQ(got.target.width, c.want.target.width);
    EXPECT_EQ(got.target.height, c.want.target.height);
    EXPECT_EQ(got.scaled, c.want.scaled);
  }
}

TEST(PicturePlan, DecoderThreadsFollowThePictureNotTheCores) {
  struct Case {
    int width, height;
    unsigned cores;
    int want;
  } cases[] = {
      {352, 288, 16, 1},    // CIF: one thread decodes it with room to spare
      {720, 576, 16, 1},    // D1
      {720, 288, 16, 1},    // half D1
      {1280, 720, 16, 3},   //
      {1920, 1080, 16, 5},  //
      {3840, 2160, 16, 8},  // never more than the most
      {1920, 1080, 2, 2},   // never more than the cores
      {352, 288, 0, 1},     // a machine that cannot tell its cores
      {0, 0, 16, 2},        // size not known yet
      {0, 0, 1, 1},         //
      {-352, 288, 16, 2},   // nonsense is an unknown size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.cores);
    EXPECT_EQ(DecoderThreads(c.width, c.height, c.cores), c.want);
  }
}

}  // namespace
}  // namespace viewer::test
