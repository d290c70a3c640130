/*
 * Paints the window's pictures with QPainter and keeps the results. The functions up to the table
 * draw in points and know nothing of pixels. pictures() ties a resource name to a size and one of
 * these functions. QdArtwork::image() looks the name up, scales a painter by the ratio asked for,
 * runs the function and stores the image in a cache that later calls share. Panels, tool bar and
 * button sheets are built from the same parts: a background, drawKeyBody for the state, and a sign
 * on top.
 */
#include "ui/QdArtwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>
#include <span>

#include "ui/QdPanelKeys.h"

namespace ui {
namespace {

enum class Face { Normal, Pressed, Hover };

// The two ends of the gradient behind panels and button cells alike, so that the cells of the
// volume, record and pause sheets match the panels they sit on.
const QColor kPanelTop(0x2b, 0x33, 0x3e);
const QColor kPanelBottom(0x15, 0x1a, 0x21);
const QColor kDisplay(0x0b, 0x0e, 0x12);
const QColor kAccent(0x3d, 0x9b, 0xe9);

// The number of level bars each row of the volume sheet shows, counted from its lower
// edge; the top row is the muted speaker.
constexpr int kVolumeRowBars[kVolumeButtonCount] = {4, 3, 2, 1, -1};

// One entry of the table. Both members are in points: draw must fill size without knowing the
// pixel ratio, since image() has scaled the painter before it calls draw.
struct Picture {
  QSize size;
  std::function<void(QPainter&)> draw;
};

// The size is rounded to whole pixels and held at 1 or more, because QFont refuses a pixel size of
// zero: 0.3 would round to 0 and leave the default size in force.
QFont boldFont(qreal pixelSize) {
  QFont font;
  font.setBold(true);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  return font;
}

// Writes text centred in box, shrinking the font until it fits the box's width.
void drawFittedText(QPainter& p, const QRectF& box, const QString& text, qreal pixelSize) {
  QFont font = boldFont(pixelSize);
  // Two points stay free on each side. The loop ends at size 6 even if the text is still too wide,
  // so a tiny box cannot make it run on. Only the width is checked; the height is the caller's to
  // choose through pixelSize. The text takes the pen the caller has set.
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > box.width() - 4) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  p.setFont(font);
  p.drawText(box, Qt::AlignCenter, text);
}

// Paints the whole area first, so keys and logos must be drawn after it. It leaves its own pen and
// an empty brush on the painter, which is why the drawing functions that follow set theirs.
void fillPanelBackground(QPainter& p, QSizeF size, bool withDisplay) {
  QLinearGradient bg(0, 0, 0, size.height());
  bg.setColorAt(0, kPanelTop);
  bg.setColorAt(1, kPanelBottom);
  p.fillRect(QRectF(QPointF(0, 0), size), bg);
  if (withDisplay) {
    // The strip along the top where the channel and bit-rate texts show.
    p.fillRect(QRectF(0, 0, size.width(), 44), kDisplay);
    // A one-point line is centred on its coordinate, so at 44.5 it covers 44 to 45, exactly below
    // the strip. The outline's 0.5 offsets work the same way and keep it inside the picture.
    p.setPen(QPen(QColor(0x3a, 0x44, 0x52), 1));
    p.drawLine(QPointF(0, 44.5), QPointF(size.width(), 44.5));
  }
  p.setPen(QPen(QColor(0x4a, 0x55, 0x64), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
}

// A key's body: a rounded face whose colours tell the three states apart.
void drawKeyBody(QPainter& p, const QRectF& r, Face face) {
  // The inset keeps the border, which reaches 0.6 beyond the body, inside the key's rectangle; a
  // picture cut out at that rectangle then holds the whole border.
  QRectF body = r.adjusted(2, 2, -2, -2);
  QLinearGradient g(body.topLeft(), body.bottomLeft());
  QColor border;
  switch (face) {
    case Face::Normal:
      g.setColorAt(0, QColor(0x4a, 0x54, 0x62));
      g.setColorAt(1, QColor(0x2c, 0x33, 0x3d));
      border = QColor(0x62, 0x6e, 0x7e);
      break;
    case Face::Hover:
      g.setColorAt(0, QColor(0x5c, 0x6c, 0x82));
      g.setColorAt(1, QColor(0x3a, 0x47, 0x58));
      border = kAccent;
      break;
    case Face::Pressed:
      // The pressed gradient runs from dark to light, the reverse of the other two states, so the
      // key looks sunk and not merely tinted.
      g.setColorAt(0, QColor(0x1c, 0x5f, 0x9c));
      g.setColorAt(1, QColor(0x2f, 0x86, 0xd0));
      border = QColor(0x8c, 0xc8, 0xff);
      break;
  }
  // Taken from the shorter side, so wide and narrow keys of one height have the same corners: a 60
  // x 60 key has a 56-point body and a radius of about 12.3.
  qreal radius = std::min(body.width(), body.height()) * 0.22;
  p.setPen(QPen(border, 1.2));
  p.setBrush(g);
  p.drawRoundedRect(body, radius, radius);
}

// dy decides first; dx counts only when dy is 0, and then anything not negative points right. The
// tip lies s from c and the base 0.6 s behind it, with a width of 2 s. For c (0, 0), s 10 and dx 1
// that gives (10, 0), (-6, -10) and (-6, 10). Since y grows downwards, dy -1 points up.
QPolygonF triangle(const QPointF& c, qreal s, int dx, int dy) {
  // A triangle pointing along (dx, dy), centred on c, of size s.
  if (dy != 0) {
    qreal tip = dy < 0 ? -s : s;
    return QPolygonF(
        {QPointF(c.x(), c.y() + tip), QPointF(c.x() - s, c.y() - tip * 0.6), QPointF(c.x() + s, c.y() - tip * 0.6)});
  }
  qreal tip = dx < 0 ? -s : s;
  return QPolygonF(
      {QPointF(c.x() + tip, c.y()), QPointF(c.x() - tip * 0.6, c.y() - s), QPointF(c.x() - tip * 0.6, c.y() + s)});
}

// bars from 0 to 4 is the number of lit level bars; a negative value draws a red cross in their
// place. All measures are multiples of s, so the sign grows with r.
void drawSpeaker(QPainter& p, const QRectF& r, int bars) {
  QPointF c = r.center();
  qreal s = std::min(r.width(), r.height()) * 0.18;
  QPainterPath speaker;
  speaker.moveTo(c.x() - 2.2 * s, c.y() - 0.7 * s);
  speaker.lineTo(c.x() - 1.4 * s, c.y() - 0.7 * s);
  speaker.lineTo(c.x() - 0.3 * s, c.y() - 1.6 * s);
  speaker.lineTo(c.x() - 0.3 * s, c.y() + 1.6 * s);
  speaker.lineTo(c.x() - 1.4 * s, c.y() + 0.7 * s);
  speaker.lineTo(c.x() - 2.2 * s, c.y() + 0.7 * s);
  speaker.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(speaker);
  if (bars < 0) {
    p.setPen(QPen(QColor(0xff, 0x6b, 0x6b), s * 0.35, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() + 0.5 * s, c.y() - 0.9 * s), QPointF(c.x() + 2.2 * s, c.y() + 0.9 * s));
    p.drawLine(QPointF(c.x() + 0.5 * s, c.y() + 0.9 * s), QPointF(c.x() + 2.2 * s, c.y() - 0.9 * s));
    return;
  }
  // Level bars of rising height; the unlit ones are drawn dim so the level reads at once.
  for (int i = 0; i < 4; ++i) {
    // The heights go from 0.6 s to 2.25 s. Taking h off the fixed lower edge at 1.6 s makes the
    // bars share a base line, level with the bottom of the speaker's cone.
    qreal h = s * (0.6 + 0.55 * i);
    QRectF bar(c.x() + 0.4 * s + i * 0.55 * s, c.y() + 1.6 * s - h, 0.36 * s, h);
    p.setBrush(i < bars ? QColor(Qt::white) : QColor(255, 255, 255, 60));
    p.drawRect(bar);
  }
}

// Walks round in 16 steps that alternate between the outer radius and 0.78 of it, giving eight
// teeth. Each step adds a flat edge from a0 to a1.
void drawGear(QPainter& p, const QPointF& c, qreal s) {
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    qreal a = M_PI * i / teeth;
    qreal rad = (i % 2 == 0) ? s : s * 0.78;
    // Steps are 22.5 degrees apart and each flat takes about 20.5 of them; the rest becomes the
    // slanted flank that joins a tooth to the next gap.
    qreal a0 = a - M_PI / (teeth * 2.2);
    qreal a1 = a + M_PI / (teeth * 2.2);
    QPointF p0(c.x() + rad * std::cos(a0), c.y() + rad * std::sin(a0));
    QPointF p1(c.x() + rad * std::cos(a1), c.y() + rad * std::sin(a1));
    if (i == 0) {
      gear.moveTo(p0);
    } else {
      gear.lineTo(p0);
    }
    gear.lineTo(p1);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, s * 0.35, s * 0.35);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // The hole is cut out of the path rather than painted over, so the key's own gradient shows
  // through it in every state.
  p.drawPath(gear.subtracted(hole));
}

// The record key's face: a red dot; while recording a bright dot in a red ring over
// "REC", so the running recording shows at a glance.
// Two bars while the picture plays; a play triangle while it is paused.
void drawPauseGlyph(QPainter& p, const QRectF& r, bool paused) {
  const QPointF c = r.center();
  const qreal s = std::min(r.width(), r.height()) * 0.2;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  if (paused) {
    p.drawPolygon(triangle(QPointF(c.x() + 0.2 * s, c.y()), s * 1.1, 1, 0));
    return;
  }
  // The bars cover -0.9 s to -0.3 s and 0.3 s to 0.9 s, so the gap between them is as wide as one
  // bar and the sign stays centred.
  p.drawRect(QRectF(c.x() - 0.9 * s, c.y() - 1.1 * s, 0.6 * s, 2.2 * s));
  p.drawRect(QRectF(c.x() + 0.3 * s, c.y() - 1.1 * s, 0.6 * s, 2.2 * s));
}

// The idle face is one white-rimmed dot in the centre. While recording, the dot and its ring move
// up by 0.6 s to make room for the lettering below.
void drawRecordDot(QPainter& p, const QRectF& r, bool recording) {
  const QPointF c = r.center();
  const qreal s = std::min(r.width(), r.height()) * 0.2;
  if (!recording) {
    p.setPen(QPen(Qt::white, std::max(1.5, s * 0.25)));
    p.setBrush(QColor(0xd9, 0x30, 0x30));
    p.drawEllipse(c, s * 1.3, s * 1.3);
    return;
  }
  const QPointF dot(c.x(), c.y() - s * 0.6);
  p.setPen(QPen(QColor(0xff, 0x4d, 0x4d), std::max(1.5, s * 0.3)));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(dot, s * 1.5, s * 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0x2a, 0x2a));
  p.drawEllipse(dot, s * 0.95, s * 0.95);
  // drawFittedText writes with the current pen, and the dot above was filled with no pen, so the
  // colour has to be set again here.
  p.setPen(QColor(0xff, 0x6b, 0x6b));
  drawFittedText(p, QRectF(r.left(), dot.y() + s * 1.6, r.width(), s * 1.6), "REC", s * 1.4);
}

// Draws the white sign of a key on a body already painted. text is used only by the Text, Up,
// Down, Ok and page signs. s is a fifth of the key's shorter side, and most measures are multiples
// of it.
void drawGlyph(QPainter& p, const QRectF& r, Glyph glyph, const QString& text) {
  QPointF c = r.center();
  qreal s = std::min(r.width(), r.height()) * 0.2;
  // The lower limit keeps strokes visible on small keys: a 20-point key has s 4, and 1.12 would be
  // too thin, so 1.5 is used.
  QPen line(Qt::white, std::max(1.5, s * 0.28), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(Qt::white);
  p.setBrush(Qt::white);
  switch (glyph) {
    case Glyph::Text:
      p.setPen(Qt::white);
      // Half the key's height, but at most 24: a 40-point key starts at 20, a 60-point key at 24
      // instead of 30. drawFittedText may still shrink it.
      drawFittedText(p, r, text, std::min(r.height() * 0.5, 24.0));
      break;
    case Glyph::FullScreen: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      qreal a = s * 1.6;
      qreal b = s * 0.8;
      // sx and sy pick one corner of the square per pass. From it run two short arms along the
      // edges and a diagonal that stops 0.4 s from the centre, which makes four arrows pointing
      // outwards.
      for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
          QPointF corner(c.x() + sx * a, c.y() + sy * a);
          p.drawLine(corner, QPointF(corner.x() - sx * b, corner.y()));
          p.drawLine(corner, QPointF(corner.x(), corner.y() - sy * b));
          p.drawLine(corner, QPointF(c.x() + sx * s * 0.4, c.y() + sy * s * 0.4));
        }
      }
      break;
    }
    case Glyph::Source: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      // The screen sits right of the centre because the arrow comes in from the left: together
      // they reach from -2.2 s to 1.8 s.
      QRectF screen(c.x() - 0.4 * s, c.y() - 1.3 * s, 2.2 * s, 2.0 * s);
      p.drawRoundedRect(screen, 2, 2);
      p.drawLine(QPointF(screen.center().x() - 0.5 * s, screen.bottom() + 0.6 * s),
                 QPointF(screen.center().x() + 0.5 * s, screen.bottom() + 0.6 * s));
      p.drawLine(QPointF(c.x() - 2.2 * s, c.y() - 0.3 * s), QPointF(c.x() + 0.6 * s, c.y() - 0.3 * s));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPolygon(triangle(QPointF(c.x() + 0.5 * s, c.y() - 0.3 * s), s * 0.55, 1, 0));
      break;
    }
    case Glyph::Stop: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, s * 1.7, s * 1.7);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(c.x() - 0.75 * s, c.y() - 0.75 * s, 1.5 * s, 1.5 * s));
      break;
    }
    case Glyph::Volume:
      drawSpeaker(p, r, 4);
      break;
    case Glyph::Return: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      QRectF arc(c.x() - 1.3 * s, c.y() - 1.3 * s, 2.6 * s, 2.6 * s);
      // Qt counts arc angles in sixteenths of a degree, from three o'clock, with negative spans
      // clockwise. This arc starts at the top and runs three quarters round to nine o'clock; the
      // arrowhead at the top points left into the open quarter.
      p.drawArc(arc, 90 * 16, -270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPolygon(triangle(QPointF(c.x() - 0.1 * s, c.y() - 1.3 * s), s * 0.6, -1, 0));
      break;
    }
    case Glyph::Up:
    case Glyph::Down: {
      bool up = glyph == Glyph::Up;
      p.setPen(Qt::NoPen);
      // The arrow and its label mirror each other about the centre: for Up the triangle is above
      // and the label starts 0.6 s below; for Down the label ends 0.6 s above the centre.
      p.drawPolygon(triangle(QPointF(c.x(), c.y() + (up ? -0.8 : 0.8) * s), s * 1.1, 0, up ? -1 : 1));
      p.setPen(Qt::white);
      QRectF label(r.left(), up ? c.y() + 0.6 * s : c.y() - 2.6 * s, r.width(), 2.0 * s);
      drawFittedText(p, label, text, 2.0 * s * 0.75);
      break;
    }
    case Glyph::Settings:
      drawGear(p, c, s * 1.4);
      break;
    case Glyph::ArrowUp:
    case Glyph::ArrowDown:
    case Glyph::ArrowLeft:
    case Glyph::ArrowRight: {
      // Exactly one of dx and dy is non-zero for each of the four arrows, as triangle() expects.
      int dx = glyph == Glyph::ArrowLeft ? -1 : glyph == Glyph::ArrowRight ? 1 : 0;
      int dy = glyph == Glyph::ArrowUp ? -1 : glyph == Glyph::ArrowDown ? 1 : 0;
      p.setPen(Qt::NoPen);
      p.drawPolygon(triangle(c, s * 1.5, dx, dy));
      break;
    }
    case Glyph::Ok:
      p.setPen(Qt::white);
      drawFittedText(p, r, text, r.height() * 0.42);
      break;
    case Glyph::Record:
      // A key drawn through here shows the idle state, and the pause key below shows its bars. The
      // second state of both comes only from drawTwoStateSheet.
      drawRecordDot(p, r, false);
      break;
    case Glyph::Pause:
      drawPauseGlyph(p, r, false);
      break;
    case Glyph::PageNext:
    case Glyph::PageBack: {
      bool next = glyph == Glyph::PageNext;
      p.setPen(Qt::NoPen);
      QPointF tip(c.x() + (next ? 1.2 : -1.2) * s, c.y());
      p.drawPolygon(triangle(tip, s * 0.9, next ? 1 : -1, 0));
      p.setPen(Qt::white);
      // The label takes the side the arrow does not point to: -2.4 s to -0.2 s for PageNext, 0.2 s
      // to 2.4 s for PageBack.
      QRectF label(c.x() + (next ? -2.4 : 0.2) * s, c.y() - s * 1.2, 2.2 * s, 2.4 * s);
      drawFittedText(p, label, text, 2.2 * s);
      break;
    }
  }
}

