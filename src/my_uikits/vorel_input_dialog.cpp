/*
 * Builds a modal rename dialog with a length-capped field, a live count and Cancel/OK buttons. OK
 * or Return goes through onOk, which stores non-empty text and accepts, or clears it and rejects.
 * show() opens a self-deleting dialog and awaits a relay fired on finish or destruction, so the
 * coroutine resumes either way.
 */
#include "my_uikits/vorel_input_dialog.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_button_factory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

VorelInputDialog::VorelInputDialog(const QString& initialText, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(kTitle);
    setModal(true);

    auto* title = new QLabel(kTitle, this);
    title->setFont(QvKitStyle::font(24));

    _field = new QLineEdit(this);
    _field->setMaxLength(kMaxLength);
    _field->setPlaceholderText(kHint);
    // The initial text is cut to kMaxLength, so a 25-character name opens as its first 20.
    _field->setText(initialText.left(kMaxLength));
    _field->setMinimumWidth(320);
    _field->setFont(QvKitStyle::font(16));

    _counter = new QLabel(this);
    _counter->setAlignment(Qt::AlignRight);
    _counter->setFont(QvKitStyle::font(12));

    _cancel = VorelButtonFactory::buildFilledButton(QStringLiteral("Cancel"), std::nullopt, {}, [this] { reject(); }, this);
    _ok = VorelButtonFactory::buildFilledButton(QStringLiteral("OK"), std::nullopt, {}, [this] { onOk(); }, this);
    // Only OK is the default, so Enter never presses Cancel, even when Cancel has focus.
    _ok->setDefault(true);
    _cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancel);
    buttons->addWidget(_ok);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(_field);
    layout->addWidget(_counter);
    layout->addLayout(buttons);

    connect(_field, &QLineEdit::textChanged, this, &VorelInputDialog::updateCounter);
    connect(_field, &QLineEdit::returnPressed, this, &VorelInputDialog::onOk);
    // Fills the counter before any edit, e.g. "5/20" for a five-character name.
    updateCounter();
    _field->setFocus();
}

void VorelInputDialog::updateCounter()
{
    _counter->setText(QStringLiteral("%1/%2").arg(_field->text().size()).arg(kMaxLength));
}

void VorelInputDialog::onOk()
{
    const QString text = _field->text();
    // Empty text counts as a cancel, so show() yields nothing.
    if (text.isEmpty()) {
        _result.reset();
        reject();
        return;
    }
    _result = text;
    accept();
}

QCoro::Task<std::optional<QString>> VorelInputDialog::show(QWidget* parent, const QString& initialText)
{
    QPointer<VorelInputDialog> dialog = new VorelInputDialog(initialText, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    std::optional<QString> result;
    QvDialogEndRelay relay;
    // Reads the text at finish, before the delete-on-close; the QPointer check covers a dialog
    // already gone.
    QObject::connect(dialog, &QDialog::finished, &relay, [&result, dialog](int code) {
        if (code == QDialog::Accepted && dialog)
            result = dialog->enteredText();
    });
    QObject::connect(dialog, &QDialog::finished, &relay, &QvDialogEndRelay::ended);
    QObject::connect(dialog, &QObject::destroyed, &relay, &QvDialogEndRelay::ended);
    dialog->open();
    // Resumes on whichever of finished or destroyed comes first; result and relay live in this
    // coroutine frame.
    co_await qCoro(&relay, &QvDialogEndRelay::ended);
    co_return result;
}
