#include "MessageBoxAsker.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace Trovella {

namespace {
constexpr int minimumTextWidth = 420;
}

int MessageBoxAsker::ask(const Question& question)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(question.message);
    box.setInformativeText(question.informativeText);
    const QStringList titles = question.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : question.buttons;
    box.setIcon(QMessageBox::Warning);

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
    if (!escape && buttons.size() == 1)
        escape = buttons.first();
    box.setEscapeButton(escape);

    // QMessageBox sizes itself to its short first line and wraps the informative text into a
    // narrow column; a floor on the width keeps sentences readable.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(minimumTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
            0, 1, grid->columnCount());
    }

    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace Trovella
