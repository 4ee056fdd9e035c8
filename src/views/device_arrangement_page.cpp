/*
 * Builds the device arrangement page: a receiver scanner on the left and, on the right, a header
 * with add, load and save buttons over a scrolling list of RackWidget panels. rebuildRackList
 * reconciles the panels with the rack manager on each rackCount change. buildVisibleRacks fills in
 * receiver rows only for panels that reach the viewport, and runs again after scrolling and
 * resizing. Load and save are coroutines that ask the platform file dialog for a path, and a load
 * first offers to save unsaved work. With a window manager the page also guards closing: it
 * intercepts close and termination requests, asks about unsaved changes, and shuts the console
 * session down before destroying the window. After a system termination it keeps the work in a
 * recovery file and offers it at the next start.
 */
#include "views/device_arrangement_page.h"

#include "l10n/app_localizations.h"
#include "models/rack_file.h"
#include "models/racks_model.h"
#include "my_uikits/qv_icons.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_window_manager.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_input_dialog.h"
#include "providers/console_session.h"
#include "providers/global_provider.h"
#include "providers/rack_manager_provider.h"
#include "utils/filepath_helper.h"
#include "utils/qv_file_save.h"
#include "views/dev_arr_channel_widget.h"
#include "views/dev_arr_rack_widget.h"
#include "views/receiver_scanner_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <cstdio>
#include <algorithm>

namespace {

// The platform's file dialog for one path; none when cancelled.
QCoro::Task<std::optional<QString>> askFilePath(QWidget* parent, QFileDialog::AcceptMode mode, QString title,
                                                QString folder, QString defaultName)
{
    // The dialog deletes itself on close, so it is held by QPointer; the relay lives in this
    // coroutine's frame and is the object the await listens to.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title, folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    if (mode == QFileDialog::AcceptSave) {
        dialog->setFileMode(QFileDialog::AnyFile);
        // The dialog adds the extension itself, so it asks before replacing
        // "show1.json" when the operator types "show1".
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->selectFile(defaultName);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    }
    std::optional<QString> path;
    QvDialogEndRelay relay;
    // Connected before the relay's ended, so Qt runs it first and path is set before the coroutine
    // resumes; selectedFiles is read only for an accepted dialog that still exists.
    QObject::connect(dialog, &QDialog::finished, &relay, [&path, dialog](int code) {
        if (code == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().constFirst();
    });
    QObject::connect(dialog, &QDialog::finished, &relay, &QvDialogEndRelay::ended);
    // A dialog destroyed without finishing, for instance along with its parent, still ends the
    // wait, with no path.
    QObject::connect(dialog, &QObject::destroyed, &relay, &QvDialogEndRelay::ended);
    dialog->open();
    co_await qCoro(&relay, &QvDialogEndRelay::ended);
    co_return path;
}

// Why the last load failed, in the operator's words.
QString loadFailureReason(const RackManager& model)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    // Every problem not listed, including a file that is not an arrangement, gets the generic
    // text; only unreadable files carry the system error, and only invalid JSON carries the line.
    switch (model.lastLoadProblem()) {
    case RackFileProblem::unreadable: return l10n.rackFileUnreadable(model.lastLoadError());
    case RackFileProblem::tooLarge: return l10n.rackFileTooLarge();
    case RackFileProblem::invalidJson: return l10n.rackFileInvalidJson(model.lastLoadLine());
    case RackFileProblem::tooManySlots: return l10n.rackFileTooManySlots();
    default: return l10n.rackFileNotAnArrangement();
    }
}

} // namespace

