/*
 * Builds the one-row strip that picks a preset group for the selected receiver address, shows that
 * group's channel count and the free channels found, and starts either the analysis or the upload
 * dialog. The widget keeps no analysis state of its own. rebind() looks up the spectrum notifier
 * holder for the address in gSelectedAddressProvider and watches it. refresh() then rereads that
 * notifier and the busy address and re-arms each button. A button is made inert by giving it an
 * empty press callback, not by disabling it, and the constructor builds every widget before its
 * first rebind() because refresh() writes to all of them.
 */
#include "views/free_channel_analysis_group.h"

#include "my_uikits/qv_group_widget.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "providers/global_provider.h"
#include "utils/vorel_helper.h"
#include "views/free_ch_upload_dialog.h"
#include "views/frequency_analysis_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

using namespace FrequencyAnalysisParts;

namespace {

constexpr int kGap = 8;
// How long the squelch warning after a failed analysis stays on screen.
constexpr int kSquelchMessageMs = 5000;
constexpr int kFrameSpacing = 8;
const QColor kTitleBackground = VorelColors::kSurface;

} // namespace

FreeChannelAnalysisGroup::FreeChannelAnalysisGroup(ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref)
{
    setObjectName(QStringLiteral("FreeChannelAnalysisGroup"));
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);

    row->addWidget(text(QStringLiteral("Group"), content));
    // Starts with the no-group text; the first refresh() sets the real one.
    _groupButton = VorelButtonFactory::buildOutlinedButton(groupButtonText(0), {}, {}, content);
    _groupButton->setObjectName(QStringLiteral("analysisGroupButton"));
    _groupButton->setFixedSize(kMenuButtonSize);
    row->addWidget(_groupButton);
    row->addSpacing(kGap);

    row->addWidget(text(QStringLiteral("Total Channels"), content));
    // Left empty here; refresh() fills it with the count or the loading text.
    _totalLabel = VorelCommonUI::buildColorBgLabel(kValueWidth, QString(), kValueColor, content);
    row->addWidget(_totalLabel);
    row->addSpacing(kGap);

    row->addWidget(text(QStringLiteral("Found"), content));
    _foundLabel = VorelCommonUI::buildColorBgLabel(kValueWidth, QString(), kValueColor, content);
    row->addWidget(_foundLabel);
    row->addSpacing(kGap);

    _analyzeButton = VorelButtonFactory::buildFilledButton(QStringLiteral("Analyze"), kButtonSize, {}, {}, content);
    _uploadButton = VorelButtonFactory::buildFilledButton(QStringLiteral("Upload"), kButtonSize, {}, {}, content);
    _groupButton->setToolTip(QStringLiteral("The group of presets whose channels are analysed"));
    _analyzeButton->setToolTip(QStringLiteral("Step the receiver through every channel of the group and keep the "
                                              "ones below its squelch: the free channels"));
    _uploadButton->setToolTip(QStringLiteral("Hand the free channels out to the matching receivers on the bus"));
    row->addWidget(_analyzeButton);
    row->addWidget(_uploadButton);

    _frame = new QvGroupWidget(kTitle, content, kFrameColor, kTitleBackground, kFrameSpacing, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_frame);
    setFixedHeight(kHeight);

    // A new address means a different notifier to watch, so it rebinds; the busy flag only changes
    // which buttons are armed.
    _addressSub = _ref.listen(gSelectedAddressProvider, [this](const int&, const int&) { rebind(); });
    // A new scan makes new channels: the count and the group list are read again.
    _rowsSub = _ref.listen(VorelProviders::chInfoListProvider,
                           [this](const RxChannelInfoList&, const RxChannelInfoList&) { refresh(); });
    _busySub = _ref.listen(gBusyAddressProvider, [this](const int&, const int&) { refresh(); });
    // First bind, so the labels show the current address before any change is signalled.
    rebind();
}

FreeChannelAnalysisGroup::~FreeChannelAnalysisGroup() = default;

QString FreeChannelAnalysisGroup::groupButtonText(int group)
{
    // Any value below 1, including the 0 that refresh() passes when there is no notifier, shows
    // the placeholder.
    if (group < 1)
        return QStringLiteral("\uFF0D \u25BC");
    return VorelHelper::toStringAddress(group) + QStringLiteral(" \u25BC");
}

FreqSpectrumNotifier* FreeChannelAnalysisGroup::spectrum() const
{
    // Null before the first rebind(); the pointer refers into the holder's notifier and is only
    // valid while _spectrumHolder keeps it.
    return _spectrumHolder ? &_spectrumHolder->read() : nullptr;
}

void FreeChannelAnalysisGroup::rebind()
{
    _address = _ref.read(gSelectedAddressProvider);
    // The holder is dereferenced without a null check, so getSpectrumProvider must return one for
    // every address, 0 included.
    _spectrumHolder = VorelProviders::getSpectrumProvider(_ref, _address);
    _spectrumSub = _spectrumHolder->watch([this] { refresh(); });
    // A menu opened for the previous address is closed; its trigger handler also compares
    // addresses, so a late pick cannot reach the new one.
    if (_menu)
        _menu->close();
    refresh();
}

