#pragma once

#include "watch/show_record_format.h"

#include <QFile>
#include <QString>

#include <vector>

// The samples the show database does not hold yet, in a plain file beside it
// ("<database>-pending"). The writer appends each second's batch as one
// record with one write(): once that returns, a killed process has lost
// nothing of it. Once a minute the held samples go into the database in one
// transaction that also stores the file's generation, and the file starts
// anew with the next generation. At its next start the writer replays a file
// whose generation is above the stored one, and only such a file: a process
// killed between the commit and the new start leaves a file that the database
// already holds, which is never replayed. Readers read it without changing it.
//
//   header  "OrvPend1", generation (8 bytes, little-endian)
//   record  payload length (4 bytes LE), CRC-32 of the payload (4 bytes LE), payload
//   payload first sample time (8 bytes LE), then per channel in the batch: varint address,
//           varint count, and for each sample a zigzag varint of ms since the channel's
//           previous sample (the first: since the first sample time) and the three value
//           bytes of the show record format
class ShowPendingFile {
public:
    static QString pathFor(const QString& databasePath) { return databasePath + QStringLiteral("-pending"); }

    struct Contents {
        bool exists = false;
        // Not such a file, or a record that fails its check (a record cut short at the end is
        // what a killed write leaves: no damage).
        bool damaged = false;
        qint64 generation = 0; // 0 without a readable header
        qint64 validBytes = 0; // up to the end of the last whole record
        std::vector<show_record::Packed> samples; // of the whole records, in the order written
    };
    // Reads the file as it is now, changing nothing.
    static Contents read(const QString& path);
    // The contents of a file's bytes.
    static Contents parse(const QByteArray& bytes);

    explicit ShowPendingFile(QString path);
    ShowPendingFile(const ShowPendingFile&) = delete;
    ShowPendingFile& operator=(const ShowPendingFile&) = delete;

    // Empties the file and gives it `generation`; false when it cannot be written.
    bool restart(qint64 generation);
    // Goes on appending to the file as it is, cut to `validBytes` (a record cut short leaves).
    bool adopt(qint64 generation, qint64 validBytes);
    // Writes the batch as one record.
    bool append(const std::vector<show_record::Packed>& samples);
    void remove();

    bool isOpen() const { return _file.isOpen(); }
    qint64 generation() const { return _generation; }
    const QString& path() const { return _path; }
    QString lastError() const { return _file.errorString(); }

    static QByteArray encodeRecord(const std::vector<show_record::Packed>& samples);
    static QByteArray header(qint64 generation);

private:
    bool openForAppend();

    QString _path;
    QFile _file;
    qint64 _generation = 0;
};
