// velk-r7-cli download PROJECT: reads the gauge's archive into a project, through the same worker and the same
// AddArchiveRecord path as the window's "Считать архив", and saves the project.
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "cli/CliCommand.h"
#include "download/ArchiveDownload.h"
#include "link/CommEngine.h"
#include "project/MainDataModule.h"

namespace velk::cli {
namespace {

int RunDownload(const QStringList& args);

const Command kDownload{"download", "download PROJECT",
                        "read the gauge's archive into the project (records already there are skipped) and save it; "
                        "prints the number of records in the gauge and the number of rows added",
                        RunDownload};

constexpr int kBarWidth = 40;

// A progress bar on standard error, redrawn in place; only when standard error is a terminal.
class ProgressBar {
 public:
  ProgressBar() : enabled_(isatty(fileno(stderr)) != 0) {}
  void Show(int32_t percentage) {
    if (!enabled_) return;
    const int filled = kBarWidth * percentage / 100;
    Err(QStringLiteral("\r[%1%2] %3%")
            .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
            .arg(percentage, 3));
    shown_ = true;
  }
  void Finish() {
    if (shown_) Err(QStringLiteral("\n"));
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

// The window's download with a bar on standard error in place of the progress window.
TArchiveDownloadResult Download(const std::shared_ptr<TCommEngine>& engine, TMainDataModule& store) {
  ProgressBar bar;
  TArchiveDownload download;
  download.Engine = engine;
  download.OnAddResult = TDownloadThread::AddResultTo(store);
  download.OnProgress = [&bar](int32_t value) {
    if (value <= 100) bar.Show(value);
  };
  const TArchiveDownloadResult result = RunArchiveDownload(download);
  bar.Finish();
  return result;
}

int RunDownload(const QStringList& args) {
  if (args.size() != 1 || args.front().isEmpty()) return UsageError(kDownload);
  TMainDataModule store;
  if (!OpenProjectOrReport(store, args.front())) return kExitFailure;
  auto engine = std::make_shared<TCommEngine>();
  if (const TStatus status = engine->Open(); status != 0) {
    engine->Close();
    store.DiscardProject();
    ErrMessage(LinkErrorText(status));
    ReportMissingAccess();
    return kExitFailure;
  }
  const int32_t before = store.MeasurementCount();
  const TArchiveDownloadResult result = Download(engine, store);
  const int32_t added = store.MeasurementCount() - before;
  // What was read is kept, also after a failed or cancelled download.
  try {
    store.SaveProject();
    store.CloseProject();
  } catch (const std::runtime_error& error) {
    Err(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    return kExitFailure;
  }
  Out(QStringLiteral("В памяти прибора: %1\nДобавлено в проект: %2\n").arg(result.ReadCount).arg(added));
  if (result.Status != 0) {
    ErrMessage(LinkErrorText(result.Status));
    return kExitFailure;
  }
  if (!result.FatalError.isEmpty()) {
    Err(result.FatalError + QLatin1Char('\n'));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kDownload);
}  // namespace velk::cli
