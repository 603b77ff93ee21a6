#pragma once
// How the outputs reach their files: through the program's one atomic writer, so a file appears
// whole or not at all and a failed write leaves an existing file untouched.
#include <QString>
#include <functional>
#include <stdexcept>

namespace velk {

// How far a long write has come: `done` of `total` steps (rows, pages), told now and then and once with
// done == total at the end. None: nobody is told.
using OutputProgress = std::function<void(int done, int total)>;
// Rows written between two reports of an OutputProgress.
inline constexpr int kOutputProgressRows = 4096;

// "<what> «<path>»: <reason>", the form of the program's other file errors.
std::runtime_error OutputFileError(const QString& what, const QString& path, const QString& reason);

// For writers that can only write a file by its name (libraries that open the file themselves):
// `write` is given the name of a new file to write, which replaces `path` once `write` returned.
// Throws std::runtime_error (OutputFileError with `what`) when the file cannot be written or
// `write` throws; `path` is then as it was.
void WriteByName(const QString& path, const QString& what, const std::function<void(const QString& file)>& write);

}  // namespace velk
