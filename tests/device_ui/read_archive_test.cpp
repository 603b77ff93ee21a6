// "Считать архив" end to end: the command, its progress and summary windows, the worker and the store, against
// the simulated gauge.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <cstring>
#include <stdexcept>

#include "DeviceUiSupport.h"
#include "common/ProjectSupport.h"
#include "download/ui/DownloadForm.h"
#include "download/ui/DownloadSummaryForm.h"
#include "download/ui/ReadArchiveCommand.h"
#include "sim/Backend.h"

namespace velk {
namespace {

using testing::CreateAndOpenProject;
using testing::FakeMainContext;
using testing::RecordingPrompts;
using testing::ShowWatcher;

// Drives the archive-reading command end to end through ReadFromDeviceActionExecute, against a
// simulated gauge that each test installs from a JSON scenario. It then checks the message boxes,
// the windows shown, the summary counts and the project store. The fixture's watcher answers each
// summary window on its loop's next turn: it records both labels, logs "summary" and clicks Close.
// The prompts hook logs "message", so tests can check which came first. Record and ArchiveJson
// build entries from minute offsets after kFirstTime, so the same (minutes, number) pair in the
// project and in the gauge is a duplicate. The last tests drive the progress and summary windows
// directly.
const QDateTime kFirstTime(QDate(2013, 2, 28), QTime(14, 45, 30));

// Built with the simulator's own encoder, so the bytes are the ones the gauge sends. Only the time
// and number vary, so two records equal in both are the same measurement. EXPECT is used because
// gtest's ASSERT needs a void function.
TArchiveRecord Record(int minutesAfterFirst, int number) {
  sim::RawRecord raw{};
  EXPECT_TRUE(sim::MakeRecord(kFirstTime.addSecs(60 * minutesAfterFirst), number, 1, 2, QStringLiteral("Сталь"), 5920,
                              0.01234, &raw));
  TArchiveRecord record;
  // The raw buffer's first sizeof(TArchiveRecord) bytes become the record unchanged.
  std::memcpy(&record, raw.data(), sizeof record);
  return record;
}

// Produces the JSON array the simulator takes as its archive, one {"hex": ...} object per pair in
// the given order. For example, {{1,1},{2,2}} gives [{"hex":"..."},{"hex":"..."}].
QByteArray ArchiveJson(const std::vector<std::pair<int, int>>& minutesAndNumbers) {
  QByteArray json = "[";
  for (const auto& [minutes, number] : minutesAndNumbers) {
    const TArchiveRecord record = Record(minutes, number);
    // A size above 1 means an entry already follows the opening bracket, so a comma goes before
    // every entry but the first. An empty list gives [].
    if (json.size() > 1) json += ',';
    json += "{\"hex\":\"" + QByteArray(reinterpret_cast<const char*>(&record), sizeof record).toHex() + "\"}";
  }
  return json + "]";
}

// The two label texts read from a summary window before it is closed.
struct Summary {
  QString inDevice;
  QString added;
};

class ReadArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test works on a fresh project file in its own temporary program directory, and stops
    // here if the file cannot be made.
    ASSERT_TRUE(CreateAndOpenProject(context_.store, programDir_.FilePath(QStringLiteral("test.cdsm"))));
    // The summary window runs modally, so the reading and the close are queued with a zero timer.
    // The timer fires inside the window's loop once it is shown, and the click lets the command
    // return.
    watcher_.On<TDownloadSummaryForm>([this](TDownloadSummaryForm& form) {
      QTimer::singleShot(0, &form, [this, &form] {
        summaries_.push_back({form.ResultsInDeviceMemoryLabel->text(), form.ResultsAddedToProjectLabel->text()});
        order_.push_back(QStringLiteral("summary"));
        form.CloseButton->click();
      });
    });
    // Every message box also logs "message", so tests can tell whether an error came before the
    // summary.
    prompts_.onMessage = [this](const QString&) { order_.push_back(QStringLiteral("message")); };
  }
  // Removes the simulated gauge so the next test starts with none installed.
  void TearDown() override { sim::UninstallSimulator(); }

