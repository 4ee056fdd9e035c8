#pragma once

#include "models/racks_model.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The rack configuration file: compact UTF-8 JSON, an array of racks
// {"name","receivers"} holding receivers {"name","channelType","address_list"},
// keys in that order, integers only. Pure functions from data to bytes and back.
namespace RackFile {

// The exact bytes of the file for `racks` ("[]" for none).
QByteArray encode(const RackList& racks);

// The largest arrangement a file may hold: more would freeze the console while
// it builds the panels, and no show needs it.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
constexpr size_t kMaxRacks = 64;
constexpr size_t kMaxReceiversPerRack = 64;

using Problem = RackFileProblem;

struct Decoded {
    std::optional<RackList> racks; // absent on error
    QString error;                 // why, when absent (for the log)
    Problem problem = Problem::none;
    int line = 0;                  // of the JSON error, from 1
};

// Reads a whole file. Rejects anything that is not an arrangement: invalid
// UTF-8 or JSON, a wrong type, a missing key, a "channelType" outside 0..4, an
// address that is not a 64-bit integer, more than kMaxRacks racks or
// kMaxReceiversPerRack receivers in a rack. Extra "address_list" entries are
// ignored unread, as are unknown keys.
Decoded decode(const QByteArray& bytes);

// The JSON parser's message with the text it last read cut to `maxChars`: a
// hostile file can make that text as long as itself.
QString clipParserMessage(const QString& message, int maxChars = 80);

} // namespace RackFile
