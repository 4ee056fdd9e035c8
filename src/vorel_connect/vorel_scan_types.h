#pragma once

// The plain records the bus scan hands upwards, apart from the registry so that
// the layers above can hold them without knowing the link.

#include <QString>

// Progress of a bus scan: the port being scanned (empty in the final record)
// and k + n / 64 for address n on the k-th port tried (from 0).
struct VorelScanStatus {
    QString portName;
    double progress = 0.0;

    bool operator==(const VorelScanStatus& o) const { return portName == o.portName && progress == o.progress; }
    bool operator!=(const VorelScanStatus& o) const { return !(*this == o); }
};

// A link failure as the operator sees it.
struct VorelError {
    static constexpr int kPortGone = 1;     // the port or the USB-to-serial adapter went away
    static constexpr int kSocketError = 2;  // a network socket error

    int kind = 0;
    QString text;

    bool operator==(const VorelError& o) const { return kind == o.kind && text == o.text; }
};
