#pragma once

#include "providers/console_session.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Where the console finds its receivers, chosen in the window: every serial
// port of the machine, one of the serial ports found, a serial device server
// (tcp://HOST:PORT), or "Demo" (the built-in simulated receivers). The choice
// is started, remembered in the settings and scanned at once.
class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    ConnectionDialog(ProviderContainer& ref, const QStringList& serialPorts, QWidget* parent = nullptr);

    // Opens the dialog (window-modal) over `parent`.
    static ConnectionDialog* open(ProviderContainer& ref, QWidget* parent);

    // What the dialog would connect to now; nothing while the tcp:// field is not valid.
    std::optional<ConsoleLinkChoice> choice() const;

    QRadioButton* allPortsOption() const { return _allPorts; }
    const QList<QRadioButton*>& serialOptions() const { return _serial; }
    QRadioButton* networkOption() const { return _network; }
    QLineEdit* networkField() const { return _networkField; }
    QRadioButton* demoOption() const { return _demo; }
    QPushButton* connectButton() const { return _connect; }
    QLabel* errorLabel() const { return _error; }

    // Starts the choice; stays open with the reason when it cannot be used.
    void connectChosen();

private:
    void _select(const ConsoleLinkChoice& current);
    void _update();

    ProviderContainer& _ref;
    QStringList _ports;
    QRadioButton* _allPorts = nullptr;
    QList<QRadioButton*> _serial;
    QRadioButton* _network = nullptr;
    QLineEdit* _networkField = nullptr;
    QRadioButton* _demo = nullptr;
    QPushButton* _connect = nullptr;
    QLabel* _error = nullptr;
};
