#pragma once
// What the player window and the full-screen window hand to the window controller: key
// presses, resizes, the close request, the login dialog's list pick, the settings menu and
// a double click on the picture.
namespace ui {

class QdWindowDelegate {
 public:
  virtual ~QdWindowDelegate() = default;
  // A key press (its first character, or one of viewer::key's codes); true: handled.
  virtual bool onKeyDown(int key) = 0;
  // The player window changed its size.
  virtual void windowDidResize() = 0;
  // The user closes the player window; true lets it close.
  virtual bool windowShouldClose() = 0;
  // The user picked an entry of the login dialog's serial number list.
  virtual void loginSelectionChanged() = 0;
  // The settings menu item.
  virtual void configAction() = 0;
  // A double click on the picture (not on a panel).
  virtual void pictureDoubleClicked() {}
};

}  // namespace ui
