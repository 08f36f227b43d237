#include "settings/lastfolder.h"

#include "platform/core/store/registry.h"

namespace {
// A value of our own beside the placement's four; the original reads those
// alone, and the store keeps it for them.
const char kLastFolder[] = "LastFolder";
} // namespace

AnsiString LoadLastFolder(const AnsiString &key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    try {
        reg.OpenKey(key, false); // a key that did not open fails the read
        AnsiString folder = reg.ReadString(kLastFolder);
        reg.CloseKey();
        return folder;
    } catch (const Exception &) {
        return {};
    }
}

void SaveLastFolder(const AnsiString &key, const AnsiString &folder)
{
    try {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(key, true);
        reg.WriteString(kLastFolder, folder);
        reg.CloseKey();
    } catch (const Exception &) {
    }
}
