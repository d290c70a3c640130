#pragma once
// The texts of the widgets that are made without a store at hand (panel keys, tool bar,
// window parts, login view): the process chooses once, before any widget exists, where
// the texts come from (the property store's lookup, in the language of the run).
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace ui {

using TextSource = std::function<std::optional<std::string>(const std::string& key)>;

// Where uiText looks keys up from now on (an empty source: none).
void setTextSource(TextSource source);

// The text of a string key; the key itself when there is no source or no text for it.
QString uiText(const char* key);
// The text of a key whose text holds one "%d", with n in its place.
QString uiText(const char* key, int n);

// The toolkit's own texts (a line edit's context menu, a tab bar's scroll keys) in the
// language of this index, from the toolkit's catalogue when one is installed; nothing
// for the default language or without a catalogue. Once, before any widget exists.
void installToolkitTexts(int language);

}  // namespace ui