  // Returns the gauge, or null on a bad scenario; EXPECT lets the test go on after that failure.
  std::shared_ptr<sim::SimulatedGauge> Install(const QByteArray& json) {
    QString error;
    auto gauge = sim::InstallSimulator(json, &error);
    EXPECT_TRUE(gauge) << error.toStdString();
    return gauge;
  }
  // An ASSERT inside a helper only ends the helper, so the test itself continues after a failed
  // add.
  void AddToProject(int minutes, int number) { ASSERT_EQ(context_.store.AddArchiveRecord(Record(minutes, number)), 0); }
  // Number of the row the store's cursor stands on.
  int32_t CurrentNumber() { return context_.store.cdsVELK().AsInteger(cdsVELKNumber); }

  testing::TemporaryProgramDir programDir_;
  FakeMainContext context_;
  RecordingPrompts prompts_;
  ShowWatcher watcher_;
  // Filled by the summary handler, in the order the summaries appeared.
  std::vector<Summary> summaries_;
  // Shared log of "message" and "summary" events, in the order they happened.
  std::vector<QString> order_;
};

TEST_F(ReadArchive, NoGaugeShowsOneErrorAndNothingElse) {
  // A scenario with only a description and no archive does not answer as the gauge, so the link
  // fails to open.
  Install(R"({"description":"SOMETHING ELSE"})");
  AddToProject(0, 1);
  // Taken before the command, to prove the failed run changed nothing in the store.
  const uint32_t changesBefore = context_.store.ChangeCount();

  ReadFromDeviceActionExecute(context_);

  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(prompts_.boxes[0].text,
            QStringLiteral("Ошибка связи:") + QChar(13) + QStringLiteral("CommPort error: Device not found"));
  EXPECT_TRUE(watcher_.shown.empty());  // neither progress nor summary
  EXPECT_EQ(context_.store.MeasurementCount(), 1);
  EXPECT_EQ(context_.store.ChangeCount(), changesBefore);
  // The failed run must not leave the measurement data set's controls disabled.
  EXPECT_FALSE(context_.store.cdsVELK().ControlsDisabled());
}

TEST_F(ReadArchive, EmptyArchiveGivesZeroSummaryWithoutError) {
  Install(R"({"archive":[]})");
  // The handler leaves the progress window alone; it closes on the final message by itself.
  watcher_.On<TDownloadForm>([](TDownloadForm&) {});

  ReadFromDeviceActionExecute(context_);

  EXPECT_TRUE(prompts_.boxes.empty());
  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_EQ(summaries_[0].inDevice, QStringLiteral("0"));
  EXPECT_EQ(summaries_[0].added, QStringLiteral("0"));
  EXPECT_EQ(watcher_.shown, (std::vector<QString>{QStringLiteral("velk::TDownloadForm"),
                                                  QStringLiteral("velk::TDownloadSummaryForm")}));
  // The grid gets focus once at the end, even when nothing was added.
  EXPECT_EQ(context_.focusGridCalls, 1);
}

TEST_F(ReadArchive, NewRecordsAreAddedAndTheGridStandsOnTheLastRow) {
  // The two records already in the project are the latest ones, so the last row in index order is an old one.
  AddToProject(100, 7);
  AddToProject(200, 8);
  // Five records in the gauge, two of which (minutes 100 and 200) are already in the project, so 5
  // read minus 2 duplicates gives 3 added.
  Install(R"({"archive":)" + ArchiveJson({{100, 7}, {1, 1}, {200, 8}, {2, 2}, {3, 3}}) + "}");

  ReadFromDeviceActionExecute(context_);

  EXPECT_TRUE(prompts_.boxes.empty());
  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_EQ(summaries_[0].inDevice, QStringLiteral("5"));
  EXPECT_EQ(summaries_[0].added, QStringLiteral("3"));
  EXPECT_EQ(context_.store.MeasurementCount(), 5);
  // Adding records marks the project as unsaved.
  EXPECT_TRUE(context_.store.IsModified());
  // RecNo equal to RecordCount means the cursor is on the last row. That row is number 8 at minute
  // 200, the latest in index order, not number 3, the last one added.
  EXPECT_EQ(context_.store.cdsVELK().RecNo(), context_.store.cdsVELK().RecordCount());
  EXPECT_EQ(CurrentNumber(), 8);
  EXPECT_FALSE(context_.store.cdsVELK().ControlsDisabled());
  EXPECT_EQ(context_.focusGridCalls, 1);
}

