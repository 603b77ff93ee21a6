#pragma once
// A simulated gauge and runs of the archive download through the routine the windows and velk-r7-cli use, with an
// event loop in the role of the progress window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "download/ArchiveDownload.h"
#include "sim/Backend.h"

namespace velk::testing {

struct DownloadRun {
  std::vector<int32_t> messages;       // progress messages in order
  std::vector<TArchiveRecord> handed;  // records seen by the recording receiver
  bool allOnUiThread = true;           // every hand-over ran on the application's thread
  int32_t readCount = -1;
  TStatus errorCode = 0xFFFFFFFF;
  bool ended = false;
};

inline bool IsAppThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

class DownloadFixture : public ::testing::Test {
 protected:
  using RunLoopFunction = std::function<void(TDownloadThread&)>;

  void TearDown() override { sim::UninstallSimulator(); }

  std::shared_ptr<sim::SimulatedGauge> Install(const QByteArray& json) {
    QString error;
    auto gauge = sim::InstallSimulator(json, &error);
    EXPECT_NE(gauge, nullptr) << error.toStdString();
    return gauge;
  }

  static std::shared_ptr<TCommEngine> OpenEngine() {
    auto engine = std::make_shared<TCommEngine>();
    EXPECT_EQ(engine->Open(), 0u);
    return engine;
  }

  // A receiver that records each record and the thread it ran on; onRecord runs inside each hand-over.
  static TDownloadThread::AddResultEvent Recorder(DownloadRun& run,
                                                  std::function<void(TDownloadThread&)> onRecord = {}) {
    return [&run, onRecord](TDownloadThread& w) {
      run.allOnUiThread = run.allOnUiThread && IsAppThread();
      run.handed.push_back(w.CurrentRecord);
      if (onRecord) onRecord(w);
    };
  }

  // The download with an event loop like the progress window's, which ends at the final message.
  static void RunModal(const std::shared_ptr<TCommEngine>& engine, DownloadRun& run,
                       TDownloadThread::AddResultEvent receiver = {}) {
    QEventLoop loop;
    ArchiveDownload download;
    download.OnProgress = [&run, &loop](int32_t value) {
      run.messages.push_back(value);
      if (value > 100) loop.exit(0);
    };
    download.RunLoop = [&loop](TDownloadThread&) {
      QTimer safety;  // keeps a broken worker from hanging the suite
      safety.setSingleShot(true);
      QObject::connect(&safety, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
      safety.start(20000);
      EXPECT_EQ(loop.exec(), 0) << "the final message never came";
    };
    Run(engine, run, std::move(receiver), download);
  }

  // The download with a loop of the test's own and no progress messages.
  static void RunWith(const std::shared_ptr<TCommEngine>& engine, DownloadRun& run, RunLoopFunction runLoop,
                      TDownloadThread::AddResultEvent receiver = {}) {
    ArchiveDownload download;
    download.RunLoop = std::move(runLoop);
    Run(engine, run, std::move(receiver), download);
  }

 private:
  static void Run(const std::shared_ptr<TCommEngine>& engine, DownloadRun& run,
                  TDownloadThread::AddResultEvent receiver, ArchiveDownload& download) {
    download.Engine = engine;
    download.OnAddResult = receiver ? std::move(receiver) : Recorder(run);
    const ArchiveDownloadResult result = RunArchiveDownload(download);
    run.ended = result.workerEnded;
    run.readCount = result.ReadCount;
    run.errorCode = result.status;
  }
};

}  // namespace velk::testing
