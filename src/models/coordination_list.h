#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Coordinated frequencies as files: the plain list other coordination tools
// import (one frequency per line, MHz with three decimals, ascending) and the
// console's own list with the receivers' addresses and names. Lines end in
// CR LF, as in the scan exports: the tools that read them run on Windows.
namespace CoordinationList {

struct Row {
    int address = 0;        // 1..64
    QString name;
    long long frequencyKhz = 0; // 0: none was placed; the row is left out
};

QByteArray plain(const std::vector<long long>& frequenciesKhz);

// "address,name,frequency_mhz" and one line per placed row, in row order.
QByteArray csv(const std::vector<Row>& rows);

} // namespace CoordinationList
