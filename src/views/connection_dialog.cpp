#include "views/connection_dialog.h"

#include "my_uikits/vorel_colors.h"
#include "providers/vorel_providers.h"
#include "utils/app_options.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ConnectionDialog::ConnectionDialog(ProviderContainer& ref, const QStringList& serialPorts, QWidget* parent)
    : QDialog(parent), _ref(ref), _ports(serialPorts)
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Connect"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);

    auto* heading = new QLabel(QStringLiteral("Where are the receivers?"), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* group = new QButtonGroup(this);
    _allPorts = new QRadioButton(QStringLiteral("All serial ports"), this);
    _allPorts->setObjectName(QStringLiteral("ConnectAllPorts"));
    _allPorts->setToolTip(QStringLiteral("The scan tries every serial port of this computer in turn"));
    group->addButton(_allPorts);
    layout->addWidget(_allPorts);

    auto* serialHeading = new QLabel(serialPorts.isEmpty() ? QStringLiteral("No serial port found on this computer.")
                                                           : QStringLiteral("Serial ports found:"),
                                     this);
    serialHeading->setObjectName(QStringLiteral("ConnectSerialHeading"));
    layout->addWidget(serialHeading);
    for (const QString& port : serialPorts) {
        auto* option = new QRadioButton(port, this);
        option->setObjectName(QStringLiteral("ConnectSerial:") + port);
        group->addButton(option);
        _serial.append(option);
        layout->addWidget(option);
    }

    _network = new QRadioButton(QStringLiteral("Serial device server (network):"), this);
    _network->setObjectName(QStringLiteral("ConnectNetwork"));
    group->addButton(_network);
    layout->addWidget(_network);
    _networkField = new QLineEdit(this);
    _networkField->setObjectName(QStringLiteral("ConnectNetworkField"));
    _networkField->setPlaceholderText(QStringLiteral("tcp://host:port"));
    _networkField->setToolTip(QStringLiteral("The address of the serial device server, e.g. tcp://192.168.1.50:4001"));
    layout->addWidget(_networkField);

    _demo = new QRadioButton(QStringLiteral("Demo"), this);
    _demo->setObjectName(QStringLiteral("ConnectDemo"));
    _demo->setToolTip(QStringLiteral("Built-in simulated receivers, to try the console without a bus"));
    group->addButton(_demo);
    layout->addWidget(_demo);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("ConnectError"));
    _error->setWordWrap(true);
    QPalette errorPalette = _error->palette();
    errorPalette.setColor(QPalette::WindowText, VorelColors::kError);
    _error->setPalette(errorPalette);
    _error->hide();
    layout->addWidget(_error);

    auto* buttons = new QDialogButtonBox(this);
    _connect = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    _connect->setObjectName(QStringLiteral("ConnectButton"));
    _connect->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectionDialog::connectChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(group, &QButtonGroup::buttonToggled, this, [this] { _update(); });
    connect(_networkField, &QLineEdit::textChanged, this, [this] {
        if (!_networkField->text().isEmpty())
            _network->setChecked(true);
        _update();
    });
    _select(_ref.read(ConsoleSession::linkInUseProvider));
    _update();
}

void ConnectionDialog::_select(const ConsoleLinkChoice& current)
{
    if (current.demo) {
        _demo->setChecked(true);
        return;
    }
    const QString first = current.ports.value(0);
    if (first.isEmpty()) {
        _allPorts->setChecked(true);
        return;
    }
    for (QRadioButton* option : _serial) {
        if (option->text() == first) {
            option->setChecked(true);
            return;
        }
    }
    _networkField->setText(first);
    _network->setChecked(true);
}

std::optional<ConsoleLinkChoice> ConnectionDialog::choice() const
{
    ConsoleLinkChoice choice;
    if (_demo->isChecked()) {
        choice.demo = true;
    } else if (_network->isChecked()) {
        const QString address = _networkField->text().trimmed();
        if (!isValidTcpPort(address))
            return std::nullopt;
        choice.ports = {address};
    } else {
        for (QRadioButton* option : _serial)
            if (option->isChecked())
                choice.ports = {option->text()};
    }
    return choice;
}

void ConnectionDialog::_update()
{
    const bool networkBad = _network->isChecked() && !choice();
    _connect->setEnabled(!networkBad);
    if (networkBad && !_networkField->text().trimmed().isEmpty()) {
        _error->setText(QStringLiteral("Enter tcp://HOST:PORT, with a port from 1 to 65535."));
        _error->show();
    } else {
        _error->hide();
    }
}

void ConnectionDialog::connectChosen()
{
    const auto chosen = choice();
    if (!chosen)
        return;
    QString why;
    if (!ConsoleSession::of(_ref).chooseLink(*chosen, &why)) {
        _error->setText(why);
        _error->show();
        return;
    }
    accept();
}

ConnectionDialog* ConnectionDialog::open(ProviderContainer& ref, QWidget* parent)
{
    auto* dialog = new ConnectionDialog(ref, VorelProviders::serialPorts(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}
