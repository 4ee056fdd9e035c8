/*
 * Turns a JSON scenario into a SimScenario, refusing anything outside the ranges a simulated bus
 * can use. Each reader checks its object's keys against an allowed list, reads fields with type
 * and range checks, and throws FieldError with a dotted path such as units[0].channels[1].address;
 * parseScenario catches it and the JSON library's exceptions and fills a SimScenarioError. A
 * unit's firmware, tuning range, channel plan and maxEq are defaults that each channel may
 * override. Units are read before faults and timed changes, because those must name an address
 * some channel already holds.
 */
#include "sim/sim_scenario.h"

#include "sim_default_scenario_json.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace orvane::sim {

namespace {

using json = nlohmann::ordered_json;

// What a scenario may ask for. A bus has 64 addresses; the rest is far beyond
// any real RF world and keeps a hostile file from taking the memory.
constexpr qint64 kMaxScenarioBytes = 1024 * 1024;
// Channel addresses run 1..64 and must be unique, so more units than this could never all be
// valid.
constexpr int kMaxUnits = 64;
constexpr int kMaxCarriers = 1000;
constexpr int kMaxTvStations = 200;
constexpr int kMaxOfflineWindows = 1000;
constexpr int kMaxTimedChanges = 10000;

// Thrown inside the reader only; loadScenario turns it into a SimScenarioError.
struct FieldError {
    QString field;
    QString problem;
};

// Marked noreturn so readers such as antennaFrom may end on a fail() call without a return.
[[noreturn]] void fail(const QString& field, const QString& problem) { throw FieldError{field, problem}; }

// A text from the file as a message quotes it: long ones are cut, so that a
// hostile file cannot make the message itself huge.
QString shown(const QString& t)
{
    // A 50-character text is shown as its first 40 characters followed by "...".
    constexpr int kMaxShown = 40;
    return t.size() <= kMaxShown ? t : t.left(kMaxShown) + QStringLiteral("...");
}

// The JSON parser's own message quotes the token it last read, which a
// hostile file can make as long as it likes: that quote is cut to 80
// characters, and the whole text to 300.
QString parserText(const std::exception& e)
{
    // Finds the quoted token after "last read: '" and its closing quote; a token longer than 80
    // characters keeps its first 80, then "...", then everything from the closing quote on. The
    // whole result is then cut to 300 characters.
    constexpr int kMaxLastRead = 80;
    constexpr int kMaxParserText = 300;
    QString t = QString::fromUtf8(e.what());
    static const QString kLastRead = QStringLiteral("last read: '");
    if (const qsizetype start = t.indexOf(kLastRead); start >= 0) {
        const qsizetype from = start + kLastRead.size();
        qsizetype end = t.lastIndexOf(QStringLiteral("'; expected"));
        // When "'; expected" is absent or lies before the token, the last apostrophe closes it; if
        // none lies after the token start, the token runs to the end of the text.
        if (end < from)
            end = t.lastIndexOf(QLatin1Char('\''));
        if (end < from)
            end = t.size();
        if (end - from > kMaxLastRead)
            t = t.left(from + kMaxLastRead) + QStringLiteral("...") + t.mid(end);
    }
    return t.size() <= kMaxParserText ? t : t.left(kMaxParserText) + QStringLiteral("...");
}

// Builds the dotted path for messages; at the top level (empty path) the bare key is used. Keys
// pass through shown(), so an unknown key of any length cannot swell the message.
QString key(const QString& path, const char* k)
{
    const QString name = shown(QString::fromUtf8(k));
    return path.isEmpty() ? name : path + '.' + name;
}
// For example "units" and 2 give "units[2]".
QString index(const QString& path, int i) { return path + '[' + QString::number(i) + ']'; }

// Used only in messages; everything that is not null, object, array, string or boolean, including
// every kind of number, reads as "a number".
const char* typeName(const json& j)
{
    switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "true/false";
    default: return "a number";
    }
}

void requireObject(const json& j, const QString& path)
{
    if (!j.is_object())
        fail(path, QStringLiteral("must be an object, found %1").arg(typeName(j)));
}

void requireArray(const json& j, const QString& path)
{
    if (!j.is_array())
        fail(path, QStringLiteral("must be an array, found %1").arg(typeName(j)));
}

// A list that must stay within what a bus or a test can use.
void requireList(const json& j, const QString& path, int maxItems)
{
    // The size is checked before any element is read, so an oversized list is refused without
    // touching its entries.
    requireArray(j, path);
    if (j.size() > size_t(maxItems))
        fail(path, QStringLiteral("%1 entries, at most %2").arg(j.size()).arg(maxItems));
}

// Unknown keys are refused, so that a typing mistake does not silently fall back to a default.
void checkKeys(const json& j, const QString& path, std::initializer_list<const char*> allowed)
{
    // Only unknown names are refused here; whether a required field is present is left to the
    // reader of that field.
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* a : allowed)
            known = known || it.key() == a;
        if (!known)
            fail(key(path, it.key().c_str()), QStringLiteral("unknown field"));
    }
}

