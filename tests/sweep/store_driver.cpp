// SavePlacement's write of the main window's placement as a process of its
// own, for the sweep that fails its system calls: the same values through the
// registry accessor (the four and whether the window was maximised), in the
// same order, with no window (SavePlacement takes them from one). It stops itself first, so that a tracer can attach and
// count calls from the write's first; SIGCONT starts it.
//
//   store_driver   exit 0: stored, 1: the error on stdout, as the window shows it

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/core/store/registry.h"

int main()
{
    ::kill(::getpid(), SIGSTOP);
    try {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", true);
        reg.WriteInteger("Top", 300);
        reg.WriteInteger("Left", -100);
        reg.WriteInteger("Width", 205);
        reg.WriteInteger("Height", 344);
        reg.WriteInteger("Maximized", 0);
        reg.CloseKey();
    } catch (const Exception &e) {
        std::fputs(e.Message.c_str(), stdout);
        return 1;
    }
    return 0;
}
