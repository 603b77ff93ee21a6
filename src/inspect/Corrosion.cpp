#include "inspect/Corrosion.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/CorrosionSettings.h"
#include "base/PlainText.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// A stored thickness and a limit this close are the same wall: the difference is the binary form.
constexpr double kSameMillimetres = 1e-9;

bool HasReading(const SurveyRow& row) {
  return std::isfinite(row.millimetres) && std::isfinite(row.DateTime);
}

// Where a row belongs: its material and its label, or its material and its position among the
// material's unlabelled rows. The two kinds never meet (a label is never matched by position).
struct PointKey {
  QString Material;
  QString Label;
  int Position = 0;
  bool operator==(const PointKey&) const = default;
};

size_t qHash(const PointKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.Material, key.Label, key.Position);
}

// One row of one survey as the matching sees it.
struct Placed {
  int Survey;
  int Row;
  PointKey Key;
};

// Every row with its key, survey by survey; rows whose label repeats within their survey and
// material are put aside as unmatched.
std::vector<Placed> PlaceRows(const std::vector<Survey>& surveys, std::vector<UnmatchedRow>& unmatched) {
  std::vector<Placed> placed;
  size_t rowCount = 0;
  for (const Survey& survey : surveys) rowCount += survey.rows.size();
  placed.reserve(rowCount);
  for (int s = 0; s < static_cast<int>(surveys.size()); ++s) {
    const std::vector<SurveyRow>& rows = surveys[static_cast<size_t>(s)].rows;
    QHash<QString, int> nextPosition;
    QHash<PointKey, int> labelCount;
    labelCount.reserve(static_cast<qsizetype>(rows.size()));
    // Labels that look the same ("A1" and "А1" typed in another keyboard layout) are one point.
    std::vector<QString> identities(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].label.isEmpty()) identities[i] = PointLabelIdentity(rows[i].label);
    for (size_t i = 0; i < rows.size(); ++i)
      if (!identities[i].isEmpty()) ++labelCount[PointKey{rows[i].material, identities[i], 0}];
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const SurveyRow& row = rows[static_cast<size_t>(i)];
      PointKey key{row.material, identities[static_cast<size_t>(i)], 0};
      if (row.label.isEmpty()) key.Position = ++nextPosition[row.material];
      UnmatchedRow aside{s, i + 1, key.Position, row, UnmatchedReason::NoPartner};
      if (!row.label.isEmpty() && labelCount.value(key) > 1) {
        aside.reason = UnmatchedReason::RepeatedLabel;
        unmatched.push_back(aside);
      } else if (!HasReading(row)) {
        aside.reason = UnmatchedReason::NoReading;
        unmatched.push_back(aside);
      } else if (!IsPossibleThickness(row.millimetres)) {
        aside.reason = UnmatchedReason::ImpossibleThickness;
        unmatched.push_back(aside);
      } else {
        placed.push_back({s, i + 1, std::move(key)});
      }
    }
  }
  return placed;
}

bool ComesBefore(const PointReading& a, const PointReading& b) {
  if (a.DateTime != b.DateTime) return a.DateTime < b.DateTime;
  return a.survey < b.survey;
}

// A point's readings by date-time. They mostly come in order already, and a stable sort of sorted readings
// changes nothing: the sort (and the buffer it takes) is left out then.
void SortReadings(std::vector<PointReading>& readings) {
  if (!std::is_sorted(readings.begin(), readings.end(), ComesBefore))
    std::stable_sort(readings.begin(), readings.end(), ComesBefore);
}

std::optional<double> RateOver(double loss, TDateTime from, TDateTime to) {
  const double years = YearsBetween(from, to);
  if (!(years > 0)) return std::nullopt;
  return loss / years;
}

// The rate a remaining life is computed with: the larger measured one, a negative one counting as none
// (a wall that grew is no wall that stops corroding), and never below the assumed smallest rate.
double LifeRate(const CorrosionPoint& point, const CorrosionSettings& settings) {
  double rate = settings.minRate;
  for (const std::optional<double>& measured : {point.longTermRate, point.shortTermRate})
    if (measured && *measured > rate) rate = *measured;
  return rate;
}

// Each of two readings may be off by the gauge's error; a loss of exactly twice it (to the binary form) is
// no longer within it.
bool WithinGaugeError(const CorrosionPoint& point, const CorrosionSettings& settings) {
  const double noise = 2 * settings.gaugeError - kSameMillimetres;
  return std::fabs(*point.lossSincePrevious) < noise && std::fabs(*point.lossSinceFirst) < noise;
}

