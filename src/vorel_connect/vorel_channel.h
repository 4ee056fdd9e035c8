#pragma once

#include "vorel_connect/vorel_command.h"
#include "vorel_connect/vorel_levels.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class VorelConnect;

// Antenna selection; its position is sent as the payload of the antenna write.
enum class VorelAntenna {
    phase, // diversity: both antennas
    b,
    a,
};

// "Unknown", "DUV-7", "DUV-8", "DUV-5".
QString vorelModelName(VorelModel model);

// One radio channel of a receiver, answering at one bus address, with its whole
// command set. Every operation sends through the shared link and returns false
// (keeping the old values) when the link is gone or the receiver does not answer.
//
// Create channels with std::make_shared: an operation keeps its channel alive
// until it ends, so a registry that drops the channel mid-exchange is safe.
class VorelChannel : public std::enable_shared_from_this<VorelChannel> {
public:
    VorelChannel(QString address, std::weak_ptr<VorelConnect> link);

    QString address;
    std::weak_ptr<VorelConnect> weakVorelConnect;
    int rfLevelA = 0;
    int rfLevelB = 0;
    double rfDbuvA = 0.0;
    double rfDbuvB = 0.0;
    VorelModel model = VorelModel::unknown;
    int vtaLow = 0;
    int vtaHigh = 0;
    int vtbLow = 0;
    int vtbHigh = 0;
    QString name;
    QString firmwareVersion;
    bool isMute = false;
    bool isUserDefinedFrequency = false;
    bool isEncryption = false;
    bool isLocked = false;
    double frequency = 0.0;
    double startFrequency = 0.0;
    double endFrequency = 0.0;
    int maxUserChannel = 0;
    int group = 0;
    int channel = 0;
    int squelch = 0;
    int maxSquelch = 0;
    int squelchAdc = 0;
    int maxEq = 0;
    int eq = 0;
    bool backupIsUserDefined = false;
    double backupFrequency = 0.0;
    int backupGroup = 0;
    int backupChannel = 0;
    int afLevel = 0;
    int rfAdcA = 0;
    int rfAdcB = 0;
    int phaseAdc = 0;
    int batteryLevel = 0;
    int maxGroup = 0;
    QList<int> maxChannels;

    int intAddress() const;

    // Reads.
    QCoro::Task<bool> readModel();
    QCoro::Task<bool> readFirmwareVersion();
    QCoro::Task<bool> readName();
    QCoro::Task<bool> readGroupAndChannel();
    QCoro::Task<bool> readFrequency();
    QCoro::Task<bool> readSquelch();
    QCoro::Task<bool> readEQ();
    QCoro::Task<bool> readStartFrequency();
    QCoro::Task<bool> readMaxUserChannel();
    // The H reply of a successful exchange, or nothing.
    QCoro::Task<std::optional<VorelCommand>> _readMaxGroupAndChannel();
    QCoro::Task<bool> readMaxGroupOnly(bool withChannels);
    QCoro::Task<bool> readAdcValue();

    // Writes. Each is true only when the receiver answered (duv() awaits nothing).
    QCoro::Task<bool> writeMute(bool mute);
    QCoro::Task<bool> writeSquelch(int level);
    // Takes the reply of a tune made elsewhere (a sweep's loop) as
    // writeFrequencyReturnADC would: the levels, and the frequency when they parse.
    bool takeTuneReply(double mhz, const QString& reply);
    QCoro::Task<bool> writeFrequencyReturnADC(double mhz, int timeout);
    QCoro::Task<bool> writeGroupAndChannel(int group, int channel);
    QCoro::Task<bool> writeEQ(int eq);
    QCoro::Task<bool> writeName(const QString& name);
    QCoro::Task<bool> writeToEEPROM();
    QCoro::Task<bool> writeEncryption(bool on);
    QCoro::Task<bool> writeAntenna(VorelAntenna antenna);
    QCoro::Task<bool> duv();

    // Composites.
    QCoro::Task<void> guaranteedGetFrequencyRange();
    void backupFreqSettings();
    QCoro::Task<bool> restoreFreqSettings();
    QCoro::Task<bool> readMaxChannelWithGroup(int group, bool withBackup);
    QCoro::Task<int> getMaxChannel(int group, bool withBackup);

    // Pure helpers (public so that the wire formats can be checked on their own).
    static int _intFromHexString(const QString& text, int start, int end);
    static QString _hexStringFromFrequency(double mhz);
    static VorelModel _modelFromCode(const QString& modelCode);
    void _setMaxGroup();
    // False (nothing changed) for a reply shorter than the model's full level reply,
    // one whose level fields are not all hex digits, or a strength above kMaxPlausibleDbuv.
    bool _parseAdcValue(const QString& reply);
    int _levelReplyLength() const;
    void _calculateAllRF_dBuV_model7();
    void _calculateAllRF_dBuV_model8();

    // Strength reported when a calibration span is 0 or negative: no slope, no measurement.
    static constexpr double kNoCalibrationDbuv = ::kNoCalibrationDbuv;
    // The highest strength a level read may give; above it the read is refused.
    static constexpr double kMaxPlausibleDbuv = ::kMaxPlausibleDbuv;

    // The channel's levels and calibration as plain values, and back.
    VorelLevels levels() const;
    void setLevels(const VorelLevels& levels);
    VorelCalibration calibration() const { return {vtaLow, vtaHigh, vtbLow, vtbHigh}; }

private:
    // One exchange on this channel's address: start character, letter, payload.
    // Nothing when the link is gone (nothing was sent).
    // The payload is used before the first suspension only, so a reference is safe.
    QCoro::Task<std::optional<VorelCommand>> _send(char start, char letter, const QString& payload, int timeout,
                                                   int delay);
    QCoro::Task<bool> _sendExpectingSuccess(char start, char letter, const QString& payload, int timeout, int delay);
    bool _isDuv7Like() const { return model == VorelModel::duv7 || model == VorelModel::duv5; }
};
