#pragma once

// The single "Trovella Help" window. Its pages come later; for now it holds the empty browser
// they will be shown in.
// Thread affinity: GUI thread only. Owned by the application delegate, which hides rather than
// deletes it, so asking for help again shows the same window.

#include <QMainWindow>

class QTextBrowser;

namespace Trovella {

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1040;
    static constexpr int defaultHeight = 740;

    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

private:
    QTextBrowser* m_browser = nullptr;
};

} // namespace Trovella
