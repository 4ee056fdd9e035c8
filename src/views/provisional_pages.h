#pragma once

#include <QWidget>

class ProviderContainer;
class ReceiverScannerView;

// Stand-ins for the Device Arrangement and Frequency Analysis pages until
// those pages are built: each holds its receiver scanner, 386 wide at the
// left, beside an empty area.
class DeviceArrangementProvisionalPage : public QWidget {
    Q_OBJECT
public:
    explicit DeviceArrangementProvisionalPage(ProviderContainer& ref, QWidget* parent = nullptr);
    ReceiverScannerView* scanner() const { return _scanner; }

private:
    ReceiverScannerView* _scanner;
};

class FrequencyAnalysisProvisionalPage : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyAnalysisProvisionalPage(ProviderContainer& ref, QWidget* parent = nullptr);
    ReceiverScannerView* scanner() const { return _scanner; }

private:
    ReceiverScannerView* _scanner;
};