TEST_F(ReadArchive, OnlyDuplicatesAddNothingAndLeaveTheCursorOnTheLastLookup) {
  AddToProject(1, 1);
  AddToProject(2, 2);
  AddToProject(3, 3);
  // Every gauge record is already in the project, only listed in another order.
  Install(R"({"archive":)" + ArchiveJson({{3, 3}, {1, 1}, {2, 2}}) + "}");

  ReadFromDeviceActionExecute(context_);

  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_EQ(summaries_[0].inDevice, QStringLiteral("3"));
  EXPECT_EQ(summaries_[0].added, QStringLiteral("0"));
  EXPECT_EQ(context_.store.MeasurementCount(), 3);
  EXPECT_EQ(CurrentNumber(), 2);  // where the lookup of the last record left it, not the last row
  // Unlike the run that added records, the cursor is not on the last row of three.
  EXPECT_NE(context_.store.cdsVELK().RecNo(), context_.store.cdsVELK().RecordCount());
}

TEST_F(ReadArchive, UnplugMidDownloadShowsTheLinkErrorThenTheSummary) {
  // The size request and two records get through, then the gauge is gone.
  Install(R"({"archive":)" + ArchiveJson({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}) +
          R"(,"faults":[{"after_transactions":3,"kind":"unplug"}]})");

  ReadFromDeviceActionExecute(context_);

  // One critical box for the lost link. Only the prefix is checked, since the port's text after
  // the unplug is not fixed by this test.
  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(prompts_.boxes[0].text.startsWith(QStringLiteral("Ошибка связи:") + QChar(13) +
                                                QStringLiteral("CommPort error: ")))
      << prompts_.boxes[0].text.toStdString();
  ASSERT_EQ(summaries_.size(), 1u);
  // The size request and two records make the three transactions before the unplug, so 2 are read
  // and added, not the 5 the archive holds.
  EXPECT_EQ(summaries_[0].inDevice, QStringLiteral("2"));
  EXPECT_EQ(summaries_[0].added, QStringLiteral("2"));
  EXPECT_EQ(context_.store.MeasurementCount(), 2);
  // The link error box comes before the summary window.
  EXPECT_EQ(order_, (std::vector<QString>{QStringLiteral("message"), QStringLiteral("summary")}));
}

TEST_F(ReadArchive, AFailingHandOverIsShownBeforeTheSummary) {
  Install(R"({"archive":)" + ArchiveJson({{1, 1}, {2, 2}, {3, 3}}) + "}");
  AddToProject(0, 1);
  // A pending grid edit that cannot be posted makes the first record's lookup fail on the UI thread.
  TDataSet& measurements = context_.store.cdsVELK();
  // Edit followed by a changed value leaves a pending edit. Because BeforePost throws, any attempt
  // to post it fails with that text.
  measurements.Edit();
  measurements.SetValue(cdsVELKComment, QStringLiteral("проверено"));
  measurements.BeforePost = [](TDataSet&) { throw std::runtime_error("Комментарий не сохранён"); };

  ReadFromDeviceActionExecute(context_);
  // Cleared after the run so the data set can be posted again.
  measurements.BeforePost = nullptr;

  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(prompts_.boxes[0].text.contains(QStringLiteral("Комментарий не сохранён")))
      << prompts_.boxes[0].text.toStdString();
  EXPECT_EQ(order_, (std::vector<QString>{QStringLiteral("message"), QStringLiteral("summary")}));
  ASSERT_EQ(summaries_.size(), 1u);
  // Nothing is added, even though the archive holds three records.
  EXPECT_EQ(summaries_[0].added, QStringLiteral("0"));
}

TEST_F(ReadArchive, ReplyErrorsAfterRetriesAreReportedWithTheEngineText) {
  // The reply for index 1 carries a bad checksum ten times in a row, so only the record before it
  // is read: 1 in the gauge, 1 added.
  Install(R"({"archive":)" + ArchiveJson({{1, 1}, {2, 2}, {3, 3}}) +
          R"(,"faults":[{"command":3,"index":1,"times":10,"kind":"crc"}]})");

  ReadFromDeviceActionExecute(context_);

  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].text,
            QStringLiteral("Ошибка связи:") + QChar(13) + QStringLiteral("CommEngine error: device reply error"));
  ASSERT_EQ(summaries_.size(), 1u);
  EXPECT_EQ(summaries_[0].inDevice, QStringLiteral("1"));
  EXPECT_EQ(summaries_[0].added, QStringLiteral("1"));
}

