#pragma once

#include "models/tv_channel_table.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// Finds and loads the TV channel tables shipped with the console: every
// packaged asset under "assets/tv_channels/" is one country's table, named
// after the country's identifier ("usa.csv" is the table of `usa`).
class TvChannelHelper {
public:
    static inline const QString kTableFolder = QStringLiteral("assets/tv_channels/");
    static inline const QString kTableExtension = QStringLiteral(".csv");

    // The country identifiers, in the order the assets are listed.
    static QCoro::Task<QStringList> listCountries();

    // The packaged asset paths under "assets/tv_channels/", sorted by name.
    static QCoro::Task<QStringList> _listAssets();

    // The table of `country`; nothing when there is no readable table of
    // that name. Only a plain identifier names a table: a text holding a
    // path separator or anything but letters, digits, "_" and "-" loads
    // nothing, so a settings file cannot point the loader elsewhere.
    static QCoro::Task<std::optional<TvChannelTable>> loadTableWithCountry(QString country);

    static bool isCountryIdentifier(const QString& country);
};