// panelHeight must be the height of the sheet being drawn, since toQtRect needs it to place the
// key. The key's text is read as UTF-8.
void drawKey(QPainter& p, const QdKey& key, int panelHeight, Face face) {
  QRectF r = toQtRect(key.rect, panelHeight);
  drawKeyBody(p, r, face);
  drawGlyph(p, r, key.glyph, QString::fromUtf8(key.text));
}

// A small television: the picture shown at the corner of the TV panel's display strip.
void drawTvLogo(QPainter& p, const QRectF& r) {
  // The 10 points left free above the screen hold the antenna, whose two rods rise 7 points over
  // it.
  QRectF screen(r.left() + 6, r.top() + 10, r.width() - 12, r.height() - 22);
  p.setPen(QPen(kAccent, 2));
  p.setBrush(QColor(0x12, 0x2a, 0x40));
  p.drawRoundedRect(screen, 4, 4);
  p.drawLine(QPointF(screen.center().x() - 6, screen.top() - 7), QPointF(screen.center().x(), screen.top()));
  p.drawLine(QPointF(screen.center().x() + 6, screen.top() - 7), QPointF(screen.center().x(), screen.top()));
  p.setPen(Qt::white);
  drawFittedText(p, screen, "TV", screen.height() * 0.6);
}

