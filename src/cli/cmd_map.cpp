// velk-r7-cli map PROJECT [--material NAME]: the thickness map of the points whose labels name places on
// a grid, for scripts: the column numbers, then a line per row with each place's least reading, then the
// labels that name no grid place.
#include <algorithm>

#include "cli/CliCommand.h"
#include "inspect/ThicknessMap.h"

namespace velk::cli {
namespace {

int RunMap(const CommandLine& line);

const QCommandLineOption kMaterial(QStringLiteral("material"), QStringLiteral("только измерения этого материала"),
                                   QStringLiteral("МАТЕРИАЛ"));

const Command kMap{"map",
                   "map ПРОЕКТ [--material МАТЕРИАЛ]",
                   "карта толщин для программ: точки с метками вида «A1», «Б12», «AA-3» (буквы — строка, число — "
                   "столбец) или «3.14», «12-4», «5x7» (строка, столбец); первая строка — пустая ячейка и номера "
                   "столбцов, затем по строке карты: её имя и наименьшее измерение каждой точки в мм (точка, "
                   "столько знаков, сколько у измерения; пусто, где точки нет), всё через TAB; затем строки «# "
                   "МЕТКА» для меток, не являющихся местами сетки",
                   RunMap,
                   {kMaterial}};

int RunMap(const CommandLine& line) {
  if (const int status = CheckArguments(kMap, line, 1); status != kExitOk) return status;
  std::optional<QString> material;
  if (line.parser.isSet(kMaterial)) material = line.parser.value(kMaterial);
  TMainDataModule store;
  if (!OpenProjectOrReport(store, line.front())) return kExitFailure;
  const ProjectRows rows = ReadProjectRows(store);
  const Readings readings = ReadingsOf(rows);
  const ThicknessMap map = BuildThicknessMap(readings, rows.labels, material);
  // The map never writes the project back.
  store.DiscardProject();
  // A material the project does not have is most often a typing error: an empty map would hide it.
  if (material &&
      std::find(readings.materials.begin(), readings.materials.end(), *material) == readings.materials.end()) {
    QStringList names;
    for (const QString& name : readings.materials) names << QStringLiteral("«%1»").arg(name);
    Err(QStringLiteral("velk-r7-cli: в проекте нет материала «%1»; %2\n")
            .arg(*material, names.isEmpty()
                                ? QStringLiteral("в нём нет измерений")
                                : QStringLiteral("материалы проекта: ") + names.join(QStringLiteral(", "))));
    return kExitFailure;
  }
  Out(ThicknessMapText(map));
  // Only the labels beside the map are written then: the grid's lines would not fit any memory or screen.
  if (map.TooLarge()) {
    Err(QStringLiteral("velk-r7-cli: %1\n").arg(ThicknessMapTooLargeText(map)));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace
VELK_CLI_COMMAND(kMap);
}  // namespace velk::cli
