#include "models/tv_channel_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

QCoro::Task<QStringList> TvChannelHelper::listCountries()
{
    const QStringList assets = co_await _listAssets();
    QStringList countries;
    for (QString path : assets) {
        path.remove(kTableFolder);
        countries.append(QFileInfo(path).completeBaseName());
    }
    co_return countries;
}

QCoro::Task<QStringList> TvChannelHelper::_listAssets()
{
    // The tables are compiled in as Qt resources, so the resource folder's
    // listing is the list of packaged tables.
    const QDir folder(QStringLiteral(":/") + kTableFolder);
    QStringList assets;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        assets.append(kTableFolder + name);
    co_return assets;
}

QCoro::Task<std::optional<TvChannelTable>> TvChannelHelper::loadTableWithCountry(QString country)
{
    if (!isCountryIdentifier(country))
        co_return std::nullopt;
    // Made outside the co_await: GCC 12 may destroy a temporary argument twice.
    auto load = TvChannelTable::loadFile(kTableFolder + country + kTableExtension);
    co_return co_await std::move(load);
}

bool TvChannelHelper::isCountryIdentifier(const QString& country)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return identifier.match(country).hasMatch();
}
