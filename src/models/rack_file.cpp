/*
 * Converts rack arrangements to the compact JSON file and back. It uses nlohmann's ordered_json,
 * so keys stay in insertion order: name, channelType, address_list. Encoding walks racks, then
 * receivers, then addresses. Decoding walks the same tree and checks each level with helpers that
 * throw FileError, carrying a path such as racks[0].receivers[2] and a Problem kind. decode
 * catches these and the parser's exceptions and returns them as message, problem and line, never
 * throwing to its caller.
 */
#include "models/rack_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// A reason the file is not an arrangement; caught at the top and returned as text.
struct FileError : std::runtime_error {
    // Any failure not given a specific kind is reported as notAnArrangement.
    explicit FileError(const std::string& what, RackFile::Problem problem = RackFile::Problem::notAnArrangement)
        : std::runtime_error(what), problem(problem)
    {
    }
    RackFile::Problem problem;
};

std::string utf8(const QString& s)
{
    // The length is passed explicitly, so NUL characters inside a name are kept rather than ending
    // the string.
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

Json receiverToJson(const Receiver& receiver)
{
    Json addresses = Json::array();
    for (const std::int64_t a : receiver.addressOfChannels)
        addresses.push_back(a);
    Json o = Json::object();
    o["name"] = utf8(receiver.name);
    o["channelType"] = receiver.channelType;
    o["address_list"] = std::move(addresses);
    return o;
}

Json rackToJson(const Rack& rack)
{
    Json receivers = Json::array();
    for (const auto& r : rack.receivers)
        receivers.push_back(receiverToJson(*r));
    Json o = Json::object();
    o["name"] = utf8(rack.name);
    o["receivers"] = std::move(receivers);
    return o;
}

// Throws when the key is absent. The returned reference is into `object` and lives only as long as
// it does.
const Json& member(const Json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw FileError(where + ": missing \"" + key + "\"");
    return *it;
}

QString stringMember(const Json& object, const char* key, const std::string& where)
{
    const Json& v = member(object, key, where);
    if (!v.is_string())
        throw FileError(where + ": \"" + key + "\" is not a string");
    return QString::fromStdString(v.get_ref<const std::string&>());
}

// An integer that fits 64 signed bits; 4.0 or 1e2 are not integers here.
std::int64_t integerValue(const Json& v, const std::string& what)
{
    // nlohmann stores non-negative integers from parsed text as unsigned, so the signed case is
    // taken first and the unsigned case is then range-checked. For example, 9223372036854775808
    // exceeds the int64 maximum and is reported as out of range, while floating values reach the
    // final throw.
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        throw FileError(what + " is out of range");
    }
    throw FileError(what + " is not an integer");
}

std::shared_ptr<Receiver> receiverFromJson(const Json& o, const std::string& where)
{
    if (!o.is_object())
        throw FileError(where + " is not an object");
    const QString name = stringMember(o, "name", where);
    // A negative type is reported as notAnArrangement and one above kMaxChannelType as
    // tooManySlots, so the caller can tell a malformed file from an oversized one.
    const std::int64_t type = integerValue(member(o, "channelType", where), where + ".channelType");
    // A file must not make the console build thousands of slots.
    if (type < 0 || type > Receiver::kMaxChannelType)
        throw FileError(where + ".channelType " + std::to_string(type) + " is not 0 to 4",
                        type > Receiver::kMaxChannelType ? RackFile::Problem::tooManySlots
                                                         : RackFile::Problem::notAnArrangement);
    // After the range check the int cast cannot narrow, and the constructor sizes
    // addressOfChannels to `type` slots, all 0.
    auto receiver = std::make_shared<Receiver>(name, static_cast<int>(type));
    const Json& list = member(o, "address_list", where);
    if (!list.is_array())
        throw FileError(where + ": \"address_list\" is not an array");
    // Only the first `type` entries are read. With type 2 and a list of five, entries [0] and [1]
    // are read and the rest are never checked. A shorter list leaves the remaining slots at 0.
    const size_t n = std::min(list.size(), static_cast<size_t>(type));
    for (size_t i = 0; i < n; ++i)
        receiver->addressOfChannels[i] =
            integerValue(list[i], where + ".address_list[" + std::to_string(i) + "]");
    return receiver;
}

