#pragma once

#include <QColor>
#include <QDialog>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QAbstractButton;

// A modal question: a title, a text and a row of answer buttons. Escape or
// closing the dialog answers nothing.
class QvQuestionDialog : public QDialog {
    Q_OBJECT
public:
    struct Action {
        enum class Kind { flat, filled };
        QString text;
        Kind kind = Kind::flat;
        int value = 0;
        QColor background = {}; // a filled button's colour; the highlight when not set
    };
    static inline const QColor kDangerRed = QColor::fromRgba(0xFFF44336);

    QvQuestionDialog(const QString& title, const QString& text, std::vector<Action> actions,
                     QWidget* parent = nullptr);

    // Opens the question over `parent` and gives the chosen action's value.
    static QCoro::Task<std::optional<int>> ask(QWidget* parent, QString title, QString text,
                                               std::vector<Action> actions);

    // "Delete Confirmation": true when the operator chose "Delete".
    static QCoro::Task<bool> confirmDelete(QWidget* parent);

    QString titleText() const { return _title; }
    QString text() const { return _text; }
    // The answer buttons, in the order given.
    const std::vector<QAbstractButton*>& buttons() const { return _buttons; }
    QAbstractButton* button(const QString& text) const;
    std::optional<int> answer() const { return _answer; }

private:
    QString _title;
    QString _text;
    std::vector<QAbstractButton*> _buttons;
    std::optional<int> _answer;
};
