#pragma once

#include <QLocale>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

// A locale as the console resolves it: language, optional script and
// country subtags ("zh", "zh_Hans", "zh_Hant_TW", "en_US").
struct AppLocale {
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    // "zh_Hans_CN", "zh-Hant", "en": subtags by position, 4 letters = script.
    static AppLocale parse(const QString& tag);
    static AppLocale fromQLocale(const QLocale& locale);
    // The language code with deprecated codes replaced ("iw" -> "he", "in" -> "id").
    QString canonicalLanguageCode() const;
    QString toString() const; // "zh_Hans_CN"
    bool operator==(const AppLocale&) const = default;
};

// The console's texts. The three locales share the English texts; they are
// separate classes so that a few places (TV country names) can tell them
// apart. To add a text: one function below, returning the English text.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    const QString& localeName() const { return _localeName; }

    // The localisation in force (English until main installs another).
    static const AppLocalizations& of();
    static void setCurrent(std::unique_ptr<AppLocalizations> localizations);

    // Home
    QString tabDeviceArrangement() const { return QStringLiteral("Device Arrangement"); }
    QString tabFrequencyAnalysis() const { return QStringLiteral("Frequency Analysis"); }
    QString tabMonitor() const { return QStringLiteral("Monitor"); }

    // Device arrangement
    QString btnSave() const { return QStringLiteral("Save"); }
    QString rackConfiguration() const { return QStringLiteral("Rack Configuration"); }
    QString btnLoad() const { return QStringLiteral("Load"); }
    QString saveFileDialogTitle() const { return QStringLiteral("Please specify the file path to save:"); }
    QString hasBeenSavedSuccessfully() const { return QStringLiteral("has been saved successfully"); }
    QString unableToLoadFile() const { return QStringLiteral("Unable to load file."); }
    // The reason, on the line below "Unable to load file.".
    QString rackFileUnreadable(const QString& reason) const
    {
        return QStringLiteral("The file cannot be read: %1").arg(reason);
    }
    QString rackFileTooLarge() const
    {
        return QStringLiteral("Too large: at most 1 MiB, 64 racks and 64 receivers in a rack.");
    }
    QString rackFileInvalidJson(int line) const
    {
        return line > 0 ? QStringLiteral("Invalid JSON at line %1.").arg(line) : QStringLiteral("Invalid JSON.");
    }
    QString rackFileTooManySlots() const { return QStringLiteral("A receiver has more than 4 slots."); }
    QString rackFileNotAnArrangement() const { return QStringLiteral("The file is not a rack arrangement."); }
    // A save that failed: the file's name and the system's reason.
    QString unableToSaveFile(const QString& fileName, const QString& reason) const
    {
        return QStringLiteral("Unable to save \"%1\": %2").arg(fileName, reason);
    }
    QString unsavedChanges() const { return QStringLiteral("Unsaved Changes"); }
    QString doYouWantToSaveChanges() const { return QStringLiteral("Do you want to save these changes?"); }
    QString btnNo() const { return QStringLiteral("No"); }
    QString btnOpen() const { return QStringLiteral("Open"); }
    // Offered at start-up after the program was ended by the system with a changed arrangement.
    QString recoveredArrangement() const { return QStringLiteral("Recovered Arrangement"); }
    QString unsavedArrangementRecovered() const
    {
        return QStringLiteral("An unsaved arrangement was recovered from the last run, which was ended by the "
                              "system. Do you want to open it?");
    }
    QString addReceiver4Ch() const { return QStringLiteral("+ 4CH Receiver"); }
    QString addReceiver2Ch() const { return QStringLiteral("+ 2CH Receiver"); }
    QString addReceiver1Ch() const { return QStringLiteral("+ 1CH Receiver"); }
    QString menuRename() const { return QStringLiteral("Rename"); }
    QString menuDelete() const { return QStringLiteral("Delete"); }
    QString deleteConfirmation() const { return QStringLiteral("Delete Confirmation"); }
    QString reallyDeleteItem() const { return QStringLiteral("Do you really want to delete this item?"); }
    QString btnCancel() const { return QStringLiteral("Cancel"); }
    QString btnDelete() const { return QStringLiteral("Delete"); }
    QString noChannelAvailable() const { return QStringLiteral("No channel available."); }
    QString channelNone() const { return QStringLiteral("None"); }

    // Channel control dialog
    QString ctrlGroup() const { return QStringLiteral("Group"); }
    QString ctrlChannel() const { return QStringLiteral("Channel"); }
    QString ctrlFrequencyMHz() const { return QStringLiteral("Frequency (MHz)"); }
    QString ctrlFirmware() const { return QStringLiteral("Firmware"); }
    QString ctrlOutOfRange() const { return QStringLiteral("Out of range"); }
    QString ctrlName() const { return QStringLiteral("Name"); }
    QString ctrlTv() const { return QStringLiteral("TV"); }
    QString ctrlEq() const { return QStringLiteral("EQ"); }
    QString ctrlAntenna() const { return QStringLiteral("Antenna"); }
    QString ctrlDiversity() const { return QStringLiteral("Diversity"); }
    QString ctrlEncryption() const { return QStringLiteral("Encryption"); }

    // Receiver scanner
    QString colAddress() const { return QStringLiteral("Add."); }
    QString colModel() const { return QStringLiteral("Model"); }
    QString colGroupAndChannel() const { return QStringLiteral("GR \uFF06 CH"); }
    QString colFrequency() const { return QStringLiteral("Freq. (MHz)"); }
    QString colLocation() const { return QStringLiteral("Location"); }
    QString btnCheck() const { return QStringLiteral("Check"); }
    QString btnScan() const { return QStringLiteral("Scan"); }
    QString btnStop() const { return QStringLiteral("Stop"); }
    QString searching() const { return QStringLiteral("Searching\u2026"); }
    QString channelsFound() const { return QStringLiteral(" channels found."); }
    QString deviceNotFound() const { return QStringLiteral("Device not found."); }
    QString deviceScanStopped() const { return QStringLiteral("Device scan stopped."); }
    QString wasRemoved() const { return QStringLiteral("was removed."); }
    QString cannotGoToOtherPage() const
    {
        return QStringLiteral("Cannot go to other page while performing spectrum analysis.");
    }

    // Monitor
    QString btnMore() const { return QStringLiteral("More\u2026"); }
    QString sortByAddress() const { return QStringLiteral("Sort By Address"); }

