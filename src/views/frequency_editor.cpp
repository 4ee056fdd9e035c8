/*
 * Holds the pieces of the control dialog's frequency field. FrequencyInputFilter trims keystrokes
 * to at most three digits, a point and three decimals, and CommitLineEdit turns leaving the field
 * or pressing Enter into a single focusChanged(false). FrequencyCommit::evaluate then decides, in
 * whole kHz, whether the typed text is ignored, sent after snapping to the 25 kHz raster, or
 * reverted to the tuned value.
 */
#include "views/frequency_editor.h"

#include <QFocusEvent>
#include "my_uikits/vorel_fonts.h"

#include <QFont>
#include <QKeyEvent>
#include <QLocale>

#include <cmath>

// ---------------------------------------------------------------------------
// FrequencyCommit

long long FrequencyCommit::toKHz(double mhz)
{
    // For example, 470.1 MHz gives 470100 kHz.
    return std::llround(mhz * 1000.0);
}

QString FrequencyCommit::format(double mhz)
{
    return QString::number(mhz, 'f', 3);
}

FrequencyCommit FrequencyCommit::evaluate(const QString& text, double current, double minimum, double maximum)
{
    // Every rejection returns this same result, showing the tuned value in three-decimal form.
    FrequencyCommit revert;
    revert.action = Action::revert;
    revert.text = format(current);

    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return revert;

    bool ok = false;
    // The C locale always reads '.' as the decimal point, whatever the system language.
    const double typed = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(typed))
        return revert;

    const long long k = toKHz(typed);
    if (k == toKHz(current))
        return {}; // the tuned value, however it is written: leave the text as typed

    if (k < toKHz(minimum) || k > toKHz(maximum))
        return revert;

    long long snapped = k;
    // 470112 kHz leaves r = 12 and goes down to 470100 (470.100); 470113 leaves r = 13 and goes up
    // to 470125 (470.125).
    const long long r = k % kRasterKHz;
    if (r != 0)
        snapped = r <= 12 ? k - r : k - r + kRasterKHz;

    FrequencyCommit send;
    send.action = Action::send;
    send.frequency = static_cast<double>(snapped) / 1000.0;
    send.text = format(send.frequency);
    return send;
}

// ---------------------------------------------------------------------------
// FrequencyInputFilter

FrequencyInputFilter::FrequencyInputFilter(QObject* parent) : QValidator(parent) {}

const QRegularExpression& FrequencyInputFilter::pattern()
{
    // Anchored at the start, so only a leading match counts. "123.4567" keeps "123.456"; "abc"
    // does not match at all.
    static const QRegularExpression re(QStringLiteral("^\\d{1,3}\\.?\\d{0,3}"));
    return re;
}

QString FrequencyInputFilter::filter(const QString& text)
{
    // \d would also take other scripts' digits, which no receiver reads.
    const auto m = pattern().match(text);
    // No match, including empty input, yields an empty string.
    if (!m.hasMatch())
        return {};
    QString kept = m.captured(0);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QChar c = kept.at(i);
        // Cuts at the first character that is neither '.' nor an ASCII digit, so "12" followed by
        // a non-ASCII digit keeps "12".
        if (c != u'.' && (c < u'0' || c > u'9'))
            return kept.left(i);
    }
    return kept;
}

QValidator::State FrequencyInputFilter::validate(QString& input, int& pos) const
{
    const QString kept = filter(input);
    if (kept.size() != input.size()) {
        input = kept;
        // The cursor is clamped to the shortened text so it never points past its end.
        pos = std::min<int>(pos, static_cast<int>(input.size()));
    }
    // The input has just been reduced to the kept part, so it is always accepted.
    return Acceptable;
}

// ---------------------------------------------------------------------------
// CommitLineEdit

CommitLineEdit::CommitLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none;"
                                 " border-bottom: 1px solid #FF93969C; color: white; padding: 0; }"
                                 " QLineEdit:disabled { color: grey; border-bottom-color: #FF5A5D62; }"));
}

void CommitLineEdit::setValueText(const QString& text)
{
    // setText would move the cursor to the end and clear the undo history, even for the same text.
    if (this->text() != text)
        setText(text);
}

void CommitLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The flag keeps a refocus after another window was active from reporting a second true.
    if (!_reportedFocus) {
        _reportedFocus = true;
        emit focusChanged(true);
    }
}

void CommitLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window taking the keyboard does not end the editing; the editor
    // keeps its logical focus and commits when the operator really leaves it.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // Whichever of this handler and the Enter branch runs first clears the flag, so one focus loss
    // emits false only once.
    if (_reportedFocus) {
        _reportedFocus = false;
        emit focusChanged(false);
    }
}

void CommitLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter ends the editing: giving the focus away is what commits.
        clearFocus();
        // Covers the case where clearing the focus did not pass through focusOutEvent's report.
        if (_reportedFocus) {
            _reportedFocus = false;
            emit focusChanged(false);
        }
        // Accepted so that Enter goes no further, for example to a dialog's default button.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// FrequencyEditor

FrequencyEditor::FrequencyEditor(QWidget* parent) : CommitLineEdit(parent)
{
    setObjectName(QStringLiteral("frequencyEditor"));
    // Seven characters fit the longest accepted text, three digits, a point and three decimals.
    setMaxLength(kMaxLength);
    setAlignment(Qt::AlignCenter);
    setValidator(new FrequencyInputFilter(this));
    setFont(VorelFonts::mono(static_cast<int>(kFontSize)));
    // 47 × 1.2 = 56.4, so the field is 56 px high.
    setFixedHeight(static_cast<int>(std::lround(kFontSize * kLineHeight)));
}
