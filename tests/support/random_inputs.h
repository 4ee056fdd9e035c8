#pragma once

// Seeded hostile inputs for the parsers: each case starts from one of the
// parser's valid examples and applies a few mutations (bit flips, cuts,
// inserted bytes, repeated framing bytes, huge numbers, broken UTF-8, pieces
// of another example). Every case has its own seed, printed when a check in
// it fails; ORVANE_RANDOM_SEED=<seed> runs that one case again.
//
//   forEachRandomInput({"{\"a\":1}"}, "{}[]\":,", 3000, [](const QByteArray& input) {
//       ... feed the parser, EXPECT its invariants ...
//   });

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <QChar>

#include <cstdlib>
#include <iterator>
#include <functional>
#include <random>

namespace orvane::test {

class RandomInputs {
public:
    // `framing`: the bytes that carry structure for this parser ("$\r" for a
    // reply, "{}[]\":," for JSON, "-=" for a command line).
    RandomInputs(QList<QByteArray> examples, QByteArray framing)
        : _examples(std::move(examples)), _framing(std::move(framing))
    {
    }

    QByteArray make(quint32 seed)
    {
        _rng.seed(seed);
        QByteArray s = _examples.isEmpty() ? QByteArray() : _examples.at(pick(_examples.size()));
        const int steps = 1 + pick(4);
        for (int i = 0; i < steps; ++i)
            mutate(s);
        return s;
    }

private:
    int pick(qsizetype n) { return n <= 0 ? 0 : int(std::uniform_int_distribution<qsizetype>(0, n - 1)(_rng)); }
    char anyByte() { return char(pick(256)); }
    qsizetype spot(const QByteArray& s) { return pick(s.size() + 1); }

    void mutate(QByteArray& s)
    {
        switch (pick(9)) {
        case 0: // bit flip
            if (!s.isEmpty()) {
                const qsizetype at = pick(s.size());
                s[at] = char(s.at(at) ^ (1 << pick(8)));
            }
            break;
        case 1: // cut the end or the start
            if (pick(2))
                s.truncate(spot(s));
            else
                s.remove(0, spot(s));
            break;
        case 2: { // random bytes inserted
            QByteArray junk;
            for (int n = 1 + pick(8); n > 0; --n)
                junk += anyByte();
            s.insert(spot(s), junk);
            break;
        }
        case 3: // a framing byte, once or many times
            if (!_framing.isEmpty())
                s.insert(spot(s), QByteArray(pick(3) ? 1 : 1 + pick(64), _framing.at(pick(_framing.size()))));
            break;
        case 4: { // a huge or odd number in place of a digit run, or anywhere
            static const char* const numbers[] = {"1e400", "-1e400", "99999999999999999999999", "-0", "NaN",
                                                  "4294967296", "-2147483649", "0x7f", "1.7976931348623157e309"};
            const QByteArray n = numbers[pick(std::size(numbers))];
            qsizetype at = -1;
            for (qsizetype i = 0; i < s.size() && at < 0; ++i)
                if (QChar::isDigit(uchar(s.at(i))) && pick(3) == 0)
                    at = i;
            if (at < 0) {
                s.insert(spot(s), n);
            } else {
                qsizetype end = at;
                while (end < s.size() && QChar::isDigit(uchar(s.at(end))))
                    ++end;
                s.replace(at, end - at, n);
            }
            break;
        }
        case 5: { // broken UTF-8
            static const char* const bad[] = {"\xff", "\xfe\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf"};
            const int k = pick(std::size(bad) + 1);
            s.insert(spot(s), k == int(std::size(bad)) ? QByteArray(1, '\0') : QByteArray(bad[k])); // or a NUL
            break;
        }
        case 6: // a piece of another example
            if (!_examples.isEmpty()) {
                const QByteArray& other = _examples.at(pick(_examples.size()));
                const qsizetype from = pick(other.size() + 1);
                s.insert(spot(s), other.mid(from, pick(other.size() - from + 1)));
            }
            break;
        case 7: // a piece repeated
            if (!s.isEmpty()) {
                const qsizetype from = pick(s.size());
                const QByteArray piece = s.mid(from, 1 + pick(16));
                s.insert(from, piece.repeated(1 + pick(8)));
            }
            break;
        default: // a byte deleted
            if (!s.isEmpty())
                s.remove(pick(s.size()), 1);
            break;
        }
    }

    QList<QByteArray> _examples;
    QByteArray _framing;
    std::mt19937 _rng;
};

// The first seed of a test's cases: the seeds differ between tests so that
// two parsers never see the same sequence of mutations.
inline quint32 randomInputBaseSeed(const char* testName)
{
    quint32 h = 2166136261u;
    for (const char* p = testName; *p; ++p)
        h = (h ^ quint32(uchar(*p))) * 16777619u;
    return h;
}

// Runs `check` on `count` mutated inputs (or only the one ORVANE_RANDOM_SEED names).
inline void forEachRandomInput(const QList<QByteArray>& examples, const QByteArray& framing, int count,
                               const std::function<void(const QByteArray&)>& check)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const quint32 base = randomInputBaseSeed(info ? info->name() : "");
    RandomInputs inputs(examples, framing);
    const char* replay = std::getenv("ORVANE_RANDOM_SEED");
    const auto one = [&](quint32 seed) {
        const QByteArray input = inputs.make(seed);
        SCOPED_TRACE(::testing::Message() << "replay: ORVANE_RANDOM_SEED=" << seed << " input (hex): "
                                          << input.left(200).toHex().toStdString());
        check(input);
    };
    if (replay && *replay) {
        one(quint32(std::strtoul(replay, nullptr, 10)));
        return;
    }
    for (const QByteArray& example : examples) {
        SCOPED_TRACE(::testing::Message() << "valid example: " << example.left(200).toStdString());
        check(example);
    }
    for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
        one(base + quint32(i));
        if (::testing::Test::HasFailure())
            break; // the first failing case says enough
    }
}

} // namespace orvane::test
