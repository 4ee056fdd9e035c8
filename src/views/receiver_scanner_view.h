#pragma once

#include "models/rx_channel_info.h"
#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "utils/state_cell.h"

#include <QAbstractNativeEventFilter>
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

class ProviderContainer;
class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QTableView;
class QTimer;

enum class ReceiverScannerMode { main, singleSelect, multiSelect };

// The rows of the scanner grid: one per found channel, five keyed columns.
// Group/channel and frequency follow the channel's notifier; the rest is what
// the scan saw.
class ReceiverScannerDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColAdd = 0, ColModel, ColGrAndCh, ColFreq, ColChkLoc, kColumnCount };
    static constexpr int kColumnWidths[kColumnCount] = {45, 70, 80, 95, 94};
    static constexpr int kCellPixelSize = 15;
    static constexpr int kMinHeaderPixelSize = 11;
    static constexpr int kHeaderPadding = 3; // each side of a header text
    static constexpr int kRowUpdateMs = 40;

    ReceiverScannerDataSource(ProviderContainer& ref, const RxChannelInfoList& rows, QObject* parent = nullptr);
    ~ReceiverScannerDataSource() override;

    // The column's key ("ColAdd" ..) and header text.
    static QString columnKey(int column);
    static QString headerText(int column);
    // The monospaced header font: the cell size, or smaller where a header
    // would not fit its column.
    static QFont headerFont();

    // Remakes the rows from the list; the grid hears of it only when the
    // number of rows changed (rows appended by a running scan are inserted).
    void buildDataRow(const RxChannelInfoList& list);
    void enableMultiSelectMode(std::function<void(int address, bool selected)> onSelectChanged);
    void initLocalizationStrings();

    bool isMultiSelectMode() const { return _isMultiSelectMode; }
    const QString& checkText() const { return _checkText; }

    std::shared_ptr<RxChannelInfo> rowInfo(int row) const;
    int rowAddress(int row) const;
    // The channel holder of a row (looked up afresh), or null when the channel is gone.
    std::shared_ptr<ChannelNotifierHolder> holderForRow(int row) const;

    QString grAndChText(int row) const;
    QString freqText(int row) const;

    // A checkbox of `ColChkLoc` changed (multiSelect mode).
    void setRowSelected(int row, bool value);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The row's `selected` cell changed (by its checkbox or by select-all).
    void rowSelectedChanged(int row, bool selected);

private:
    struct Row {
        std::shared_ptr<RxChannelInfo> info;
        std::shared_ptr<ChannelNotifierHolder> holder;
        std::unique_ptr<Selector<std::tuple<bool, int, int, double>>> watch;
        Subscription selectedSub;
    };
    void bindRow(Row& row, int index) const;
    void refreshHolder(int index) const;
    // A row's frequency can change hundreds of times a second (a spectrum
    // sweep): the first change is shown at once, later ones at most every
    // kRowUpdateMs.
    void rowChanged(int index);
    void flushChangedRows();

    ProviderContainer& _ref;
    mutable std::vector<Row> _rows;
    std::set<int> _changedRows;
    QTimer _rowUpdateTimer;
    QElapsedTimer _sinceRowUpdate;
    bool _isMultiSelectMode = false;
    std::function<void(int, bool)> _onSelectChanged;
    QString _checkText = QStringLiteral("Check");
};

// Releases remote control of every receiver when the system goes to sleep
// and takes it again on wake-up (logind on Linux, power broadcasts on Windows).
class VorelPowerStateListener : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit VorelPowerStateListener(QObject* parent = nullptr);
    ~VorelPowerStateListener() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // What is done at each event (replaceable for tests).
    std::function<void()> onSleep;
    std::function<void()> onWakeUp;

public slots:
    // logind: true before the system sleeps, false after it woke up.
    void onPrepareForSleep(bool start);
};

// The panel of found channels: the grid, and in main mode the scan bar. In
// singleSelect mode one row is the channel of the frequency analysis; in
// multiSelect mode checkboxes choose the strips of the Monitor page.
class ReceiverScannerView : public QWidget {
    Q_OBJECT
public:
    // What the "Check" button's count of 5 s is about.
    static inline const QString kCheckToolTip = QStringLiteral(
        "Location check: for 5 s the receiver's squelch flips between 5 and 0 every half second, so that "
        "you can see which unit in the rack has this address. The squelch is set back afterwards; the "
        "readings of all channels pause meanwhile.");
    static constexpr int kWidth = 386;
    static constexpr int kRowHeight = 48;
    static constexpr int kBottomBarHeight = 60;
    static constexpr int kFirstScanDelayMs = 100;
    static constexpr int kResetSelectDelayMs = 100;
    static inline const QColor kBackground = QColor::fromRgba(0xFF42484A);
    static inline const QColor kHeaderColor = QColor::fromRgba(0xFF3B494E);
    static inline const QColor kSelectionColor = QColor::fromRgba(0xFF009889);
    static inline const QColor kBoxGrey = QColor::fromRgba(0xFF848484);
    static inline const QColor kBusyColor = QColor::fromRgba(0xFFA0F0FE);

