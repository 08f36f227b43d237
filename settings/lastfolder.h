#pragma once
// The folder of the save loaded last, kept in the registry beside the main
// window's placement, so that the load dialog opens there after a restart.

#include "platform/core/sysutils.h"

// The folder stored under `key`, as its bytes; empty when none is.
AnsiString LoadLastFolder(const AnsiString &key);
// Stores `folder` under `key`. A store that refuses it keeps the folder it
// had: no error is shown, for the load it follows went well.
void SaveLastFolder(const AnsiString &key, const AnsiString &folder);
