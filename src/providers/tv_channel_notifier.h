#pragma once

#include "models/tv_channel_table.h"
#include "utils/provider_container.h"
#include "utils/state_cell.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppLocalizations;

// The TV channel plan state of the whole run (gTvChannelProvider): the
// countries with a table, their display names, the chosen country (kept in
// the settings under "TvChCountry"), the frequency of interest and the TV
// channel that covers it.
//
// tvChannel(): -1 until a look-up was made (no country chosen, no table, or
// no positive frequency yet); 0 when no TV channel covers the frequency;
// otherwise the channel number.
class TvChannelNotifier : public ChangeNotifier {
public:
    static constexpr int kRefreshNotifyDelayMs = 100;

    TvChannelNotifier() = default;

    // Fills the country list and the display names once; later calls do nothing.
    QCoro::Task<> init(const AppLocalizations* localizations);
    // Reloads the stored country and its table; listeners hear of it 100 ms later.
    QCoro::Task<> refreshCountrySetting();
    // Chooses and stores a country, loads its table and looks the frequency up.
    QCoro::Task<> setCountry(QString country);
    // The frequency (MHz) whose TV channel is wanted.
    void setFrequency(double frequencyMhz);

    bool isInitialized() const { return _initialized; }
    const QStringList& countries() const { return _countries; }
    const QStringList& countryNames() const { return _countryNames; }
    const QString& country() const { return _country; }
    int selectedCountryIndex() const { return _selectedCountryIndex; }
    // The chosen country's table; null while none is loaded.
    const TvChannelTable* table() const { return _table ? &*_table : nullptr; }
    double frequency() const { return _frequency; }
    int tvChannel() const { return _tvChannel; }

    // The display names of `countries` for the localisation's language;
    // empty without a localisation.
    QStringList _genLocalizationCountries(const AppLocalizations* localizations) const;

private:
    enum class NameSet { none, en, zh, zhHans };
    static NameSet _nameSetOf(const AppLocalizations* localizations);
    static QStringList _namesFor(NameSet set, const QStringList& countries);
    QCoro::Task<> _updateAfterCountryChanged();
    bool _updateChannel();

    bool _initialized = false;
    QStringList _countries;
    QStringList _countryNames;
    QString _country;
    int _selectedCountryIndex = -1;
    std::optional<TvChannelTable> _table;
    double _frequency = 0.0;
    int _tvChannel = -1;

    // Lives exactly as long as the notifier: coroutines check it after a wait.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    QObject _timerContext; // owner of the delayed notification; dies with the notifier
};