DeviceArrangementPage::DeviceArrangementPage(ProviderContainer& ref, std::function<void(int)> setHomeTabIndex,
                                             QvWindowManager* windowManager, QWidget* parent)
    : QWidget(parent), _ref(ref), _setHomeTabIndex(std::move(setHomeTabIndex)), _windowManager(windowManager)
{
    setObjectName(QStringLiteral("DeviceArrangementPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _scanner = new ReceiverScannerView(ref, ReceiverScannerMode::main, this);
    _scanner->setFixedWidth(ReceiverScannerView::kWidth);
    row->addWidget(_scanner);

    auto* right = new QWidget(this);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // buildHeader must run before the rack-count code below: it creates _saveButton, which both
    // the listener and the initial state use.
    column->addWidget(buildHeader());

    _rackList = new QScrollArea(right);
    _rackList->setObjectName(QStringLiteral("rackList"));
    _rackList->setWidgetResizable(true);
    _rackList->setFrameShape(QFrame::NoFrame);
    // Four tiles fill the width by design; the vertical bar may cover their last pixels.
    _rackList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* racks = new QWidget(_rackList);
    racks->setObjectName(QStringLiteral("rackListContent"));
    _racksLayout = new QVBoxLayout(racks);
    _racksLayout->setContentsMargins(0, 0, 0, 0);
    _racksLayout->setSpacing(0);
    _racksLayout->addStretch(1);
    _rackList->setWidget(racks);
    connect(_rackList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { scheduleBuildVisibleRacks(); });
    column->addWidget(_rackList, 1);
    row->addWidget(right, 1);

    // Taken from the page's width at construction; relayoutTiles replaces it with a value from the
    // window's width after a resize when the two differ.
    _tileWidth = RxChannelWidget::tileWidthFor(width());
    RackManager& model = rackManager(ref);
    _rackCountSub = model.rackCount.listen([this](const int&, const int& count) {
        // Saving needs at least one rack; the list is rebuilt on every count change.
        _saveButton->setEnabled(count >= 1);
        rebuildRackList();
    });
    _saveButton->setEnabled(model.rackCount() >= 1);
    rebuildRackList();
    _initWindowManager();
}

DeviceArrangementPage::~DeviceArrangementPage()
{
    // Drops the window-manager connections before the rest of the page is torn down.
    dispose();
}

QWidget* DeviceArrangementPage::buildHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of();
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderMargin, kHeaderMargin, kHeaderMargin, kHeaderMargin);
    row->setSpacing(0);
    auto* title = new QLabel(l10n.rackConfiguration(), header);
    title->setObjectName(QStringLiteral("rackConfigurationTitle"));
    title->setFont(QvKitStyle::font(kTitleSize));
    row->addWidget(title);
    row->addSpacing(8);
    _addButton = VorelButtonFactory::buildIconFAB(kAddButtonSize, QvIcons::plus(VorelColors::onHighlight()),
                                                  [this] { rackManager(_ref).addNewRack(); }, header);
    _addButton->setObjectName(QStringLiteral("addRackButton"));
    _addButton->setToolTip(QStringLiteral("Add a rack"));
    row->addWidget(_addButton);
    row->addStretch(1);
    _loadButton = VorelButtonFactory::buildFilledButton(l10n.btnLoad(), std::nullopt, {}, [this] {
        _onButtonLoadFile();
    }, header);
    _loadButton->setObjectName(QStringLiteral("loadButton"));
    _loadButton->setToolTip(QStringLiteral("Open a saved arrangement of racks and receivers"));
    row->addWidget(_loadButton);
    row->addSpacing(8);
    _saveButton = VorelButtonFactory::buildFilledButton(l10n.btnSave(), std::nullopt, {}, [this] {
        // The snack bar is shown only if the page still exists when the save finishes; the message
        // is the quoted file name followed by the localized success text.
        QPointer<DeviceArrangementPage> self(this);
        _onButtonSaveFile([self](const QString& name) {
            if (self)
                QvSnackBar::showMessage(self, QStringLiteral("\"") + name + QStringLiteral("\" ") +
                                                  AppLocalizations::of().hasBeenSavedSuccessfully(),
                                        kMessageMs);
        });
    }, header);
    _saveButton->setToolTip(QStringLiteral("Save this arrangement of racks and receivers to a file"));
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    row->addWidget(_saveButton);
    return header;
}