std::shared_ptr<Rack> rackFromJson(const Json& o, const std::string& where)
{
    if (!o.is_object())
        throw FileError(where + " is not an object");
    auto rack = std::make_shared<Rack>(stringMember(o, "name", where));
    const Json& receivers = member(o, "receivers", where);
    if (!receivers.is_array())
        throw FileError(where + ": \"receivers\" is not an array");
    // The count is checked before any receiver is built, so an oversized rack allocates nothing
    // for its receivers.
    if (receivers.size() > RackFile::kMaxReceiversPerRack)
        throw FileError(where + " holds " + std::to_string(receivers.size()) + " receivers, more than " +
                            std::to_string(RackFile::kMaxReceiversPerRack),
                        RackFile::Problem::tooLarge);
    for (size_t i = 0; i < receivers.size(); ++i)
        rack->receivers.push_back(receiverFromJson(receivers[i], where + ".receivers[" + std::to_string(i) + "]"));
    return rack;
}

} // namespace

namespace RackFile {

QByteArray encode(const RackList& racks)
{
    Json top = Json::array();
    for (const auto& rack : racks)
        top.push_back(rackToJson(*rack));
    // Compact, non-ASCII as UTF-8; names come from QString, so they are valid UTF-8.
    const std::string text = top.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Decoded decode(const QByteArray& bytes)
{
    Decoded out;
    try {
        // Parses the raw bytes directly. Malformed JSON or invalid UTF-8 in a string raises
        // parse_error, which is caught below.
        const Json top = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!top.is_array())
            throw FileError("the top level is not an array");
        // The rack count is checked before any rack is built.
        if (top.size() > kMaxRacks)
            throw FileError(std::to_string(top.size()) + " racks, more than " + std::to_string(kMaxRacks),
                            Problem::tooLarge);
        RackList racks;
        racks.reserve(top.size());
        for (size_t i = 0; i < top.size(); ++i)
            racks.push_back(rackFromJson(top[i], "racks[" + std::to_string(i) + "]"));
        // `racks` is filled only after every rack decoded, so on any error `out.racks` stays
        // empty.
        out.racks = std::move(racks);
    } catch (const FileError& e) {
        out.error = QString::fromStdString(e.what());
        out.problem = e.problem;
    } catch (const Json::parse_error& e) {
        out.error = clipParserMessage(QString::fromStdString(e.what()));
        out.problem = Problem::invalidJson;
        // The parser counts bytes; the operator's editor counts lines.
        const qsizetype upTo = std::min<qsizetype>(bytes.size(), static_cast<qsizetype>(e.byte));
        out.line = 1 + static_cast<int>(std::count(bytes.constData(), bytes.constData() + std::max<qsizetype>(0, upTo - 1), '\n'));
    } catch (const Json::exception& e) {
        // Other library exceptions carry no byte position, so no line is given.
        out.error = clipParserMessage(QString::fromStdString(e.what()));
        out.problem = Problem::invalidJson;
        out.line = 0;
    }
    return out;
}

// Cuts only the quoted text after "last read: '", which ends at "'; expected", otherwise at the
// last quote, otherwise at the end. Without that marker the whole message is capped at four times
// maxChars. With maxChars 80 and 200 quoted characters, the first 80 are kept, then "...", then
// everything from the closing quote on.
QString clipParserMessage(const QString& message, int maxChars)
{
    static const QString kLastRead = QStringLiteral("last read: '");
    const qsizetype start = message.indexOf(kLastRead);
    if (start < 0)
        return message.size() <= maxChars * 4 ? message : message.left(maxChars * 4) + QStringLiteral("...");
    const qsizetype from = start + kLastRead.size();
    qsizetype end = message.lastIndexOf(QStringLiteral("'; expected"));
    if (end < from)
        end = message.lastIndexOf(QLatin1Char('\''));
    if (end < from)
        end = message.size();
    // The quoted part is already short enough, so the message is returned unchanged.
    if (end - from <= maxChars)
        return message;
    return message.left(from + maxChars) + QStringLiteral("...") + message.mid(end);
}

} // namespace RackFile
