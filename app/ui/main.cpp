// Entry point of the catalogue application.

#include "TrovellaApp.h"

int main(int argc, char** argv)
{
    Trovella::TrovellaApp app(argc, argv);
    return app.run();
}
