#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ProviderContainer;
class QvColorBgLabel;
class QvGroupWidget;
class QvKitButton;

// The "Free Channel Analysis" group of the Spectrum tab, for the address chosen
// in the scanner: the group menu, the group's channel count, the free channels
// found, "Analyze" and "Upload" (which opens the results dialog).
class FreeChannelAnalysisGroup : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Free Channel Analysis");
    static inline const QColor kValueColor = QColor::fromRgba(0xFFA4A6AD);
    static constexpr int kValueWidth = 34;
    static constexpr int kMenuBelow = 35;
    static constexpr int kHeight = 60;
    static constexpr QSize kButtonSize{96, 32};
    static constexpr QSize kMenuButtonSize{64, 32};

    explicit FreeChannelAnalysisGroup(ProviderContainer& ref, QWidget* parent = nullptr);
    ~FreeChannelAnalysisGroup() override;

    // "－ ▼" without a group, else the two-digit group and " ▼".
    static QString groupButtonText(int group);

    // The widgets, for tests and screenshots.
    QvKitButton* groupButton() const { return _groupButton; }
    QvColorBgLabel* totalLabel() const { return _totalLabel; }
    QvColorBgLabel* foundLabel() const { return _foundLabel; }
    QvKitButton* analyzeButton() const { return _analyzeButton; }
    QvKitButton* uploadButton() const { return _uploadButton; }
    // The open group menu, if any.
    QMenu* groupMenu() const { return _menu; }
    // Opens the group menu below its button.
    void openGroupMenu();

private:
    void rebind();
    void refresh();
    void onAnalyze();
    void onUpload();
    FreqSpectrumNotifier* spectrum() const;

    ProviderContainer& _ref;
    int _address = 0;
    std::shared_ptr<SpectrumNotifierHolder> _spectrumHolder;
    QvGroupWidget* _frame = nullptr;
    QvKitButton* _groupButton = nullptr;
    QvColorBgLabel* _totalLabel = nullptr;
    QvColorBgLabel* _foundLabel = nullptr;
    QvKitButton* _analyzeButton = nullptr;
    QvKitButton* _uploadButton = nullptr;
    QPointer<QMenu> _menu;

    Subscription _addressSub;
    Subscription _rowsSub;
    Subscription _busySub;
    Subscription _spectrumSub;
};
