#pragma once

#include <QLineEdit>
#include <QRegularExpression>
#include <QString>
#include <QValidator>

// What leaving the frequency editor does with the typed text.
struct FrequencyCommit {
    enum class Action {
        none,   // the text is the tuned frequency (in whole kHz): nothing to send
        send,   // tune to `frequency`; the editor shows `text`
        revert, // empty, unreadable or outside the tuning range: warn and show the tuned value
    };
    Action action = Action::none;
    double frequency = 0; // MHz, on the 25 kHz raster (send only)
    QString text;         // what the editor shows afterwards (send and revert)

    // The receiver's tuning raster.
    static constexpr long long kRasterKHz = 25;

    // Decides the outcome of a commit. `current`, `minimum` and `maximum` are
    // the holder's frequency and tuning range in MHz. Comparisons are made in
    // whole kHz (rounded half away from zero); the range check uses the typed
    // value, the raster snap comes after it.
    static FrequencyCommit evaluate(const QString& text, double current, double minimum, double maximum);

    // A frequency as the editor shows it: MHz with exactly three decimals.
    static QString format(double mhz);
    // MHz to whole kHz, halves away from zero.
    static long long toKHz(double mhz);
};

// Keeps only the leading part of the text that reads as a frequency: one to
// three digits, an optional point and at most three decimals. Whatever follows
// is dropped as it is typed, so the editor never holds anything else.
class FrequencyInputFilter : public QValidator {
    Q_OBJECT
public:
    explicit FrequencyInputFilter(QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

    // The part of `text` that the filter keeps.
    static QString filter(const QString& text);

private:
    static const QRegularExpression& pattern();
};

// A one-line editor of the control dialog that commits when the operator
// leaves it; Enter ends the editing by giving the focus away, so it commits
// too. focusChanged() reports every real focus change; a focus loss that only
// comes from another window being activated (the operator switches
// application, a warning or a menu pops up) does not end the editing and is
// not reported. White text on the dialog, grey while disabled.
class CommitLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CommitLineEdit(QWidget* parent = nullptr);

    // Shows `text` as the editor's value; an equal text leaves the cursor alone.
    void setValueText(const QString& text);

signals:
    void focusChanged(bool hasFocus);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _reportedFocus = false;
};

// The frequency field of the control dialog.
class FrequencyEditor : public CommitLineEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 7;
    static constexpr double kFontSize = 47;
    static constexpr double kLineHeight = 1.2;

    explicit FrequencyEditor(QWidget* parent = nullptr);

    // Shows `text` as the editor's value (white, or grey while disabled).
    void setFrequencyText(const QString& text) { setValueText(text); }
};
