/*
 * Builds a modal question from a title label, a wrapped text label and a right-aligned row of
 * answer buttons, one per Action in the order given. Each button's click stores its action's value
 * as the answer and accepts, so answer() stays empty when the dialog ends any other way. ask()
 * opens a self-deleting dialog and suspends until it finishes or is destroyed, then yields the
 * stored answer. confirmDelete() is ask() with a Cancel/Delete pair, mapped to a bool.
 */
#include "my_uikits/qv_question_dialog.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

constexpr int kButtonHeight = 40;
constexpr int kButtonPadding = 24;
constexpr int kMinTextWidth = 320;

// A flat answer (text only) or a filled one (rounded background).
class AnswerButton : public QPushButton {
public:
    // A filled action with no valid background takes the highlight colour, which paintEvent later
    // compares against to pick the text colour.
    AnswerButton(const QvQuestionDialog::Action& action, QWidget* parent)
        : QPushButton(action.text, parent), _filled(action.kind == QvQuestionDialog::Action::Kind::filled),
          _background(action.background.isValid() ? action.background : VorelColors::highlight())
    {
        setFont(QvKitStyle::font(16, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Without this, QDialog would make a focused button its default and press it on Enter.
        setAutoDefault(false);
    }
    QSize sizeHint() const override
    {
        // Width is the text plus 24 px on each side, at a fixed 40 px height; a 60 px label hints
        // 108 x 40.
        return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * kButtonPadding, kButtonHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget, and a corner radius
        // of half the height makes both ends fully round.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
        // Text is onHighlight on the highlight fill, white on any other fill, and the primary
        // colour on flat buttons.
        QColor fg = _filled ? (_background == VorelColors::highlight() ? VorelColors::onHighlight() : QColor(Qt::white))
                            : VorelColors::kPrimary;
        if (_filled)
            p.fillPath(shape, _background);
        if (isDown() || underMouse()) {
            QColor veil = fg;
            // The veil is the text colour made translucent, stronger while pressed (0.16) than on
            // hover (0.08), so it tints flat and filled buttons alike.
            veil.setAlphaF(isDown() ? 0.16 : 0.08);
            p.fillPath(shape, veil);
        }
        p.setPen(fg);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }

private:
    bool _filled;
    QColor _background;
};

} // namespace

QvQuestionDialog::QvQuestionDialog(const QString& title, const QString& text, std::vector<Action> actions,
                                   QWidget* parent)
    : QDialog(parent), _title(title), _text(text)
{
    setObjectName(QStringLiteral("QvQuestionDialog"));
    setWindowTitle(title);
    setModal(true);

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(QvKitStyle::font(24));
    auto* textLabel = new QLabel(text, this);
    textLabel->setFont(QvKitStyle::font(16));
    textLabel->setWordWrap(true);
    textLabel->setMinimumWidth(kMinTextWidth);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (const Action& action : actions) {
        auto* button = new AnswerButton(action, this);
        const int value = action.value;
        // The value is copied into the lambda, so the Action vector need not outlive the
        // constructor.
        connect(button, &QPushButton::clicked, this, [this, value] {
            _answer = value;
            // The answer is set before accept() because accept emits finished, where ask() reads
            // it.
            accept();
        });
        row->addWidget(button);
        _buttons.push_back(button);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(16);
    column->addWidget(titleLabel);
    column->addWidget(textLabel);
    column->addLayout(row);
}

QAbstractButton* QvQuestionDialog::button(const QString& text) const
{
    // With duplicate texts the first button in order wins; no match gives null.
    for (auto* b : _buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

QCoro::Task<std::optional<int>> QvQuestionDialog::ask(QWidget* parent, QString title, QString text,
                                                      std::vector<Action> actions)
{
    // A QPointer, because WA_DeleteOnClose may delete the dialog while the coroutine waits; the
    // lambda tests it before reading the answer.
    QPointer<QvQuestionDialog> dialog = new QvQuestionDialog(title, text, std::move(actions), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    std::optional<int> answer;
    QvDialogEndRelay relay;
    // Connected before the relay's ended, so on finished the answer is copied first and the
    // coroutine then resumes with it. The answer and relay live in the coroutine frame, which
    // stays alive across the await.
    QObject::connect(dialog, &QDialog::finished, &relay, [&answer, dialog](int) {
        if (dialog)
            answer = dialog->answer();
    });
    QObject::connect(dialog, &QDialog::finished, &relay, &QvDialogEndRelay::ended);
    // Resumes the waiter even if the dialog is deleted without finishing, for instance with its
    // parent; the answer then stays empty.
    QObject::connect(dialog, &QObject::destroyed, &relay, &QvDialogEndRelay::ended);
    dialog->open();
    co_await qCoro(&relay, &QvDialogEndRelay::ended);
    co_return answer;
}

QCoro::Task<bool> QvQuestionDialog::confirmDelete(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    std::vector<Action> actions{{l10n.btnCancel(), Action::Kind::flat, 0},
                                {l10n.btnDelete(), Action::Kind::filled, 1, kDangerRed}};
    auto asking = ask(parent, l10n.deleteConfirmation(), l10n.reallyDeleteItem(), std::move(actions));
    const std::optional<int> answer = co_await std::move(asking);
    // Cancel gives 0 and a dismissal gives no value; both compare unequal to 1, so only Delete
    // yields true.
    co_return answer == 1;
}
