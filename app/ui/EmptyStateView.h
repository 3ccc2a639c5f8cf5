#pragma once

// What a panel shows when it has nothing to show: a symbol, a title and a description, centred,
// without actions.
// Thread affinity: GUI thread only. Owned by its parent widget.

#include <QWidget>

class QLabel;

namespace Trovella {

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);

    QString title() const;
    QString description() const;
    void setDescription(const QString& description);

private:
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace Trovella
