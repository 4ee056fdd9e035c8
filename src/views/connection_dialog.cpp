#include "views/connection_dialog.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "providers/vorel_providers.h"
#include "utils/app_options.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Round indicators in the console's colours, as its check boxes are drawn on the dark background.
QString radioStyle()
{
    // Arguments fill %1 to %6 in order; the checked indicator's radial gradient draws a solid
    // centre dot inside a ring of the surface colour.
    return QStringLiteral("QRadioButton { color: %1; spacing: 8px; }"
                          "QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid %2;"
                          " border-radius: 9px; background: %3; }"
                          "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5,"
                          " radius:0.5, fx:0.5, fy:0.5, stop:0 %4, stop:0.55 %4, stop:0.6 %3, stop:1 %3);"
                          " border-color: %4; }"
                          "QLineEdit { color: %1; background: %5; border: 1px solid %6; border-radius: 4px;"
                          " padding: 4px 6px; }"
                          "QLineEdit:focus { border-color: %4; }")
        .arg(VorelColors::kOnSurface.name(), VorelColors::kSecondary.name(), VorelColors::kSurface.name(),
             VorelColors::kPrimary.name(), VorelColors::kSurfaceVariant.name(), VorelColors::kOutline.name());
}
} // namespace

// `_ports` keeps the list given here; the options themselves are built from `serialPorts` in the
// loop below.
ConnectionDialog::ConnectionDialog(ProviderContainer& ref, const QStringList& serialPorts, QWidget* parent)
    : QDialog(parent), _ref(ref), _ports(serialPorts)
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Connect"));
    setFont(QvKitStyle::font(16));
    setStyleSheet(radioStyle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("Where are the receivers?"), this);
    heading->setFont(QvKitStyle::font(24));
    layout->addWidget(heading);
    layout->addSpacing(4);

    auto* group = new QButtonGroup(this);
    _allPorts = new QRadioButton(QStringLiteral("All serial ports"), this);
    _allPorts->setObjectName(QStringLiteral("ConnectAllPorts"));
    _allPorts->setToolTip(QStringLiteral("The scan tries every serial port of this computer in turn"));
    group->addButton(_allPorts);
    layout->addWidget(_allPorts);

    // With no ports, this caption is the only hint, and no per-port options follow.
    auto* serialHeading = new QLabel(serialPorts.isEmpty() ? QStringLiteral("No serial port found on this computer.")
                                                           : QStringLiteral("Serial ports found:"),
                                     this);
    serialHeading->setObjectName(QStringLiteral("ConnectSerialHeading"));
    serialHeading->setFont(QvKitStyle::font(14));
    QPalette captionPalette = serialHeading->palette();
    captionPalette.setColor(QPalette::WindowText, VorelColors::kOnSurfaceVariant);
    serialHeading->setPalette(captionPalette);
    layout->addWidget(serialHeading);
    for (const QString& port : serialPorts) {
        auto* option = new QRadioButton(port, this);
        // The port's name is part of each option's object name, so each option can be found by its
        // port.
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
    _networkField->setMinimumWidth(340);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addSpacing(26); // under the option's text, past its indicator
    fieldRow->addWidget(_networkField, 1);
    layout->addLayout(fieldRow);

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

    // The console's own buttons, "Cancel" before the action, as in its other dialogs.
    auto* cancel = VorelButtonFactory::buildFilledButton(QStringLiteral("Cancel"), std::nullopt, {},
                                                         [this] { reject(); }, this);
    cancel->setObjectName(QStringLiteral("ConnectCancel"));
    cancel->setAutoDefault(false);
    _connect = VorelButtonFactory::buildFilledButton(QStringLiteral("Connect"), std::nullopt, {},
                                                     [this] { connectChosen(); }, this);
    _connect->setObjectName(QStringLiteral("ConnectButton"));
    // As the default button, Enter in the dialog (also from the address field) runs
    // `connectChosen`; Cancel is kept from becoming default.
    _connect->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(_connect);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // Any toggle in the group revalidates, so leaving the network option re-enables Connect and
    // hides a stale error.
    connect(group, &QButtonGroup::buttonToggled, this, [this] { _update(); });
    // Typing an address selects the network option on its own; clearing the field leaves the
    // option as it is.
    connect(_networkField, &QLineEdit::textChanged, this, [this] {
        if (!_networkField->text().isEmpty())
            _network->setChecked(true);
        _update();
    });
    // These connections already exist at this point, so `_select` filling the address field goes
    // through the lambda above as well.
    _select(_ref.read(ConsoleSession::linkInUseProvider));
    _update();
}

void ConnectionDialog::_select(const ConsoleLinkChoice& current)
{
    // Demo wins over any ports stored with the choice.
    if (current.demo) {
        _demo->setChecked(true);
        return;
    }
    const QString first = current.ports.value(0);
    // An empty port list is how "All serial ports" is stored, matching `choice()`, which leaves
    // `ports` empty for that option.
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
    // A first port that matches no serial option found now is taken as a network address, even if
    // it is a serial port that has since gone.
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
        // The trimmed text must pass `isValidTcpPort`; otherwise the dialog has no choice to
        // offer.
        if (!isValidTcpPort(address))
            return std::nullopt;
        choice.ports = {address};
    } else {
        // No serial option checked (the "All serial ports" case) leaves `ports` empty.
        for (QRadioButton* option : _serial)
            if (option->isChecked())
                choice.ports = {option->text()};
    }
    return choice;
}

void ConnectionDialog::_update()
{
    // Only the network option can make the choice invalid, so only it ever disables Connect.
    const bool networkBad = _network->isChecked() && !choice();
    _connect->setEnabled(!networkBad);
    // An empty address disables Connect without a message; the error is shown only once something
    // has been typed.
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
    // Connect is disabled whenever this is empty, so returning quietly matches what the button
    // already shows.
    if (!chosen)
        return;
    QString why;
    // On refusal the session's reason replaces any earlier error, and the dialog stays open so
    // another option can be tried.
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
    // The dialog deletes itself once closed, so the returned pointer is only good while it is
    // open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}
