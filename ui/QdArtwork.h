#pragma once
// The window's artwork, drawn by code: the panel backgrounds and their normal, pressed and
// hover sheets (each key drawn at its rectangle), the volume button sheet, the login
// background and button, the buffering spinner and the application icon. Every picture
// is drawn at the device pixel ratio asked for, so it is sharp at 1x and 2x alike.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ui {

class QdArtwork {
 public:
  // The picture of a resource name ("toolNor.png", "buffering.png", ...) at the given
  // device pixel ratio; a null image for a name that is not one of ours. Drawn once per
  // name and ratio and then kept.
  static QImage image(const QString& name, qreal dpr = 1.0);
  // The size in points of a named picture (empty for a name that is not ours).
  static QSize size(const QString& name);
  // Every name image() knows.
  static QStringList names();
  // The application icon at the usual icon sizes.
  static QIcon applicationIcon();
  // The colour around the login view's card: the window's content while the view is up,
  // and the view's own strip above "Background.png".
  static QColor loginBackdrop();
};

}  // namespace ui