// Draws every key of the page in the same state over the full panel. A key therefore lies at the
// same place in the normal, pressed and hover sheets.
void drawRemoteSheet(QPainter& p, std::span<const QdKey> keys, Face face, bool tvLogo) {
  fillPanelBackground(p, kRemotePanelSize, true);
  if (tvLogo) drawTvLogo(p, toQtRect(QRect(10, 230, 55, 50), kRemotePanelSize.height()));
  for (const QdKey& key : keys) drawKey(p, key, kRemotePanelSize.height(), face);
}

void drawToolSheet(QPainter& p, Face face) {
  fillPanelBackground(p, kToolBarSize, false);
  for (const QdKey& key : toolBarKeys()) drawKey(p, key, kToolBarSize.height(), face);
  // The volume button's place shows the speaker; the live level comes from VoiceBtn.png.
  QRectF vol = toQtRect(kVolumeButtonRect, kToolBarSize.height());
  drawKeyBody(p, vol, face);
  drawSpeaker(p, vol, 2);
}

// Three columns (normal, pressed, hover) of 66 points, five rows of 60 counted from the
// sheet's lower edge.
void drawVoiceSheet(QPainter& p) {
  const Face faces[3] = {Face::Normal, Face::Pressed, Face::Hover};
  const int height = 60 * kVolumeButtonCount;
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < kVolumeButtonCount; ++row) {
      // Row 0 belongs at the bottom while Qt counts y from the top, hence the subtraction: with
      // five rows the sheet is 300 high, row 0 starts at 240 and the muted row 4 at 0.
      QRectF cell(66 * col, height - 60 * (row + 1), 66, 60);
      QLinearGradient bg(cell.topLeft(), cell.bottomLeft());
      bg.setColorAt(0, kPanelTop);
      bg.setColorAt(1, kPanelBottom);
      // The cell is filled before the rounded key is drawn; otherwise its corners would stay
      // transparent in the cut-out button.
      p.fillRect(cell, bg);
      drawKeyBody(p, cell, faces[col]);
      drawSpeaker(p, cell, kVolumeRowBars[row]);
    }
  }
}

