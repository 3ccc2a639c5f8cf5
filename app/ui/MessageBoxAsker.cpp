/*
 * Puts a question or a name prompt on screen, waits for the user and returns the answer as a plain
 * value: a button's index or the text typed. Both dialogs live on the stack and own their widgets,
 * so everything is gone when the call returns. Both are application-modal, and events are still
 * handled while they wait, so the session may have changed by the time the caller continues.
 */
#include "MessageBoxAsker.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Trovella {

namespace {
// A floor in pixels for the width of both dialogs.
constexpr int minimumTextWidth = 420;
}

int MessageBoxAsker::ask(const Question& question)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(question.message);
    box.setInformativeText(question.informativeText);
    // A question without buttons gets a lone "OK", so the list is never empty, buttons.first()
    // below is valid and pressing it answers 0.
    const QStringList titles = question.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : question.buttons;
    box.setIcon(question.style == AlertStyle::informational ? QMessageBox::Information : QMessageBox::Warning);

    // One role for all keeps the buttons in the order asked for on every desktop's layout.
    QList<QAbstractButton*> buttons;
    QAbstractButton* escape = nullptr;
    for (const QString& title : titles) {
        QPushButton* button = box.addButton(title, QMessageBox::ActionRole);
        buttons.append(button);
        if (title == QLatin1String("Cancel"))
            escape = button;
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    // A lone button has no other choice to protect, so Escape may press it whatever its title.
    if (!escape && buttons.size() == 1)
        escape = buttons.first();
    box.setEscapeButton(escape);

    // QMessageBox sizes itself to its short first line and wraps the informative text into a
    // narrow column; a floor on the width keeps sentences readable.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer takes a new row below the others and spans every column, so it widens the
        // whole grid without adding height of its own. The layout takes ownership of it.
        grid->addItem(new QSpacerItem(minimumTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
            0, 1, grid->columnCount());
    }

    box.exec();
    // The answer is a position in the list as asked: for "Save", "Cancel", pressing Cancel gives
    // 1. If no button was clicked, the null pointer is not in the list and indexOf gives -1.
    return int(buttons.indexOf(box.clickedButton()));
}

std::optional<QString> askName(QWidget* parent, const NameRequest& prompt)
{
    QDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(prompt.message);
    auto* message = new QLabel(prompt.message, &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* informative = new QLabel(prompt.informativeText, &dialog);
    informative->setWordWrap(true);
    informative->setVisible(!prompt.informativeText.isEmpty());
    auto* field = new QLineEdit(prompt.initialValue, &dialog);
    field->setObjectName(QStringLiteral("name"));
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setFixedSize(240, 24);
    // With the initial value selected, typing replaces it at once.
    field->selectAll();
    auto* confirm = new QPushButton(prompt.confirmTitle, &dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    confirm->setDefault(true);
    QObject::connect(confirm, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(message);
    column->addWidget(informative);
    column->addWidget(field);
    column->addLayout(buttons);
    dialog.setMinimumWidth(minimumTextWidth);
    field->setFocus();
    // Cancel, Escape and closing the window all end here without a name.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is returned as typed and may be empty or have spaces around it, so the caller has
    // to check it.
    return field->text();
}

std::optional<QString> MessageBoxAsker::askForName(const NameRequest& prompt)
{
    return askName(QApplication::activeWindow(), prompt);
}

} // namespace Trovella
