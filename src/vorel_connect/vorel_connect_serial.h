#pragma once

#include "vorel_connect/vorel_connect.h"

#include <QString>
#include <QStringList>

#include <memory>

// A failed libserialport call: the library's last error text and number.
struct SerialPortError
{
    QString message; // sp_last_error_message
    int code = 0;    // sp_last_error_code

    VorelLinkError toLinkError() const
    {
        return VorelLinkError{VorelLinkError::Kind::serialPort, message, code};
    }
};

class VorelSerialReader;

// The serial transport: one port of the machine at 115200 baud 8N1, no flow control.
// libserialport is loaded at run time (LIBSERIALPORT_PATH, see serial_port_library.h);
// when it cannot be loaded no port is listed and every open fails.
class VorelConnectSerial : public VorelConnect
{
    Q_OBJECT
public:
    explicit VorelConnectSerial(QObject* parent = nullptr);
    ~VorelConnectSerial() override;

    // Port names in the library's enumeration order, without Bluetooth ports
    // ("Bluetooth" after the first character). Empty when enumeration fails.
    static QStringList getAvailableSerialPorts();
    // The order a bus scan tries them: reversed when there are two or more.
    static QStringList getConnectableAddress();

    // Empty when libserialport loaded (or was never needed yet); otherwise the
    // operator-facing text naming what was tried. Loads the library on first call.
    static QString libraryError();
    // What the operator is told when the system refuses to open a port for lack
    // of permission (on Linux, membership of the dialout group).
    static QString permissionDeniedText(const QString& portName);

    QCoro::Task<bool> open(QString portName, VorelErrorCallback onError = {}) override;
    void close() override;
    bool isOpen() const override { return _isOpen; }
    QString getName() const override;

protected:
    QCoro::Task<bool> innerSend(VorelCommand& command) override;
    void takeInReceived() override;

private:
    bool openNow(const QString& portName);
    // Hands on at most `limit` chunks the reader has read, oldest first.
    void handOn(qsizetype limit);

    std::unique_ptr<VorelSerialReader> _reader;
    bool _isOpen = false;
    quint64 _generation = 0; // bumped at every open: stale chunks are dropped
};
