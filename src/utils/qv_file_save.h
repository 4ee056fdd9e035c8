#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes`, whole or not at all: the bytes go
// to a temporary file beside it, which is renamed over the old one only after
// everything reached the disk. Every writer of the console saves through here.
// Returns empty text on success, else the file system's reason for the
// operator ("No space left on device"); the old file is then left as it was.
QString qvSaveFileWhole(const QString& path, const QByteArray& bytes);

// The temporary files of saves that never finished (the program was killed
// during a save of a ".json" file: "<name>.json.XXXXXX") directly in `folder`,
// removed. Files touched in the last kLeftoverAgeSeconds may belong to a save
// still running in another instance and stay. Returns how many went.
int qvRemoveLeftoverSaveFiles(const QString& folder);
inline constexpr int kLeftoverAgeSeconds = 10;
