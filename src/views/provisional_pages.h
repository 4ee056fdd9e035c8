#pragma once

#include <QWidget>

class ProviderContainer;
class ReceiverScannerView;

// Stand-in for the Device Arrangement page until that page is built: its
// receiver scanner, 386 wide at the left, beside an empty area.
class DeviceArrangementProvisionalPage : public QWidget {
    Q_OBJECT
public:
    explicit DeviceArrangementProvisionalPage(ProviderContainer& ref, QWidget* parent = nullptr);
    ReceiverScannerView* scanner() const { return _scanner; }

private:
    ReceiverScannerView* _scanner;
};