// An absent key returns `def` without a range check. Whole numbers in JSON pass too, since
// is_number covers both kinds.
double number(const json& j, const char* k, const QString& path, double def, double lo, double hi)
{
    if (!j.contains(k))
        return def;
    const json& v = j.at(k);
    if (!v.is_number())
        fail(key(path, k), QStringLiteral("must be a number, found %1").arg(typeName(v)));
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < lo || d > hi)
        fail(key(path, k), QStringLiteral("%1 is outside %2..%3").arg(d).arg(lo).arg(hi));
    return d;
}

// A JSON value written with a fraction part, even 3.0, is not an integer to the parser and is
// refused as "a fraction". An absent key returns `def` unchecked, which lets callers pass defaults
// outside lo..hi.
int integer(const json& j, const char* k, const QString& path, int def, int lo, int hi, bool required = false)
{
    if (!j.contains(k)) {
        if (required)
            fail(key(path, k), QStringLiteral("is missing"));
        return def;
    }
    const json& v = j.at(k);
    if (!v.is_number_integer())
        fail(key(path, k), QStringLiteral("must be a whole number, found %1").arg(v.is_number() ? "a fraction" : typeName(v)));
    const long long n = v.get<long long>();
    if (n < lo || n > hi)
        fail(key(path, k), QStringLiteral("%1 is outside %2..%3").arg(n).arg(lo).arg(hi));
    return int(n);
}

bool boolean(const json& j, const char* k, const QString& path, bool def)
{
    if (!j.contains(k))
        return def;
    const json& v = j.at(k);
    if (!v.is_boolean())
        fail(key(path, k), QStringLiteral("must be true or false, found %1").arg(typeName(v)));
    return v.get<bool>();
}

// Absent optional keys return `def`; the value is decoded as UTF-8.
QString text(const json& j, const char* k, const QString& path, const QString& def, bool required = false)
{
    if (!j.contains(k)) {
        if (required)
            fail(key(path, k), QStringLiteral("is missing"));
        return def;
    }
    const json& v = j.at(k);
    if (!v.is_string())
        fail(key(path, k), QStringLiteral("must be a text, found %1").arg(typeName(v)));
    return QString::fromStdString(v.get<std::string>());
}

// A frequency in MHz on the 25 kHz raster, returned in kHz.
int frequencyKhz(const json& j, const char* k, const QString& path, bool required)
{
    if (!j.contains(k)) {
        if (required)
            fail(key(path, k), QStringLiteral("is missing"));
        return 0;
    }
    const double mhz = number(j, k, path, 0.0, 30.0, 1600.0);
    const double khz = mhz * 1000.0;
    const long long rounded = std::llround(khz);
    if (std::abs(khz - double(rounded)) > 1e-6 || rounded % 25 != 0)
        fail(key(path, k), QStringLiteral("%1 MHz is not on the 25 kHz raster").arg(mhz, 0, 'f', 4));
    return int(rounded);
}

// Unit-level values copied into each channel before the channel's own fields are read; steps 0
// means no tuning range was given and an empty groups list means no plan.
struct UnitDefaults {
    QString firmware = QStringLiteral("1.00");
    int startKhz = 0;
    int steps = 0;
    QList<QList<int>> groups;
    int maxEq = 0;
};

// Leaves `out` as it was when the key is absent, so a channel keeps the unit's firmware or "1.00".
void readFirmware(const json& j, const QString& path, QString& out)
{
    if (!j.contains("firmware"))
        return;
    const QString f = text(j, "firmware", path, {});
    const bool ok = f.size() == 4 && f[0].isDigit() && f[1] == '.' && f[2].isDigit() && f[3].isDigit();
    if (!ok)
        fail(key(path, "firmware"), QStringLiteral("\"%1\" must be a digit, a point and two digits, like \"1.05\"").arg(shown(f)));
    out = f;
}

// Once the object is present both fields are required; when it is absent the passed-in values
// stay, so a channel inherits the unit's range.
void readTuningRange(const json& j, const QString& path, int& startKhz, int& steps)
{
    if (!j.contains("tuningRange"))
        return;
    const QString p = key(path, "tuningRange");
    const json& r = j.at("tuningRange");
    requireObject(r, p);
    checkKeys(r, p, {"startMhz", "steps"});
    startKhz = frequencyKhz(r, "startMhz", p, true);
    // The receiver reports frequencies below 400 MHz as errors, and 4 hex digits of 25 kHz end at 1638 MHz.
    if (startKhz < 400000)
        fail(key(p, "startMhz"), QStringLiteral("must be at least 400 MHz"));
    steps = integer(r, "steps", p, 0, 1, 0xFFFF, true);
    // startKhz is on the 25 kHz raster, so the division is exact. Example: a 400 MHz start is
    // 16000 raster steps, leaving at most 65535 - 16000 = 49535 steps, which end at 400000 + 25 *
    // 49535 = 1638375 kHz.
    if (startKhz / 25 + steps > 0xFFFF)
        fail(key(p, "steps"), QStringLiteral("the range would end above 1638.375 MHz"));
}

