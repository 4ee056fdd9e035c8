/*
 * Loads libserialport at run time and binds, by name, every function the serial transport calls,
 * keeping one loaded copy per process. load turns the LIBSERIALPORT_PATH value into candidate
 * files, tries each with QLibrary, and keeps the first that exports every needed symbol; otherwise
 * the returned object records every candidate and every failure. instance() caches that result
 * under a mutex until resetInstanceForTesting clears it. The two error helpers turn a negative
 * return code into text or a number, asking the library only when the code itself does not say
 * enough.
 */
#include "vorel_connect/serial_port_library.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#include <cstdio>

namespace {

// Versioned file name first, then the unversioned one; the order matters because load stops at the
// first candidate that loads and binds.
QStringList folderCandidates(const QString& folder)
{
    const QDir dir(folder);
#if defined(Q_OS_WIN)
    return {dir.filePath(QStringLiteral("serialport.dll")), dir.filePath(QStringLiteral("libserialport-0.dll"))};
#elif defined(Q_OS_MACOS)
    return {dir.filePath(QStringLiteral("libserialport.0.dylib")), dir.filePath(QStringLiteral("libserialport.dylib"))};
#else
    return {dir.filePath(QStringLiteral("libserialport.so.0")), dir.filePath(QStringLiteral("libserialport.so"))};
#endif
}

// A bare name with no folder, so QLibrary looks it up on the system's library search path.
QString defaultName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("serialport.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libserialport.0.dylib");
#else
    return QStringLiteral("libserialport.so.0");
#endif
}

// On Windows, ".dll" is added only when there is no suffix: "serialport" becomes "serialport.dll",
// while "serialport.v2" stays as it is; on other systems the value passes unchanged.
QString asLibraryName(const QString& value)
{
#if defined(Q_OS_WIN)
    if (QFileInfo(value).suffix().isEmpty())
        return value + QStringLiteral(".dll");
#endif
    return value;
}

// Guards currentInstance, so concurrent first callers of instance() load the library only once.
QMutex instanceMutex;
std::shared_ptr<const SerialPortLibrary> currentInstance;

} // namespace

// Every name is resolved even after one fails, so the error lists all missing symbols; the result
// is true only if missing was empty on entry and nothing was added.
bool SerialPortLibrary::bind(const std::function<void*(const char*)>& resolve, QStringList* missing)
{
    auto get = [&](auto& fn, const char* name) {
        // The target type is taken from the member pointer itself, so each symbol is cast to the
        // signature declared for it.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(resolve(name));
        if (!fn)
            missing->append(QString::fromLatin1(name));
    };
    get(sp_list_ports, "sp_list_ports");
    get(sp_free_port_list, "sp_free_port_list");
    get(sp_get_port_name, "sp_get_port_name");
    get(sp_get_port_description, "sp_get_port_description");
    get(sp_get_port_by_name, "sp_get_port_by_name");
    get(sp_free_port, "sp_free_port");
    get(sp_open, "sp_open");
    get(sp_close, "sp_close");
    get(sp_new_config, "sp_new_config");
    get(sp_free_config, "sp_free_config");
    get(sp_set_config, "sp_set_config");
    get(sp_set_config_baudrate, "sp_set_config_baudrate");
    get(sp_set_config_bits, "sp_set_config_bits");
    get(sp_set_config_parity, "sp_set_config_parity");
    get(sp_set_config_stopbits, "sp_set_config_stopbits");
    get(sp_set_config_flowcontrol, "sp_set_config_flowcontrol");
    get(sp_nonblocking_read, "sp_nonblocking_read");
    get(sp_nonblocking_write, "sp_nonblocking_write");
    get(sp_input_waiting, "sp_input_waiting");
    get(sp_new_event_set, "sp_new_event_set");
    get(sp_add_port_events, "sp_add_port_events");
    get(sp_wait, "sp_wait");
    get(sp_free_event_set, "sp_free_event_set");
    get(sp_last_error_code, "sp_last_error_code");
    get(sp_last_error_message, "sp_last_error_message");
    get(sp_free_error_message, "sp_free_error_message");
    return missing->isEmpty();
}

