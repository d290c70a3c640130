// The snapshot of the picture on show: a PNG in a new file, never over an existing one.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "ui/QdMovieSnapshots.h"

namespace {

TEST(MovieSnapshotsTest, APictureBecomesANewPngAndNothingIsReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage picture(32, 18, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QImage shown;
  ui::QdMovieSnapshots snapshots([&shown] { return shown; });
  const std::string file = dir.filePath("shot.png").toStdString();

  std::string error;
  EXPECT_FALSE(snapshots.snapshot(file, error));
  EXPECT_EQ(error, "no picture yet");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

  shown = picture;
  error.clear();
  ASSERT_TRUE(snapshots.snapshot(file, error)) << error;
  const QImage read(QString::fromStdString(file), "PNG");
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), picture.size());
  EXPECT_EQ(read.pixelColor(5, 5), QColor(Qt::blue));

  // A second snapshot to the same name fails and leaves the first picture as it was.
  shown.fill(Qt::red);
  EXPECT_FALSE(snapshots.snapshot(file, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(QImage(QString::fromStdString(file), "PNG").pixelColor(5, 5), QColor(Qt::blue));
}

}  // namespace
