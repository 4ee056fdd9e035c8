/*
 * Builds a frameless, rounded About dialog and a separate licence page. The constructor puts a
 * logo square and a right-aligned title, version and licence button in a centred row, with a
 * hover-reveal footer under it, inside a padded outer layout. Because the background is
 * translucent, paintEvent draws the sheet itself, and resizeEvent keeps the floating close button
 * in the top-right corner. The static show() opens a self-deleting dialog over the caller's
 * window. The licence button opens the licence page, which lists vorelShippedComponents() as a
 * grid of names and linked licences.
 */
#include "views/vorel_about_dialog.h"

#include "my_uikits/circular_button.h"
#include "my_uikits/qv_hover_reveal_label.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A dialog sheet: the surface lifted by a little of the primary colour.
const QColor kSheetColor = QColor::fromRgba(0xFF1F3133);
// Used on all four sides of the outer layout, with 12 more on top. The fixed width adds it twice
// to kMaxContentWidth, so 390 + 2 × 24 gives a 438-pixel-wide dialog.
constexpr int kSheetPadding = 24;
// Side of the logo square. The image is scaled into a square 16 smaller, which leaves at least 8
// pixels of black on each side.
constexpr int kLogoBox = 80;
constexpr int kLogoBoxRadius = 6;
constexpr int kGapBeforeFooter = 20;

// Makes a label in the kit font at the given pixel size and weight. It is parented at once, so the
// parent owns and deletes it.
QLabel* text(const QString& s, qreal px, QFont::Weight weight, QWidget* parent)
{
    auto* l = new QLabel(s, parent);
    l->setFont(QvKitStyle::font(px, weight));
    return l;
}

// The logo on its black rounded square; a missing image leaves the square empty.
class LogoBox : public QWidget {
public:
    // The pixmap is loaded once from the resource path in kLogo. The square is fixed in size, so
    // layouts never stretch it.
    explicit LogoBox(QWidget* parent) : QWidget(parent), _logo(VorelAboutDialog::kLogo)
    {
        setFixedSize(kLogoBox, kLogoBox);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), kLogoBoxRadius, kLogoBoxRadius);
        // The black square is filled before the null check, so it shows even when the image failed
        // to load.
        p.fillPath(box, Qt::black);
        if (_logo.isNull())
            return;
        // The logical size is used, so a high-density image is fitted by its on-screen size. For
        // example, a 200×100 image scales into 64×64 as 64×32 and is drawn at (8, 24), centred in
        // the 80 square.
        QSizeF s = _logo.deviceIndependentSize();
        s.scale(kLogoBox - 16, kLogoBox - 16, Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(QPointF((kLogoBox - s.width()) / 2, (kLogoBox - s.height()) / 2), s), _logo,
                     QRectF(_logo.rect()));
    }

private:
    QPixmap _logo;
};
} // namespace

const QList<VorelLicenseEntry>& vorelShippedComponents()
{
    // A function-local static: it is built on the first call and the same list is returned after
    // that. Its order is the row order on the licence page.
    static const QList<VorelLicenseEntry> list = {
        {QStringLiteral("Qt 6"), QStringLiteral("LGPLv3"), QStringLiteral("https://www.gnu.org/licenses/lgpl-3.0.html")},
        {QStringLiteral("QCoro"), QStringLiteral("MIT"), QStringLiteral("https://opensource.org/license/mit")},
        {QStringLiteral("libserialport"), QStringLiteral("LGPLv3"),
         QStringLiteral("https://www.gnu.org/licenses/lgpl-3.0.html")},
        {QStringLiteral("nlohmann-json"), QStringLiteral("MIT"), QStringLiteral("https://opensource.org/license/mit")},
        {QStringLiteral("Noto Mono"), QStringLiteral("SIL OFL 1.1"), QStringLiteral("https://openfontlicense.org")},
    };
    return list;
}

QString VorelAboutDialog::legalNotice()
{
    return QStringLiteral("\u00A9 VOREL. All rights reserved.");
}

QString VorelAboutDialog::creditLine()
{
    return QStringLiteral("Built with care by the Orvane developers at VOREL.");
}