    ReceiverScannerView(ProviderContainer& ref, ReceiverScannerMode mode, QWidget* parent = nullptr);
    ~ReceiverScannerView() override;

    ReceiverScannerMode mode() const { return _mode; }
    bool scanFinished() const { return _scanFinished; }
    bool firstLaunchDone() const { return _firstLaunchDone; }
    int selectedIndex() const { return _selectedIndex; }

    QTableView* grid() const { return _grid; }

    // The narrow list of a small window: only the address and the frequency
    // columns; kCompactWidth wide. The selection and the scan bar stay.
    static constexpr int kCompactWidth = 170;
    void setCompact(bool compact);
    bool isCompact() const { return _compact; }
    ReceiverScannerDataSource* dataSource() const { return _rxChannelDataSource; }
    QCheckBox* headerCheckBox() const { return _headerCheckBox; }
    // The "Check" button or the checkbox of a row's last cell.
    QWidget* locationCell(int row) const;

    // Bottom bar (main mode): what it shows now.
    bool bottomBarScanning() const;
    QString bottomBarText() const;
    // The percent shown in the busy ring while scanning.
    QString bottomBarPercent() const;
    QAbstractButton* scanButton() const { return _scanButton; }
    QAbstractButton* stopButton() const { return _stopButton; }
    VorelPowerStateListener* powerStateListener() const { return _power; }
    // After a scan that found nothing (main mode): which ports were tried, and
    // "Connect…" (the connection dialog) and "Demo". Hidden otherwise.
    QWidget* notFoundBox() const { return _notFoundBox; }
    QLabel* triedPortsLabel() const { return _triedPortsLabel; }
    QAbstractButton* connectButton() const { return _connectButton; }
    QAbstractButton* demoButton() const { return _demoButton; }
    // "Tried: /dev/ttyS0, /dev/ttyUSB0" or the line for a machine without ports.
    static QString triedPortsText(const QStringList& ports);

    // Runs a scan as the "Scan" button does; completes when it ended.
    QCoro::Task<> _startScan();
    void notifySelectProvider(int index);
    void _selectFromAddress(int address);
    void _resetSingleSelect();
    bool _isRunningSpectrumOrRfMonitor(int address) const;

    // The result text of a finished scan: "N channels found." or "Device not found.".
    static QString resultText(int channelCount);

protected:
    void showEvent(QShowEvent*) override;

private:
    bool _compact = false;
    void _delayRunScanWhen1stLaunch();
    void _setupEventListener();
    void _initPowerStateListener();
    QWidget* _createBottomBar();
    void updateBottomBar();
    void onRowsChanged(const RxChannelInfoList& list);
    void makeLocationCells(int first, int last);
    void updateCheckButtonsEnabled();
    void onGridSelectionChanged();
    void placeHeaderCheckBox();
    void syncHeaderCheckBox();
    void onHeaderCheckBoxClicked();
    void selectRowProgrammatically(int row);

    ProviderContainer& _ref;
    const ReceiverScannerMode _mode;
    bool _scanFinished = false;
    ReceiverScannerDataSource* _rxChannelDataSource = nullptr;
    int _selectedIndex = -1;
    VorelPowerStateListener* _power = nullptr;
    bool _firstLaunchDone = false;
    int _watchedSelectedAddress = 0;
    bool _programmaticSelection = false;

    QTableView* _grid = nullptr;
    QCheckBox* _headerCheckBox = nullptr;
    QWidget* _bottomBar = nullptr;
    QWidget* _createNotFoundBox();
    void _scanChosenLink();
    QWidget* _notFoundBox = nullptr;
    QLabel* _triedPortsLabel = nullptr;
    QAbstractButton* _connectButton = nullptr;
    QAbstractButton* _demoButton = nullptr;
    bool _rescanWhenStopped = false;
    Subscription _linkChosenSub;
    QWidget* _iconBox = nullptr;
    QWidget* _busyBox = nullptr;
    QWidget* _busyIndicator = nullptr;
    QLabel* _resultLabel = nullptr;
    QAbstractButton* _scanButton = nullptr;
    QAbstractButton* _stopButton = nullptr;
    QTimer* _resetSelectTimer = nullptr;

    Subscription _rowsSub;
    Subscription _progressSub;
    Subscription _busySub;
    Subscription _selectedSub;
    Subscription _tabSub;
    Subscription _linkErrorSub;
    Subscription _monitorSub;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};