std::shared_ptr<const SerialPortLibrary> SerialPortLibrary::load(const QString& pathSetting)
{
    auto lib = std::make_shared<SerialPortLibrary>();
    // Whitespace-only text counts as empty and selects the platform default.
    const QString value = pathSetting.trimmed();
    const QFileInfo info(value);

    QStringList candidates;
    // An existing file wins over an existing folder, and only text that is neither is treated as a
    // library name.
    if (!value.isEmpty() && info.isFile())
        candidates << info.absoluteFilePath();
    else if (!value.isEmpty() && info.isDir())
        candidates << folderCandidates(info.absoluteFilePath());
    else if (!value.isEmpty())
        candidates << asLibraryName(value);
    else
        candidates << defaultName();

    QStringList failures;
    for (const QString& candidate : candidates) {
        // Each candidate is recorded before it is tried, so tried() also lists the ones that
        // failed.
        lib->_tried << candidate;
        // A folder names the place, so only files that exist there count.
        if (info.isDir() && !QFileInfo::exists(candidate)) {
            failures << QStringLiteral("%1: no such file").arg(candidate);
            continue;
        }
        QLibrary library(candidate);
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        QStringList missing;
        if (!lib->bind([&](const char* name) { return reinterpret_cast<void*>(library.resolve(name)); },
                       &missing)) {
            failures << QStringLiteral("%1: not libserialport (missing %2)")
                            .arg(library.fileName(), missing.join(QStringLiteral(", ")));
            // A library without every symbol is unloaded before the next candidate is tried.
            library.unload();
            continue;
        }
        // Stays loaded for the rest of the run (QLibrary does not unload on destruction).
        lib->_loaded = true;
        lib->_fileName = library.fileName();
        return lib;
    }

    // The operator message names every candidate, the raw setting and each failure reason in
    // order.
    lib->_error = QStringLiteral("The serial port library libserialport could not be loaded, so no serial "
                                 "ports are available. Tried %1 (LIBSERIALPORT_PATH=\"%2\"): %3")
                      .arg(lib->_tried.join(QStringLiteral(", ")), value, failures.join(QStringLiteral("; ")));
    return lib;
}

std::shared_ptr<const SerialPortLibrary> SerialPortLibrary::instance()
{
    QMutexLocker locker(&instanceMutex);
    // A failed load is cached as well, so it is neither retried nor printed again until a reset.
    if (!currentInstance) {
        currentInstance = load(qEnvironmentVariable("LIBSERIALPORT_PATH"));
        if (!currentInstance->isLoaded())
            std::fprintf(stderr, "%s\n", qPrintable(currentInstance->error()));
    }
    return currentInstance;
}

void SerialPortLibrary::resetInstanceForTesting()
{
    QMutexLocker locker(&instanceMutex);
    currentInstance.reset();
}

// The three library codes that carry their own meaning map to fixed text; any other negative code
// falls through to the OS message the library kept for this thread.
QString SerialPortLibrary::lastErrorMessage(int result) const
{
    switch (result) {
    case kErrArg:
        return QStringLiteral("Invalid argument");
    case kErrMem:
        return QStringLiteral("Memory allocation failed");
    case kErrSupp:
        return QStringLiteral("Operation not supported");
    default:
        break;
    }
    // Only a failure of the OS leaves a message behind.
    char* msg = sp_last_error_message ? sp_last_error_message() : nullptr;
    if (!msg)
        return QStringLiteral("Unknown error");
    // The message is copied into a QString before the library's buffer is freed.
    QString text = QString::fromLocal8Bit(msg).trimmed();
    if (sp_free_error_message)
        sp_free_error_message(msg);
    return text;
}

int SerialPortLibrary::lastErrorCode(int result) const
{
    // Only kErrFail is replaced by the library's OS error number; -1, -3 and -4 come back
    // unchanged, and so does -2 when that function is not bound.
    if (result != kErrFail || !sp_last_error_code)
        return result;
    return sp_last_error_code();
}