// Either an explicit list of groups or a generated plan replaces the inherited groups; with
// neither key the groups are left as passed in.
void readGroups(const json& j, const QString& path, QList<QList<int>>& groups)
{
    if (j.contains("groups") && j.contains("groupPlan"))
        fail(key(path, "groups"), QStringLiteral("give either \"groups\" or \"groupPlan\", not both"));
    if (j.contains("groups")) {
        const QString p = key(path, "groups");
        const json& g = j.at("groups");
        requireArray(g, p);
        groups.clear();
        for (int i = 0; i < int(g.size()); ++i) {
            const QString gp = index(p, i);
            requireArray(g[i], gp);
            QList<int> presets;
            for (int c = 0; c < int(g[i].size()); ++c) {
                // Each preset is wrapped in a one-key object so frequencyKhz can check it; that
                // call has no path, so its FieldError is caught and raised again under the
                // element's own path.
                json wrap = json::object();
                wrap["f"] = g[i][c];
                const QString cp = index(gp, c);
                // Checked ahead so a text or list entry is reported as not being a frequency
                // rather than with the inner field's wording.
                if (!g[i][c].is_number())
                    fail(cp, QStringLiteral("must be a frequency in MHz, found %1").arg(typeName(g[i][c])));
                try {
                    presets.append(frequencyKhz(wrap, "f", QString(), true));
                } catch (FieldError& e) {
                    fail(cp, e.problem);
                }
            }
            groups.append(presets);
        }
    } else if (j.contains("groupPlan")) {
        const QString p = key(path, "groupPlan");
        const json& g = j.at("groupPlan");
        requireObject(g, p);
        checkKeys(g, p, {"groups", "channels", "firstMhz", "channelStepKhz", "groupStepKhz"});
        // Example plan: 2 groups, 3 channels, firstMhz 600, channelStepKhz 250, groupStepKhz 1000
        // gives group 1 at 600000, 600250, 600500 kHz and group 2 at 601000, 601250, 601500 kHz.
        const int count = integer(g, "groups", p, 0, 1, 16, true);
        const int first = frequencyKhz(g, "firstMhz", p, true);
        const int chStep = integer(g, "channelStepKhz", p, 0, 25, 100000, true);
        const int grStep = integer(g, "groupStepKhz", p, 0, 0, 500000, true);
        // Both steps on the raster keep every generated preset on it, as firstMhz already is.
        if (chStep % 25 != 0)
            fail(key(p, "channelStepKhz"), QStringLiteral("must be a multiple of 25"));
        if (grStep % 25 != 0)
            fail(key(p, "groupStepKhz"), QStringLiteral("must be a multiple of 25"));
        if (!g.contains("channels"))
            fail(key(p, "channels"), QStringLiteral("is missing"));
        const json& ch = g.at("channels");
        QList<int> counts;
        // "channels" is either one count for all groups or a list with exactly one count per
        // group.
        if (ch.is_array()) {
            if (int(ch.size()) != count)
                fail(key(p, "channels"), QStringLiteral("must list %1 counts, one per group").arg(count));
            for (int i = 0; i < count; ++i) {
                // The range is checked before get<int>() so the conversion never meets an
                // out-of-range value.
                if (!ch[i].is_number_integer() || ch[i].get<long long>() < 1 || ch[i].get<long long>() > 60)
                    fail(index(key(p, "channels"), i), QStringLiteral("must be a whole number 1..60"));
                counts.append(ch[i].get<int>());
            }
        } else {
            const int n = integer(g, "channels", p, 0, 1, 60, true);
            for (int i = 0; i < count; ++i)
                counts.append(n);
        }
        groups.clear();
        for (int gi = 0; gi < count; ++gi) {
            QList<int> presets;
            for (int c = 0; c < counts[gi]; ++c)
                presets.append(first + gi * grStep + c * chStep);
            groups.append(presets);
        }
    }
}

// Absent means "phase"; the text must match exactly, case included.
SimAntenna antennaFrom(const json& j, const QString& path)
{
    const QString a = text(j, "antenna", path, QStringLiteral("phase"));
    if (a == QLatin1String("phase"))
        return SimAntenna::phase;
    if (a == QLatin1String("a"))
        return SimAntenna::a;
    if (a == QLatin1String("b"))
        return SimAntenna::b;
    fail(key(path, "antenna"), QStringLiteral("\"%1\" must be \"phase\", \"a\" or \"b\"").arg(shown(a)));
}

