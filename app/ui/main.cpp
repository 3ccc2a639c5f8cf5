// Entry point of the catalogue application.

#include "TrovellaApp.h"

#include "Branwick/ProcessSettings.h"

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    Trovella::TrovellaApp app(argc, argv);
    return app.run();
}
