/*
 * Holds the current set of UI texts and chooses one from the system's preferred languages.
 * AppLocale splits a tag into language, script and country and compares languages after mapping
 * retired codes to current ones. resolve matches the preferred list against the supported locales
 * from the most to the least exact match, and lookupAppLocalizations builds the text class for the
 * result. loadForSystem chains these steps; setCurrent replaces what of() returns from then on.
 */
#include "l10n/app_localizations.h"

#include <QHash>
#include <QRegularExpression>

namespace {

std::unique_ptr<AppLocalizations>& current()
{
    // Starts as English, so of() has texts before any setCurrent.
    static std::unique_ptr<AppLocalizations> value = std::make_unique<AppLocalizationsEn>();
    return value;
}

// Retired language subtags and their current form (IANA registry).
const QHash<QString, QString>& deprecatedLanguages()
{
    // Retired subtag to its replacement; canonicalLanguageCode returns a code unchanged when it is
    // not a key.
    static const QHash<QString, QString> map{
        {QStringLiteral("in"), QStringLiteral("id")},   {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},   {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},   {QStringLiteral("aam"), QStringLiteral("aas")},
        {QStringLiteral("adp"), QStringLiteral("dz")},  {QStringLiteral("aue"), QStringLiteral("ktz")},
        {QStringLiteral("ayx"), QStringLiteral("nun")}, {QStringLiteral("bgm"), QStringLiteral("bcg")},
        {QStringLiteral("bjd"), QStringLiteral("drl")}, {QStringLiteral("ccq"), QStringLiteral("rki")},
        {QStringLiteral("cjr"), QStringLiteral("mom")}, {QStringLiteral("cka"), QStringLiteral("cmr")},
        {QStringLiteral("cmk"), QStringLiteral("xch")}, {QStringLiteral("coy"), QStringLiteral("pij")},
        {QStringLiteral("cqu"), QStringLiteral("quh")}, {QStringLiteral("drh"), QStringLiteral("khk")},
        {QStringLiteral("drw"), QStringLiteral("prs")}, {QStringLiteral("gav"), QStringLiteral("dev")},
        {QStringLiteral("gfx"), QStringLiteral("vaj")}, {QStringLiteral("ggn"), QStringLiteral("gvr")},
        {QStringLiteral("gti"), QStringLiteral("nyc")}, {QStringLiteral("guv"), QStringLiteral("duz")},
        {QStringLiteral("hrr"), QStringLiteral("jal")}, {QStringLiteral("ibi"), QStringLiteral("opa")},
        {QStringLiteral("ilw"), QStringLiteral("gal")}, {QStringLiteral("jeg"), QStringLiteral("oyb")},
        {QStringLiteral("kgc"), QStringLiteral("tdf")}, {QStringLiteral("kgh"), QStringLiteral("kml")},
        {QStringLiteral("koj"), QStringLiteral("kwv")}, {QStringLiteral("krm"), QStringLiteral("bmf")},
        {QStringLiteral("ktr"), QStringLiteral("dtp")}, {QStringLiteral("kvs"), QStringLiteral("gdj")},
        {QStringLiteral("kwq"), QStringLiteral("yam")}, {QStringLiteral("kxe"), QStringLiteral("tvd")},
        {QStringLiteral("kzj"), QStringLiteral("dtp")}, {QStringLiteral("kzt"), QStringLiteral("dtp")},
        {QStringLiteral("lii"), QStringLiteral("raq")}, {QStringLiteral("lmm"), QStringLiteral("rmx")},
        {QStringLiteral("meg"), QStringLiteral("cir")}, {QStringLiteral("mst"), QStringLiteral("mry")},
        {QStringLiteral("mwj"), QStringLiteral("vaj")}, {QStringLiteral("myt"), QStringLiteral("mry")},
        {QStringLiteral("nad"), QStringLiteral("xny")}, {QStringLiteral("ncp"), QStringLiteral("kdz")},
        {QStringLiteral("nnx"), QStringLiteral("ngv")}, {QStringLiteral("nts"), QStringLiteral("pij")},
        {QStringLiteral("oun"), QStringLiteral("vaj")}, {QStringLiteral("pcr"), QStringLiteral("adx")},
        {QStringLiteral("pmc"), QStringLiteral("huw")}, {QStringLiteral("pmu"), QStringLiteral("phr")},
        {QStringLiteral("ppa"), QStringLiteral("bfy")}, {QStringLiteral("ppr"), QStringLiteral("lcq")},
        {QStringLiteral("pry"), QStringLiteral("prt")}, {QStringLiteral("puz"), QStringLiteral("pub")},
        {QStringLiteral("sca"), QStringLiteral("hle")}, {QStringLiteral("skk"), QStringLiteral("oyb")},
        {QStringLiteral("tdu"), QStringLiteral("dtp")}, {QStringLiteral("thc"), QStringLiteral("tpo")},
        {QStringLiteral("thx"), QStringLiteral("oyb")}, {QStringLiteral("tie"), QStringLiteral("ras")},
        {QStringLiteral("tkk"), QStringLiteral("twm")}, {QStringLiteral("tlw"), QStringLiteral("weo")},
        {QStringLiteral("tmp"), QStringLiteral("tyj")}, {QStringLiteral("tne"), QStringLiteral("kak")},
        {QStringLiteral("tnf"), QStringLiteral("prs")}, {QStringLiteral("tsf"), QStringLiteral("taj")},
        {QStringLiteral("uok"), QStringLiteral("ema")}, {QStringLiteral("xba"), QStringLiteral("cax")},
        {QStringLiteral("xia"), QStringLiteral("acn")}, {QStringLiteral("xkh"), QStringLiteral("waw")},
        {QStringLiteral("xsj"), QStringLiteral("suj")}, {QStringLiteral("ybd"), QStringLiteral("rki")},
        {QStringLiteral("yma"), QStringLiteral("lrr")}, {QStringLiteral("ymt"), QStringLiteral("mtm")},
        {QStringLiteral("yos"), QStringLiteral("zom")}, {QStringLiteral("yuu"), QStringLiteral("yug")},
    };
    return map;
}

} // namespace

