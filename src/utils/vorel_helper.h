#pragma once

#include <QString>

// Small unit helpers the views use to print addresses and RF strengths.
class VorelHelper {
public:
    // n in decimal, left-padded with "0" to at least two characters ("05", "12", "100").
    static QString toStringAddress(int n);

    // A strength in dBuV as microvolts: "2.0 uV" below 100 uV, whole numbers up to
    // seven characters ("8913 uV"), exponential beyond ("1.00e+4 uV").
    static QString getString_uV_from_dBuV(double dBuV);

    // A strength in dBuV as dBm, truncated toward zero: "-101 dBm".
    static QString getString_dBm_From_dBuV(double dBuV);
};
