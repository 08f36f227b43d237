// A second process for the marker tests: its exit code tells whether it sees
// the marker NAME held (1) or not (2).
#include "platform/core/namedmutex.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 3;
    return TNamedMutex::Open(argv[1]) ? 1 : 2;
}