AppLocale AppLocale::parse(const QString& tag)
{
    AppLocale locale;
    // Both '-' and '_' separate subtags and empty pieces are dropped, so "zh--TW" gives two parts;
    // an empty tag gives an empty locale.
    const QStringList parts = tag.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return locale;
    locale.languageCode = parts[0];
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A four-letter part is a script only before any script or country; the first other part
        // is the country and later ones are dropped. Example: "zh-Hant-TW" gives zh, Hant, TW;
        // "en-US-POSIX" gives en, US, and POSIX is dropped.
        if (part.size() == 4 && locale.scriptCode.isEmpty() && locale.countryCode.isEmpty())
            locale.scriptCode = part;
        else if (locale.countryCode.isEmpty())
            locale.countryCode = part;
    }
    return locale;
}

AppLocale AppLocale::fromQLocale(const QLocale& locale)
{
    // bcp47Name drops subtags that the likely-subtags rules imply, which would
    // hide the script of "zh_TW" (Hant) and "zh_CN" (Hans); build it in full.
    AppLocale result;
    const QString name = locale.name(); // "zh_TW", "en_US"
    // The language is the part of name() before the first '_'.
    result.languageCode = name.section(QLatin1Char('_'), 0, 0);
    if (locale.script() != QLocale::AnyScript)
        result.scriptCode = QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        result.countryCode = QLocale::territoryToCode(locale.territory());
    return result;
}

QString AppLocale::canonicalLanguageCode() const
{
    // Example: "iw" gives "he"; a code that is no key, such as "en", comes back as it is.
    return deprecatedLanguages().value(languageCode, languageCode);
}

QString AppLocale::toString() const
{
    QString text = languageCode;
    if (!scriptCode.isEmpty())
        text += QLatin1Char('_') + scriptCode;
    if (!countryCode.isEmpty())
        text += QLatin1Char('_') + countryCode;
    return text;
}

const AppLocalizations& AppLocalizations::of()
{
    return *current();
}

void AppLocalizations::setCurrent(std::unique_ptr<AppLocalizations> localizations)
{
    // A null pointer is ignored and the current texts stay.
    if (localizations)
        current() = std::move(localizations);
}

const std::vector<AppLocale>& AppLocalizationsDelegate::supportedLocales()
{
    // The first entry is also the fallback of resolve, so English must stay first.
    static const std::vector<AppLocale> locales{
        {QStringLiteral("en"), {}, {}},
        {QStringLiteral("zh"), {}, {}},
        {QStringLiteral("zh"), QStringLiteral("Hans"), {}},
    };
    return locales;
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale)
{
    const QString language = locale.canonicalLanguageCode();
    // Any script or country is accepted as long as the language, after mapping retired codes, is
    // en or zh.
    return language == QLatin1String("en") || language == QLatin1String("zh");
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale)
{
    return lookupAppLocalizations(locale);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale)
{
    const QString language = locale.canonicalLanguageCode();
    // Only zh with script Hans gets the Hans texts; zh with any other or no script gets the plain
    // zh texts, and en ignores script and country.
    if (language == QLatin1String("zh") && locale.scriptCode == QLatin1String("Hans"))
        return std::make_unique<AppLocalizationsZhHans>();
    if (language == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (language == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    // Any other language throws instead of falling back.
    throw UnsupportedLocaleError(
        QStringLiteral("AppLocalizations has no texts for the locale \"%1\"; the supported "
                       "locales are en, zh and zh_Hans.")
            .arg(locale.toString())
            .toStdString());
}

AppLocale AppLocalizationsDelegate::resolve(const std::vector<AppLocale>& preferred)
{
    const auto& supported = supportedLocales();
    auto same = [](const AppLocale& a, const AppLocale& b, bool script, bool country) {
        return a.canonicalLanguageCode() == b.canonicalLanguageCode()
            && (!script || a.scriptCode == b.scriptCode)
            && (!country || a.countryCode == b.countryCode);
    };
    // Each preferred locale, in order, is tried against every supported one from exact to
    // language-only before the next preferred locale is looked at.
    for (const AppLocale& want : preferred) {
        for (const AppLocale& have : supported)
            if (same(want, have, true, true))
                return have;
        // Script match ignoring the country, only against supported entries that have a script.
        if (!want.scriptCode.isEmpty())
            for (const AppLocale& have : supported)
                if (!have.scriptCode.isEmpty() && same(want, have, true, false))
                    return have;
        if (!want.countryCode.isEmpty())
            for (const AppLocale& have : supported)
                if (!have.countryCode.isEmpty() && same(want, have, false, true))
                    return have;
        // Example: "zh-Hans-CN" fails the exact pass, since no supported entry has a country, and
        // matches zh_Hans in the script pass; "zh-TW" has no script, no entry has a country, and
        // it falls to plain zh here.
        for (const AppLocale& have : supported)
            if (same(want, have, false, false))
                return have;
    }
    // No preferred locale shares a language with the supported ones: the first entry, English.
    return supported.front();
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::loadForSystem()
{
    std::vector<AppLocale> preferred;
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString& tag : languages)
        preferred.push_back(AppLocale::parse(tag));
    // The system locale is used only when the system lists no UI languages.
    if (preferred.empty())
        preferred.push_back(AppLocale::fromQLocale(QLocale::system()));
    return load(resolve(preferred));
}
