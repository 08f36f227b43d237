#pragma once
// registry.h together with <windows.h>, for the files that need both. The
// accessor calls its root keys by the system's names, HKEY and
// HKEY_LOCAL_MACHINE, which <windows.h> wants for its own handles. After this
// header those names are the system's (its handle type is called SystemKey),
// and the accessor's root keys are kRootCurrentUser and kRootLocalMachine.

#include "platform/core/registry.h"

using TRootKey = HKEY;
inline constexpr TRootKey kRootCurrentUser = HKEY_CURRENT_USER;
inline constexpr TRootKey kRootLocalMachine = HKEY_LOCAL_MACHINE;

#define HKEY SystemKey
#include <windows.h>
