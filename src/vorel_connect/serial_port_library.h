#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// libserialport, loaded at run time so that the console still starts (without
// serial ports) on a machine where the library is missing.
//
// Where it comes from (LIBSERIALPORT_PATH, empty when unset):
//  - an existing file: that file;
//  - an existing folder: the platform's library file for "serialport" in it;
//  - any other text: used as a library name (".dll" added on Windows when it has no extension);
//  - empty: the platform default ("serialport.dll" on Windows, "libserialport.so.0" on Linux,
//    "libserialport.0.dylib" on macOS) from the system's search path.
//
// Only the calls the transport uses are bound; the types are our own opaque
// stand-ins for the library's (its ABI passes them as pointers and ints).
struct SerialPortLibrary
{
    struct Port;
    struct Config;
    struct EventSet;

    // Values from the library's public enums.
    static constexpr int kOk = 0;
    static constexpr int kErrArg = -1;
    static constexpr int kErrFail = -2;
    static constexpr int kErrMem = -3;
    static constexpr int kErrSupp = -4;
    static constexpr int kModeReadWrite = 3;  // SP_MODE_READ_WRITE
    static constexpr int kParityNone = 0;     // SP_PARITY_NONE
    static constexpr int kFlowControlNone = 0; // SP_FLOWCONTROL_NONE
    static constexpr unsigned kEventRxReady = 1; // SP_EVENT_RX_READY

    int (*sp_list_ports)(Port*** list) = nullptr;
    void (*sp_free_port_list)(Port** list) = nullptr;
    char* (*sp_get_port_name)(const Port* port) = nullptr;
    char* (*sp_get_port_description)(const Port* port) = nullptr;
    int (*sp_get_port_by_name)(const char* name, Port** port) = nullptr;
    void (*sp_free_port)(Port* port) = nullptr;
    int (*sp_open)(Port* port, int mode) = nullptr;
    int (*sp_close)(Port* port) = nullptr;
    int (*sp_new_config)(Config** config) = nullptr;
    void (*sp_free_config)(Config* config) = nullptr;
    int (*sp_set_config)(Port* port, const Config* config) = nullptr;
    int (*sp_set_config_baudrate)(Config* config, int baudrate) = nullptr;
    int (*sp_set_config_bits)(Config* config, int bits) = nullptr;
    int (*sp_set_config_parity)(Config* config, int parity) = nullptr;
    int (*sp_set_config_stopbits)(Config* config, int stopbits) = nullptr;
    int (*sp_set_config_flowcontrol)(Config* config, int flowcontrol) = nullptr;
    int (*sp_nonblocking_read)(Port* port, void* buf, size_t count) = nullptr;
    int (*sp_nonblocking_write)(Port* port, const void* buf, size_t count) = nullptr;
    int (*sp_input_waiting)(Port* port) = nullptr;
    int (*sp_new_event_set)(EventSet** set) = nullptr;
    int (*sp_add_port_events)(EventSet* set, const Port* port, unsigned mask) = nullptr;
    int (*sp_wait)(EventSet* set, unsigned timeoutMs) = nullptr;
    void (*sp_free_event_set)(EventSet* set) = nullptr;
    int (*sp_last_error_code)() = nullptr;
    char* (*sp_last_error_message)() = nullptr;
    void (*sp_free_error_message)(char* message) = nullptr;

    bool isLoaded() const { return _loaded; }
    // The file that was loaded.
    QString fileName() const { return _fileName; }
    // Operator-facing text when not loaded: what was tried and why it failed.
    QString error() const { return _error; }
    // The candidates tried, in order.
    QStringList tried() const { return _tried; }

    // Error text and number after a call returned `result` < 0. Must run on the
    // thread that made the call (the OS error is per thread).
    QString lastErrorMessage(int result) const;
    int lastErrorCode(int result) const;

    // Loads per the rules above from the given LIBSERIALPORT_PATH value.
    static std::shared_ptr<const SerialPortLibrary> load(const QString& pathSetting);
    // The process's library: loaded from the environment on first use. A failure is
    // printed once on standard error.
    static std::shared_ptr<const SerialPortLibrary> instance();
    // Forgets the process's library so that the next instance() reads the
    // environment again (tests). Open ports keep the one they use.
    static void resetInstanceForTesting();

private:
    bool bind(const std::function<void*(const char*)>& resolve, QStringList* missing);

    bool _loaded = false;
    QString _fileName;
    QString _error;
    QStringList _tried;
};
