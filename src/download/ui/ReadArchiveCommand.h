#pragma once
// "Считать архив": reads the gauge's archive into the open project.
namespace velk {
class MainContext;
void ReadFromDeviceActionExecute(MainContext& context);
}  // namespace velk
