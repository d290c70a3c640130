/*
 * Passes window, menu and login events straight on to the controller, which must outlive this
 * object together with the login view, as both are held by reference.
 */
#include "ui/QdControllerDelegate.h"

#include <optional>

namespace ui {

bool QdControllerDelegate::onKeyDown(int key) { return m_controller.onKeyDown(key); }
void QdControllerDelegate::windowDidResize() { m_controller.windowDidResize(); }
bool QdControllerDelegate::windowShouldClose() { return m_controller.windowShouldClose(); }
// With no entry selected the controller's login dialog is not told.
void QdControllerDelegate::loginSelectionChanged() {
  if (std::optional<int> index = m_loginView.selectedComboEntry()) {
    m_controller.loginDialog().comBoxSelectionChange(*index);
  }
}
void QdControllerDelegate::configAction() { m_controller.openConfig(); }
void QdControllerDelegate::pictureDoubleClicked() { m_controller.pictureDoubleClicked(); }

}  // namespace ui
