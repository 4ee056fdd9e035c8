#pragma once

// The plain records the bus scan hands upwards, apart from the registry so that
// the layers above can hold them without knowing the link.

#include <QString>

#include <cmath>

// Progress of a bus scan: the port being scanned (empty in the final record)
// and k + n / 64 for address n on the k-th port tried (from 0).
struct VorelScanStatus {
    QString portName;
    double progress = 0.0;

    bool operator==(const VorelScanStatus& o) const { return portName == o.portName && progress == o.progress; }
    bool operator!=(const VorelScanStatus& o) const { return !(*this == o); }

    // The scan runs: from its start (a small progress) until its final record (no
    // port name, 1.0). A scan that goes on to a further port passes 1 and still runs.
    bool isRunning() const { return progress > 0 && !(progress >= 1 && portName.isEmpty()); }
    // How far the scan of the current port is, 0..1: address n of the k-th port
    // reports k + n / 64.
    double portProgress() const
    {
        if (progress <= 0)
            return 0;
        const double port = std::ceil(progress) - 1;
        return progress - port;
    }
};

// A link failure as the operator sees it.
struct VorelError {
    static constexpr int kPortGone = 1;     // the port or the USB-to-serial adapter went away
    static constexpr int kSocketError = 2;  // a network socket error

    int kind = 0;
    QString text;

    bool operator==(const VorelError& o) const { return kind == o.kind && text == o.text; }
};
