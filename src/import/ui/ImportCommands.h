#pragma once
// The main window's command that brings measurements in from other files.
namespace velk {

class MainContext;

// "Импорт измерений…" of the "Файл" menu: chooses the file, shows the dialog, asks about lines with errors, adds
// the rows to the open project as one undo step, remembers the dialog's choices for the file's header and tells
// what was done, every line not added among it.
void ImportMeasurementsActionExecute(MainContext& context);

}  // namespace velk