void FreeChannelAnalysisGroup::refresh()
{
    FreqSpectrumNotifier* s = spectrum();
    const int group = s ? s->analysisGroup : 0;
    const bool busy = _ref.read(gBusyAddressProvider) > 0;
    const bool sweeping = s && s->chartState == SpectrumChartState::running;
    const bool analysing = s && s->analysisState == FreeChannelAnalysisState::analysing;
    const bool reading = s && s->isReadingTotalChannels;

    _groupButton->setText(groupButtonText(group));
    // The group menu opens only for a real address, with the bus idle and no sweep running.
    _groupButton->setOnPressed(_address > 0 && !busy && !sweeping ? std::function<void()>([this] { openGroupMenu(); })
                                                                 : std::function<void()>());
    // A chosen group's count shows a loading text while it is read.
    if (group >= 1 && reading)
        _totalLabel->setText(std::nullopt);
    else
        _totalLabel->setText(QString::number(s ? s->totalChannels : 0));
    // Nothing found yet during an analysis: empty rather than a count of 0.
    const int found = s ? s->foundChannels : 0;
    _foundLabel->setText(analysing && found == 0 ? QString() : QString::number(found));

    // For example, with group 3 chosen but its total still being read, the button stays inert
    // until the read ends.
    const bool canAnalyze = _address > 0 && group >= 1 && !reading && !analysing && !sweeping && !busy;
    _analyzeButton->setOnPressed(canAnalyze ? std::function<void()>([this] { onAnalyze(); }) : std::function<void()>());
    // Upload needs a finished analysis that found at least one channel.
    const bool canUpload = s && s->foundChannels > 0 && s->analysisState == FreeChannelAnalysisState::finish
                           && !sweeping && !busy;
    _uploadButton->setOnPressed(canUpload ? std::function<void()>([this] { onUpload(); }) : std::function<void()>());
}

void FreeChannelAnalysisGroup::openGroupMenu()
{
    FreqSpectrumNotifier* s = spectrum();
    // A second open while a menu is shown is ignored; _menu is a QPointer, so it reads null again
    // once the hidden menu is deleted.
    if (!s || _menu)
        return;
    QStringList items;
    // Groups are listed from 1 to maxGroup; a maxGroup below 1 leaves the list empty and no menu
    // opens.
    for (int g = 1; g <= s->maxGroup; ++g)
        items << VorelHelper::toStringAddress(g);
    if (items.isEmpty())
        return;
    _menu = VorelCommonUI::createPopupMenu(items, -1, this);
    _menu->setObjectName(QStringLiteral("analysisGroupMenu"));
    // The address at open time is captured, so a pick made after a rebind to another address is
    // dropped.
    const int address = _address;
    connect(_menu, &QMenu::triggered, this, [this, address](QAction* action) {
        const auto value = VorelCommonUI::valueOf(action);
        if (!value || address != _address)
            return;
        if (FreqSpectrumNotifier* sp = spectrum())
            sp->setAnalysisGroup(*value);
    });
    // The menu deletes itself on hide, which clears _menu and lets the next open through.
    connect(_menu, &QMenu::aboutToHide, _menu, &QObject::deleteLater);
    // Pops up kMenuBelow pixels below the button's top-left corner.
    _menu->popup(_groupButton->mapToGlobal(QPoint(0, kMenuBelow)));
}

void FreeChannelAnalysisGroup::onAnalyze()
{
    FreqSpectrumNotifier* s = spectrum();
    if (!s)
        return;
    // Passes null to the analysis when no channel holder exists for the address.
    auto holder = VorelProviders::getChannelProvider(_ref, _address);
    // Formatted now, so the warning names the analysed address even if the selection changes
    // before the result arrives.
    const QString address = VorelHelper::toStringAddress(_address);
    QCoro::connect(s->analyzeFreeChannels(holder ? holder->shared() : nullptr), this,
                   [this, address](AnalysisResult result) {
                       // Only an unknown squelch is reported here; every other result shows no
                       // message.
                       if (result == AnalysisResult::squelchUnknown)
                           QvSnackBar::showWarning(this,
                                                   QStringLiteral("The squelch of %1 could not be read: nothing was "
                                                                  "analysed. Try again.")
                                                       .arg(address),
                                                   kSquelchMessageMs);
                   });
}

void FreeChannelAnalysisGroup::onUpload()
{
    FreqSpectrumNotifier* s = spectrum();
    // canUpload does not check the report or the channel holder, so the click is guarded here as
    // well.
    if (!s || !s->report || !VorelProviders::getChannelProvider(_ref, _address))
        return;
    FreeChannelUploadDialog::show(_ref, this, s->report);
}