// ---- rack list ----

void DeviceArrangementPage::rebuildRackList()
{
    // Panels of racks still in the model stay as they are; only new racks get
    // a panel and only removed ones lose theirs.
    RackManager& model = rackManager(_ref);
    std::vector<RackWidget*> old = _rackWidgets;
    std::vector<RackWidget*> next;
    // With rackCount below 1, next stays empty and every existing panel is removed.
    if (model.rackCount() >= 1) {
        next.reserve(model.racks().size());
        for (const auto& rack : model.racks()) {
            // Matched by rack object, so a surviving panel keeps the rows it has already built.
            auto it = std::find_if(old.begin(), old.end(), [&](RackWidget* w) { return w && w->rack() == rack; });
            if (it != old.end()) {
                next.push_back(*it);
                *it = nullptr;
            } else {
                next.push_back(nullptr);
            }
        }
    }
    for (auto* w : old) {
        if (!w)
            continue;
        w->hide();
        _racksLayout->removeWidget(w);
        w->deleteLater(); // it may be the caller (its delete)
    }
    QWidget* content = _rackList->widget();
    for (size_t i = 0; i < next.size(); ++i) {
        // Rows come with buildVisibleRacks: those below the visible area only
        // when they scroll into view.
        if (!next[i])
            next[i] = new RackWidget(_ref, model.racks()[i], _tileWidth, content, false);
        // Puts the panels in model order ahead of the trailing stretch, moving only those not
        // already in place.
        if (_racksLayout->indexOf(next[i]) != static_cast<int>(i)) {
            _racksLayout->removeWidget(next[i]);
            _racksLayout->insertWidget(static_cast<int>(i), next[i]);
        }
    }
    _rackWidgets = std::move(next);
    // Run at once, so new panels in view get their rows in the same turn.
    buildVisibleRacks();
}

void DeviceArrangementPage::scheduleBuildVisibleRacks()
{
    if (_buildPending)
        return;
    // Any number of scroll changes in one turn lead to one build; the flag is cleared before
    // building, so later scrolls schedule again.
    _buildPending = true;
    // After the layout has placed the panels.
    QTimer::singleShot(0, this, [this] {
        _buildPending = false;
        buildVisibleRacks();
    });
}

void DeviceArrangementPage::buildVisibleRacks()
{
    // Worked example: viewport top 300 and height 600 give bottom 900. With panels 500 and 700 px
    // tall, the first (y 0) is built to 900 and the second (y 500) is built to 400 in its own
    // coordinates; then y = 1200 reaches 900 and the loop stops.
    const int top = _rackList->verticalScrollBar()->value();
    const int bottom = top + _rackList->viewport()->height();
    // The list stacks the panels at their size hints (an unbuilt one reserves
    // the height of its rows), so their places are known before any layout pass.
    int y = 0;
    for (auto* w : _rackWidgets) {
        const int h = w->sizeHint().height();
        // Panels already built are skipped, and so are those wholly above the view.
        if (!w->isBuilt() && y + h > top && y < bottom)
            w->ensureBuiltTo(bottom - y); // a long rack: its rows down to the bottom of the view
        // The height is read again after any building before moving on.
        y += w->sizeHint().height();
        if (y >= bottom)
            break;
    }
}

void DeviceArrangementPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Many resize events during a drag cost one layout of the tiles.
    if (_relayoutPending)
        return;
    _relayoutPending = true;
    // Tiles are resized first and visible panels built afterwards, since panel heights change with
    // the tile width.
    QTimer::singleShot(0, this, [this] {
        _relayoutPending = false;
        relayoutTiles();
        buildVisibleRacks();
    });
}

void DeviceArrangementPage::relayoutTiles()
{
    // Uses the window's width, not the page's; an unchanged width leaves every tile alone.
    const qreal w = RxChannelWidget::tileWidthFor(window()->width());
    if (qFuzzyCompare(w, _tileWidth))
        return;
    _tileWidth = w;
    for (auto* rack : _rackWidgets)
        rack->setTileWidth(w);
}

