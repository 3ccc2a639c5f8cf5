// Entry point of the catalogue application.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trovella"));
    QApplication::setOrganizationDomain(QStringLiteral("korrin.fr"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Untitled"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
