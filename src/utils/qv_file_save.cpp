#include "utils/qv_file_save.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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

// What already stands at a path, links followed.
enum class Target { none, regular, stream, refused };

Target targetAt(const QString& path, QString* why)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Target::none;
    if (S_ISREG(st.st_mode))
        return Target::regular;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
        return Target::stream;
    *why = S_ISDIR(st.st_mode)   ? QStringLiteral("it is a folder")
           : S_ISBLK(st.st_mode) ? QStringLiteral("it is a block device, not a file")
           : S_ISSOCK(st.st_mode) ? QStringLiteral("it is a socket, not a file")
                                  : QStringLiteral("it is not a regular file");
    return Target::refused;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return Target::none;
    if (info.isFile())
        return Target::regular;
    *why = info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file");
    return Target::refused;
#endif
}

// A stream cannot be replaced whole: the bytes go straight to it.
QString writeStream(QFile& file, const QByteArray& bytes)
{
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int saved = errno;
        const QString text = file.errorString();
        return saved != 0 ? QString::fromLocal8Bit(std::strerror(saved)) : text;
    }
    return {};
}

} // namespace

QString qvOutputProblem(const QString& path)
{
    if (path == QLatin1String("-"))
        return {};
    QString why;
    switch (targetAt(path, &why)) {
    case Target::refused:
        return why;
    case Target::stream:
        // Opening a FIFO would wait for its reader: only the permission is looked at.
        return QFileInfo(path).isWritable() ? QString() : QStringLiteral("Permission denied");
    case Target::none:
    case Target::regular:
        break;
    }
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    probe.cancelWriting(); // the temporary file goes; an old file stays as it is
    return {};
}

QString qvWriteOutput(const QString& path, const QByteArray& bytes)
{
    if (path != QLatin1String("-"))
        return qvSaveFileWhole(path, bytes);
    std::fflush(stdout);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return out.errorString();
    return writeStream(out, bytes);
}

QString qvSaveFileWhole(const QString& path, const QByteArray& bytes)
{
    QString why;
    switch (targetAt(path, &why)) {
    case Target::refused:
        return why;
    case Target::stream: {
        QFile stream(path);
        errno = 0;
        if (!stream.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const int saved = errno;
            return saved != 0 ? QString::fromLocal8Bit(std::strerror(saved)) : stream.errorString();
        }
        return writeStream(stream, bytes);
    }
    case Target::none:
    case Target::regular:
        break;
    }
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
