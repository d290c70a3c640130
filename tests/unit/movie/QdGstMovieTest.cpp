#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "ui/movie/QdGstMovie.h"
#include "viewer/QdPicturePlan.h"

namespace {

std::string ThreadType(GstElement* element) {
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "thread-type")) return "none";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, g_object_class_find_property(G_OBJECT_GET_CLASS(element), "thread-type")->value_type);
  g_object_get_property(G_OBJECT(element), "thread-type", &value);
  gchar* text = gst_value_serialize(&value);
  std::string out = text ? text : "";
  g_free(text);
  g_value_unset(&value);
  return out;
}

}  // namespace

// The short buffer turns a video decoder's frame threads into slice threads, so that its
// first picture comes out with the first frame; other elements keep what they have.
TEST(QdGstMovieShortBuffer, VideoDecodersWorkOnOnePictureAtATime) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  struct Case {
    const char* factory;
    const char* threadType;  // after the set-up
  } cases[] = {
      {"avdec_h264", "Slice"},
      {"avdec_aac", "none"},  // an audio decoder has no such setting
      {"queue", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factory);
    GstElement* element = gst_element_factory_make(c.factory, nullptr);
    if (!element) {
      ADD_FAILURE() << "GStreamer has no " << c.factory;
      continue;
    }
    gst_object_ref_sink(element);
    QdGstMovie::SetUpForShortBuffer(element);
    EXPECT_EQ(ThreadType(element), c.threadType);
    gst_object_unref(element);
  }
}

// Every movie gives a video decoder the threads its picture's size needs: a few until the
// stream's format names the size, then the count for that size, again at every change.
TEST(QdGstMovieDecoderThreads, FollowTheSizeTheStreamNames) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  const unsigned cores = g_get_num_processors();
  GstElement* decoder = gst_element_factory_make("avdec_h264", nullptr);
  ASSERT_NE(decoder, nullptr) << "GStreamer has no avdec_h264";
  gst_object_ref_sink(decoder);
  auto threads = [decoder] {
    gint n = -1;
    g_object_get(decoder, "max-threads", &n, nullptr);
    return n;
  };
  QdGstMovie::SetUpDecoderThreads(decoder);
  EXPECT_EQ(threads(), viewer::DecoderThreads(0, 0, cores));

  ASSERT_NE(gst_element_set_state(decoder, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  GstPad* pad = gst_element_get_static_pad(decoder, "sink");
  gst_pad_send_event(pad, gst_event_new_stream_start("picture"));
  struct Case {
    int width, height;
  } cases[] = {{352, 288}, {1920, 1080}, {720, 576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    GstCaps* caps =
        gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING,
                            "au", "width", G_TYPE_INT, c.width, "height", G_TYPE_INT, c.height, nullptr);
    gst_pad_send_event(pad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    EXPECT_EQ(threads(), viewer::DecoderThreads(c.width, c.height, cores));
  }
  gst_object_unref(pad);
  gst_element_set_state(decoder, GST_STATE_NULL);
  gst_object_unref(decoder);
}
