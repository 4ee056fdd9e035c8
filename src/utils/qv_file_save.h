#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes`, whole or not at all: the bytes go
// to a temporary file beside it, which is renamed over the old one only after
// everything reached the disk. Every writer of the console saves through here.
// Returns empty text on success, else the file system's reason for the
// operator ("No space left on device"); the old file is then left as it was.
// A path that already names something other than a regular file is never
// replaced by one: a FIFO or a character device (a terminal, /dev/null,
// /dev/stdout) is written to directly, anything else (a folder, a block
// device, a socket) is refused with the reason.
QString qvSaveFileWhole(const QString& path, const QByteArray& bytes);

// An output named on the command line: "-" is standard output, anything else
// is saved as qvSaveFileWhole saves.
QString qvWriteOutput(const QString& path, const QByteArray& bytes);
// Why the command line's output cannot be written there, found before any
// work is done (nothing is created or opened); empty when it can.
QString qvOutputProblem(const QString& path);

// The temporary files of saves that never finished (the program was killed
// during a save of a ".json" file: "<name>.json.XXXXXX") directly in `folder`,
// removed. Files touched in the last kLeftoverAgeSeconds may belong to a save
// still running in another instance and stay. Returns how many went.
int qvRemoveLeftoverSaveFiles(const QString& folder);
inline constexpr int kLeftoverAgeSeconds = 10;
