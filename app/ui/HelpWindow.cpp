#include "HelpWindow.h"

#include <QTextBrowser>

namespace Trovella {

HelpWindow::HelpWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Trovella Help"));
    m_browser = new QTextBrowser(this);
    m_browser->setOpenLinks(false);
    setCentralWidget(m_browser);
    resize(defaultWidth, defaultHeight);
}

HelpWindow::~HelpWindow() = default;

} // namespace Trovella
