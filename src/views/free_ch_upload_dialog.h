#pragma once

#include "providers/free_channel_analysis.h"
#include "utils/listeners.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>

#include <memory>
#include <vector>

class CircularButton;
class ProviderContainer;
class QLabel;
class QTableView;
class FreqSpectrumNotifier;
template <typename N>
class NotifierHolder;

// The rows of the upload results: one per free channel, three keyed columns.
// A row whose receiver did not switch shows its address in red; a frequency
// that an intermodulation product of the other transmitters lands on carries
// an "IMD" mark.
class FreeChannelUploadDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColGrAndCh = 0, ColFreq, ColAdd, kColumnCount };
    static constexpr int kColumnWidths[kColumnCount] = {90, 160, 90};
    static constexpr int kCellPixelSize = 15;
    static inline const QColor kOddRowColor = QColor::fromRgba(0xFF2D3738);
    static inline const QColor kFailedColor = QColor::fromRgba(0xFFFF5252);
    static inline const QString kNotSwitchedTip = QStringLiteral("Not switched: no answer from the receiver");
    static inline const QString kImdMark = QStringLiteral("IMD");
    // True on a ColFreq cell whose frequency carries the IMD mark.
    static constexpr int kImdRole = Qt::UserRole + 1;

    FreeChannelUploadDataSource(std::shared_ptr<AnalysisReport> report, const std::vector<AnalyzedChannelInfo>& rows,
                                QObject* parent = nullptr);

    static QString columnKey(int column);
    static QString headerText(int column);

    // Replaces the rows and tells the grid.
    void buildDataRow(const std::vector<AnalyzedChannelInfo>& list);
    // The products that land on each row (row order); empty lists mean none.
    void setIntermods(std::vector<std::vector<FreeChannelIntermod>> intermods);
    const std::vector<AnalyzedChannelInfo>& rows() const { return _rows; }

    QString cellText(int row, int column) const;
    bool hasImd(int row) const;
    QString toolTip(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<AnalysisReport> _report;
    std::vector<AnalyzedChannelInfo> _rows;
    std::vector<std::vector<FreeChannelIntermod>> _intermods;
};

// The results of handing free channels out: opens over the Spectrum tab,
// starts the upload, shows each receiver's channel as it is written and closes
// (stopping the upload) on its round button.
class FreeChannelUploadDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Free Channel Upload Results");
    static inline const QString kUploading = QStringLiteral("Uploading...");
    static inline const QString kCompleted = QStringLiteral("Upload completed.");
    static inline const QString kLinkLost = QStringLiteral("Upload stopped: the link to the receivers was lost.");
    static constexpr int kMaxWidth = 340;
    static constexpr int kMaxHeight = 510;
    static constexpr int kCornerRadius = 12;
    static constexpr int kRowHeight = 36;
    static constexpr int kBarHeight = 34;
    static constexpr int kStartDelayMs = 100;
    static inline const QColor kSheetColor = QColor::fromRgba(0xFF1F3133);

    // Clears the report's assigned addresses, then opens the dialog (modal) over
    // `parent`'s window and returns at once.
    static FreeChannelUploadDialog* show(ProviderContainer& ref, QWidget* parent,
                                         std::shared_ptr<AnalysisReport> report);
    using QDialog::show;
    static void _clearReportAssignAddress(AnalysisReport& report);

    FreeChannelUploadDialog(ProviderContainer& ref, std::shared_ptr<AnalysisReport> report, QWidget* parent = nullptr);
    ~FreeChannelUploadDialog() override;

    // The widgets and texts, for tests and screenshots.
    QTableView* grid() const { return _grid; }
    FreeChannelUploadDataSource* dataSource() const { return _dataSource; }
    CircularButton* closeButton() const { return _closeButton; }
    QString squelchText() const;
    // The bar's status, or the notice of an upload the link loss stopped
    // (the message, then what was done).
    QString statusText() const;

    // Stops the upload and closes; does not wait for the upload to end.
    void _close();
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void _build();
    void _showLinkLost(const AnalysisReport& report);
    void _startUpload();
    FreqSpectrumNotifier* spectrum() const;

    ProviderContainer& _ref;
    std::shared_ptr<AnalysisReport> _report;
    std::shared_ptr<NotifierHolder<FreqSpectrumNotifier>> _holder;
    bool _started = false;
    bool _uploadBegun = false;   // this dialog's upload has been started
    bool _intermodsShown = false;
    bool _closed = false;
    FreeChannelUploadDataSource* _dataSource = nullptr;
    QTableView* _grid = nullptr;
    QLabel* _title = nullptr;
    QLabel* _squelch = nullptr;
    QLabel* _status = nullptr;
    QLabel* _notice = nullptr; // shown when the link loss stopped the upload
    CircularButton* _closeButton = nullptr;
    Subscription _holderSub;
};
