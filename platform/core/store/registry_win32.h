#pragma once
// registry.h together with <windows.h>, for the files that need both. The
// accessor calls its root keys by the system's names, HKEY and
// HKEY_LOCAL_MACHINE, which <windows.h> wants for its own handles. After this
// header those names are the system's (its handle type is called SystemKey),
// and the accessor's root keys are kRootCurrentUser and kRootLocalMachine.

#include "platform/core/store/registry.h"

using TRootKey = HKEY;
inline constexpr TRootKey kRootCurrentUser = HKEY_CURRENT_USER;
inline constexpr TRootKey kRootLocalMachine = HKEY_LOCAL_MACHINE;

#define HKEY SystemKey
#include <windows.h>

// Opens (with `canCreate`, creates) `path` below HKEY_LOCAL_MACHINE with
// `access`, which names the registry view, as RegOpenKeyExA / RegCreateKeyExA
// do. Windows denies a standard user write access there; Wine runs as an administrator and never does, so
// a test puts an opener that denies it in this one's place.
using TMachineKeyOpener = LONG (*)(const char *path, bool canCreate, REGSAM access, SystemKey *opened);
extern TMachineKeyOpener OpenMachineKey;

// Where Windows keeps, for an old program, what a standard user could not
// write below HKEY_LOCAL_MACHINE: this prefix and the path below it, under
// HKEY_CURRENT_USER (SOFTWARE\WOW6432Node\... for the 32-bit view's SOFTWARE\...).
inline constexpr char kVirtualStore[] = "Software\\Classes\\VirtualStore\\MACHINE\\";