// Starts from the unit defaults and checks the channel as a whole against the model's limits once
// every field is read.
SimChannelConfig readChannel(const json& j, const QString& path, SimModel model, const UnitDefaults& unit)
{
    requireObject(j, path);
    checkKeys(j, path,
              {"address", "name", "firmware", "calibration", "flags", "mute", "encryption", "locked", "tuningRange",
               "groups", "groupPlan", "group", "channel", "frequencyMhz", "squelch", "eq", "maxEq", "antenna",
               "antennaOffsetsDb", "transmitter"});
    SimChannelConfig c;
    c.address = integer(j, "address", path, 0, 1, 64, true);
    c.name = text(j, "name", path, {});
    if (c.name.size() > 6)
        fail(key(path, "name"), QStringLiteral("\"%1\" is longer than 6 characters").arg(shown(c.name)));
    // '%', '#' and '$' start requests and replies on the wire, so a name holding one would break
    // framing.
    for (QChar ch : c.name) {
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E || ch == '$' || ch == '%' || ch == '#')
            fail(key(path, "name"), QStringLiteral("\"%1\" may hold printable ASCII characters except $, % and #").arg(shown(c.name)));
    }
    c.firmware = unit.firmware;
    readFirmware(j, path, c.firmware);

    // Once calibration is given all four points are required, and each antenna's high point must
    // exceed its low one.
    if (j.contains("calibration")) {
        const QString p = key(path, "calibration");
        const json& cal = j.at("calibration");
        requireObject(cal, p);
        checkKeys(cal, p, {"aLow", "aHigh", "bLow", "bHigh"});
        c.calibration.aLow = integer(cal, "aLow", p, 0, 1, 255, true);
        c.calibration.aHigh = integer(cal, "aHigh", p, 0, 1, 255, true);
        c.calibration.bLow = integer(cal, "bLow", p, 0, 1, 255, true);
        c.calibration.bHigh = integer(cal, "bHigh", p, 0, 1, 255, true);
        if (c.calibration.aHigh <= c.calibration.aLow)
            fail(key(p, "aHigh"), QStringLiteral("must be above aLow"));
        if (c.calibration.bHigh <= c.calibration.bLow)
            fail(key(p, "bHigh"), QStringLiteral("must be above bLow"));
    }

    const int defaultFlags = model == SimModel::duv8 ? 0x60 : 0x40; // DUV-8: bit 5 set = encryption off
    // The mute, encryption and locked keys are applied after the flag byte, so they override its
    // bits. Example on a DUV-8: the default 0x60 with "encryption": true clears 0x20 to give 0x40,
    // and "locked": true then sets 0x08 to give 0x48.
    c.flags = integer(j, "flags", path, defaultFlags, 0, 255);
    // With bit 2 set, toggling mute, free frequency or encryption could turn the flag
    // byte into CR or "$", which would break the reply's framing.
    if (c.flags & 0x04)
        fail(key(path, "flags"), QStringLiteral("bit 2 (value 4) must be clear"));
    const auto setBit = [&](int bit, bool on) { c.flags = on ? (c.flags | bit) : (c.flags & ~bit); };
    if (j.contains("mute"))
        setBit(0x02, boolean(j, "mute", path, false));
    // On other models either key is refused; when both are present the message names "encryption".
    if (j.contains("encryption") || j.contains("locked")) {
        if (model != SimModel::duv8)
            fail(key(path, j.contains("encryption") ? "encryption" : "locked"), QStringLiteral("only a DUV-8 has this setting"));
        if (j.contains("encryption"))
            setBit(0x20, !boolean(j, "encryption", path, false));
        if (j.contains("locked"))
            setBit(0x08, boolean(j, "locked", path, false));
    }

    // readTuningRange demands at least one step, so steps still 0 here means neither the unit nor
    // the channel gave a range.
    c.startKhz = unit.startKhz;
    c.steps = unit.steps;
    readTuningRange(j, path, c.startKhz, c.steps);
    if (c.steps == 0)
        fail(key(path, "tuningRange"), QStringLiteral("is missing (give it on the unit or the channel)"));
    c.groups = unit.groups;
    readGroups(j, path, c.groups);
    if (c.groups.isEmpty())
        fail(key(path, "groups"), QStringLiteral("no channel plan (give \"groups\" or \"groupPlan\" on the unit or the channel)"));
    const int endKhz = c.startKhz + 25 * c.steps;
    // Names where the plan came from, so a message points at the channel's own field or marks it
    // as inherited from the unit.
    const QString planField = j.contains("groups") || j.contains("groupPlan")
                                  ? key(path, j.contains("groups") ? "groups" : "groupPlan")
                                  : key(path, "groups (from the unit)");
    // A DUV-5 allows up to 11 groups of 16 channels, the other models 16 groups of 60; every
    // preset must lie within the tuning range, both ends included.
    const int maxGroups = model == SimModel::duv5 ? 11 : 16;
    const int maxChannels = model == SimModel::duv5 ? 16 : 60;
    if (c.groups.size() > maxGroups)
        fail(planField, QStringLiteral("%1 groups, at most %2 on this model").arg(c.groups.size()).arg(maxGroups));
    for (int g = 0; g < c.groups.size(); ++g) {
        const int n = int(c.groups[g].size());
        if (n < 1 || n > maxChannels)
            fail(planField, QStringLiteral("group %1 has %2 channels, must have 1..%3").arg(g + 1).arg(n).arg(maxChannels));
        for (int ch = 0; ch < n; ++ch) {
            const int f = c.groups[g][ch];
            if (f < c.startKhz || f > endKhz)
                fail(planField, QStringLiteral("group %1 channel %2 at %3 MHz lies outside the tuning range %4..%5 MHz")
                                    .arg(g + 1).arg(ch + 1).arg(f / 1000.0, 0, 'f', 3)
                                    .arg(c.startKhz / 1000.0, 0, 'f', 3).arg(endKhz / 1000.0, 0, 'f', 3));
        }
    }
    // Example: a DUV-5 with 4 groups passes when group 1 has 4 channels and fails with 5.
    if (model == SimModel::duv5 && c.groups.first().size() % 16 != c.groups.size() % 16) {
        // The DUV-5 group-count reply carries group 1's channel count in the same digit as the
        // number of groups, so the two must agree.
        fail(planField, QStringLiteral("on a DUV-5 group 1 must have as many channels as there are groups (%1)")
                            .arg(c.groups.size()));
    }

    // The group is read first because the allowed channel numbers depend on how many presets that
    // group holds.
    c.group = integer(j, "group", path, 1, 1, int(c.groups.size()));
    c.channel = integer(j, "channel", path, 1, 1, int(c.groups[c.group - 1].size()));
    // 0 means no free frequency was given; any other value must lie within the tuning range.
    c.freeFrequencyKhz = frequencyKhz(j, "frequencyMhz", path, false);
    if (c.freeFrequencyKhz != 0 && (c.freeFrequencyKhz < c.startKhz || c.freeFrequencyKhz > endKhz))
        fail(key(path, "frequencyMhz"), QStringLiteral("lies outside the tuning range"));
    c.squelch = integer(j, "squelch", path, 0, 0, 5);

    // On a DUV-8 maxEq defaults to the unit's value and eq may not exceed it; elsewhere both stay
    // 0, since the absent-key path returns defaults without a range check.
    c.maxEq = unit.maxEq;
    if (j.contains("maxEq") || j.contains("eq")) {
        if (model != SimModel::duv8)
            fail(key(path, j.contains("eq") ? "eq" : "maxEq"), QStringLiteral("only a DUV-8 has an EQ"));
    }
    c.maxEq = integer(j, "maxEq", path, c.maxEq, 1, 29);
    c.eq = integer(j, "eq", path, 0, 0, c.maxEq);
    c.antenna = antennaFrom(j, path);

    // Each offset defaults to 0 dB and may lie between -40 and 20 dB.
    if (j.contains("antennaOffsetsDb")) {
        const QString p = key(path, "antennaOffsetsDb");
        const json& o = j.at("antennaOffsetsDb");
        requireObject(o, p);
        checkKeys(o, p, {"a", "b"});
        c.antennaAOffsetDb = number(o, "a", p, 0.0, -40.0, 20.0);
        c.antennaBOffsetDb = number(o, "b", p, 0.0, -40.0, 20.0);
    }

    // Absent fields keep the config's own transmitter defaults; an absent frequency gives 0.
    if (j.contains("transmitter")) {
        const QString p = key(path, "transmitter");
        const json& t = j.at("transmitter");
        requireObject(t, p);
        checkKeys(t, p, {"on", "frequencyMhz", "levelDbuv", "audio", "battery", "mute"});
        c.transmitter.on = boolean(t, "on", p, true);
        c.transmitter.frequencyKhz = frequencyKhz(t, "frequencyMhz", p, false);
        c.transmitter.levelDbuv = number(t, "levelDbuv", p, c.transmitter.levelDbuv, -20.0, 120.0);
        c.transmitter.audio = integer(t, "audio", p, c.transmitter.audio, 0, 6);
        c.transmitter.battery = integer(t, "battery", p, c.transmitter.battery, 0, 5);
        c.transmitter.mute = boolean(t, "mute", p, false);
    }
    return c;
}

