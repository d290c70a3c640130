// zarnex-icon-export DIR: writes the application icon, which the program draws by code,
// as the hicolor theme wants it: DIR/hicolor/NxN/apps/org.zarnex.Zarnex.png for the
// usual sizes (each drawn at its own size, not scaled down) and
// DIR/hicolor/scalable/apps/org.zarnex.Zarnex.svg. Used by the build; not installed.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "ui/QdArtwork.h"

namespace {

constexpr const char* kIconName = "org.zarnex.Zarnex";
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int kScalablePixels = 512;

// The icon at exactly px by px pixels.
QImage iconAt(int px) {
  const QSize points = ui::QdArtwork::size("zarnex.png");
  QImage image = ui::QdArtwork::image("zarnex.png", static_cast<qreal>(px) / points.width());
  image.setDevicePixelRatio(1.0);
  return image;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "zarnex-icon-export: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zarnex-icon-export DIR\n", stderr);
    return 2;
  }
  // Fonts and painting need a GUI application, not a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]) + "/hicolor";

  for (int px : kSizes) {
    const QString dir = QString("%1/%2x%2/apps").arg(root).arg(px);
    QImage image = iconAt(px);
    if (image.width() != px || image.height() != px) {
      std::fprintf(stderr, "zarnex-icon-export: the icon came out %dx%d, not %dx%d\n", image.width(), image.height(),
                   px, px);
      return 1;
    }
    if (!QDir().mkpath(dir) || !writeFile(QString("%1/%2.png").arg(dir, kIconName), pngBytes(image))) return 1;
  }

  // The scalable icon carries the large drawing, so every size the theme asks for is
  // drawn from it.
  const QString scalable = root + "/scalable/apps";
  const QByteArray png = pngBytes(iconAt(kScalablePixels)).toBase64();
  QByteArray svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += QString(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
             .arg(kScalablePixels)
             .toUtf8();
  svg += "  <title>Zarnex</title>\n";
  svg +=
      QString("  <image width=\"%1\" height=\"%1\" xlink:href=\"data:image/png;base64,").arg(kScalablePixels).toUtf8();
  svg += png;
  svg += "\"/>\n</svg>\n";
  if (!QDir().mkpath(scalable) || !writeFile(QString("%1/%2.svg").arg(scalable, kIconName), svg)) return 1;
  return 0;
}
