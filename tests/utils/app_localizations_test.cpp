/*
 * Checks the localization layer through its delegate: which locale tags it accepts once retired
 * codes are mapped, which text class load returns for a tag, the error raised for a tag with no
 * texts, and how resolve picks one locale from a list of preferences. Each table test builds
 * AppLocale values with L and names the failing tag through SCOPED_TRACE. The last test expects
 * the English texts from all three classes.
 */
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace {

// Takes Latin-1 tags in either separator form, since the tables mix "zh_Hans_CN" with
// "zh-Hant-TW".
AppLocale L(const char* tag)
{
    return AppLocale::parse(QString::fromLatin1(tag));
}

TEST(AppLocalizations, SupportsEnglishAndChineseAfterRetiredCodesAreMapped)
{
    // The mapping happens whatever the language, yet "iw" and "in" stay unsupported in the table
    // below, because only English and Chinese have texts.
    EXPECT_EQ(L("iw").canonicalLanguageCode(), QStringLiteral("he"));
    EXPECT_EQ(L("in_ID").canonicalLanguageCode(), QStringLiteral("id"));
    EXPECT_EQ(L("mo").canonicalLanguageCode(), QStringLiteral("ro"));
    EXPECT_EQ(L("zh").canonicalLanguageCode(), QStringLiteral("zh"));

    const struct {
        const char* tag;
        bool supported;
    } cases[] = {
        {"en", true},   {"en_US", true}, {"zh", true},  {"zh_Hans_CN", true}, {"zh-Hant-TW", true},
        {"iw", false},  {"in", false},   {"fr", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(AppLocalizationsDelegate::isSupported(L(c.tag)), c.supported);
    }
    EXPECT_FALSE(AppLocalizationsDelegate::shouldReload());
}

TEST(AppLocalizations, LoadPicksTheClassByLanguageAndScript)
{
    // Only a Hans script selects the zh_Hans class; Hant, a region alone or no script at all load
    // the plain zh class, so "zh_Hant_TW" gives localeName "zh".
    const struct {
        const char* tag;
        const char* localeName;
    } cases[] = {
        {"en", "en"},       {"en_GB", "en"},        {"zh", "zh"},
        {"zh_Hant", "zh"},  {"zh_Hant_TW", "zh"},   {"zh_Hans", "zh_Hans"},
        {"zh_Hans_CN", "zh_Hans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto loaded = AppLocalizationsDelegate::load(L(c.tag));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->localeName(), QString::fromLatin1(c.localeName));
    }
    // The casts check the concrete class and not just its name; "zh_TW" has no script, so it is
    // expected to load AppLocalizationsZh.
    EXPECT_TRUE(dynamic_cast<AppLocalizationsZhHans*>(AppLocalizationsDelegate::load(L("zh_Hans")).get()));
    EXPECT_TRUE(dynamic_cast<AppLocalizationsZh*>(AppLocalizationsDelegate::load(L("zh_TW")).get()));
    EXPECT_TRUE(dynamic_cast<AppLocalizationsEn*>(AppLocalizationsDelegate::load(L("en")).get()));
}

TEST(AppLocalizations, UnsupportedLocaleErrorNamesTheLocale)
{
    // load is expected to throw rather than return an empty pointer; if it returns, FAIL ends the
    // test. The message must carry the tag in double quotes.
    try {
        AppLocalizationsDelegate::load(L("fr_FR"));
        FAIL() << "fr_FR has no texts";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_NE(std::string(e.what()).find("\"fr_FR\""), std::string::npos) << e.what();
    }
}

TEST(AppLocalizations, ResolutionPrefersScriptThenFallsBackToLanguageThenEnglish)
{
    // In these cases the first tag whose language is supported wins, with its script choosing
    // between zh and zh_Hans: "fr_FR" then "zh_Hans_SG" gives zh_Hans. An empty list or a list
    // with no match gives English.
    const struct {
        std::vector<const char*> preferred;
        const char* resolved;
    } cases[] = {
        {{"zh_Hant_TW"}, "zh"}, // traditional Chinese gets the plain zh texts
        {{"zh_Hant"}, "zh"},
        {{"zh_Hans_CN"}, "zh_Hans"},
        {{"zh"}, "zh"},
        {{"en_US"}, "en"},
        {{"fr_FR", "zh_Hans_SG"}, "zh_Hans"},
        {{"de_DE", "en_GB"}, "en"},
        {{"ja_JP"}, "en"},
        {{}, "en"},
    };
    for (const auto& c : cases) {
        std::vector<AppLocale> preferred;
        for (const char* tag : c.preferred)
            preferred.push_back(L(tag));
        // An empty list is traced as "(none)", since front() on it would be undefined.
        SCOPED_TRACE(c.preferred.empty() ? "(none)" : c.preferred.front());
        EXPECT_EQ(AppLocalizationsDelegate::resolve(preferred).toString(), QString::fromLatin1(c.resolved));
    }
}

TEST(AppLocalizations, AllThreeLocalesShowTheEnglishTexts)
{
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    const AppLocalizationsZhHans zhHans;
    // All three objects are called through the base class, so each text goes through the
    // AppLocalizations interface.
    for (const AppLocalizations* l : {static_cast<const AppLocalizations*>(&en),
                                      static_cast<const AppLocalizations*>(&zh),
                                      static_cast<const AppLocalizations*>(&zhHans)}) {
        SCOPED_TRACE(l->localeName().toStdString());
        EXPECT_EQ(l->btnSave(), QStringLiteral("Save"));
        EXPECT_EQ(l->rackConfiguration(), QStringLiteral("Rack Configuration"));
        EXPECT_EQ(l->tabDeviceArrangement(), QStringLiteral("Device Arrangement"));
        EXPECT_EQ(l->tabFrequencyAnalysis(), QStringLiteral("Frequency Analysis"));
        EXPECT_EQ(l->tabMonitor(), QStringLiteral("Monitor"));
    }
}

} // namespace