// The model text is required and must match exactly; modelCode defaults to the model's digit
// followed by "00" and must be three printable, non-space characters other than '$' starting with
// that digit. The unit defaults are read before the channels, since each channel is read with
// them.
SimUnitConfig readUnit(const json& j, const QString& path)
{
    requireObject(j, path);
    checkKeys(j, path, {"name", "model", "modelCode", "firmware", "tuningRange", "groups", "groupPlan", "maxEq", "channels"});
    SimUnitConfig u;
    u.name = text(j, "name", path, {});
    const QString model = text(j, "model", path, {}, true);
    if (model == QLatin1String("DUV-8"))
        u.model = SimModel::duv8;
    else if (model == QLatin1String("DUV-7"))
        u.model = SimModel::duv7;
    else if (model == QLatin1String("DUV-5"))
        u.model = SimModel::duv5;
    else
        fail(key(path, "model"), QStringLiteral("\"%1\" must be \"DUV-8\", \"DUV-7\" or \"DUV-5\"").arg(shown(model)));
    const QChar lead = u.model == SimModel::duv8 ? '8' : u.model == SimModel::duv7 ? '7' : '5';
    u.modelCode = text(j, "modelCode", path, QString(lead) + "00");
    bool printable = u.modelCode.size() == 3;
    for (QChar ch : u.modelCode)
        printable = printable && ch.unicode() > 0x20 && ch.unicode() < 0x7F && ch != '$';
    if (!printable || u.modelCode[0] != lead)
        fail(key(path, "modelCode"), QStringLiteral("\"%1\" must be 3 printable characters beginning with \"%2\"").arg(shown(u.modelCode), lead));

    UnitDefaults d;
    readFirmware(j, path, d.firmware);
    readTuningRange(j, path, d.startKhz, d.steps);
    readGroups(j, path, d.groups);
    if (j.contains("maxEq") && u.model != SimModel::duv8)
        fail(key(path, "maxEq"), QStringLiteral("only a DUV-8 has an EQ"));
    // Non-DUV-8 units keep maxEq 0; a DUV-8 defaults to 10.
    d.maxEq = u.model == SimModel::duv8 ? integer(j, "maxEq", path, 10, 1, 29) : 0;

    const QString cp = key(path, "channels");
    if (!j.contains("channels"))
        fail(cp, QStringLiteral("is missing"));
    const json& ch = j.at("channels");
    requireArray(ch, cp);
    if (ch.size() != 1 && ch.size() != 2 && ch.size() != 4)
        fail(cp, QStringLiteral("a unit has 1, 2 or 4 channels, found %1").arg(ch.size()));
    for (int i = 0; i < int(ch.size()); ++i)
        u.channels.append(readChannel(ch[i], index(cp, i), u.model, d));
    return u;
}

