#pragma once
// The buffering spinner: "buffering.png" turning clockwise, 2 s a turn, 200 turns.
#include <QVariantAnimation>
#include <QWidget>

namespace ui {

class QdSpinnerView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTurnMs = 2000;
  static constexpr int kTurns = 200;

  explicit QdSpinnerView(QWidget* parent = nullptr);
  void startSpinning();
  void stopSpinning();
  bool isSpinning() const;
  double angle() const { return mAngle; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVariantAnimation mRotation;
  double mAngle = 0;
};

}  // namespace ui