// A key of two states (the record key, the pause key): three columns (normal, pressed,
// hover) of its width, two rows of 60 counted from the sheet's lower edge: the first
// state, the second; glyph draws a cell's sign.
template <typename Glyph>
void drawTwoStateSheet(QPainter& p, int w, Glyph glyph) {
  // Inside this template Glyph is the type of the callable passed in and hides the enum of that
  // name.
  const Face faces[3] = {Face::Normal, Face::Pressed, Face::Hover};
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 2; ++row) {
      // Row 0 lands at y 60, the lower half, and row 1 at y 0. The callable receives true for the
      // upper row, which is the recording or paused state.
      QRectF cell(w * col, 60 * (1 - row), w, 60);
      QLinearGradient bg(cell.topLeft(), cell.bottomLeft());
      bg.setColorAt(0, kPanelTop);
      bg.setColorAt(1, kPanelBottom);
      p.fillRect(cell, bg);
      drawKeyBody(p, cell, faces[col]);
      glyph(p, cell, row == 1);
    }
  }
}

// The columns are as wide as the button's rectangle. The table entry derives its size from the
// same rectangle, so a change of the button's width reaches both.
void drawRecordSheet(QPainter& p) {
  drawTwoStateSheet(p, kRecordButtonRect.width(),
                    [](QPainter& q, const QRectF& cell, bool on) { drawRecordDot(q, cell, on); });
}

