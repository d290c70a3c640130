/*
 * Looks up interface texts by key through a replaceable source and installs Qt's own translations
 * for a language number.
 */
#include "ui/QdTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iterator>
#include <utility>

#include "Platform/Log.h"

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
  // Without a source, or when it has no text for the key, the key itself is returned; an empty
  // text from the source is kept.
  return QString::fromStdString(text.value_or(key));
}

QString uiText(const char* key, int n) {
  QString text = uiText(key);
  text.replace(QStringLiteral("%d"), QString::number(n));
  return text;
}

void installToolkitTexts(int language) {
  static constexpr const char* kLocales[] = {nullptr, "zh_CN", "zh_TW", "ko", "ja"};
  // Index 0 has no locale and returns before its null pointer is used; 1 loads zh_CN, and 5 is out
  // of range.
  if (language <= 0 || language >= static_cast<int>(std::size(kLocales))) return;
  // Static because installTranslator() takes no ownership and the translator must outlive this
  // call.
  static QTranslator translator;
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator.load(QLocale(QString::fromLatin1(kLocales[language])), "qtbase", "_", dir)) {
    Platform::Log("no toolkit texts for %s in %s\n", kLocales[language], qPrintable(dir));
    return;
  }
  QCoreApplication::installTranslator(&translator);
}

}  // namespace ui
