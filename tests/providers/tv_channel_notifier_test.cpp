// The TV channel state of the run: country names by language, the chosen
// country kept in the settings file and read back, the look-up as the
// frequency moves, and a stored country that has no table.

#include "l10n/app_localizations.h"
#include "providers/global_provider.h"
#include "providers/tv_channel_notifier.h"
#include "support/test_support.h"
#include "utils/filepath_helper.h"
#include "utils/provider_container.h"
#include "utils/qv_shared_preferences.h"
#include "utils/time_scale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class TvChannelNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time scale and the settings folder set here are both put back in TearDown, so no
        // test leaks them to the next.
        orvane::setTimeScale(0.1);
        // The folder is redirected before the settings reset and the first restart, so the
        // settings file read and written is the one in dir that settingsFile() and
        // writeSettingsFile() open.
        FilePathHelper::setAppDataFolderOverride(dir.path());
        QvSharedPreferences::resetShared();
        restart();
    }
    void TearDown() override
    {
        // The subscription is cancelled before ref is reset, since its listener hangs on a
        // notifier that the container owns.
        sub.cancel();
        ref.reset();
        QvSharedPreferences::resetShared();
        FilePathHelper::clearAppDataFolderOverride();
        orvane::setTimeScale(1.0);
    }

    // A new run of the console: a fresh container and settings read anew.
    void restart()
    {
        // The old listener goes first because the next line destroys the container holding its
        // notifier.
        sub.cancel();
        ref = std::make_unique<ProviderContainer>();
        QvSharedPreferences::resetShared();
        // Counts start from zero in every run, so counts checked after a restart cover that run
        // alone.
        notifications = 0;
        sub = tv().addListener([this] { ++notifications; });
        const AppLocalizationsEn en;
        // en is a local, so init must have built the names before it returns; the test expects
        // English names from it.
        run(tv().init(&en));
    }
    TvChannelNotifier& tv() { return ref->notifier(gTvChannelProvider); }

    QByteArray settingsFile() const
    {
        QFile f(QDir(dir.path()).filePath(QvSharedPreferences::kFileName));
        // A missing file reads as empty, which lets a test prove that nothing was stored.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeSettingsFile(const QByteArray& bytes) const
    {
        QFile f(QDir(dir.path()).filePath(QvSharedPreferences::kFileName));
        // Being an assertion in a void helper, a failed open ends only this helper, not the
        // calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> ref;
    Subscription sub;
    // Bumped by the listener that restart() adds; tests also set it to zero by hand to count from
    // a given step.
    int notifications = 0;
};

TEST_F(TvChannelNotifierTest, InitListsTheCountriesWithNamesInTheLanguageOnce)
{
    // The order of these ids fixes the indexes checked later: europe is 2, taiwan 4 and usa 5.
    const QStringList ids{"australia", "china", "europe", "japan", "taiwan", "usa"};
    EXPECT_EQ(tv().countries(), ids);
    EXPECT_EQ(tv().countryNames(), (QStringList{"Australia", "China 中国", "Europe", "Japan 日本", "Taiwan 台灣",
                                                "United States"}));
    EXPECT_EQ(notifications, 0) << "init tells nobody";

    const AppLocalizationsZh zh;
    const AppLocalizationsZhHans zhHans;
    EXPECT_EQ(tv()._genLocalizationCountries(&zh),
              (QStringList{"Australia 澳洲", "China 中國", "Europe 歐洲", "Japan 日本", "Taiwan 台灣",
                           "United States 美國"}));
    EXPECT_EQ(tv()._genLocalizationCountries(&zhHans),
              (QStringList{"Australia 澳洲", "China 中国", "Europe 欧洲", "Japan 日本", "Taiwan 台湾",
                           "United States 美国"}));
    // With no localizations there are no names at all, not a list of bare ids.
    EXPECT_TRUE(tv()._genLocalizationCountries(nullptr).isEmpty());

    run(tv().init(&zh)); // a second init keeps the first language
    EXPECT_EQ(tv().countryNames().first(), QStringLiteral("Australia"));

    // A second container with no listener: init(nullptr) still lists every id but leaves the names
    // empty.
    ProviderContainer bare;
    run(bare.notifier(gTvChannelProvider).init(nullptr));
    EXPECT_EQ(bare.notifier(gTvChannelProvider).countries(), ids);
    EXPECT_TRUE(bare.notifier(gTvChannelProvider).countryNames().isEmpty());
}

TEST_F(TvChannelNotifierTest, ChosenCountryIsStoredAndReadBackInTheNextRun)
{
    // With an empty settings folder the refresh finds no country, so the index and channel stay at
    // -1.
    run(tv().refreshCountrySetting());
    tv().setFrequency(500.0);
    EXPECT_EQ(tv().tvChannel(), -1) << "no country chosen: no look-up";
    EXPECT_EQ(tv().selectedCountryIndex(), -1);
    notifications = 0;

    run(tv().setCountry(QStringLiteral("europe")));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(tv().selectedCountryIndex(), 2);
    EXPECT_EQ(tv().tvChannel(), 24) << "500 MHz lies in 494-502";
    EXPECT_EQ(settingsFile(), QByteArray(R"({"TvChCountry":"europe"})"));

    // The same country again: no store, no load, no notification.
    QFile::remove(QDir(dir.path()).filePath(QvSharedPreferences::kFileName));
    run(tv().setCountry(QStringLiteral("europe")));
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(settingsFile().isEmpty());
    run(tv().setCountry(QStringLiteral("usa")));
    EXPECT_EQ(tv().tvChannel(), 19) << "500 MHz lies in 500-506";

    // The new container starts with no country until the refresh reads the stored one.
    restart();
    EXPECT_EQ(tv().country(), QString());
    EXPECT_EQ(tv().tvChannel(), -1);
    run(tv().refreshCountrySetting());
    EXPECT_EQ(tv().country(), QStringLiteral("usa"));
    EXPECT_EQ(tv().selectedCountryIndex(), 5);
    EXPECT_EQ(notifications, 0) << "the refresh tells its listeners a moment later";
    // The later notification is waited for here; with the time scale at 0.1 it comes well inside
    // 2000 ms.
    EXPECT_TRUE(spinUntil([&] { return notifications == 1; }, 2000ms));
    tv().setFrequency(614.0);
    // 0 means a table exists but holds no channel for the frequency, unlike -1, which means there
    // is no table to search.
    EXPECT_EQ(tv().tvChannel(), 0) << "above channel 36 of the plan";
    EXPECT_EQ(notifications, 2);
}

TEST_F(TvChannelNotifierTest, FrequencyChangesLookTheChannelUpAgain)
{
    run(tv().setCountry(QStringLiteral("japan")));
    notifications = 0;
    tv().setFrequency(470.0);
    EXPECT_EQ(tv().tvChannel(), 13);
    tv().setFrequency(470.0);
    EXPECT_EQ(notifications, 1) << "an unchanged frequency tells nobody";
    // A zero frequency is stored and notified, but the last channel is kept rather than set to 0
    // or -1.
    tv().setFrequency(0.0);
    EXPECT_EQ(tv().frequency(), 0.0);
    EXPECT_EQ(tv().tvChannel(), 13) << "no look-up for a frequency that is not positive";
    EXPECT_EQ(notifications, 2);
    tv().setFrequency(475.6);
    EXPECT_EQ(tv().tvChannel(), 13) << "japan's 13 is 470..476: 475.6 is still inside it";
    tv().setFrequency(476.0);
    // Upper edges are exclusive: 476.0 leaves 470..476 and falls in the next channel.
    EXPECT_EQ(tv().tvChannel(), 14);
}

// Near a TV channel's upper edge the receiver is still inside that channel.
TEST_F(TvChannelNotifierTest, TheChannelIsLookedUpOnTheExactFrequency)
{
    const struct {
        const char* country;
        double mhz;
        int channel;
    } cases[] = {
        {"usa", 475.6, 14},    // 14 is 470..476
        {"europe", 477.6, 21}, // 21 is 470..478
        {"usa", 607.9, 36},    // 36 is 602..608, not the gap at 608
        {"usa", 608.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + std::to_string(c.mhz));
        // Setting the same country again (usa twice) reloads nothing, but setFrequency still looks
        // the channel up.
        run(tv().setCountry(QString::fromLatin1(c.country)));
        tv().setFrequency(c.mhz);
        EXPECT_EQ(tv().tvChannel(), c.channel);
    }
}

TEST_F(TvChannelNotifierTest, StoredCountryWithoutATableShowsNoStaleChannel)
{
    run(tv().setCountry(QStringLiteral("usa")));
    tv().setFrequency(500.0);
    ASSERT_EQ(tv().tvChannel(), 19);
    ASSERT_EQ(tv().selectedCountryIndex(), 5);

    // Another program (or an older console) left a name without a table.
    for (const QByteArray& name : {QByteArray("mars"), QByteArray("../images/microphone"), QByteArray("USA")}) {
        // The three names miss every table in different ways: an unknown id, a path and a case
        // that differs from usa.
        writeSettingsFile(R"({"TvChCountry":")" + name + R"("})");
        // The shared settings are reset so the refresh reads the file just written.
        QvSharedPreferences::resetShared();
        run(tv().refreshCountrySetting());
        EXPECT_EQ(tv().country(), QString::fromUtf8(name));
        EXPECT_EQ(tv().tvChannel(), -1) << name.constData();
        EXPECT_EQ(tv().selectedCountryIndex(), -1) << name.constData();
        EXPECT_EQ(tv().table(), nullptr);
        // Moving the frequency forces a new look-up, which must still find no table.
        tv().setFrequency(tv().frequency() + 1.0);
        EXPECT_EQ(tv().tvChannel(), -1) << "still nothing to look up in";
    }

    // Choosing a real country again works as before.
    run(tv().setCountry(QStringLiteral("taiwan")));
    // Taiwan's index 4 shows the table look-up recovers after the unknown names.
    EXPECT_EQ(tv().selectedCountryIndex(), 4);
    EXPECT_GT(tv().tvChannel(), 0);
}

} // namespace
