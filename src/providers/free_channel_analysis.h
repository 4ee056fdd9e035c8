#pragma once

#include "vorel_connect/vorel_channel.h"

#include <QString>

#include <memory>
#include <vector>

// Run state of a free channel analysis.
enum class FreeChannelAnalysisState { none, analysing, finish };

// What an analysis ended with.
// squelchUnknown: the analysing receiver's squelch could not be read, so there
// is neither a threshold to judge by nor a level to hand to other receivers.
enum class AnalysisResult { ok, error, squelchUnknown };

// One free channel of an analysed group, and the receiver it went to.
struct AnalyzedChannelInfo {
    int channel = 0;        // within the group, 1-based
    double frequency = 0;   // MHz, the analysing receiver's frequency on that channel
    int assignAddress = 0;  // receiver that got this channel in the upload; 0 = none
    // The upload chose a receiver for this channel but its squelch or channel
    // write went unanswered: the receiver did not switch.
    bool switchFailed = false;
};

// The result of one analysis: the group, the analysing receiver's model, range
// and squelch, and its free channels in ascending channel order.
struct AnalysisReport {
    int address = 0;
    int group = 0;
    int totalChannels = 0;
    VorelModel model = VorelModel::unknown;
    double startFrequency = 0;
    double endFrequency = 0;
    int sqLevel = -1; // the analysing receiver's squelch, as it confirmed it; -1: unknown
    std::vector<AnalyzedChannelInfo> channels;

    static std::shared_ptr<AnalysisReport> newReport(int address, int group, int totalChannels,
                                                     const VorelChannel& channel);
    void _initWithVorelChannel(const VorelChannel& channel);

    // Rows that got a receiver and rows whose receiver did not switch.
    int assignedCount() const;
    int failedCount() const;
};

// One intermodulation warning of an assigned frequency: the product and the
// transmitter frequencies (MHz) that form it.
struct FreeChannelIntermod {
    bool threeTransmitters = false; // f1 + f2 - f3; otherwise 2 * f1 - f2
    double f1 = 0;
    double f2 = 0;
    double f3 = 0;
    double product = 0;

    // "2 × 470.600 − 471.200 = 470.000 MHz" or "470.600 + 471.200 − 472.000 = 469.800 MHz".
    QString text() const;
};

// The intermodulation products that land on each row's assigned frequency,
// formed by the other switched rows and every other receiver found on the bus
// (at its current frequency). One list per row of the report, in row order;
// rows without a switched receiver get an empty list.
std::vector<std::vector<FreeChannelIntermod>> freeChannelIntermods(const AnalysisReport& report);
