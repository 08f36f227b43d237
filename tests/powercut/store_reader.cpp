// The four placement values as the window would read them, from each
// configuration folder named: one line per folder, "Top Left Width Height",
// a value that cannot be read as "-", "nokey" when the key cannot be opened.
// Reading takes no lock and writes nothing.
//
//   store_reader CONFIG...

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/store/registry.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        ::setenv("XDG_CONFIG_HOME", argv[i], 1);
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        std::string line;
        if (!reg.OpenKey("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", false)) {
            line = "nokey";
        } else {
            for (const char *name : {"Top", "Left", "Width", "Height"}) {
                try {
                    line += std::to_string(reg.ReadInteger(name));
                } catch (const Exception &) {
                    line += "-";
                }
                line += ' ';
            }
            line.pop_back();
        }
        std::puts(line.c_str());
    }
    return 0;
}