// ---- load and save ----

QCoro::Task<> DeviceArrangementPage::_onButtonLoadFile()
{
    QPointer<DeviceArrangementPage> self(this);
    // A load replaces the arrangement: changed work is offered for saving first.
    auto asking = _confirmSaveModifiedFileBeforeClose();
    // nullopt means the question was dismissed or cancelled, so the load stops here.
    const std::optional<bool> save = co_await std::move(asking);
    if (!self || !save)
        co_return; // dismissed: nothing is loaded
    if (*save) {
        bool saved = false;
        // saved is set only by onSaved, which saveFile calls after a successful write; the flag
        // lives in this frame, which outlasts the awaited save.
        auto saving = _onButtonSaveFile([&saved](const QString&) { saved = true; });
        co_await std::move(saving);
        if (!self || !saved)
            co_return; // cancelled or failed: the work stays on screen
    }
    // The failure callback captures only the QPointer, so a page gone by then shows nothing; the
    // warning appends the manager's reason on a new line.
    auto loading = loadFile([self] {
        if (self)
            QvSnackBar::showWarning(self,
                                    AppLocalizations::of().unableToLoadFile() + QLatin1Char('\n') +
                                        loadFailureReason(rackManager(self->_ref)),
                                    kMessageMs);
    });
    co_await std::move(loading);
}

QCoro::Task<> DeviceArrangementPage::loadFile(std::function<void()> onFailed)
{
    QPointer<DeviceArrangementPage> self(this);
    RackManager& model = rackManager(_ref);
    // The dialog opens in the current file's folder; with no file yet, the empty folder leaves the
    // choice to QFileDialog.
    const QString folder = model.filePath() ? QFileInfo(*model.filePath()).absolutePath() : QString();
    auto asking = askFilePath(window(), QFileDialog::AcceptOpen, QString(), folder, QString());
    const std::optional<QString> path = co_await std::move(asking);
    if (!self || !path)
        co_return;
    auto loading = model.load(*path);
    const bool loaded = co_await std::move(loading);
    if (!loaded && self && onFailed)
        onFailed();
}

QCoro::Task<> DeviceArrangementPage::_onButtonSaveFile(std::function<void(const QString&)> onSaved)
{
    // Every save asks for a path, prefilled with the current file's base name: "show1.json" gives
    // "show1", and "a.b.json" gives "a.b".
    const auto& path = rackManager(_ref).filePath();
    const QString fileName = path ? QFileInfo(*path).completeBaseName() : QString();
    auto saving = saveFile(fileName, std::move(onSaved));
    co_await std::move(saving);
}

QCoro::Task<> DeviceArrangementPage::saveFile(QString fileName, std::function<void(const QString&)> onSaved)
{
    QPointer<DeviceArrangementPage> self(this);
    RackManager& model = rackManager(_ref);
    const QString folder = model.filePath() ? QFileInfo(*model.filePath()).absolutePath() : QString();
    // With no current file, the default name is offered instead.
    auto asking = askFilePath(window(), QFileDialog::AcceptSave, AppLocalizations::of().saveFileDialogTitle(), folder,
                              fileName.isEmpty() ? kDefaultFileName : fileName);
    const std::optional<QString> chosen = co_await std::move(asking);
    if (!self || !chosen)
        co_return;
    // The extension is added here too, in case the dialog returned a path without it; name is the
    // file part used in messages.
    const QString path = FilePathHelper::addExtensionIfNeeded(*chosen);
    const QString name = QFileInfo(path).fileName();
    // save returns its result directly; onSaved runs only after it reports success.
    const RackSaveResult result = model.save(path);
    if (!result.ok) {
        // The model stays modified; the operator learns why.
        QvSnackBar::showWarning(this, AppLocalizations::of().unableToSaveFile(name, result.error), kMessageMs);
        co_return;
    }
    if (onSaved)
        onSaved(name);
}

