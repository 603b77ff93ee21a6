#pragma once
// A simulated gauge and a run of the archive worker with an event loop in the role of the progress window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "download/DownloadThread.h"
#include "sim/Backend.h"

namespace velk::testing {

constexpr uint32_t kProgressMessage = 0x0400;

struct DownloadRun {
  std::vector<int32_t> messages;       // posted wParams in order
  std::vector<TArchiveRecord> handed;  // records seen by OnAddResult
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

  // Wires the worker as the read-archive command does; onRecord runs inside each hand-over.
  static std::shared_ptr<TDownloadThread> MakeWorker(const std::shared_ptr<TCommEngine>& engine, DownloadRun& run,
                                                     std::function<void(TDownloadThread&)> onRecord = {}) {
    auto worker = std::make_shared<TDownloadThread>();
    worker->Engine = engine;
    worker->OnAddResult = [&run, onRecord](TDownloadThread& w) {
      run.allOnUiThread = run.allOnUiThread && IsAppThread();
      run.handed.push_back(w.CurrentRecord);
      if (onRecord) onRecord(w);
    };
    return worker;
  }

  // Starts the worker and runs a loop like the progress window's until the final message, then stops the worker
  // as the command does.
  static void RunModal(const std::shared_ptr<TDownloadThread>& worker, DownloadRun& run) {
    QEventLoop loop;
    QTimer safety;  // keeps a broken worker from hanging the suite
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    safety.start(20000);
    auto target = TNotifyTarget::Create([&run, &loop](uint32_t message, int32_t value) {
      EXPECT_EQ(message, kProgressMessage);
      run.messages.push_back(value);
      if (value > 100) loop.exit(0);
    });
    worker->NotifyWindow = target;
    worker->NotifyMessage = kProgressMessage;
    worker->Start();
    EXPECT_EQ(loop.exec(), 0) << "the final message never came";
    target->Detach();
    Finish(worker, run);
  }

  static void Finish(const std::shared_ptr<TDownloadThread>& worker, DownloadRun& run) {
    run.ended = worker->StopAndWait(2500);
    run.readCount = worker->ReadCount();
    run.errorCode = worker->ErrorCode();
  }
};

}  // namespace velk::testing
