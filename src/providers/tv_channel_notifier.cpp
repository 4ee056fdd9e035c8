/*
 * Keeps the TV channel plan state: the countries that have tables, their display names, the chosen
 * country with its loaded table, and the channel covering a frequency. init loads the country list
 * once. refreshCountrySetting and setCountry set the country, then _updateAfterCountryChanged
 * loads its table and _updateChannel looks up the current frequency in it. Each coroutine keeps a
 * weak copy of _life across every wait and returns if it expired, so no member is touched once the
 * notifier is gone. Display names come from a fixed table keyed by country identifier, choosing a
 * column by the localization's dynamic type.
 */
#include "providers/tv_channel_notifier.h"

#include "l10n/app_localizations.h"
#include "models/tv_channel_helper.h"
#include "providers/global_provider.h"
#include "utils/qv_shared_preferences.h"
#include "utils/time_scale.h"

#include <QTimer>

#include <array>
#include <utility>

const NotifierProvider<TvChannelNotifier> gTvChannelProvider{
    "gTvChannelProvider", [](ProviderContainer&) { return std::make_unique<TvChannelNotifier>(); }};

namespace {

struct CountryNames {
    const char16_t* identifier;
    const char16_t* en;
    const char16_t* zh;
    const char16_t* zhHans;
};

// Identifiers must equal the country list's entries exactly to get a name.
constexpr std::array<CountryNames, 6> kCountryNames{{
    {u"australia", u"Australia", u"Australia 澳洲", u"Australia 澳洲"},
    {u"china", u"China 中国", u"China 中國", u"China 中国"},
    {u"europe", u"Europe", u"Europe 歐洲", u"Europe 欧洲"},
    {u"japan", u"Japan 日本", u"Japan 日本", u"Japan 日本"},
    {u"taiwan", u"Taiwan 台灣", u"Taiwan 台灣", u"Taiwan 台湾"},
    {u"usa", u"United States", u"United States 美國", u"United States 美国"},
}};

} // namespace

TvChannelNotifier::NameSet TvChannelNotifier::_nameSetOf(const AppLocalizations* localizations)
{
    if (!localizations)
        return NameSet::none;
    // The zhHans test runs before the zh test; any other non-null localization takes the en
    // column.
    if (dynamic_cast<const AppLocalizationsZhHans*>(localizations))
        return NameSet::zhHans;
    if (dynamic_cast<const AppLocalizationsZh*>(localizations))
        return NameSet::zh;
    return NameSet::en;
}

QStringList TvChannelNotifier::_namesFor(NameSet set, const QStringList& countries)
{
    QStringList names;
    if (set == NameSet::none)
        return names;
    // Names follow the order of countries. A country missing from the table gets no name, so the
    // result can be shorter than countries and indices then need not line up.
    for (const QString& country : countries) {
        for (const CountryNames& c : kCountryNames) {
            if (country != QStringView(c.identifier))
                continue;
            const char16_t* name = set == NameSet::zhHans ? c.zhHans : set == NameSet::zh ? c.zh : c.en;
            names.append(QString::fromUtf16(name));
            break;
        }
    }
    return names;
}

QStringList TvChannelNotifier::_genLocalizationCountries(const AppLocalizations* localizations) const
{
    return _namesFor(_nameSetOf(localizations), _countries);
}

QCoro::Task<> TvChannelNotifier::init(const AppLocalizations* localizations)
{
    // The flag is never cleared in the shown code, so init's list is loaded at most once per
    // notifier.
    if (_initialized)
        co_return;
    // Marked first: a second call made while this one waits does nothing.
    _initialized = true;
    // The names are fixed by the localisation in force now; the object itself
    // is not needed after the wait.
    const NameSet set = _nameSetOf(localizations);
    std::weak_ptr<int> alive = _life;
    QStringList countries = co_await TvChannelHelper::listCountries();
    // The notifier went away during the wait: the list is dropped unseen.
    if (alive.expired())
        co_return;
    _countries = std::move(countries);
    _countryNames = _namesFor(set, _countries);
}

QCoro::Task<> TvChannelNotifier::refreshCountrySetting()
{
    std::weak_ptr<int> alive = _life;
    // Tasks with arguments are made outside their co_await (GCC 12 may destroy
    // a temporary argument twice).
    auto read = QvSharedPreferences::shared().getString(QvSharedPreferences::kTvChCountry);
    QString stored = co_await std::move(read);
    if (alive.expired())
        co_return;
    _country = std::move(stored);
    // An empty stored country loads no table, but listeners are still told after the delay.
    if (!_country.isEmpty()) {
        co_await _updateAfterCountryChanged();
        if (alive.expired())
            co_return;
        _updateChannel();
    }
    // Listeners are told kRefreshNotifyDelayMs (scaled) after the reload, whether or not a table
    // loaded.
    QTimer::singleShot(orvane::scaledMs(kRefreshNotifyDelayMs), &_timerContext, [this] { notifyListeners(); });
}

QCoro::Task<> TvChannelNotifier::setCountry(QString country)
{
    // Choosing the current country stores, loads and notifies nothing.
    if (country == _country)
        co_return;
    _country = country;
    auto& settings = QvSharedPreferences::shared();
    // The choice is stored and flushed before the load, so it stays saved even when no table is
    // found.
    settings.setString(QvSharedPreferences::kTvChCountry, _country);
    settings.flush();

    std::weak_ptr<int> alive = _life;
    co_await _updateAfterCountryChanged();
    if (alive.expired())
        co_return;
    _updateChannel();
    notifyListeners();
}

void TvChannelNotifier::setFrequency(double frequencyMhz)
{
    // Doubles are compared exactly; an equal value neither looks up nor notifies.
    if (frequencyMhz == _frequency)
        return;
    _frequency = frequencyMhz;
    _updateChannel();
    notifyListeners();
}

QCoro::Task<> TvChannelNotifier::_updateAfterCountryChanged()
{
    // The copy lets the check after the wait see a newer choice: choose japan, then usa before
    // japan's table arrives, and the japan load finds _country is usa and returns.
    const QString country = _country;
    std::weak_ptr<int> alive = _life;
    auto load = TvChannelHelper::loadTableWithCountry(country);
    std::optional<TvChannelTable> table = co_await std::move(load);
    // Gone, or another country was chosen meanwhile: that choice loads its own table.
    if (alive.expired() || country != _country)
        co_return;
    if (!table) {
        // No table of that name (a settings file from elsewhere, a plan no
        // longer shipped): nothing may show the previous country's numbers.
        _table.reset();
        _tvChannel = -1;
        _selectedCountryIndex = -1;
        co_return;
    }
    _table = std::move(table);
    // A country missing from the list keeps the previous index.
    const qsizetype index = _countries.indexOf(_country);
    if (index >= 0)
        _selectedCountryIndex = int(index);
}

bool TvChannelNotifier::_updateChannel()
{
    // Without a table, tvChannel keeps its current value.
    if (!_table)
        return false;
    // A frequency of 0 or below leaves tvChannel as it was; only a positive one is looked up.
    if (_frequency > 0) {
        _tvChannel = _table->queryChannel(_frequency);
        return true;
    }
    return false;
}