// ---- the close guard ----

void DeviceArrangementPage::_initWindowManager()
{
    // Without a window manager the page neither guards closing nor offers recovery.
    if (!_windowManager)
        return;
    _windowConnections.push_back(
        connect(_windowManager, &QvWindowManager::closeRequested, this, [this] { onWindowClose(); }));
    _windowConnections.push_back(
        connect(_windowManager, &QvWindowManager::terminationRequested, this,
                [this](bool bySystem) { onTermination(bySystem); }));
    // onWindowClose asks about unsaved changes only while isPreventClose() is true.
    _windowManager->setPreventClose(true);
    // Only the main window's page offers what the last run left behind.
    QTimer::singleShot(0, this, [this] { offerRecoveredArrangement(); });
}

void DeviceArrangementPage::dispose()
{
    for (const auto& c : _windowConnections)
        disconnect(c);
    _windowConnections.clear();
}

QCoro::Task<> DeviceArrangementPage::onWindowClose()
{
    if (_shuttingDown || _asking)
        co_return; // one handling at a time
    QPointer<DeviceArrangementPage> self(this);
    if (_windowManager && _windowManager->isPreventClose()) {
        // _asking marks the question as open: another close request is ignored, and a termination
        // request knows the operator is being asked.
        _asking = true;
        auto asking = _confirmSaveModifiedFileBeforeClose();
        const std::optional<bool> save = co_await std::move(asking);
        if (!self)
            co_return;
        if (_shuttingDown || !save) {
            _asking = false;
            co_return; // cut short by a signal, or dismissed: the window stays
        }
        // A successful save calls the window manager's close again, which re-enters onWindowClose
        // with _asking already false; with nothing modified, the question returns false at once
        // and the window closes.
        if (*save) {
            QPointer<QvWindowManager> wm = _windowManager;
            auto saving = _onButtonSaveFile([self, wm](const QString&) {
                if (self)
                    self->_asking = false;
                if (wm)
                    wm->close(); // comes back here; nothing is modified any more
            });
            co_await std::move(saving);
            if (self)
                _asking = false; // cancelled or failed: the window stays
            co_return;
        }
        _asking = false;
    }
    // Reached when the answer was No, when nothing needed saving, or when closing is not guarded.
    auto closing = _closeAsync();
    co_await std::move(closing);
    if (self)
        dispose();
}

void DeviceArrangementPage::onTermination(bool bySystem)
{
    if (_shuttingDown)
        return;
    if (bySystem) {
        // Nobody may be there to answer, and a SIGKILL follows soon: keep the
        // work for the next start, release the receivers and end.
        writeRecoveryFile();
        _shuttingDown = true;
        closeOpenDialogs();
        auto closing = _closeAsync();
        Q_UNUSED(closing);
        return;
    }
    // A first request while nobody is being asked is handled as a window close.
    if (!_asking) {
        onWindowClose();
        return;
    }
    // A second request while the operator is being asked: release the
    // receivers and end, without saving.
    _shuttingDown = true;
    closeOpenDialogs();
    auto closing = _closeAsync();
    Q_UNUSED(closing);
}

void DeviceArrangementPage::closeOpenDialogs()
{
    // Each visible top-level dialog, file dialogs and questions alike, is rejected, ending the
    // waits on them before the session shuts down.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
}

