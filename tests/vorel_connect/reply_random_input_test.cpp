// Seeded random and mutated replies: the reply assembler and every reply
// parser of the command set. The valid examples are what the simulated
// receivers answer; the mutations come from tests/support/random_inputs.h.

#include "channel_test_support.h"

#include "sim/sim_bus.h"
#include "support/random_inputs.h"
#include "support/sim_link.h"

#include <gtest/gtest.h>

#include <QMap>

#include <functional>
#include <random>

using namespace orvane::test;

namespace {

struct Operation {
    const char* name;
    std::function<QCoro::Task<bool>(VorelChannel&)> call;
    int cases = 250; // fewer where the exchange ends with the receiver's pause
};

// Every operation whose reply is parsed, each with exactly one request on a
// DUV-8 of known calibration (address 01 of the default simulated bus).
const std::vector<Operation>& operations()
{
    static const std::vector<Operation> ops = {
        {"readModel", [](VorelChannel& c) { return c.readModel(); }},
        {"readFirmwareVersion", [](VorelChannel& c) { return c.readFirmwareVersion(); }},
        {"readName", [](VorelChannel& c) { return c.readName(); }},
        {"readGroupAndChannel", [](VorelChannel& c) { return c.readGroupAndChannel(); }},
        {"readFrequency", [](VorelChannel& c) { return c.readFrequency(); }},
        {"readSquelch", [](VorelChannel& c) { return c.readSquelch(); }},
        {"readEQ", [](VorelChannel& c) { return c.readEQ(); }},
        {"readStartFrequency", [](VorelChannel& c) { return c.readStartFrequency(); }},
        {"readMaxUserChannel", [](VorelChannel& c) { return c.readMaxUserChannel(); }},
        {"readAdcValue", [](VorelChannel& c) { return c.readAdcValue(); }},
        {"writeSquelch", [](VorelChannel& c) { return c.writeSquelch(3); }},
        {"writeMute", [](VorelChannel& c) { return c.writeMute(true); }},
        {"writeGroupAndChannel", [](VorelChannel& c) { return c.writeGroupAndChannel(1, 2); }, 50},
        {"writeFrequencyReturnADC", [](VorelChannel& c) { return c.writeFrequencyReturnADC(500.0, 80); }},
    };
    return ops;
}

// A channel as the scan leaves it: model and calibration known.
void prepare(VorelChannel& c)
{
    c.model = VorelModel::duv8;
    c.vtaLow = 40;
    c.vtaHigh = 200;
    c.vtbLow = 40;
    c.vtbHigh = 200;
}

// The simulator's own reply lines ("$01...\r") to each operation.
QMap<QString, QList<QByteArray>> validReplies()
{
    QMap<QString, QList<QByteArray>> out;
    orvane::sim::SimBus bus;
    auto link = std::make_shared<VorelConnectInProcess>();
    attachSimBus(*link, bus);
    run(link->open(QStringLiteral("sim")));
    QList<QByteArray>* sink = nullptr;
    QObject::connect(&bus, &orvane::sim::SimBus::transmit, &bus, [&](const QByteArray& bytes) {
        if (sink)
            sink->append(bytes);
    });
    for (const Operation& op : operations()) {
        auto channel = std::make_shared<VorelChannel>(QStringLiteral("01"), link);
        prepare(*channel);
        sink = &out[QString::fromLatin1(op.name)];
        run(op.call(*channel));
        spin(std::chrono::milliseconds(5));
    }
    sink = nullptr;
    link->close();
    return out;
}

// The reply assembler: any bytes in any chunks end either unmatched or as a
// reply that carries our address (from its "$" up to, not including, the
// last CR; CRs inside stay, the parsers read by position).
TEST(RandomInput, ReplyAssemblerMatchesOnlyWholeRepliesOfItsAddress)
{
    QList<QByteArray> examples;
    for (const auto& list : validReplies())
        examples += list;
    examples += QByteArray("$02ABCDE\r$01105\r");
    ASSERT_GT(examples.size(), 10);
    forEachRandomInput(examples, "$\r0", 4000, [&](const QByteArray& input) {
        std::mt19937 split(uint(qHash(input))); // the chunking follows from the input: a seed replays it
        VorelCommand cmd(QStringLiteral("%01A\r"), 80);
        bool complete = false;
        qsizetype at = 0;
        while (at < input.size() && !complete) {
            const qsizetype n = 1 + qsizetype(split() % 8);
            complete = cmd.handleRecvData(input.mid(at, n));
            at += n;
        }
        if (complete) {
            EXPECT_TRUE(cmd.received.startsWith(QLatin1String("$01"))) << cmd.received.toStdString();
        }
        VorelCommand broadcast(QStringLiteral("#00A1\r"), 350);
        broadcast.handleRecvData(input); // takes anything; must not fail
    });
}

// Every reply parser: hostile payloads in a well-framed reply give true or
// false, never a crash, and never a further request on the bus.
TEST(RandomInput, ReplyParsersTakeAnyPayloadAndWriteNothingMore)
{
    const auto valid = validReplies();
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        QList<QByteArray> examples;
        for (const QByteArray& line : valid.value(QString::fromLatin1(op.name)))
            examples << line.mid(3).chopped(line.endsWith('\r') ? 1 : 0); // the payload
        ASSERT_FALSE(examples.isEmpty()) << "the simulator answered " << op.name;
        const qsizetype validRequests = examples.size();
        forEachRandomInput(examples, "0F9", op.cases, [&](const QByteArray& input) {
            QByteArray payload = input;
            payload.replace('$', QByteArray()).replace('\r', QByteArray());
            ScriptedReceiver rx;
            QPointer<VorelConnectInProcess> link = rx.link.get();
            rx.link->setPeer([&, link](const QByteArray& bytes) {
                rx.requests << QString::fromLatin1(bytes);
                if (link)
                    link->deliver("$01" + payload + "\r");
            });
            ASSERT_TRUE(run(rx.link->open(QStringLiteral("random"))));
            prepare(*rx.channel);
            run(op.call(*rx.channel));
            EXPECT_GE(rx.requests.size(), 1);
            EXPECT_LE(rx.requests.size(), validRequests) << rx.requests.join(QLatin1Char(' ')).toStdString();
        });
    }
}

} // namespace
