/*
 * Builds both AV remote pages through one protected constructor, which takes the sheet prefix and
 * key list and adds the input and bit-rate labels that the setters later rewrite.
 */
#include "ui/QdAvPanel.h"

#include "ui/QdAv2Panel.h"
#include "ui/QdTexts.h"

namespace ui {

QdAvPanel::QdAvPanel(QWidget* parent) : QdAvPanel("Av1Panel", av1PanelKeys(), parent) {
  setAccessibleName(uiText("strAccAvRemote"));
}

// Both pages share the TV panel's background; the labels hold placeholder text until a setter is
// called.
QdAvPanel::QdAvPanel(QString sheetPrefix, std::span<const QdKey> keys, QWidget* parent)
    : QdPanel(kRemotePanelSize, "TVPanelBk.png", std::move(sheetPrefix), keys, parent),
      mAvLabel(addLabel(QRect(65, 230, 60, 20), "AV", uiText("strAccInput"))),
      mBitRate(addLabel(QRect(130, 230, 150, 20), "1024kbs", uiText("strAccBitRate"))) {}

void QdAvPanel::setAVText(const QString& text) { mAvLabel->setText(text); }

void QdAvPanel::setBitRateText(const QString& text) { mBitRate->setText(text); }

QdAv2Panel::QdAv2Panel(QWidget* parent) : QdAvPanel("Av2Panel", av2PanelKeys(), parent) {
  setAccessibleName(uiText("strAccAvRemoteMore"));
}

}  // namespace ui
