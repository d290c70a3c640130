#pragma once
// The AV remote panel, second page: two direction pads, two rows of keys and the key back
// to the first page; labels as on the first page.
#include "ui/QdAvPanel.h"

namespace ui {

class QdAv2Panel : public QdAvPanel {
  Q_OBJECT

 public:
  explicit QdAv2Panel(QWidget* parent = nullptr);
};

}  // namespace ui
