#pragma once

// A text field that edits a draft of its owner's text and hands the draft back a quarter second
// after the last change, or at once on Return. A change of the owner's text replaces the draft
// (unless they already agree), so a value the owner rewrites after a commit shows in the field,
// while other refreshes leave what is being typed alone. The owner may refuse a commit (a number
// that does not read): the field then keeps showing the draft.
//
// Thread affinity: GUI thread only. Owned by its parent widget; hiding or destroying it drops a
// wait still running.

#include <QLineEdit>
#include <QTimer>

namespace Trovella {

class DebouncedTextField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int delayMilliseconds = 250;

    DebouncedTextField(const QString& prompt, const QString& text, QWidget* parent = nullptr);

    // The owner's text as it holds it now.
    const QString& committedText() const { return m_text; }
    void setCommittedText(const QString& text);
    // A commit is waiting for the pause to end.
    bool isWaiting() const { return m_wait.isActive(); }

Q_SIGNALS:
    // The owner's text is to become the draft.
    void committed(const QString& text);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void draftChanged();
    void commit();

    QString m_text;
    QTimer m_wait;
};

} // namespace Trovella
