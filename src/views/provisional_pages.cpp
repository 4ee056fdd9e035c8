/*
 * Builds the Frequency Analysis page as a horizontal row holding one single-select receiver
 * scanner at its fixed width, with the rest of the row left empty.
 */
#include "views/provisional_pages.h"

#include "views/receiver_scanner_view.h"

#include <QHBoxLayout>

namespace {
ReceiverScannerView* addScanner(QWidget* page, ProviderContainer& ref, ReceiverScannerMode mode)
{
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* scanner = new ReceiverScannerView(ref, mode, page);
    scanner->setFixedWidth(ReceiverScannerView::kWidth);
    row->addWidget(scanner);
    // The stretch after the scanner takes all spare width, so the scanner stays at the left edge.
    row->addStretch(1);
    return scanner;
}
} // namespace

FrequencyAnalysisProvisionalPage::FrequencyAnalysisProvisionalPage(ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _scanner(addScanner(this, ref, ReceiverScannerMode::singleSelect))
{
    setObjectName(QStringLiteral("FrequencyAnalysisProvisionalPage"));
}
