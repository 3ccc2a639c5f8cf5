/*
 * Holds typed text back behind a single-shot timer. Each edit restarts the wait, or cancels it
 * when the draft again matches the owner's text. Timeout and Return both end in commit, which only
 * emits: after construction m_text changes only in setCommittedText.
 */
#include "DebouncedTextField.h"

#include "Branwick/PathForm.h"

namespace Trovella {

namespace {
bool sameText(const QString& a, const QString& b)
{
    return a == b || Branwick::PathForm::nfc(a) == Branwick::PathForm::nfc(b);
}
} // namespace

DebouncedTextField::DebouncedTextField(const QString& prompt, const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
    , m_text(text)
{
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
    setMinimumWidth(90);
    setMaximumWidth(220);
    m_wait.setSingleShot(true);
    m_wait.setInterval(delayMilliseconds);
    connect(&m_wait, &QTimer::timeout, this, &DebouncedTextField::commit);
    // textEdited fires for typing but not for setText, so text put in by setCommittedText never
    // starts a wait of its own.
    connect(this, &QLineEdit::textEdited, this, &DebouncedTextField::draftChanged);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        m_wait.stop();
        commit();
    });
}

void DebouncedTextField::setCommittedText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (!sameText(this->text(), text)) {
        setText(text);
        m_wait.stop();
    }
}

void DebouncedTextField::draftChanged()
{
    if (sameText(text(), m_text))
        m_wait.stop();
    else
        m_wait.start();
}

void DebouncedTextField::commit()
{
    Q_EMIT committed(text());
}

void DebouncedTextField::hideEvent(QHideEvent* event)
{
    m_wait.stop();
    QLineEdit::hideEvent(event);
}

} // namespace Trovella
