// Reading a simulator scenario (JSON) and building the raw archive records it describes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

#include "sim/DemoContent.h"
#include "sim/Simulator.h"

namespace velk::sim {

namespace {

constexpr int kScreenBytes = kScreenDataSize;
// The whole signal that the sampling task can deliver, with all blocks laid end to end.
constexpr int kSampleCount = kSignalBlockSamples * kSignalBlockCount;
constexpr int kRecordBytes = kArchiveRecordReplyLength;
constexpr int kMaxNameBytes = 13;
// Matches the total archive cap in Parse: a 16-bit record index can address at most 65536 records.
constexpr int kMaxGenerated = 65536;
const char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// Thrown inside the parser only; ParseScenario turns it into its error text.
struct ScenarioError {
  // Full message, already prefixed with the JSON path where the problem was found.
  QString text;
};

[[noreturn]] void Fail(const QString& where, const QString& what) {
  // Joins path and message. For example, where "archive[3].time" yields "archive[3].time: "
  // followed by the message, and an empty where leaves the message alone.
  throw ScenarioError{where.isEmpty() ? what : where + QStringLiteral(": ") + what};
}

// Every key outside the allowed list fails, so a misspelt key is reported instead of being
// ignored.
void CheckKeys(const QJsonObject& object, const QStringList& allowed, const QString& where) {
  for (const QString& key : object.keys()) {
    if (!allowed.contains(key)) Fail(where, QStringLiteral("неизвестный ключ «%1»").arg(key));
  }
}

QString Child(const QString& where, const QString& key) {
  // Builds dotted paths: "" with "sampling" gives "sampling", and "generate" with "start" gives
  // "generate.start".
  return where.isEmpty() ? key : where + '.' + key;
}

double Number(const QJsonObject& object, const QString& key, const QString& where, double fallback) {
  const QJsonValue value = object.value(key);
  // Only an absent key takes the fallback. A JSON null or a string fails the isDouble check.
  if (value.isUndefined()) return fallback;
  if (!value.isDouble()) Fail(Child(where, key), QStringLiteral("ожидается число"));
  return value.toDouble();
}

int64_t Integer(const QJsonObject& object, const QString& key, const QString& where, int64_t fallback, int64_t low,
                int64_t high) {
  // The fallback goes through the same checks as a given value. A value of 2.5, or 70000 against
  // 0..65535, fails with the allowed range in the message.
  const double value = Number(object, key, where, static_cast<double>(fallback));
  if (value != std::floor(value) || value < static_cast<double>(low) || value > static_cast<double>(high)) {
    Fail(Child(where, key), QStringLiteral("ожидается целое число от %1 до %2").arg(low).arg(high));
  }
  return static_cast<int64_t>(value);
}

QString Text(const QJsonObject& object, const QString& key, const QString& where, const QString& fallback) {
  const QJsonValue value = object.value(key);
  // As with Number, an absent key takes the fallback, while null or a non-string fails.
  if (value.isUndefined()) return fallback;
  if (!value.isString()) Fail(Child(where, key), QStringLiteral("ожидается текст"));
  return value.toString();
}

QByteArray Hex(const QString& text, int bytes, const QString& where) {
  const QByteArray ascii = text.toLatin1();
  const bool digitsOnly =
      std::all_of(ascii.begin(), ascii.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  // Needs exactly two hex digits per byte. Non-Latin-1 characters become '?' in toLatin1 and so
  // fail the digit test, and an empty text fails whenever bytes is above zero.
  if (text.size() != bytes * 2 || !digitsOnly) {
    Fail(where, QStringLiteral("ожидаются шестнадцатеричные цифры, %1 шт.").arg(bytes * 2));
  }
  return QByteArray::fromHex(ascii);
}

QDateTime Time(const QString& text, const QString& where) {
  // Parsing is strict about the format, and an impossible date such as February 30 gives an
  // invalid time and fails.
  QDateTime time = QDateTime::fromString(text, QString::fromLatin1(kTimeFormat));
  if (!time.isValid()) Fail(where, QStringLiteral("ожидается время вида «2013-02-28 14:45:30»"));
  return time;
}

// The gauge keeps material names in Windows-1251; Latin letters, digits and the Russian alphabet are enough here.
bool ToWindows1251(const QString& text, QByteArray* bytes) {
  bytes->clear();
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // ASCII passes through unchanged. U+0410..U+044F maps contiguously onto 0xC0..0xFF, so U+0421
    // becomes 0xD1. Three single characters get their own bytes.
    if (u < 0x80) {
      bytes->append(static_cast<char>(u));
    } else if (u >= 0x0410 && u <= 0x044F) {
      bytes->append(static_cast<char>(0xC0 + (u - 0x0410)));
    } else if (u == 0x0401) {
      bytes->append(static_cast<char>(0xA8));
    } else if (u == 0x0451) {
      bytes->append(static_cast<char>(0xB8));
    } else if (u == 0x2116) {
      bytes->append(static_cast<char>(0xB9));
    } else {
      // On any other character the function stops; bytes then holds only the part converted so
      // far.
      return false;
    }
  }
  return true;
}

// Little-endian, keeping only the low 16 bits: 5920 (0x1720) is written as 0x20, 0x17.
void PutU16(RawRecord* record, int offset, int value) {
  (*record)[offset] = static_cast<uint8_t>(value & 0xFF);
  (*record)[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

RawRecord RecordFromObject(const QJsonObject& object, const QString& where) {
  RawRecord record{};
  // The "hex" form copies a complete record verbatim and must stand alone, without any other key.
  if (object.contains(QStringLiteral("hex"))) {
    CheckKeys(object, {QStringLiteral("hex")}, where);
    const QByteArray bytes = Hex(Text(object, QStringLiteral("hex"), where, {}), kRecordBytes, Child(where, "hex"));
    std::memcpy(record.data(), bytes.constData(), kRecordBytes);
    return record;
  }
  CheckKeys(object,
            {QStringLiteral("time"), QStringLiteral("number"), QStringLiteral("transducer"), QStringLiteral("accuracy"),
             QStringLiteral("material"), QStringLiteral("velocity"), QStringLiteral("h")},
            where);
  // Only the time is required. Number and transducer default to 0, accuracy to 2, velocity to
  // 5920, h to 0, and the material to an empty name.
  if (!object.contains(QStringLiteral("time"))) Fail(where, QStringLiteral("нужен ключ «time» или «hex»"));
  const QDateTime time = Time(Text(object, QStringLiteral("time"), where, {}), Child(where, "time"));
  QString error;
  if (!MakeRecord(time, static_cast<int>(Integer(object, QStringLiteral("number"), where, 0, 0, 65535)),
                  static_cast<int>(Integer(object, QStringLiteral("transducer"), where, 0, 0, 65535)),
                  static_cast<int>(Integer(object, QStringLiteral("accuracy"), where, 2, 0, 65535)),
                  Text(object, QStringLiteral("material"), where, {}),
                  static_cast<int>(Integer(object, QStringLiteral("velocity"), where, 5920, 0, 65535)),
                  Number(object, QStringLiteral("h"), where, 0.0), &record, &error)) {
    // The MakeRecord message is prefixed with the record's path, such as "archive[2]".
    Fail(where, error);
  }
  return record;
}

struct Material {
  const char16_t* name;
  int velocity;
};
// Names cycle through Generate in this order, each with the velocity written into its records.
constexpr Material kMaterials[] = {{u"Сталь", 5920},  {u"Алюминий", 6320}, {u"Медь", 4700},
                                   {u"Латунь", 4430}, {u"Титан", 6070},    {u"Чугун", 4600}};

// Synthetic records: plausible thicknesses of 2 to 40 mm on a rotating set of materials and transducers.
void Generate(const QJsonObject& object, Scenario* scenario) {
  const QString where = QStringLiteral("generate");
  CheckKeys(
      object,
      {QStringLiteral("count"), QStringLiteral("start"), QStringLiteral("step_s"), QStringLiteral("first_number")},
      where);
  // A count of 0, the default, adds no records but still validates the other keys.
  const int count = static_cast<int>(Integer(object, QStringLiteral("count"), where, 0, 0, kMaxGenerated));
  const QDateTime start =
      Time(Text(object, QStringLiteral("start"), where, QStringLiteral("2012-01-01 08:00:00")), Child(where, "start"));
  const int64_t step = Integer(object, QStringLiteral("step_s"), where, 60, 0, 86400 * 366);
  const int64_t first = Integer(object, QStringLiteral("first_number"), where, 1, 0, 65535);
  for (int i = 0; i < count; ++i) {
    // The material changes every 10 records and cycles through all 6 entries, repeating every 60
    // records.
    const Material& material = kMaterials[(i / 10) % std::size(kMaterials)];
    // Values from 2000 to 39999 divided by 1e6. For example, i = 0 gives 3234 and h = 0.003234,
    // and i = 1 gives 11153 and h = 0.011153.
    const double h = std::round(2000.0 + static_cast<double>((i * 7919 + 1234) % 38000)) / 1e6;
    RawRecord record{};
    QString error;
    // Times step by step_s seconds from start. Numbers wrap at 16 bits. The transducer cycles 0,
    // 1, 2 every 25 records, and accuracy is always 2.
    if (!MakeRecord(start.addSecs(step * i), static_cast<int>((first + i) & 0xFFFF), (i / 25) % 3, 2,
                    QString::fromUtf16(material.name), material.velocity, h, &record, &error)) {
      Fail(where, error);
    }
    // Appended after any records listed under "archive", because Parse reads that key first.
    scenario->archive.push_back(record);
  }
}

void ReadSampling(const QJsonObject& object, Scenario* scenario) {
  const QString where = QStringLiteral("sampling");
  CheckKeys(object,
            {QStringLiteral("initial_state"), QStringLiteral("digitise_polls"), QStringLiteral("ku"),
             QStringLiteral("un"), QStringLiteral("samples")},
            where);
  // Each default is the scenario's current value, so omitted keys keep what DefaultContent set.
  scenario->initialState =
      static_cast<int>(Integer(object, QStringLiteral("initial_state"), where, scenario->initialState, 0, 255));
  scenario->digitisePolls =
      static_cast<int>(Integer(object, QStringLiteral("digitise_polls"), where, scenario->digitisePolls, 0, 1000000));
  scenario->ku = static_cast<float>(Number(object, QStringLiteral("ku"), where, scenario->ku));
  scenario->un = static_cast<float>(Number(object, QStringLiteral("un"), where, scenario->un));
  if (object.contains(QStringLiteral("samples"))) {
    const QByteArray bytes =
        Hex(Text(object, QStringLiteral("samples"), where, {}), kSampleCount * 2, Child(where, "samples"));
    scenario->samples.resize(kSampleCount);
    for (int i = 0; i < kSampleCount; ++i) {
      scenario->samples[i] =
          static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
  }
}

Fault ReadFault(const QJsonObject& object, const QString& where) {
  CheckKeys(object,
            {QStringLiteral("command"), QStringLiteral("index"), QStringLiteral("times"), QStringLiteral("kind"),
             QStringLiteral("after_transactions")},
            where);
  static const QMap<QString, FaultKind> kinds = {{QStringLiteral("silent"), FaultKind::Silent},
                                                 {QStringLiteral("crc"), FaultKind::Crc},
                                                 {QStringLiteral("wrong_command"), FaultKind::WrongCommand},
                                                 {QStringLiteral("short"), FaultKind::Short},
                                                 {QStringLiteral("trailing"), FaultKind::Trailing},
                                                 {QStringLiteral("unplug"), FaultKind::Unplug}};
  // "kind" is required: when it is absent, the empty fallback is not in the map and parsing fails.
  const QString kind = Text(object, QStringLiteral("kind"), where, {});
  if (!kinds.contains(kind)) {
    Fail(Child(where, "kind"),
         QStringLiteral("ожидается одно из: silent, crc, wrong_command, short, trailing, unplug"));
  }
  Fault fault;
  fault.kind = kinds.value(kind);
  // When command or index is absent, the optional stays empty and FindFault treats it as matching
  // any value.
  if (object.contains(QStringLiteral("command"))) {
    fault.command = static_cast<int>(Integer(object, QStringLiteral("command"), where, 0, 0, 255));
  }
  if (object.contains(QStringLiteral("index"))) {
    fault.index = static_cast<int>(Integer(object, QStringLiteral("index"), where, 0, 0, 65535));
  }
  // A fault fires once by default. after_transactions counts requests that must pass before it can
  // fire.
  fault.times = static_cast<int>(Integer(object, QStringLiteral("times"), where, 1, 1, INT32_MAX));
  fault.afterTransactions =
      static_cast<int>(Integer(object, QStringLiteral("after_transactions"), where, 0, 0, INT32_MAX));
  return fault;
}

QJsonArray Array(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  // The path reported is the key itself, which suits Parse's top-level lists.
  if (!value.isArray()) Fail(key, QStringLiteral("ожидается список"));
  return value.toArray();
}

QJsonObject Object(const QJsonValue& value, const QString& where) {
  if (!value.isObject()) Fail(where, QStringLiteral("ожидается объект"));
  return value.toObject();
}

Scenario Parse(const QByteArray& json) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    // JSON syntax errors report the character offset from QJsonParseError.
    Fail({}, QStringLiteral("ошибка в JSON в позиции %1: %2").arg(parseError.offset).arg(parseError.errorString()));
  }
  if (!document.isObject()) Fail({}, QStringLiteral("ожидается объект JSON"));
  const QJsonObject root = document.object();
  CheckKeys(root,
            {QStringLiteral("description"), QStringLiteral("other_devices"), QStringLiteral("archive"),
             QStringLiteral("generate"), QStringLiteral("archive_count"), QStringLiteral("screen"),
             QStringLiteral("sampling"), QStringLiteral("faults"), QStringLiteral("timing")},
            {});
  // Starting from the demo content means a scenario without "screen", "sampling" or samples still
  // has a picture, an echo signal and ku and un values.
  Scenario scenario = DefaultContent();
  scenario.description = Text(root, QStringLiteral("description"), {}, scenario.description);
  // Limited to 64 characters, and an embedded zero character is rejected.
  if (scenario.description.toLatin1().size() > 64 || scenario.description.contains(QChar(0))) {
    Fail(QStringLiteral("description"), QStringLiteral("at most 64 characters without zero bytes are expected"));
  }
  if (root.contains(QStringLiteral("other_devices"))) {
    const QJsonArray devices = Array(root, QStringLiteral("other_devices"));
    for (int i = 0; i < devices.size(); ++i) {
      if (!devices[i].isString()) Fail(QStringLiteral("other_devices[%1]").arg(i), QStringLiteral("ожидается текст"));
      scenario.otherDevices.append(devices[i].toString());
    }
  }
  if (root.contains(QStringLiteral("archive"))) {
    const QJsonArray records = Array(root, QStringLiteral("archive"));
    for (int i = 0; i < records.size(); ++i) {
      const QString where = QStringLiteral("archive[%1]").arg(i);
      // Each record is checked as it is read, so the first bad record stops parsing with its index
      // in the path.
      scenario.archive.push_back(RecordFromObject(Object(records[i], where), where));
    }
  }
  if (root.contains(QStringLiteral("generate"))) {
    Generate(Object(root.value(QStringLiteral("generate")), QStringLiteral("generate")), &scenario);
  }
  // The cap covers listed and generated records together.
  if (scenario.archive.size() > 65536) {
    Fail(QStringLiteral("archive"), QStringLiteral("at most 65536 records can be addressed"));
  }
  if (root.contains(QStringLiteral("archive_count"))) {
    // Overrides the count that the gauge reports, independently of the stored records, and may be
    // any 32-bit value including a negative one.
    scenario.archiveCount =
        static_cast<int32_t>(Integer(root, QStringLiteral("archive_count"), {}, 0, INT32_MIN, INT32_MAX));
  }
  if (root.contains(QStringLiteral("screen"))) {
    scenario.screen = Hex(Text(root, QStringLiteral("screen"), {}, {}), kScreenBytes, QStringLiteral("screen"));
  }
  if (root.contains(QStringLiteral("sampling"))) {
    ReadSampling(Object(root.value(QStringLiteral("sampling")), QStringLiteral("sampling")), &scenario);
  }
  if (root.contains(QStringLiteral("faults"))) {
    const QJsonArray faults = Array(root, QStringLiteral("faults"));
    for (int i = 0; i < faults.size(); ++i) {
      const QString where = QStringLiteral("faults[%1]").arg(i);
      scenario.faults.push_back(ReadFault(Object(faults[i], where), where));
    }
  }
  // Only "instant" or "wire" is accepted, and "instant" is the default.
  const QString timing = Text(root, QStringLiteral("timing"), {}, QStringLiteral("instant"));
  if (timing != QLatin1String("instant") && timing != QLatin1String("wire")) {
    Fail(QStringLiteral("timing"), QStringLiteral("\"instant\" or \"wire\" is expected"));
  }
  scenario.timing = timing == QLatin1String("wire") ? Timing::Wire : Timing::Instant;
  return scenario;
}

}  // namespace

bool MakeRecord(const QDateTime& time, int number, int transducer, int accuracy, const QString& material, int velocity,
                double h, RawRecord* record, QString* error) {
  // error may be null. record is written only on success, because the result is built in a local
  // first.
  auto fail = [error](const QString& text) {
    if (error) *error = text;
    return false;
  };
  QByteArray name;
  if (!ToWindows1251(material, &name))
    return fail(QStringLiteral("название материала нельзя записать в кодировке Windows-1251"));
  // The limit applies to encoded bytes, which equals the character count since every accepted
  // character takes one byte.
  if (name.size() > kMaxNameBytes) return fail(QStringLiteral("название материала длиннее 13 символов"));
  const QDate date = time.date();
  // The year is stored as one byte offset from 2010.
  if (!time.isValid() || date.year() < 2010 || date.year() > 2010 + 255) {
    return fail(QStringLiteral("год должен быть от 2010 до 2265"));
  }
  RawRecord out{};
  const QTime clock = time.time();
  // Bytes 0..5 hold second, minute, hour, day, month and year - 2010. For example, 2013-02-28
  // 14:45:30 gives 30, 45, 14, 28, 2, 3.
  out[0] = static_cast<uint8_t>(clock.second());
  out[1] = static_cast<uint8_t>(clock.minute());
  out[2] = static_cast<uint8_t>(clock.hour());
  out[3] = static_cast<uint8_t>(date.day());
  out[4] = static_cast<uint8_t>(date.month());
  out[5] = static_cast<uint8_t>(date.year() - 2010);
  PutU16(&out, 6, number);
  PutU16(&out, 8, transducer);
  PutU16(&out, 10, accuracy);
  // Byte 12 holds the name length, and bytes 13..25 hold the name. The bytes after the name stay
  // zero because out was value-initialised.
  out[12] = static_cast<uint8_t>(name.size());
  std::memcpy(out.data() + 13, name.constData(), static_cast<size_t>(name.size()));
  PutU16(&out, 26, velocity);
  static_assert(std::endian::native == std::endian::little, "records are copied as little-endian bytes");
  // The thickness is stored as the raw 8 bytes of a double at offset 28.
  std::memcpy(out.data() + 28, &h, sizeof h);
  *record = out;
  return true;
}

std::optional<Scenario> ParseScenario(const QByteArray& json, QString* error) {
  try {
    // Any Fail inside Parse unwinds to here. The caller gets nullopt, plus the message when error
    // is not null.
    return Parse(json);
  } catch (const ScenarioError& e) {
    if (error) *error = e.text;
    return std::nullopt;
  }
}

}  // namespace velk::sim

namespace velk::sim {

// 250 generated records 97 seconds apart, with sampling waiting for a start and two digitising
// polls.
QByteArray DemoScenarioJson() {
  return QByteArrayLiteral(
      "{\n"
      "  \"description\": \"VELK-R7\",\n"
      "  \"generate\": {\"count\": 250, \"start\": \"2013-02-28 09:00:00\", \"step_s\": 97, \"first_number\": 1},\n"
      "  \"sampling\": {\"initial_state\": 1, \"digitise_polls\": 2},\n"
      "  \"timing\": \"instant\"\n"
      "}\n");
}

Scenario DemoScenario() {
  // The result is dereferenced directly, so this depends on DemoScenarioJson remaining a scenario
  // that parses.
  return *ParseScenario(DemoScenarioJson());
}

}  // namespace velk::sim
