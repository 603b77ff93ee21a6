// Database work of the window on a worker thread: its result and its failure reach the window's thread,
// the window keeps running its events meanwhile, and a long job shows its progress box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <thread>

#include "history/HistoryError.h"
#include "history/HistoryStore.h"
#include "history/ui/HistoryTask.h"

namespace velk {
namespace {

// RunTask with no parent and no progress maximum returns true once the job is done, and the job's
// writes are visible here afterwards; an exception from the job comes out of RunTask on this
// thread with its type and message.
TEST(HistoryTask, TheResultAndTheFailureReachTheWindowsThread) {
  auto result = std::make_shared<int>(0);
  ASSERT_TRUE(RunTask(nullptr, QStringLiteral("…"), 0, [result](std::atomic<int>&) { *result = 42; }));
  EXPECT_EQ(*result, 42);
  try {
    RunTask(nullptr, QStringLiteral("…"), 0,
            [](std::atomic<int>&) { throw HistoryDuplicate(QStringLiteral("уже есть")); });
    // Reached only if RunTask returned instead of throwing.
    ADD_FAILURE() << "the failure was not passed on";
  } catch (const HistoryDuplicate& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("уже есть"));
  }
}

// Two timers on this thread run while RunTask waits: ticker counts its own firings, and watcher
// reads the modal progress box. The job sets progress to 70 and then blocks until watcher has seen
// 70 in the box, so the test can finish only if the box shows the job's progress; more than 20
// ticks at 5 ms means the event loop kept running during the job.
TEST(HistoryTask, ALongJobShowsItsProgressWhileTheWindowRunsItsEvents) {
  std::atomic<bool> release{false};
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  int shownValue = -1;
  bool boxSeen = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    boxSeen = true;
    shownValue = box->value();
    // Set on this thread and polled by the job on its own thread, hence atomic.
    if (shownValue == 70) release = true;
  });
  watcher.start(10);
  ASSERT_TRUE(RunTask(nullptr, QStringLiteral("Добавление…"), 100, [&release](std::atomic<int>& progress) {
    progress = 70;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  EXPECT_TRUE(boxSeen);
  EXPECT_EQ(shownValue, 70);
  EXPECT_GT(ticks, 20) << "the window's timers ran while it waited";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is gone";
}

// The progress text names an object someone else may have named with markup: the box shows it as text.
TEST(HistoryTask, TheProgressBoxShowsTheObjectsNameAsText) {
  // The name carries HTML; a label with AutoText could render it as a heading, so the test expects
  // PlainText and the text exactly as given.
  const QString text = QStringLiteral("Чтение обследований объекта «<h2 style=\"color:red\">ПОВРЕЖДЁН</h2>»…");
  std::atomic<bool> release{false};
  Qt::TextFormat format = Qt::AutoText;
  QString shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    if (auto* label = box->findChild<QLabel*>()) {
      format = label->textFormat();
      shown = label->text();
    }
    // Released whether or not a label was found, so the job never blocks forever; without a label
    // the format stays AutoText and the check fails.
    release = true;
  });
  watcher.start(10);
  ASSERT_TRUE(RunTask(nullptr, text, 0, [&release](std::atomic<int>&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown, text);
}

// RunHistoryTask opens the history named by the dsn for the job and hands it the store and the
// progress counter; one job writes a survey and a second job reads it back from the same file.
TEST(HistoryTask, EachJobOpensTheHistoryOnItsOwnThread) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const HistoryDsn dsn = ParseHistoryDsn(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("h.sqlite")));
  NewSurvey survey;
  survey.object = QStringLiteral("Резервуар Р-1");
  for (int i = 0; i < 3; ++i) {
    HistoryReading r;
    // Readings one minute apart: a day count plus i/1440 of a day.
    r.DateTime = 45000 + i / 1440.0;
    r.Number = i + 1;
    r.H = 0.008 + i * 0.0001;
    r.material = QStringLiteral("Сталь");
    survey.readings.push_back(r);
  }
  auto added = std::make_shared<int64_t>(0);
  // AddSurvey passes a number to its callback, which the job stores as progress against a maximum
  // of 3, the number of readings.
  ASSERT_TRUE(RunHistoryTask(nullptr, QStringLiteral("…"), 3, dsn,
                             [survey, added](HistoryStore& store, std::atomic<int>& progress) {
                               *added = store.AddSurvey(survey, [&](int n) { progress = n; });
                             }));
  EXPECT_GT(*added, 0);
  auto objects = std::make_shared<std::vector<HistoryObject>>();
  ASSERT_TRUE(RunHistoryTask(nullptr, QStringLiteral("…"), 0, dsn,
                             [objects](HistoryStore& store, std::atomic<int>&) { *objects = store.Objects(); }));
  ASSERT_EQ(objects->size(), 1u);
  EXPECT_EQ(objects->front().name, survey.object);
  EXPECT_EQ(objects->front().surveyCount, 1);
}

}  // namespace
}  // namespace velk
