#pragma once

#include "utils/listeners.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class ProviderContainer;
class QScrollArea;
class QVBoxLayout;
class QvFloatingActionButton;
class QvKitButton;
class QvWindowManager;
class RackWidget;
class ReceiverScannerView;

// The first tab: the receiver scanner beside the operator's racks, with Load,
// Save and the add-rack button. It also guards the main window: a close request
// offers to save a changed arrangement, then releases every receiver from
// remote control and closes the link before the window goes.
class DeviceArrangementPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderMargin = 12;
    static constexpr int kTitleSize = 24;
    static constexpr int kAddButtonSize = 24;
    static constexpr int kMessageMs = 3000;
    static inline const QString kDefaultFileName = QStringLiteral("rackConf");
    // A changed arrangement kept when the system ended the program, beside the settings.
    static inline const QString kRecoveryFileName = QStringLiteral("rackConf.recovered.json");
    static QString recoveryFilePath();

    // `setHomeTabIndex` switches the main window's tab; `windowManager` is the
    // main window's close guard (none: the page guards nothing).
    DeviceArrangementPage(ProviderContainer& ref, std::function<void(int)> setHomeTabIndex,
                          QvWindowManager* windowManager, QWidget* parent = nullptr);
    ~DeviceArrangementPage() override;

    ReceiverScannerView* scanner() const { return _scanner; }
    QvFloatingActionButton* addButton() const { return _addButton; }
    QvKitButton* loadButton() const { return _loadButton; }
    QvKitButton* saveButton() const { return _saveButton; }
    QScrollArea* rackList() const { return _rackList; }
    const std::vector<RackWidget*>& rackWidgets() const { return _rackWidgets; }
    qreal tileWidth() const { return _tileWidth; }

    // The close request of the main window (and of a first termination signal).
    QCoro::Task<> onWindowClose();
    // An operating-system request to end. From an operator (SIGINT): like a
    // close request, but while the question or the save dialog is open it ends
    // at once, without saving. From the system (SIGTERM, which a SIGKILL soon
    // follows): a changed arrangement goes to the recovery file, and the
    // receivers are released and the program ends without a question.
    void onTermination(bool bySystem = false);
    // Writes a changed arrangement to the recovery file; false when there was
    // nothing to keep or it could not be written.
    bool writeRecoveryFile();
    // At start-up: offers to open an arrangement recovered from the last run;
    // the file goes once it was opened or declined.
    QCoro::Task<> offerRecoveredArrangement();

    // Whether to save first: true "Save", false "No" or nothing to save, none
    // when the question was dismissed.
    QCoro::Task<std::optional<bool>> _confirmSaveModifiedFileBeforeClose();
    QCoro::Task<> _onButtonSaveFile(std::function<void(const QString&)> onSaved);
    QCoro::Task<> saveFile(QString fileName, std::function<void(const QString&)> onSaved);
    // "Load": asks about unsaved changes first, then loads and tells why a file failed.
    QCoro::Task<> _onButtonLoadFile();
    QCoro::Task<> loadFile(std::function<void()> onFailed);
    QCoro::Task<> _closeAsync();
    void dispose();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* buildHeader();
    void _initWindowManager();
    void rebuildRackList();
    void scheduleBuildVisibleRacks();
    void buildVisibleRacks();
    void relayoutTiles();
    void closeOpenDialogs();

    ProviderContainer& _ref;
    std::function<void(int)> _setHomeTabIndex;
    QPointer<QvWindowManager> _windowManager;
    ReceiverScannerView* _scanner = nullptr;
    QvFloatingActionButton* _addButton = nullptr;
    QvKitButton* _loadButton = nullptr;
    QvKitButton* _saveButton = nullptr;
    QScrollArea* _rackList = nullptr;
    QVBoxLayout* _racksLayout = nullptr;
    std::vector<RackWidget*> _rackWidgets;
    qreal _tileWidth = 0;
    bool _relayoutPending = false;
    bool _buildPending = false;
    bool _asking = false;       // the close question or its save dialog is open
    bool _shuttingDown = false; // the release has begun
    Subscription _rackCountSub;
    std::vector<QMetaObject::Connection> _windowConnections;
};
