#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QLabel;
class QvKitButton;

// The "Rename" dialog: one text field of at most 20 characters, "Cancel" and "OK".
class VorelInputDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 20;
    static inline const QString kTitle = QStringLiteral("Rename");
    static inline const QString kHint = QStringLiteral("Please enter a new name for the item.");

    explicit VorelInputDialog(const QString& initialText, QWidget* parent = nullptr);

    // Opens the dialog modally and gives the entered text; nothing when it was
    // cancelled, closed or left empty.
    static QCoro::Task<std::optional<QString>> show(QWidget* parent, const QString& initialText);
    using QDialog::show; // the plain show() stays usable

    QLineEdit* textField() const { return _field; }
    QvKitButton* okButton() const { return _ok; }
    QvKitButton* cancelButton() const { return _cancel; }
    std::optional<QString> enteredText() const { return _result; }

private:
    void onOk();
    void updateCounter();

    QLineEdit* _field;
    QLabel* _counter;
    QvKitButton* _cancel;
    QvKitButton* _ok;
    std::optional<QString> _result;
};

// Carries the end of a dialog to an awaiting coroutine, also when the dialog
// is destroyed without finishing (its window went away).
class QvDialogEndRelay : public QObject {
    Q_OBJECT
signals:
    void ended();
};