protected:
    explicit AppLocalizations(QString localeName) : _localeName(std::move(localeName)) {}

private:
    QString _localeName;
};

class AppLocalizationsEn : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}
};

class AppLocalizationsZh : public AppLocalizations {
public:
    AppLocalizationsZh() : AppLocalizations(QStringLiteral("zh")) {}
};

class AppLocalizationsZhHans : public AppLocalizations {
public:
    AppLocalizationsZhHans() : AppLocalizations(QStringLiteral("zh_Hans")) {}
};

// Raised for a locale that has no texts; the resolution never passes one.
class UnsupportedLocaleError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Chooses and makes the localisation object for a locale.
class AppLocalizationsDelegate {
public:
    // en, zh, zh_Hans, in the order the resolution prefers them.
    static const std::vector<AppLocale>& supportedLocales();

    static bool isSupported(const AppLocale& locale);
    // zh + Hans -> ZhHans; en -> En; zh -> Zh; anything else throws
    // UnsupportedLocaleError naming the locale.
    static std::unique_ptr<AppLocalizations> load(const AppLocale& locale);
    static bool shouldReload() { return false; }

    // The supported locale for the operator's preferred locales, first match
    // wins: same language+script+country, then language+script, then
    // language+country, then language; no match gives the first supported
    // locale (en). Chinese in traditional script thus resolves to plain zh.
    static AppLocale resolve(const std::vector<AppLocale>& preferred);
    // The system's preferred UI languages, resolved and loaded.
    static std::unique_ptr<AppLocalizations> loadForSystem();
};

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);
