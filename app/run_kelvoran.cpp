// The executable `morvalen`: the whole start-up lives in the interface library.

#include "kelvoran/ui/window/startup.h"

int main(int argc, char** argv)
{
    return kelvoran::ui::run_kelvoran(argc, argv);
}
