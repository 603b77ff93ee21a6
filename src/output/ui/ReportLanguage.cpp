#include "output/ui/ReportLanguage.h"

#include <QFile>
#include <QTranslator>
#include <memory>

#include "base/ui/Prompts.h"

namespace velk {

namespace {

// A translation of a few windows is small; anything far larger is not one.
constexpr qint64 kMaxLanguageFileBytes = qint64(16) << 20;

// The translator reads its texts from the file's bytes, which must live as long as it does.
struct LoadedLanguage {
  QByteArray bytes;
  QTranslator translator;
};

std::unique_ptr<LoadedLanguage>& Installed() {
  static std::unique_ptr<LoadedLanguage> language;
  return language;
}

}  // namespace

void ShowReportEngineError(QWidget* parent, const QString& text) {
  ShowCaptionedError(parent, ReportEngine::tr("Error"), text);
}

bool InstallReportLanguage(const QString& path) {
  auto& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(&installed->translator);
    installed.reset();
  }
  // Read from exactly this path: QTranslator::load(fileName) would also try "FR_Rus.dll.qm",
  // "FR_Rus.qm", "FR.qm" and so on.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLanguageFileBytes) return false;
  auto language = std::make_unique<LoadedLanguage>();
  language->bytes = file.readAll();
  const auto* data = reinterpret_cast<const uchar*>(language->bytes.constData());
  if (language->bytes.isEmpty() || !language->translator.load(data, int(language->bytes.size()))) return false;
  QCoreApplication::installTranslator(&language->translator);
  installed = std::move(language);
  return true;
}

}  // namespace velk
