#pragma once

#include "my_uikits/qv_timer_source.h"

#include <QDialog>

#include <chrono>

class QLabel;
class QPushButton;
class QvHoverRevealLabel;
class CircularButton;

// The About dialog: name, version, the way to the open-source licences, and a
// footer that turns into the credit line when the pointer rests on it for 20 s.
class VorelAboutDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Orvane");
    static inline const QString kLicensesButton = QStringLiteral("VIEW OPEN SOURCE LICENSES");
    static inline const QString kLogo = QStringLiteral(":/assets/images/appbar_vorel_logo.png");
    static constexpr std::chrono::milliseconds kHoverDelay{20000};
    static constexpr int kCornerRadius = 12;
    static constexpr int kMaxContentWidth = 390;
    static constexpr int kMaxContentHeight = 210;

    static QString legalNotice();
    static QString creditLine();

    explicit VorelAboutDialog(const QString& versionText, QWidget* parent = nullptr,
                              QvTimerSource& timers = QvTimerSource::system());

    // Opens the dialog modally over `parent`'s window and returns at once.
    static VorelAboutDialog* show(QWidget* parent, const QString& versionText);
    using QDialog::show; // the plain show() stays usable

    QString versionText() const { return _versionText; }
    QString footerText() const;
    bool isCreditShown() const;
    QvHoverRevealLabel* footer() const { return _footer; }
    QPushButton* licensesButton() const { return _licenses; }
    CircularButton* closeButton() const { return _close; }

    // The licence page: the components the console ships with and their licences.
    static QDialog* openLicensePage(QWidget* parent, const QString& versionText);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString _versionText;
    QvHoverRevealLabel* _footer;
    QPushButton* _licenses;
    CircularButton* _close;
};

// One shipped component and its licence, as the licence page lists it.
struct VorelLicenseEntry {
    QString component;
    QString license;
    QString url;
};
const QList<VorelLicenseEntry>& vorelShippedComponents();
