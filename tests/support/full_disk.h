#pragma once

// A tiny file system that is full: saves into it meet "No space left on
// device" the way an operator's full disk does. Made as a tmpfs in a mount
// namespace of this process's own (nothing shows outside it, and it vanishes
// with the process); tests that need it skip where mounting is not allowed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace orvane::test {

class FullDisk {
public:
    // Size of the file system; a file written into it before fill() stays.
    explicit FullDisk(int kib = 64)
    {
#ifdef Q_OS_LINUX
        if (!_dir.isValid())
            return;
        static const bool ownNamespace = ::unshare(CLONE_NEWNS) == 0
                                         && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!ownNamespace)
            return;
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        _mounted = ::mount("tmpfs", QFile::encodeName(_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
#endif
    }
    ~FullDisk()
    {
#ifdef Q_OS_LINUX
        if (_mounted)
            ::umount2(QFile::encodeName(_dir.path()).constData(), MNT_DETACH);
#endif
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isMounted() const { return _mounted; }
    QString filePath(const QString& name) const { return _dir.filePath(name); }
    QString path() const { return _dir.path(); }

    // Takes every free block with one filler file.
    void fill()
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

    // Files in the folder other than the filler.
    QStringList entries() const
    {
        QStringList names = QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QTemporaryDir _dir;
    bool _mounted = false;
};

} // namespace orvane::test
