/*
 * Encodes batches of packed samples into length-prefixed, checksummed records, appends them to the
 * pending file, and parses such a file back. The writer must call restart or adopt before append,
 * because append refuses a file that is not open. Both open the file unbuffered in append mode, so
 * each record reaches the file in one write. parse reads the header, then record after record. It
 * keeps the samples of every whole record that passes its CRC and decodes, stops at the first cut
 * or damaged record, and reports validBytes so that adopt can cut the tail off.
 */
#include "watch/show_pending_file.h"

#include <QtEndian>

#include <array>
#include <map>

namespace {

constexpr char kMagic[] = "OrvPend1";
constexpr qint64 kHeaderBytes = 16;
constexpr qint64 kRecordHeadBytes = 8;
// A length above this is damage, not a record: a second of 64 channels is a few kB.
constexpr quint32 kMaxRecordBytes = 16u * 1024 * 1024;

// CRC-32 over the payload, with its table built once on the first call; parse compares the result
// against the check stored in each record head.
quint32 crc32(const char* data, qsizetype n)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < n; ++i)
        c = table[(c ^ quint8(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Seven bits a byte, low bits first, with the high bit set while more bytes follow: 300 gives 0xAC
// 0x02.
void putVarint(QByteArray& out, quint64 v)
{
    do {
        const quint8 low = v & 0x7F;
        v >>= 7;
        out.append(char(v ? (low | 0x80) : low));
    } while (v);
}

// Reads at most ten bytes (shifts 0 to 63) and advances p; it returns false when the bytes run out
// or no byte without the high bit comes, and decodePayload treats that as damage.
bool getVarint(const quint8*& p, const quint8* end, quint64& v)
{
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const quint8 b = *p++;
        v |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

void putLe64(QByteArray& out, qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// The samples of one record's payload; false when it does not decode to the end.
bool decodePayload(const quint8* p, const quint8* end, std::vector<show_record::Packed>& out)
{
    // The payload must at least hold the 8-byte base time.
    if (end - p < 8)
        return false;
    const qint64 base = qFromLittleEndian<qint64>(p);
    p += 8;
    while (p < end) {
        quint64 address = 0, count = 0;
        // Every sample takes at least four bytes, so a count above the bytes left can never
        // decode, and it is rejected at once.
        if (!getVarint(p, end, address) || !getVarint(p, end, count) || address > 0xFFFF || count > quint64(end - p))
            return false;
        // Each channel's times restart from the payload's base, matching encodeRecord; the zigzag
        // undoes the encoder's, so z 5 gives -3 and z 6 gives 3.
        qint64 t = base;
        for (quint64 i = 0; i < count; ++i) {
            quint64 z = 0;
            // Every time delta must be followed by the sample's three value bytes.
            if (!getVarint(p, end, z) || end - p < 3)
                return false;
            // Wrapping arithmetic: a damaged record that passed its check gives odd times, never undefined ones.
            t = qint64(quint64(t) + quint64(qint64(z >> 1) ^ -qint64(z & 1)));
            out.push_back({t, int(address), p[0], p[1], p[2]});
            p += 3;
        }
    }
    return true;
}

} // namespace

// Sixteen bytes: the eight magic bytes, then the generation in little-endian, which parse requires
// to be above 0.
QByteArray ShowPendingFile::header(qint64 generation)
{
    QByteArray h(kMagic, 8);
    putLe64(h, generation);
    return h;
}

QByteArray ShowPendingFile::encodeRecord(const std::vector<show_record::Packed>& samples)
{
    // Grouped by channel in the order each first appears; each channel keeps its own order,
    // which is all the database's rows depend on.
    std::vector<int> order;
    std::map<int, std::vector<const show_record::Packed*>> byChannel;
    for (const auto& s : samples) {
        // A new channel gets an empty list from the map, which is how its first appearance is
        // noticed.
        auto& list = byChannel[s.address];
        if (list.empty())
            order.push_back(s.address);
        list.push_back(&s);
    }
    QByteArray payload;
    // Rough size: 8 bytes for the base, about five bytes a sample, and about three for each
    // channel's address and count.
    payload.reserve(qsizetype(8 + samples.size() * 5 + order.size() * 3));
    // A channel whose first sample is earlier than the batch's first sample gets a negative first
    // delta, hence the zigzag below.
    const qint64 base = samples.empty() ? 0 : samples.front().timeMs;
    putLe64(payload, base);
    for (int address : order) {
        const auto& list = byChannel[address];
        putVarint(payload, quint64(address));
        putVarint(payload, list.size());
        qint64 last = base;
        for (const auto* s : list) {
            // Unsigned subtraction wraps instead of overflowing; the zigzag maps -3 to 5 and 3 to
            // 6, so small steps of either sign stay one byte.
            const qint64 dt = qint64(quint64(s->timeMs) - quint64(last));
            last = s->timeMs;
            putVarint(payload, (quint64(dt) << 1) ^ quint64(dt >> 63));
            payload.append(char(s->rfA));
            payload.append(char(s->rfB));
            payload.append(char(s->flags));
        }
    }
    // The record head holds the payload length in bytes 0-3 and its CRC-32 in bytes 4-7, both
    // little-endian.
    QByteArray record(kRecordHeadBytes, Qt::Uninitialized);
    qToLittleEndian(quint32(payload.size()), record.data());
    qToLittleEndian(crc32(payload.constData(), payload.size()), record.data() + 4);
    record.append(payload);
    return record;
}

ShowPendingFile::Contents ShowPendingFile::read(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives default Contents: exists false, generation 0, no samples.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.readAll());
}

ShowPendingFile::Contents ShowPendingFile::parse(const QByteArray& all)
{
    Contents c;
    c.exists = true;
    if (all.isEmpty())
        return c; // emptied, its new header not yet written
    // A file shorter than the 16-byte header, or one without the magic, is damaged, with
    // generation 0 and no samples.
    if (all.size() < kHeaderBytes || !all.startsWith(QByteArray(kMagic, 8))) {
        c.damaged = true;
        return c;
    }
    const auto* begin = reinterpret_cast<const quint8*>(all.constData());
    c.generation = qFromLittleEndian<qint64>(begin + 8);
    if (c.generation <= 0) {
        c.damaged = true;
        c.generation = 0;
        return c;
    }
    qint64 at = kHeaderBytes;
    c.validBytes = at;
    const qint64 size = all.size();
    // With fewer than 8 bytes left, the record head was cut short, so the loop ends without damage
    // and validBytes stays at the end of the last whole record.
    while (size - at >= kRecordHeadBytes) {
        const quint32 length = qFromLittleEndian<quint32>(begin + at);
        const quint32 crc = qFromLittleEndian<quint32>(begin + at + 4);
        // This is checked before the length is compared with the bytes left, so a huge damaged
        // length counts as damage, not as a record cut short.
        if (length > kMaxRecordBytes) {
            c.damaged = true;
            break;
        }
        if (size - at - kRecordHeadBytes < qint64(length))
            break; // cut short by a kill during its write
        const auto* payload = begin + at + kRecordHeadBytes;
        std::vector<show_record::Packed> samples;
        // A failing record stops the walk: its samples and those of every record after it are
        // dropped, and validBytes keeps pointing at its start.
        if (crc32(reinterpret_cast<const char*>(payload), length) != crc
            || !decodePayload(payload, payload + length, samples)) {
            c.damaged = true;
            break;
        }
        c.samples.insert(c.samples.end(), samples.begin(), samples.end());
        at += kRecordHeadBytes + length;
        c.validBytes = at;
    }
    return c;
}

// The QFile only names the path; nothing is opened until restart or adopt.
ShowPendingFile::ShowPendingFile(QString path) : _path(std::move(path)), _file(_path) {}

bool ShowPendingFile::openForAppend()
{
    // Later calls reuse the handle that the first restart or adopt opened.
    if (_file.isOpen())
        return true;
    // Unbuffered: every record is one write() of its own, in the file once it returns.
    return _file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered);
}

bool ShowPendingFile::restart(qint64 generation)
{
    // Emptying the file and then writing the header gives a file that parse reads as this
    // generation with no records; a kill between the two steps leaves an empty file, which parse
    // reports as existing and not damaged.
    if (!openForAppend() || !_file.resize(0))
        return false;
    const QByteArray h = header(generation);
    if (_file.write(h) != h.size())
        return false;
    _generation = generation;
    return true;
}

bool ShowPendingFile::adopt(qint64 generation, qint64 validBytes)
{
    // Cutting the file to its last whole record makes the next append start on a record boundary;
    // otherwise the cut tail would make parse stop before the new records.
    if (!openForAppend() || (_file.size() != validBytes && !_file.resize(validBytes)))
        return false;
    _generation = generation;
    return true;
}

bool ShowPendingFile::append(const std::vector<show_record::Packed>& samples)
{
    // An empty batch writes no record at all.
    if (samples.empty())
        return true;
    // False until restart or adopt has opened the file.
    if (!_file.isOpen())
        return false;
    const QByteArray record = encodeRecord(samples);
    return _file.write(record) == record.size();
}

void ShowPendingFile::remove()
{
    // The file is closed first, so the handle is released before the path is deleted.
    _file.close();
    QFile::remove(_path);
}
