// Any bytes as the settings file: read, or kept aside whole as ".bad".
#include "utils/qv_shared_preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// Writes each input as the settings file in one temporary directory kept across runs, then loads,
// reads, writes and flushes it; a failed flush, or a ".bad" copy that differs from the input,
// aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QDir(dir.path()).filePath(QvSharedPreferences::kFileName);
    // Cleared first, so a copy kept from an earlier input is never compared with this one.
    QFile::remove(path + QStringLiteral(".bad"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(input);
    }
    QvSharedPreferences prefs(dir.path());
    prefs.getStringNow(QvSharedPreferences::kTvChCountry);
    prefs.setString(QStringLiteral("Probe"), QStringLiteral("1"));
    if (!prefs.flush())
        std::abort();
    QFile kept(path + QStringLiteral(".bad"));
    if (kept.exists() && (!kept.open(QIODevice::ReadOnly) || kept.readAll() != input))
        std::abort();
    return 0;
}
