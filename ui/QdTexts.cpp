#include "ui/QdTexts.h"

#include <utility>

namespace ui {
namespace {

TextSource& Source() {
  static TextSource source;
  return source;
}

}  // namespace

void setTextSource(TextSource source) { Source() = std::move(source); }

QString uiText(const char* key) {
  const TextSource& source = Source();
  std::optional<std::string> text = source ? source(key) : std::nullopt;
  return QString::fromStdString(text.value_or(key));
}

QString uiText(const char* key, int n) {
  QString text = uiText(key);
  text.replace(QStringLiteral("%d"), QString::number(n));
  return text;
}

}  // namespace ui