// The footer's reveal delay is driven by the given timer source. The window is frameless with a
// translucent background, so nothing shows except what paintEvent draws.
VorelAboutDialog::VorelAboutDialog(const QString& versionText, QWidget* parent, QvTimerSource& timers)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , _versionText(versionText)
{
    setObjectName(QStringLiteral("VorelAboutDialog"));
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* content = new QWidget(this);
    // Caps the content at the constant size, which the fixed dialog width in this constructor also
    // relies on.
    content->setMaximumSize(kMaxContentWidth, kMaxContentHeight);

    auto* title = text(kTitle, 22, QFont::Bold, content);
    auto* version = text(versionText, 12, QFont::Light, content);
    version->setObjectName(QStringLiteral("AboutVersion"));
    title->setAlignment(Qt::AlignRight);
    version->setAlignment(Qt::AlignRight);

    _licenses = new QPushButton(kLicensesButton, content);
    _licenses->setFlat(true);
    _licenses->setFont(QvKitStyle::font(8, QFont::Medium));
    _licenses->setCursor(Qt::PointingHandCursor);
    _licenses->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 8px; }"
                                            "QPushButton:hover { background: rgba(77,217,230,20); border-radius: 4px; }")
                                 .arg(VorelColors::kPrimary.name()));
    // The licence page is parented to this dialog and gets the same version text that the dialog
    // shows.
    connect(_licenses, &QPushButton::clicked, this, [this] { openLicensePage(this, _versionText); });

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(title, 0, Qt::AlignRight);
    right->addWidget(version, 0, Qt::AlignRight);
    right->addWidget(_licenses, 0, Qt::AlignRight);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // The stretches on both sides keep the logo and the text column together in the middle of the
    // row.
    row->addStretch();
    row->addWidget(new LogoBox(content), 0, Qt::AlignVCenter);
    row->addLayout(right);
    row->addStretch();

    // Shows the legal notice, and switches to the credit line once the pointer has rested on it
    // for kHoverDelay, timed through `timers`.
    _footer = new QvHoverRevealLabel(legalNotice(), creditLine(), kHoverDelay, timers, content);
    _footer->setObjectName(QStringLiteral("AboutFooter"));
    _footer->setFont(QvKitStyle::font(12, QFont::Normal));
    _footer->setAlignment(Qt::AlignCenter);
    _footer->setWordWrap(true);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    column->addSpacing(kGapBeforeFooter);
    column->addWidget(_footer);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSheetPadding, kSheetPadding + 12, kSheetPadding, kSheetPadding);
    outer->addWidget(content);
    setFixedWidth(kMaxContentWidth + 2 * kSheetPadding);

    // Not placed in any layout: resizeEvent positions it over the content, and pressing it rejects
    // the dialog.
    _close = new CircularButton([this] { reject(); }, this);
}

VorelAboutDialog* VorelAboutDialog::show(QWidget* parent, const QString& versionText)
{
    // The dialog is owned by the caller's top-level window, not the child widget. With a null
    // parent it has no owner.
    QWidget* owner = parent ? parent->window() : nullptr;
    auto* d = new VorelAboutDialog(versionText, owner);
    // Deleted once it closes, so the returned pointer is good only while the dialog is open.
    // open() is window-modal and returns at once.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
    return d;
}

QString VorelAboutDialog::footerText() const
{
    return _footer->text();
}

bool VorelAboutDialog::isCreditShown() const
{
    return _footer->isRevealed();
}

void VorelAboutDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Runs on every resize, so the button stays 6 pixels in from the top and right edges. raise()
    // keeps it above the laid-out content.
    _close->move(width() - _close->width() - 6, 6);
    _close->raise();
}

void VorelAboutDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the widget, so its
    // edges are not clipped.
    sheet.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(sheet, kSheetColor);
    p.setPen(QPen(VorelColors::kOutlineVariant, 1));
    p.drawPath(sheet);
}

QDialog* VorelAboutDialog::openLicensePage(QWidget* parent, const QString& versionText)
{
    // A separate dialog that deletes itself on close, so each click on the licence button builds a
    // fresh page.
    auto* page = new QDialog(parent);
    page->setObjectName(QStringLiteral("VorelLicensePage"));
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setWindowTitle(QStringLiteral("Licenses"));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    auto* name = text(kTitle, 22, QFont::Bold, page);
    auto* version = text(versionText, 12, QFont::Light, page);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    auto* intro = text(QStringLiteral("Orvane is built from these open-source components:"), 13, QFont::Normal, page);
    layout->addSpacing(8);
    layout->addWidget(intro);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    int r = 0;
    // One grid row per shipped component: the name in column 0 and the licence name as a link in
    // column 1.
    for (const auto& e : vorelShippedComponents()) {
        auto* c = text(e.component, 14, QFont::Medium, page);
        c->setObjectName(QStringLiteral("LicenseComponent"));
        // The three-argument arg() fills %1 with the URL, %2 with the link colour and %3 with the
        // licence name.
        auto* l = text(QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                           .arg(e.url, VorelColors::kPrimary.name(), e.license),
                       14, QFont::Normal, page);
        l->setObjectName(QStringLiteral("LicenseName"));
        l->setTextFormat(Qt::RichText);
        // Clicking a link opens it in the system browser, not in the label.
        l->setOpenExternalLinks(true);
        grid->addWidget(c, r, 0);
        grid->addWidget(l, r, 1);
        ++r;
    }
    layout->addLayout(grid);

    auto* note = text(QStringLiteral("Qt and libserialport are used as separate shared libraries under the "
                                     "GNU LGPL version 3; you may replace them with your own compatible builds."),
                      12, QFont::Light, page);
    note->setWordWrap(true);
    layout->addSpacing(6);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    // Shows Qt's standard About Qt box, parented to the licence page.
    auto* aboutQt = VorelButtonFactory::buildOutlinedButton(QStringLiteral("About Qt"), {},
                                                            [page] { QMessageBox::aboutQt(page); }, page);
    auto* close = VorelButtonFactory::buildFilledButton(QStringLiteral("Close"), std::nullopt, {},
                                                        [page] { page->accept(); }, page);
    buttons->addWidget(aboutQt);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    page->setMinimumWidth(440);
    page->open();
    return page;
}