// The points are large: their order is found on the remaining lives alone and each point is moved once.
void SortByRemainingLife(std::vector<CorrosionPoint>& points) {
  std::vector<std::pair<std::optional<double>, size_t>> order(points.size());
  for (size_t i = 0; i < points.size(); ++i) order[i] = {points[i].remainingLife, i};
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first < *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  std::vector<CorrosionPoint> sorted;
  sorted.reserve(points.size());
  for (const auto& [life, i] : order) sorted.push_back(std::move(points[i]));
  points = std::move(sorted);
}

struct CalendarTime {
  QDate Date;
  int Ms = 0;  // since midnight
};

// The whole days give the date and the fraction (its absolute value, before 1899 too) the time of
// day, to the millisecond, as the grid shows a date-time.
std::optional<CalendarTime> Calendar(TDateTime value) {
  constexpr qint64 kMsPerDay = 86400000;
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return std::nullopt;
  double days = std::trunc(value);
  qint64 ms = std::llround(std::fabs(value - days) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
  const QDate date = DateOfDayCount(static_cast<qint64>(days));
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
  return CalendarTime{date, static_cast<int>(ms)};
}

// The stored thickness in the fixed number syntax; one the grid cannot show as digits either shows "?".
QString ThicknessCell(std::optional<double> millimetres) {
  constexpr double kMaxShownMillimetres = 1e18;
  if (millimetres && std::isfinite(*millimetres) && std::fabs(*millimetres) >= kMaxShownMillimetres)
    return QStringLiteral("?");
  return FixedNumberText(millimetres);
}

}  // namespace

bool IsPossibleThickness(double millimetres) {
  return millimetres > 0 && millimetres <= kMaxPossibleMillimetres;
}

double YearsBetween(TDateTime from, TDateTime to) {
  return (to - from) / kDaysPerYear;
}

QString CheckMaxInterval(double years) {
  if (!std::isfinite(years) || years <= 0)
    return QStringLiteral("Наибольший срок до следующего контроля должен быть больше нуля лет");
  return {};
}

QString CheckCorrosionSettings(const CorrosionSettings& settings) {
  if (QString message = CheckMaxInterval(settings.maxIntervalYears); !message.isEmpty()) return message;
  if (!std::isfinite(settings.minRate) || settings.minRate < 0)
    return QStringLiteral("Наименьшая скорость коррозии должна быть не меньше нуля мм/год");
  if (!std::isfinite(settings.gaugeError) || settings.gaugeError < 0)
    return QStringLiteral("Погрешность прибора должна быть не меньше нуля мм");
  return {};
}

CorrosionSettings ComparisonSettings(const CorrosionPreferences& preferences) {
  CorrosionSettings settings;
  settings.maxIntervalYears = preferences.maxIntervalYears;
  settings.minRate = preferences.minRate;
  settings.gaugeError = preferences.gaugeError;
  return settings;
}

void ComputePointFigures(CorrosionPoint& point, std::optional<double> minimum, const CorrosionSettings& settings) {
  SortReadings(point.readings);
  point.minimum = minimum;
  point.lossSincePrevious = point.lossSinceFirst = point.longTermRate = point.shortTermRate = std::nullopt;
  point.remainingLife = std::nullopt;
  point.nextInspection = std::nullopt;
  point.note = PointNote::None;
  if (point.readings.size() < 2) return;
  const PointReading& first = point.First();
  const PointReading& previous = point.Previous();
  const PointReading& current = point.Current();
  point.lossSincePrevious = previous.millimetres - current.millimetres;
  point.lossSinceFirst = first.millimetres - current.millimetres;
  point.longTermRate = RateOver(*point.lossSinceFirst, first.DateTime, current.DateTime);
  point.shortTermRate = RateOver(*point.lossSincePrevious, previous.DateTime, current.DateTime);
  // Readings are sorted by date-time: the current one is never earlier than the previous one.
  const bool datesAdvance = current.DateTime > previous.DateTime;
  if (!datesAdvance)
    point.note = PointNote::SameDateTime;
  else if (WithinGaugeError(point, settings))
    point.note = PointNote::WithinGaugeError;
  if (!minimum) return;
  const double rate = LifeRate(point, settings);
  if (current.millimetres <= *minimum + kSameMillimetres)
    point.remainingLife = 0.0;
  else if (!datesAdvance)
    return;  // a loss over no time is no rate: the wall may be anywhere between
  else if (rate > 0)
    point.remainingLife = (current.millimetres - *minimum) / rate;
  const double years =
      point.remainingLife ? std::min(*point.remainingLife / 2, settings.maxIntervalYears) : settings.maxIntervalYears;
  point.nextInspection = current.DateTime + years * kDaysPerYear;
  // Beyond the calendar the views show, the next inspection is its last day: earlier is never unsafe.
  if (*point.nextInspection > kLatestNextInspection && current.DateTime <= kLatestNextInspection)
    point.nextInspection = kLatestNextInspection;
}