// Presses "Отмена" once the bar has reached the percentage, from a timer of the window's modal loop and after
// giving the worker time to ask for its next hand-over: the window closes with a record waiting to be handed over,
// which the loop no longer serves.
void CancelAt(ShowWatcher& watcher, int percentage) {
  watcher.On<TDownloadForm>([percentage](TDownloadForm& form) {
    // The timer is a child of the form, so it is deleted with the window.
    auto* timer = new QTimer(&form);
    // Polls every millisecond inside the window's modal loop until the bar reaches the percentage.
    QObject::connect(timer, &QTimer::timeout, &form, [&form, timer, percentage] {
      if (form.DownloadGauge->value() < percentage) return;
      // Stopped before pressing, so Cancel is pressed only once.
      timer->stop();
      QThread::msleep(30);
      form.CancelButton->click();
    });
    timer->start(1);
  });
}

TEST_F(ReadArchive, CancelKeepsWhatWasReadWithoutError) {
  // Line timing keeps the download going long enough for the press to land part-way, however busy the machine.
  Install(R"({"generate":{"count":1000,"start":"2012-01-01 08:00:00","step_s":60,"first_number":1},"timing":"wire"})");
  CancelAt(watcher_, 10);

  ReadFromDeviceActionExecute(context_);

  EXPECT_TRUE(prompts_.boxes.empty());
  ASSERT_EQ(summaries_.size(), 1u);
  const int read = summaries_[0].inDevice.toInt();
  // Cancelling at 10% of 1000 means at least 100 records were read, and fewer than all of them.
  EXPECT_GE(read, 100);
  EXPECT_LT(read, 1000);
  // Every record read before the cancel stays in the project.
  EXPECT_EQ(summaries_[0].added.toInt(), read);
  EXPECT_EQ(context_.store.MeasurementCount(), read);
}

TEST_F(ReadArchive, HandOverPendingAtCloseIsServedAndNothingRunsAfterwards) {
  // Line timing keeps the download going long enough for the press to land part-way, however busy the machine.
  Install(R"({"generate":{"count":1000,"start":"2012-01-01 08:00:00","step_s":60,"first_number":1},"timing":"wire"})");
  // Cancelling at 1% closes the window as early as possible, while a hand-over is still waiting.
  CancelAt(watcher_, 1);

  ReadFromDeviceActionExecute(context_);

  ASSERT_EQ(summaries_.size(), 1u);
  // Every record the worker counted was really handed over and added.
  EXPECT_EQ(summaries_[0].added, summaries_[0].inDevice);
  const int32_t countAfter = context_.store.MeasurementCount();
  EXPECT_EQ(countAfter, summaries_[0].added.toInt());
  // After pumping events, the count must not grow: no hand-over arrives once the command has
  // returned.
  testing::Pump(100);
  EXPECT_EQ(context_.store.MeasurementCount(), countAfter);
  EXPECT_TRUE(prompts_.boxes.empty());
}

TEST_F(ReadArchive, EscapeDoesNotCancelTheProgressWindow) {
  TDownloadForm form;
  form.show();
  // Escape would reject a plain QDialog. This window must stay open, and only Cancel closes it.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.Closed());
  form.CancelButton->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.Closed());
  // Cancel ends the window with Rejected.
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(ReadArchive, ProgressMovesTheBarClampsAndClosesOnTheFinalMessage) {
  TDownloadForm form;
  form.show();
  struct Step {
    int32_t value;
    int bar;
  };
  // Values from 0 to 100 set the bar as given, and -5 is clamped to 0. The window stays open for
  // all of them.
  for (const Step& step : {Step{0, 0}, Step{33, 33}, Step{-5, 0}, Step{100, 100}}) {
    form.WMProgress(step.value);
    EXPECT_EQ(form.DownloadGauge->value(), step.bar) << step.value;
    EXPECT_TRUE(form.isVisible());
  }
  // 200, above the bar's range, acts as the final message and closes the window.
  form.WMProgress(200);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.Closed());
}

TEST_F(ReadArchive, ClosedBeforeShowingEndsItsModalLoopAtOnce) {
  TDownloadForm form;
  form.WMProgress(200);  // the final message came before the window was shown
  ASSERT_TRUE(form.Closed());
  QTimer guard;  // ends a modal loop that would otherwise never end, so the test fails instead of hanging
  bool guardFired = false;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &form, [&] {
    guardFired = true;
    form.accept();
  });
  guard.start(5000);
  // exec on a form that is already closed must return at once. If it waits instead, the guard
  // accepts after 5 seconds and the check below fails.
  form.exec();
  EXPECT_FALSE(guardFired);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

