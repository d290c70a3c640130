#pragma once
// What the player window and the full-screen window hand to the window controller.
#include "ui/QdWindowDelegate.h"
#include "viewer/QdMainWindow.h"

namespace ui {

class QdControllerDelegate : public QdWindowDelegate {
 public:
  QdControllerDelegate(viewer::QdMainWindow& controller, viewer::LoginDialogView& loginView)
      : m_controller(controller), m_loginView(loginView) {}
  bool onKeyDown(int key) override;
  void windowDidResize() override;
  bool windowShouldClose() override;
  void loginSelectionChanged() override;
  void configAction() override;
  void pictureDoubleClicked() override;

 private:
  viewer::QdMainWindow& m_controller;
  viewer::LoginDialogView& m_loginView;
};

}  // namespace ui