CorrosionComparison CompareSurveys(const std::vector<Survey>& surveys, const CorrosionSettings& settings) {
  if (const QString message = CheckCorrosionSettings(settings); !message.isEmpty())
    throw std::invalid_argument(message.toStdString());
  CorrosionComparison result;
  std::vector<UnmatchedRow> unmatched;
  const std::vector<Placed> placed = PlaceRows(surveys, unmatched);

  // Group the rows by key in the order in which the keys first occur, each group's rows in the order of
  // `placed`: the group of each row first, then all groups side by side in one list.
  QHash<PointKey, int> pointOf;
  pointOf.reserve(static_cast<qsizetype>(surveys.empty() ? 0 : placed.size() / surveys.size() + 1));
  std::vector<int> groupOf(placed.size());
  std::vector<size_t> groupStart;  // first the size of each group, then where it starts in `members`
  for (size_t i = 0; i < placed.size(); ++i) {
    auto it = pointOf.constFind(placed[i].Key);
    if (it == pointOf.cend()) {
      it = pointOf.insert(placed[i].Key, static_cast<int>(groupStart.size()));
      groupStart.push_back(0);
    }
    groupOf[i] = *it;
    ++groupStart[static_cast<size_t>(*it)];
  }
  size_t start = 0;
  for (size_t& at : groupStart) at = std::exchange(start, start + at);
  groupStart.push_back(start);
  std::vector<const Placed*> members(placed.size());
  {
    std::vector<size_t> next(groupStart.begin(), groupStart.end() - 1);
    for (size_t i = 0; i < placed.size(); ++i) members[next[static_cast<size_t>(groupOf[i])]++] = &placed[i];
  }

  std::vector<LimitsLookup> limits;
  for (const Survey& survey : surveys) limits.emplace_back(survey.limits);
  result.points.reserve(groupStart.size() - 1);
  for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
    const std::span<const Placed* const> group(members.data() + groupStart[g], groupStart[g + 1] - groupStart[g]);
    // A key seen only once has no partner; a key seen twice in one survey cannot happen (labels
    // that repeat were put aside, positions are unique).
    if (group.size() < 2) {
      const Placed& p = *group.front();
      const SurveyRow& row = surveys[static_cast<size_t>(p.Survey)].rows[static_cast<size_t>(p.Row - 1)];
      unmatched.push_back({p.Survey, p.Row, p.Key.Position, row, UnmatchedReason::NoPartner});
      continue;
    }
    CorrosionPoint point;
    point.readings.reserve(group.size());
    // As the first survey's row has it typed, not its compared form.
    point.label = group.front()->Key.Label.isEmpty() ? QString()
                                                     : surveys[static_cast<size_t>(group.front()->Survey)]
                                                           .rows[static_cast<size_t>(group.front()->Row - 1)]
                                                           .label;
    point.position = group.front()->Key.Position;
    point.material = group.front()->Key.Material;
    for (const Placed* p : group) {
      const SurveyRow& row = surveys[static_cast<size_t>(p->Survey)].rows[static_cast<size_t>(p->Row - 1)];
      point.readings.push_back({p->Survey, p->Row, row.DateTime, row.millimetres, row.Accuracy});
    }
    SortReadings(point.readings);
    const int latest = point.Current().survey;
    const std::optional<double> minimum = limits[static_cast<size_t>(latest)].ForMaterial(point.material).minimum;
    ComputePointFigures(point, minimum, settings);
    result.points.push_back(std::move(point));
  }
  SortByRemainingLife(result.points);
  std::sort(unmatched.begin(), unmatched.end(), [](const UnmatchedRow& a, const UnmatchedRow& b) {
    return a.survey != b.survey ? a.survey < b.survey : a.row < b.row;
  });
  result.unmatched = std::move(unmatched);
  return result;
}

// --- Surveys of projects -------------------------------------------------------------------------

Survey SurveyFromStore(const TMainDataModule& store, const QString& name) {
  return SurveyOf(ReadProjectRows(store), name);
}

Survey SurveyOf(const ProjectRows& rows, const QString& name) {
  Survey survey;
  survey.name = name;
  survey.limits = rows.limits;
  survey.rows.resize(static_cast<size_t>(rows.size()));
  for (size_t i = 0; i < survey.rows.size(); ++i) {
    SurveyRow& row = survey.rows[i];
    row.label = rows.labels[i];
    row.material = rows.MaterialOf(i);
    row.DateTime = rows.DateTime[i];
    row.millimetres = rows.Millimetres(i);
    row.Accuracy = rows.ShownAccuracy(i);
  }
  return survey;
}

