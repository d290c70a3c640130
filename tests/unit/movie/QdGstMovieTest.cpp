#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "ui/movie/QdGstMovie.h"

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
