#pragma once
// One of the small interfaces the viewer's controller is written against (main thread only):
// alerts and sheets.
#include <functional>
#include <string>

namespace viewer {

// Alerts and sheets, on the player window, window-modal.

enum class SheetId { kSheetCancelPreRecord = 0, kSheetChangeSource = 1 };
enum class SheetAnswer { Default, Alternate };

// The texts of the recording-warning panel (QdAlertPanel).
struct RecordWarningTexts {
  std::string title;              // "strAppName"
  std::string message;            // "strBoxRecWarn"
  std::string keepWatching;       // the button that cancels the recording (posts 0x10005)
  std::string letRecordingStart;  // the button that lets it go ahead, ending viewing (posts 0x10006)
  std::string countdown;          // how long until the warning answers by itself
};

class AlertPort {
 public:
  using SheetEnd = std::function<void(SheetId, SheetAnswer)>;
  virtual ~AlertPort() = default;
  // One button (its title: button); key is the string key the text came from.
  virtual void showAlert(const std::string& title, const std::string& key, const std::string& text,
                         const std::string& button) = 0;
  // A question with a default and an alternate button; end is called once with the answer.
  virtual void showQuestion(SheetId id, const std::string& title, const std::string& message,
                            const std::string& defaultButton, const std::string& alternateButton, SheetEnd end) = 0;
  // A question before a step that cannot be undone: the confirm button takes it; the
  // cancel button is the default, and Esc and closing the question answer it too. end is
  // called once: true only for the confirm button. (A front end that cannot ask confirms
  // nothing.) key is the string key the message came from.
  virtual void askToConfirm(const std::string& /*title*/, const std::string& /*key*/, const std::string& /*message*/,
                            const std::string& /*confirm*/, const std::string& /*cancel*/,
                            std::function<void(bool)> end) {
    if (end) end(false);
  }
  // The recording warning: its buttons post "UserMessageHandle" 0x10005 (keep watching)
  // or 0x10006 (let the recording start) and close it; Escape and its close box post
  // what RecordWarningMessage (viewer/QdRecordWarning.h) says. closeRecordWarning does
  // nothing when it is not shown.
  virtual void openRecordWarning(const RecordWarningTexts& texts) = 0;
  virtual void closeRecordWarning() = 0;
  // The countdown line of an open warning, anew (nothing when none is shown).
  virtual void updateRecordWarning(const std::string& /*countdown*/) {}
};

}  // namespace viewer