// Reads in a fixed order; units must come before faults and changes because both check their
// addresses against those collected from the units.
SimScenario readScenario(const json& j)
{
    requireObject(j, QStringLiteral("(top level)"));
    checkKeys(j, {}, {"seed", "noiseFloorDbuv", "jitterDb", "timing", "faults", "units", "carriers", "tvStations",
                      "changes"});
    SimScenario s;
    if (j.contains("seed")) {
        const json& v = j.at("seed");
        // Negative numbers and fractions are not unsigned integers to the parser and are refused
        // along with values above 32 bits.
        if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xFFFFFFFFull)
            fail(QStringLiteral("seed"), QStringLiteral("must be a whole number 0..4294967295"));
        s.seed = quint32(v.get<unsigned long long>());
    }
    s.noiseFloorDbuv = number(j, "noiseFloorDbuv", {}, s.noiseFloorDbuv, -30.0, 60.0);
    s.jitterDb = number(j, "jitterDb", {}, s.jitterDb, 0.0, 10.0);

    if (j.contains("timing")) {
        const QString p = QStringLiteral("timing");
        const json& t = j.at("timing");
        requireObject(t, p);
        checkKeys(t, p, {"latencyMs", "pacing", "duvSilenceMs"});
        s.timing.latencyMs = number(t, "latencyMs", p, s.timing.latencyMs, 0.0, 10000.0);
        s.timing.pacing = boolean(t, "pacing", p, s.timing.pacing);
        s.timing.duvSilenceMs = integer(t, "duvSilenceMs", p, s.timing.duvSilenceMs, 0, 600000);
    }

    // Collects every channel address across all units; a second use is reported at the path of the
    // channel that repeats it.
    QSet<int> addresses;
    if (j.contains("units")) {
        const json& u = j.at("units");
        requireList(u, QStringLiteral("units"), kMaxUnits);
        for (int i = 0; i < int(u.size()); ++i) {
            const QString p = index(QStringLiteral("units"), i);
            SimUnitConfig unit = readUnit(u[i], p);
            for (int c = 0; c < unit.channels.size(); ++c) {
                const int a = unit.channels[c].address;
                if (addresses.contains(a))
                    fail(index(p + ".channels", c) + ".address", QStringLiteral("address %1 is used twice").arg(a));
                addresses.insert(a);
            }
            s.units.append(unit);
        }
    }

    if (j.contains("faults")) {
        const QString p = QStringLiteral("faults");
        const json& f = j.at("faults");
        requireObject(f, p);
        checkKeys(f, p, {"dropReplies", "dropRepliesOf", "strayBytes", "splitReplies", "foreignReplies", "slowReplies", "slowReplyMs",
                         "offline", "unplugAtMs", "replugAfterMs"});
        // Each probability lies in 0..1 and defaults to 0.
        s.faults.dropReplies = number(f, "dropReplies", p, 0.0, 0.0, 1.0);
        if (f.contains("dropRepliesOf")) {
            const QString dp = key(p, "dropRepliesOf");
            const json& list = f.at("dropRepliesOf");
            requireList(list, dp, 64);
            for (int i = 0; i < int(list.size()); ++i) {
                if (!list[i].is_number_integer() || list[i].get<long long>() < 1 || list[i].get<long long>() > 64)
                    fail(index(dp, i), QStringLiteral("must be an address 1..64"));
                s.faults.dropRepliesOf.append(int(list[i].get<long long>()));
            }
        }
        s.faults.strayBytes = number(f, "strayBytes", p, 0.0, 0.0, 1.0);
        s.faults.splitReplies = number(f, "splitReplies", p, 0.0, 0.0, 1.0);
        s.faults.foreignReplies = number(f, "foreignReplies", p, 0.0, 0.0, 1.0);
        s.faults.slowReplies = number(f, "slowReplies", p, 0.0, 0.0, 1.0);
        s.faults.slowReplyMs = integer(f, "slowReplyMs", p, s.faults.slowReplyMs, 0, 60000);
        // Both default to -1, the lowest value accepted.
        s.faults.unplugAtMs = integer(f, "unplugAtMs", p, -1, -1, 86400000);
        s.faults.replugAfterMs = integer(f, "replugAfterMs", p, -1, -1, 86400000);
        if (f.contains("offline")) {
            const QString op = key(p, "offline");
            const json& o = f.at("offline");
            requireList(o, op, kMaxOfflineWindows);
            for (int i = 0; i < int(o.size()); ++i) {
                const QString wp = index(op, i);
                requireObject(o[i], wp);
                checkKeys(o[i], wp, {"address", "atMs", "forMs"});
                SimOfflineWindow w;
                w.address = integer(o[i], "address", wp, 0, 1, 64, true);
                // An offline window must name an address some channel holds, and it lasts at least
                // 1 ms.
                if (!addresses.contains(w.address))
                    fail(key(wp, "address"), QStringLiteral("no channel has address %1").arg(w.address));
                w.atMs = integer(o[i], "atMs", wp, 0, 0, 86400000, true);
                w.forMs = integer(o[i], "forMs", wp, 0, 1, 86400000, true);
                s.faults.offline.append(w);
            }
        }
    }

    if (j.contains("changes")) {
        const QString cp = QStringLiteral("changes");
        const json& c = j.at("changes");
        requireList(c, cp, kMaxTimedChanges);
        for (int i = 0; i < int(c.size()); ++i) {
            const QString p = index(cp, i);
            requireObject(c[i], p);
            checkKeys(c[i], p, {"atMs", "address", "battery", "levelDbuv", "on", "mute", "audio"});
            SimTimedChange change;
            change.atMs = integer(c[i], "atMs", p, 0, 0, 86400000, true);
            change.address = integer(c[i], "address", p, 0, 1, 64, true);
            if (!addresses.contains(change.address))
                fail(key(p, "address"), QStringLiteral("no channel has address %1").arg(change.address));
            // Each optional field is set only when present, so an absent one keeps the change's
            // own default.
            if (c[i].contains("battery"))
                change.battery = integer(c[i], "battery", p, 0, 0, 5);
            if (c[i].contains("levelDbuv"))
                change.levelDbuv = number(c[i], "levelDbuv", p, 0.0, -20.0, 120.0);
            if (c[i].contains("on"))
                change.on = boolean(c[i], "on", p, true);
            if (c[i].contains("mute"))
                change.mute = boolean(c[i], "mute", p, false);
            if (c[i].contains("audio"))
                change.audio = integer(c[i], "audio", p, 0, 0, 6);
            s.changes.append(change);
        }
        // Sorted by time; the stable sort keeps changes sharing one atMs in file order.
        std::stable_sort(s.changes.begin(), s.changes.end(),
                         [](const SimTimedChange& a, const SimTimedChange& b) { return a.atMs < b.atMs; });
    }

    if (j.contains("carriers")) {
        const json& c = j.at("carriers");
        requireList(c, QStringLiteral("carriers"), kMaxCarriers);
        for (int i = 0; i < int(c.size()); ++i) {
            const QString p = index(QStringLiteral("carriers"), i);
            requireObject(c[i], p);
            checkKeys(c[i], p, {"name", "frequencyMhz", "levelDbuv", "bandwidthKhz"});
            SimCarrier carrier;
            carrier.name = text(c[i], "name", p, QStringLiteral("carrier %1").arg(i + 1));
            // An absent frequency first yields 0 here, then the next check refuses it as missing.
            const double mhz = number(c[i], "frequencyMhz", p, 0.0, 30.0, 1600.0);
            if (!c[i].contains("frequencyMhz"))
                fail(key(p, "frequencyMhz"), QStringLiteral("is missing"));
            // Rounded to the nearest kHz, so 600.0004 MHz becomes 600000 kHz.
            carrier.frequencyKhz = int(std::llround(mhz * 1000.0)); // foreign carriers need not sit on the raster
            carrier.levelDbuv = number(c[i], "levelDbuv", p, 0.0, -20.0, 120.0);
            if (!c[i].contains("levelDbuv"))
                fail(key(p, "levelDbuv"), QStringLiteral("is missing"));
            // Bandwidth defaults to 200 kHz.
            carrier.bandwidthKhz = integer(c[i], "bandwidthKhz", p, 200, 1, 2000);
            s.carriers.append(carrier);
        }
    }

    if (j.contains("tvStations")) {
        const json& t = j.at("tvStations");
        requireList(t, QStringLiteral("tvStations"), kMaxTvStations);
        for (int i = 0; i < int(t.size()); ++i) {
            const QString p = index(QStringLiteral("tvStations"), i);
            requireObject(t[i], p);
            checkKeys(t[i], p, {"name", "startMhz", "widthMhz", "levelDbuv"});
            SimTvStation tv;
            tv.name = text(t[i], "name", p, QStringLiteral("TV %1").arg(i + 1));
            if (!t[i].contains("startMhz"))
                fail(key(p, "startMhz"), QStringLiteral("is missing"));
            // The start is rounded to the nearest kHz and, like carriers, need not sit on the
            // raster.
            tv.startKhz = int(std::llround(number(t[i], "startMhz", p, 0.0, 30.0, 1600.0) * 1000.0));
            // Width is 6, 7 or 8 MHz, 8 when absent.
            const int width = integer(t[i], "widthMhz", p, 8, 6, 8);
            tv.widthKhz = width * 1000;
            if (!t[i].contains("levelDbuv"))
                fail(key(p, "levelDbuv"), QStringLiteral("is missing"));
            tv.levelDbuv = number(t[i], "levelDbuv", p, 0.0, -20.0, 120.0);
            s.tvStations.append(tv);
        }
    }
    return s;
}

} // namespace

