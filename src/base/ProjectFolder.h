#pragma once
// The default folder for projects: "projects" next to the program (or in the user's documents
// folder when the program's folder is not writable).
#include <QString>

namespace velk {

// Where the default project folder is, without a trailing separator.
QString DefaultProjectDir();
// Makes sure the folder exists (creating one level) and returns it with a trailing '/'. Throws
// std::runtime_error whose whole text is the folder's full path when it cannot be created.
QString CreateProjectDir();

}  // namespace velk
