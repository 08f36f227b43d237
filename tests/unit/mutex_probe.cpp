// A second process for the marker tests: its exit code tells whether it sees
// the marker NAME held (1) or not (2).
#include "platform/core/namedmutex.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 3;
    bool held = false;
    TNamedMutex::Create(argv[1], held);
    return held ? 1 : 2;
}