void drawPauseSheet(QPainter& p) {
  drawTwoStateSheet(p, kPauseButtonRect.width(),
                    [](QPainter& q, const QRectF& cell, bool on) { drawPauseGlyph(q, cell, on); });
}

void drawVolumeBackground(QPainter& p) {
  QRectF r(0, 0, kVolumeWindowSize.width(), kVolumeWindowSize.height());
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, kPanelTop);
  g.setColorAt(1, kPanelBottom);
  p.setPen(QPen(QColor(0x62, 0x6e, 0x7e), 1));
  p.setBrush(g);
  // Nothing is painted behind the rounded shape, so the corners keep the transparency image()
  // started with.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Also run by drawLoginButtons on a shifted and clipped painter, so it must draw the same wherever
// its origin lies and rely on no state left by earlier drawing.
void drawLoginBackground(QPainter& p) {
  QRectF r(0, 0, 528, 360);
  // Outside its card the picture is the backdrop the window shows around the view, so the
  // two meet without an edge.
  p.fillRect(r, QdArtwork::loginBackdrop());
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, QColor(0x1d, 0x2b, 0x3c));
  g.setColorAt(1, QColor(0x0c, 0x12, 0x1a));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x3a, 0x4a, 0x5e), 1));
  p.setBrush(g);
  p.drawRoundedRect(r.adjusted(8.5, 8.5, -8.5, -8.5), 14, 14);
  p.setBrush(Qt::NoBrush);
  p.setPen(Qt::white);
  p.setFont(boldFont(34));
  p.drawText(QRectF(0, 22, 528, 44), Qt::AlignCenter, "Zarnex");
  // Field captions beside the serial number box and the password field (lower-left
  // positions 140, 240 and 140, 170 of the view, whose lower 360 points this fills): the
  // serial number's "SN" and, for the password, a key, so no caption needs a language.
  p.setFont(boldFont(15));
  p.setPen(QColor(0xdd, 0xe6, 0xf0));
  // Heights in the view count from its lower edge: the box at 240 plus the caption's height of 26
  // gives 266, so the caption's top is at y 94. Its right edge at 132 stays 8 points clear of the
  // box.
  p.drawText(QRectF(20, 360 - 266, 112, 26), Qt::AlignRight | Qt::AlignVCenter, "SN");
  QPointF bow(104, 360 - 181);
  p.setPen(QPen(QColor(0xdd, 0xe6, 0xf0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(bow, 7, 7);
  p.drawLine(QPointF(bow.x() + 7, bow.y()), QPointF(bow.x() + 27, bow.y()));
  p.drawLine(QPointF(bow.x() + 22, bow.y()), QPointF(bow.x() + 22, bow.y() + 6));
  p.drawLine(QPointF(bow.x() + 27, bow.y()), QPointF(bow.x() + 27, bow.y() + 6));
}

// Three 70 x 70 squares: normal, pressed, hover. Each square carries the piece of the
// login background it covers (lower-left 300, 180 of the view), so the cut-out keys are
// opaque and blend with the view.
void drawLoginButtons(QPainter& p) {
  const Face faces[3] = {Face::Normal, Face::Pressed, Face::Hover};
  for (int i = 0; i < 3; ++i) {
    QRectF cell(70 * i, 0, 70, 70);
    p.save();
    // The clip is set before the shift, so it is in sheet coordinates. Without it the
    // 528-point-wide background would paint over the squares already finished to the left.
    p.setClipRect(cell);
    // Moves the view's point (300, 110) to the square's upper-left corner; 110 is 360 less the
    // button's lower edge 180 and its height 70. For the second square the shift is (-230, -110).
    p.translate(70 * i - 300, -(360 - 180 - 70));
    drawLoginBackground(p);
    // Drops the shift and the clip, so that the disc and arrow below are again placed in sheet
    // coordinates.
    p.restore();
    QRectF disc = cell.adjusted(5, 5, -5, -5);
    // The gradient's centre lies up and to the left of the disc's, so the light seems to fall from
    // there.
    QRadialGradient g(disc.center() - QPointF(8, 10), disc.width() * 0.7);
    QColor base = faces[i] == Face::Pressed ? QColor(0x1c, 0x5f, 0x9c)
                  : faces[i] == Face::Hover ? QColor(0x4d, 0xaa, 0xf5)
                                            : kAccent;
    g.setColorAt(0, base.lighter(140));
    g.setColorAt(1, base.darker(130));
    p.setPen(QPen(QColor(0xe0, 0xf0, 0xff), 2));
    p.setBrush(g);
    p.drawEllipse(disc);
    // An arrow into a doorway: "log in".
    QPointF c = disc.center();
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(c.x() - 15, c.y()), QPointF(c.x() + 8, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x() + 9, c.y()));
    p.drawLine(QPointF(c.x(), c.y() + 9), QPointF(c.x() + 9, c.y()));
    p.drawLine(QPointF(c.x() + 15, c.y() - 14), QPointF(c.x() + 15, c.y() + 14));
  }
}

// Twelve spokes of rising opacity: turned continuously while the stream buffers.
void drawSpinner(QPainter& p) {
  // The spokes end 42 points from the centre and their round caps add 3.5, so the figure stays
  // within a circle of radius 50 and loses nothing when turned.
  QPointF c(50, 50);
  for (int i = 0; i < 12; ++i) {
    qreal a = 2 * M_PI * i / 12;
    // The product is formed before the whole-number division, so the steps survive: spoke 0 gets
    // 40, spoke 5 gets 137 and spoke 11 gets 255. Opacity rises clockwise.
    QColor colour(255, 255, 255, 40 + 215 * i / 11);
    p.setPen(QPen(colour, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() + 22 * std::cos(a), c.y() + 22 * std::sin(a)),
               QPointF(c.x() + 42 * std::cos(a), c.y() + 42 * std::sin(a)));
  }
}

// The coordinates are fixed for the 256 x 256 size in the table. The antenna comes first so that
// the screen covers the feet of its rods.
void drawAppIcon(QPainter& p) {
  QRectF screen(20, 50, 216, 160);
  p.setPen(QPen(QColor(0xcf, 0xe6, 0xff), 8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(128, 50), QPointF(84, 10));
  p.drawLine(QPointF(128, 50), QPointF(172, 10));
  QLinearGradient g(screen.topLeft(), screen.bottomRight());
  g.setColorAt(0, QColor(0x3d, 0x9b, 0xe9));
  g.setColorAt(1, QColor(0x16, 0x3f, 0x6e));
  p.setPen(QPen(QColor(0x0b, 0x1a, 0x2b), 6));
  p.setBrush(g);
  p.drawRoundedRect(screen, 26, 26);
  p.setBrush(QColor(0x0b, 0x1a, 0x2b));
  p.drawRoundedRect(QRectF(88, 214, 80, 18), 8, 8);
  p.setPen(Qt::white);
  p.setFont(boldFont(120));
  p.drawText(screen, Qt::AlignCenter, "Z");
}

// Built on the first call and constant from then on. Each size must match the area its function
// draws: what lies outside is cut off, and what is left uncovered stays transparent.
const QHash<QString, Picture>& pictures() {
  static const QHash<QString, Picture> table = [] {
    QHash<QString, Picture> t;
    t.insert("toolBk.png", {kToolBarSize, [](QPainter& p) { fillPanelBackground(p, kToolBarSize, false); }});
    t.insert("toolNor.png", {kToolBarSize, [](QPainter& p) { drawToolSheet(p, Face::Normal); }});
    t.insert("toolHit.png", {kToolBarSize, [](QPainter& p) { drawToolSheet(p, Face::Pressed); }});
    t.insert("toolHover.png", {kToolBarSize, [](QPainter& p) { drawToolSheet(p, Face::Hover); }});
    t.insert("VoiceBtn.png", {QSize(198, 60 * kVolumeButtonCount), drawVoiceSheet});
    t.insert("RecBtn.png", {QSize(3 * kRecordButtonRect.width(), 120), drawRecordSheet});
    t.insert("PauseBtn.png", {QSize(3 * kPauseButtonRect.width(), 120), drawPauseSheet});
    t.insert("TVPanelBk.png", {kRemotePanelSize, [](QPainter& p) { fillPanelBackground(p, kRemotePanelSize, true); }});
    // keys is a function pointer, so a page's key list is fetched when the sheet is drawn and not
    // while the table is built.
    struct Sheet {
      const char* prefix;
      std::span<const QdKey> (*keys)();
      bool logo;
    };
    const Sheet sheets[] = {
        {"TVPanel", tvPanelKeys, true}, {"Av1Panel", av1PanelKeys, false}, {"Av2Panel", av2PanelKeys, false}};
    const std::pair<const char*, Face> states[] = {
        {"Nor", Face::Normal}, {"Hit", Face::Pressed}, {"Hover", Face::Hover}};
    for (const Sheet& sheet : sheets) {
      for (const auto& [suffix, face] : states) {
        // Joins prefix and suffix, as in "TVPanelHit.png", for three pages in three states. sheet
        // and face are captured by value because the arrays they come from are gone once the table
        // is built.
        t.insert(QString("%1%2.png").arg(sheet.prefix, suffix), {kRemotePanelSize, [sheet, face = face](QPainter& p) {
                                                                   drawRemoteSheet(p, sheet.keys(), face, sheet.logo);
                                                                 }});
      }
    }
    t.insert("Vol_bk.png", {kVolumeWindowSize, drawVolumeBackground});
    t.insert("Background.png", {QSize(528, 360), drawLoginBackground});
    t.insert("LoginBtn.png", {QSize(210, 70), drawLoginButtons});
    t.insert("buffering.png", {QSize(100, 100), drawSpinner});
    t.insert("zarnex.png", {QSize(256, 256), drawAppIcon});
    return t;
  }();
  return table;
}

}  // namespace

QColor QdArtwork::loginBackdrop() { return {0x10, 0x17, 0x21}; }

QImage QdArtwork::image(const QString& name, qreal dpr) {
  // Entries are kept for the life of the program, one per name and ratio. The map has no lock, so
  // calls must not overlap on several threads.
  static QHash<QString, QImage> cache;
  auto it = pictures().find(name);
  if (it == pictures().end()) return {};
  // Done before the cache key is formed, so a ratio of 0 or less shares the entry of ratio 1.
  if (dpr <= 0) dpr = 1.0;
  QString key = QString("%1@%2").arg(name).arg(dpr);
  if (auto cached = cache.find(key); cached != cache.end()) return *cached;
  // Rounded up so a fractional last row or column is not lost: 271 points at a ratio of 1.5 are
  // 406.5 pixels and get 407.
  QSize pixels(static_cast<int>(std::ceil(it->size.width() * dpr)),
               static_cast<int>(std::ceil(it->size.height() * dpr)));
  QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and pictures such as the spinner do not cover their whole
  // area.
  img.fill(Qt::transparent);
  {
    // The painter's own scale, not the image's ratio: a painter on an image scales by its
    // ratio only from 1 up, so a picture asked for below 1 (the icon at menu sizes) came
    // out unscaled, a corner of the drawing.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(dpr, dpr);
    it->draw(p);
  }
  // Set only after the painter is gone. A painter opened on an image that already had ratio 2
  // would scale by it, and p.scale would double that again.
  img.setDevicePixelRatio(dpr);
  cache.insert(key, img);
  return img;
}

QSize QdArtwork::size(const QString& name) {
  auto it = pictures().find(name);
  return it == pictures().end() ? QSize() : it->size;
}

QStringList QdArtwork::names() {
  // A hash gives its keys in no fixed order; sorting makes the list the same on every run.
  QStringList list = pictures().keys();
  list.sort();
  return list;
}

QIcon QdArtwork::applicationIcon() {
  QImage big = image("zarnex.png", 1.0);
  QIcon icon;
  for (int px : {16, 24, 32, 48, 64, 128, 256}) {
    // Every size is scaled down from the one 256-pixel drawing. QPixmap needs the GUI application
    // object, so the icon can be made only after that exists.
    icon.addPixmap(QPixmap::fromImage(big.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  return icon;
}

}  // namespace ui