// The size limit is checked before parsing. Syntax errors and other library errors leave the field
// empty; a FieldError fills field and problem; a library exception thrown while reading values is
// caught too. Any failure returns nothing, and `error` is written only when not null.
std::optional<SimScenario> parseScenario(const QByteArray& text, SimScenarioError* error)
{
    if (text.size() > kMaxScenarioBytes) {
        if (error)
            *error = {QString(), QStringLiteral("%1 bytes, a scenario holds at most %2").arg(text.size()).arg(kMaxScenarioBytes)};
        return std::nullopt;
    }
    json j;
    try {
        j = json::parse(text.constData(), text.constData() + text.size());
    } catch (const json::parse_error& e) {
        if (error)
            *error = {QString(), QStringLiteral("not valid JSON (at byte %1): %2").arg(e.byte).arg(parserText(e))};
        return std::nullopt;
    } catch (const json::exception& e) {
        // A number beyond a double (1e400) is out_of_range, not a parse_error.
        if (error)
            *error = {QString(), QStringLiteral("not valid JSON: %1").arg(parserText(e))};
        return std::nullopt;
    }
    try {
        return readScenario(j);
    } catch (const FieldError& e) {
        if (error)
            *error = {e.field, e.problem};
    } catch (const json::exception& e) {
        if (error)
            *error = {QString(), QString::fromUtf8(e.what())};
    }
    return std::nullopt;
}

