#pragma once

#include <QWidget>

class ProviderContainer;
class ReceiverScannerView;

// Stand-in for the Frequency Analysis page until that page is built: its
// receiver scanner, 386 wide at the left, beside an empty area.
class FrequencyAnalysisProvisionalPage : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyAnalysisProvisionalPage(ProviderContainer& ref, QWidget* parent = nullptr);
    ReceiverScannerView* scanner() const { return _scanner; }

private:
    ReceiverScannerView* _scanner;
};