QCoro::Task<std::optional<bool>> DeviceArrangementPage::_confirmSaveModifiedFileBeforeClose()
{
    RackManager& model = rackManager(_ref);
    // Returns false, meaning go ahead without saving, for an empty or unmodified arrangement;
    // nullopt stops the load or close; true asks for a save first.
    if (model.isEmpty() || !model.isJsonModified())
        co_return false;
    // The page's tab is shown first, so the question appears over this arrangement.
    if (_setHomeTabIndex)
        _setHomeTabIndex(HomeTab::deviceArrangement);
    const AppLocalizations& l10n = AppLocalizations::of();
    // "Cancel" answers as closing the question does: the load or the close does not happen.
    constexpr int kCancel = 2;
    std::vector<QvQuestionDialog::Action> actions{{l10n.btnSave(), QvQuestionDialog::Action::Kind::filled, 1},
                                                  {l10n.btnNo(), QvQuestionDialog::Action::Kind::flat, 0},
                                                  {l10n.btnCancel(), QvQuestionDialog::Action::Kind::flat, kCancel}};
    auto asking = QvQuestionDialog::ask(window(), l10n.unsavedChanges(), l10n.doYouWantToSaveChanges(),
                                        std::move(actions));
    const std::optional<int> answer = co_await std::move(asking);
    if (!answer || *answer == kCancel)
        co_return std::nullopt;
    // Save answers 1 and gives true; No answers 0 and gives false.
    co_return *answer == 1;
}

QString DeviceArrangementPage::recoveryFilePath()
{
    const QString folder = FilePathHelper::appDataFolder();
    // With no app data folder there is no recovery path, which turns off both writing and offering
    // the recovery file.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kRecoveryFileName);
}

bool DeviceArrangementPage::writeRecoveryFile()
{
    RackManager& model = rackManager(_ref);
    const QString path = recoveryFilePath();
    // Only unsaved, non-empty work is written.
    if (path.isEmpty() || model.isEmpty() || !model.isJsonModified())
        return false;
    FilePathHelper::createPathIfNotExistsNow(QFileInfo(path).absolutePath());
    // qvSaveFileWhole returns an empty string on success and otherwise the reason, which goes to
    // stderr since no one may see the window any more.
    const QString why = qvSaveFileWhole(path, RackFile::encode(model.racks()));
    if (!why.isEmpty())
        std::fprintf(stderr, "orvane: cannot keep the unsaved arrangement in %s: %s\n",
                     qPrintable(QDir::toNativeSeparators(path)), qPrintable(why));
    return why.isEmpty();
}

QCoro::Task<> DeviceArrangementPage::offerRecoveredArrangement()
{
    const QString path = recoveryFilePath();
    // Nothing is asked when no recovery file exists.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        co_return;
    QPointer<DeviceArrangementPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of();
    std::vector<QvQuestionDialog::Action> actions{{l10n.btnOpen(), QvQuestionDialog::Action::Kind::filled, 1},
                                                  {l10n.btnNo(), QvQuestionDialog::Action::Kind::flat, 0}};
    auto asking = QvQuestionDialog::ask(window(), l10n.recoveredArrangement(), l10n.unsavedArrangementRecovered(),
                                        std::move(actions));
    const std::optional<int> answer = co_await std::move(asking);
    if (!self || _shuttingDown)
        co_return; // the program ends meanwhile: the file stays for the next start
    if (answer && *answer == 1) {
        RackManager& model = rackManager(_ref);
        auto loading = model.load(path);
        const bool loaded = co_await std::move(loading);
        if (!self)
            co_return;
        if (!loaded) {
            QvSnackBar::showWarning(this, l10n.unableToLoadFile(), kMessageMs);
        } else {
            // Still unsaved work: it belongs to no file until the operator saves it.
            model.forgetFile();
        }
    }
    // Removed after any answer (Open, No or dismissed), and after a failed load too, so each file
    // is offered once.
    QFile::remove(path);
}

QCoro::Task<> DeviceArrangementPage::_closeAsync()
{
    // Set before the await, so close and termination handlers ignore later requests while the
    // session shuts down.
    _shuttingDown = true;
    QPointer<QvWindowManager> wm = _windowManager;
    auto shuttingDown = ConsoleSession::of(_ref).shutdown();
    co_await std::move(shuttingDown);
    // The window manager may be deleted during the shutdown; it is destroyed here only if it still
    // exists.
    if (wm)
        wm->destroy();
}
