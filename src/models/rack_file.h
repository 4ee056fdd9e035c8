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

struct Decoded {
    std::optional<RackList> racks; // absent on error
    QString error;                 // why, when absent
};

// Reads a whole file. Rejects anything that is not an arrangement: invalid
// UTF-8 or JSON, a wrong type, a missing key, a "channelType" outside 0..4, an
// address that is not a 64-bit integer. Extra "address_list" entries are
// ignored unread, as are unknown keys.
Decoded decode(const QByteArray& bytes);

} // namespace RackFile