TEST(DownloadWindows, ProgressLayout) {
  TDownloadForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Чтение из прибора"));
  EXPECT_EQ(form.size(), QSize(274, 98));
  EXPECT_EQ(form.DownloadGauge->geometry(), QRect(8, 16, 257, 25));
  EXPECT_EQ(form.DownloadGauge->minimum(), 0);
  EXPECT_EQ(form.DownloadGauge->maximum(), 100);
  EXPECT_EQ(form.DownloadGauge->value(), 0);
  EXPECT_TRUE(form.DownloadGauge->isTextVisible());
  EXPECT_EQ(form.CancelButton->text(), QStringLiteral("Отмена"));
  EXPECT_EQ(form.CancelButton->geometry(), QRect(184, 64, 81, 25));
  // A tool window without a title-bar close button.
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(form.Closed());
}

// The percentage must read over the empty part and over the navy bar alike: every text pixel stands out
// from the part it is drawn on.
TEST(DownloadWindows, PercentageReadsOverBothPartsOfTheBar) {
  TDownloadForm form;
  QProgressBar& gauge = *form.DownloadGauge;
  for (int percentage : {0, 20, 50, 80, 100}) {
    gauge.setValue(percentage);
    // The bar is grabbed once without text and once with it, so any pixel that differs belongs to
    // the text.
    gauge.setTextVisible(false);
    const QImage bare = gauge.grab().toImage();
    gauge.setTextVisible(true);
    const QImage shown = gauge.grab().toImage();
    ASSERT_EQ(bare.size(), shown.size());
    int strongestOnBar = 0, strongestOnWhite = 0, textPixelsOnBar = 0, textPixelsOnWhite = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const QColor under = bare.pixelColor(x, y);
        const QColor text = shown.pixelColor(x, y);
        if (text == under) continue;
        const int contrast = std::abs(text.lightness() - under.lightness());
        // Lightness below 128 counts as the dark filled part; anything else counts as the empty
        // part.
        if (under.lightness() < 128) {
          ++textPixelsOnBar;
          strongestOnBar = std::max(strongestOnBar, contrast);
        } else {
          ++textPixelsOnWhite;
          strongestOnWhite = std::max(strongestOnWhite, contrast);
        }
      }
    }
    EXPECT_GT(textPixelsOnBar + textPixelsOnWhite, 0) << percentage;
    // The text must differ by at least 160 lightness units from whichever part it lies on.
    if (textPixelsOnBar > 0) EXPECT_GE(strongestOnBar, 160) << percentage;
    if (textPixelsOnWhite > 0) EXPECT_GE(strongestOnWhite, 160) << percentage;
    // At 80% and above some text must lie on the filled part, and at 20% and below some on the
    // empty part, so both contrast checks really run.
    if (percentage >= 80) EXPECT_GT(textPixelsOnBar, 0) << "the text stands on the bar at " << percentage;
    if (percentage <= 20) EXPECT_GT(textPixelsOnWhite, 0) << "the text stands on white at " << percentage;
  }
}

TEST(DownloadWindows, SummaryShowsSignedCountsAndEscapeCloses) {
  TDownloadSummaryForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Результаты чтения"));
  EXPECT_EQ(form.size(), QSize(194, 119));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("В памяти прибора"));
  EXPECT_EQ(form.Label2->text(), QStringLiteral("Добавлено в проект"));
  EXPECT_EQ(form.ResultsInDeviceMemoryLabel->text(), QStringLiteral("0"));
  EXPECT_EQ(form.ResultsInDeviceMemoryLabel->pos(), QPoint(152, 16));
  EXPECT_EQ(form.ResultsAddedToProjectLabel->pos(), QPoint(152, 56));
  EXPECT_EQ(form.CloseButton->geometry(), QRect(104, 88, 81, 25));
  // The setters take signed integers: -5 is shown as -5, and 65535 as it is.
  form.SetResultsInDeviceMemory(-5);
  form.SetResultsAddedToProject(65535);
  EXPECT_EQ(form.ResultsInDeviceMemoryLabel->text(), QStringLiteral("-5"));
  EXPECT_EQ(form.ResultsAddedToProjectLabel->text(), QStringLiteral("65535"));
  form.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Unlike the progress window, this one closes on Escape, and with Accepted.
  QApplication::sendEvent(&form, &escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace velk
