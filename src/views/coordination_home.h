#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class CoordinationChart;
class CoordinationNotifier;
class ProviderContainer;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;
class QTimer;

// The rows of the Coordination table: one per found receiver.
class CoordinationTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColAddress = 0, ColName, ColCurrent, ColNew, ColTv, ColMargin, ColDeploy, kColumnCount };
    static inline const QColor kFailedText = QColor::fromRgba(0xFFFF5252);
    static inline const QColor kFailedBackground = QColor::fromRgba(0x4DFF1744);
    static inline const QColor kWrittenText = QColor::fromRgba(0xFF53FF59);
    // Every cell of a result whose inputs changed since it was calculated.
    static inline const QColor kStaleText = QColor(0x80, 0x88, 0x8A);

    CoordinationTableModel(ProviderContainer& ref, QObject* parent = nullptr);

    // The notifier changed: every row is read again.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CoordinationNotifier& coordination() const;
    double currentMhz(int row) const;
    ProviderContainer& _ref;
    bool _stale = false; // read once per refresh: telling costs a pass over the scans
};

// The "Coordination" tab of the Frequency Analysis page: the scan (the
// Spectrum tab's last sweep, an imported scan behind it as a grey
// reference), the exclusions and the rules, "Calculate", "Deploy" and
// "Export list", and the table of the found receivers.
class CoordinationHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 10;
    static constexpr int kMessageMs = 3000;
    static constexpr int kChartHeight = 220;
    static constexpr int kRowHeight = 30;
    static constexpr int kMinTableRows = 8;

    // What the file dialogs answer (tests replace them): a path, or empty when cancelled.
    using FileDialog = std::function<QString(QWidget* parent, const QString& suggested)>;
    static void setOpenDialogForTests(FileDialog dialog);
    static void setSaveDialogForTests(FileDialog dialog);
    // The question before a deploy (tests answer it): true to go on.
    using DeployConfirm = std::function<QCoro::Task<bool>(QWidget* parent, QString text)>;
    static void setDeployConfirmForTests(DeployConfirm confirm);
    // The text of that question: one line "address name: old → new MHz" per receiver that moves.
    QString deployQuestion() const;

    explicit CoordinationHome(ProviderContainer& ref, QWidget* parent = nullptr);
    ~CoordinationHome() override;

    CoordinationChart* chart() const { return _chart; }
    QTableView* table() const { return _table; }
    CoordinationTableModel* model() const { return _model; }
    QAbstractButton* calculateButton() const { return _calculate; }
    QAbstractButton* deployButton() const { return _deploy; }
    QAbstractButton* exportButton() const { return _export; }
    QAbstractButton* cancelButton() const { return _cancel; }
    QAbstractButton* checkPlanButton() const { return _checkPlan; }
    QAbstractButton* restoreButton() const { return _restore; }
    QAbstractButton* coordinateAgainButton() const { return _again; }
    QCheckBox* moveOnlyConflictsBox() const { return _onlyConflicts; }
    QCheckBox* ownCarriersBox() const { return _ownCarriers; }
    QComboBox* scanUnitBox() const { return _scanUnit; }
    QComboBox* countryBox() const { return _country; }
    QLabel* airLabel() const { return _airLabel; }
    QAbstractButton* importButton() const { return _import; }
    QAbstractButton* clearReferenceButton() const { return _clearReference; }
    QLineEdit* exclusionEdit() const { return _exclusionEdit; }
    QAbstractButton* addExclusionButton() const { return _addExclusion; }
    QAbstractButton* clearExclusionsButton() const { return _clearExclusions; }
    QLabel* exclusionMessage() const { return _exclusionMessage; }
    QLabel* exclusionList() const { return _exclusionList; }
    QLabel* scanLabel() const { return _scanLabel; }
    QLabel* resultLabel() const { return _resultLabel; }
    QCheckBox* allReceiversBox() const { return _all; }
    QSpinBox* spacingBox() const { return _spacing; }
    QSpinBox* im3Box() const { return _im3; }
    QSpinBox* im3x3Box() const { return _im3x3; }
    QCheckBox* im5Check() const { return _im5On; }
    QSpinBox* im5Box() const { return _im5; }
    QSpinBox* thresholdBox() const { return _threshold; }

    // What the buttons do.
    void importScan();
    bool importScanFrom(const QString& path);
    // The button's way: read on a worker thread, its progress in the scan line.
    QCoro::Task<bool> importScanInBackground(QString path);
    void exportList();
    bool exportListTo(const QString& csvPath);
    void addExclusion();
    // Asks with the list of changes, then deploys.
    QCoro::Task<> confirmAndDeploy();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildScanRow();
    QWidget* buildRulesRow();
    QWidget* buildExclusionRow();
    QWidget* buildActionRow();
    void rebind();
    void refresh();
    void refreshChart();
    void refreshScanLabel();
    void refreshEnabled();
    void pushRules();
    void refreshCountries();
    CoordinationNotifier& coordination() const;

    ProviderContainer& _ref;
    CoordinationChart* _chart = nullptr;
    QTableView* _table = nullptr;
    CoordinationTableModel* _model = nullptr;
    QAbstractButton* _calculate = nullptr;
    QAbstractButton* _deploy = nullptr;
    QAbstractButton* _export = nullptr;
    QAbstractButton* _import = nullptr;
    QAbstractButton* _clearReference = nullptr;
    QLineEdit* _exclusionEdit = nullptr;
    QAbstractButton* _addExclusion = nullptr;
    QAbstractButton* _clearExclusions = nullptr;
    QLabel* _exclusionMessage = nullptr;
    QLabel* _exclusionList = nullptr;
    QLabel* _scanLabel = nullptr;
    QLabel* _resultLabel = nullptr;
    QCheckBox* _all = nullptr;
    QSpinBox* _spacing = nullptr;
    QSpinBox* _im3 = nullptr;
    QSpinBox* _im3x3 = nullptr;
    QCheckBox* _im5On = nullptr;
    QSpinBox* _im5 = nullptr;
    QSpinBox* _threshold = nullptr;
    QAbstractButton* _cancel = nullptr;
    QAbstractButton* _checkPlan = nullptr;
    QAbstractButton* _restore = nullptr;
    QAbstractButton* _again = nullptr;
    QCheckBox* _onlyConflicts = nullptr;
    QCheckBox* _ownCarriers = nullptr;
    QComboBox* _scanUnit = nullptr;
    QComboBox* _country = nullptr;
    QLabel* _airLabel = nullptr;
    bool _confirming = false;
    QTimer* _importTimer = nullptr;

    int _address = 0;
    quint64 _shownReference = 0;
    std::shared_ptr<SpectrumNotifierHolder> _spectrumHolder;
    std::shared_ptr<ChannelNotifierHolder> _channelHolder;
    Subscription _coordinationSub;
    Subscription _spectrumSub;
    Subscription _channelSub;
    Subscription _addressSub;
    Subscription _busySub;
    Subscription _tvSub;
};