ComparedSurveys CompareWithProject(std::vector<Survey> earlier, const TMainDataModule& store,
                                   const CorrosionSettings& settings) {
  ComparedSurveys compared;
  compared.surveys = std::move(earlier);
  if (store.IsProjectOpen()) compared.surveys.push_back(SurveyFromStore(store, QFileInfo(store.FileName()).fileName()));
  compared.settings = settings;
  compared.comparison = CompareSurveys(compared.surveys, settings);
  return compared;
}

Survey ReadSurveyFile(const QString& path) {
  return SurveyOf(ReadProjectRowsFile(path), QFileInfo(path).fileName());
}

// --- Texts ---------------------------------------------------------------------------------------

QString PointText(const CorrosionPoint& point) {
  return point.label.isEmpty() ? QStringLiteral("поз. %1").arg(point.position) : point.label;
}

QString PointText(const UnmatchedRow& row) {
  return row.reading.label.isEmpty() ? QStringLiteral("поз. %1").arg(row.position) : row.reading.label;
}

QString UnmatchedReasonText(UnmatchedReason reason) {
  switch (reason) {
    case UnmatchedReason::NoPartner:
      return QStringLiteral("нет пары");
    case UnmatchedReason::RepeatedLabel:
      return QStringLiteral("метка повторяется");
    case UnmatchedReason::NoReading:
      return QStringLiteral("нет толщины или даты");
    case UnmatchedReason::ImpossibleThickness:
      return QStringLiteral("невозможная толщина");
  }
  return {};
}

QString PointNoteText(PointNote note) {
  switch (note) {
    case PointNote::None:
      return {};
    case PointNote::WithinGaugeError:
      return QStringLiteral("в пределах погрешности");
    case PointNote::SameDateTime:
      return QStringLiteral("даты измерений совпадают");
  }
  return {};
}

QString FixedNumberText(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return {};
  QString text = QString::number(*value, 'f', 4);
  if (text == QLatin1String("-0.0000")) text.remove(0, 1);
  return text;
}

QString IsoDateText(std::optional<TDateTime> value) {
  const std::optional<CalendarTime> t = value ? Calendar(*value) : std::nullopt;
  return t ? t->Date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString IsoDateTimeText(std::optional<TDateTime> value) {
  const std::optional<CalendarTime> t = value ? Calendar(*value) : std::nullopt;
  if (!t) return {};
  const int seconds = t->Ms / 1000;
  return QStringLiteral("%1 %2:%3:%4")
      .arg(t->Date.toString(QStringLiteral("yyyy-MM-dd")))
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CorrosionHeaderLine() {
  return TabSeparatedLine(
      {QStringLiteral("Точка"), QStringLiteral("Материал"), QStringLiteral("Первое: дата"),
       QStringLiteral("Первое, мм"), QStringLiteral("Предыдущее: дата"), QStringLiteral("Предыдущее, мм"),
       QStringLiteral("Текущее: дата"), QStringLiteral("Текущее, мм"), QStringLiteral("Потеря с предыдущего, мм"),
       QStringLiteral("Потеря с первого, мм"), QStringLiteral("LT, мм/год"), QStringLiteral("ST, мм/год"),
       QStringLiteral("Ресурс, лет"), QStringLiteral("Следующий контроль"), QStringLiteral("Примечание")});
}

QString CorrosionLine(const CorrosionPoint& point) {
  return TabSeparatedLine({PointText(point), point.material, IsoDateTimeText(point.First().DateTime),
                           ThicknessCell(point.First().millimetres), IsoDateTimeText(point.Previous().DateTime),
                           ThicknessCell(point.Previous().millimetres), IsoDateTimeText(point.Current().DateTime),
                           ThicknessCell(point.Current().millimetres), FixedNumberText(point.lossSincePrevious),
                           FixedNumberText(point.lossSinceFirst), FixedNumberText(point.longTermRate),
                           FixedNumberText(point.shortTermRate), FixedNumberText(point.remainingLife),
                           IsoDateText(point.nextInspection), PointNoteText(point.note)});
}

QString UnmatchedLine(const UnmatchedRow& row, const std::vector<Survey>& surveys) {
  const QString survey = row.survey >= 0 && row.survey < static_cast<int>(surveys.size())
                             ? surveys[static_cast<size_t>(row.survey)].name
                             : QString();
  const std::optional<double> mm =
      std::isfinite(row.reading.millimetres) ? std::optional<double>(row.reading.millimetres) : std::nullopt;
  const std::optional<TDateTime> when =
      std::isfinite(row.reading.DateTime) ? std::optional<TDateTime>(row.reading.DateTime) : std::nullopt;
  return QStringLiteral("# ") +
         TabSeparatedLine({survey, QString::number(row.row), PointText(row), row.reading.material,
                           IsoDateTimeText(when), ThicknessCell(mm), UnmatchedReasonText(row.reason)});
}

}  // namespace velk
