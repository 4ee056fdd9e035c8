#include "utils/qv_file_save.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// The device's reason; a failure that left none behind (Qt says "Unknown
// error") is told by the system's last error where there is one.
QString reasonOf(const QSaveFile& file, int savedErrno)
{
    const QString text = file.errorString();
    if (!text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return text.isEmpty() ? QStringLiteral("the file could not be written") : text;
}

} // namespace

QString qvSaveFileWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return reasonOf(file, errno);
    // A small file stays in the write buffer until commit(), and commit() does
    // not report a failure of that last write: the buffer is pushed out here,
    // where a full disk still says so.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = reasonOf(file, errno);
        file.cancelWriting();
        return why;
    }
    errno = 0;
    if (!file.commit())
        return reasonOf(file, errno);
    return {};
}

int qvRemoveLeftoverSaveFiles(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || info.isSymLink() || info.isJunction())
        return 0;
    // QSaveFile's temporary name: the file's own name and six random characters.
    static const QRegularExpression leftover(QStringLiteral(R"(^.+\.json\.[A-Za-z0-9]{6}$)"));
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-kLeftoverAgeSeconds);
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!leftover.match(entry.fileName()).hasMatch() || entry.lastModified() > settled)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