std::optional<SimScenario> loadScenarioFile(const QString& path, SimScenarioError* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = {QString(), QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
        return std::nullopt;
    }
    // Refused before reading, so a huge file is never loaded whole.
    if (f.size() > kMaxScenarioBytes) {
        if (error)
            *error = {QString(), QStringLiteral("%1 is %2 bytes, a scenario holds at most %3").arg(path).arg(f.size()).arg(kMaxScenarioBytes)};
        return std::nullopt;
    }
    // At most one byte over the limit is read, so a file that grew after the size check is still
    // refused by parseScenario.
    return parseScenario(f.read(kMaxScenarioBytes + 1), error);
}

QByteArray defaultScenarioJson() { return QByteArray(kDefaultScenarioJson); }

// With assertions compiled out, a failed parse yields a default-constructed SimScenario.
SimScenario defaultScenario()
{
    SimScenarioError e;
    auto s = parseScenario(defaultScenarioJson(), &e);
    // The built-in text is checked by the tests; an error here is a build mistake.
    Q_ASSERT_X(s.has_value(), "defaultScenario", qPrintable(e.message()));
    return s ? *s : SimScenario{};
}

QString modelDisplayName(SimModel model)
{
    switch (model) {
    case SimModel::duv7: return QStringLiteral("DUV-7");
    case SimModel::duv8: return QStringLiteral("DUV-8");
    case SimModel::duv5: return QStringLiteral("DUV-5");
    }
    // Reached only for a value outside the three enumerators.
    return QStringLiteral("Unknown");
}

} // namespace orvane::sim
