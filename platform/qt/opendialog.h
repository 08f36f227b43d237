#pragma once

#include "platform/core/sysutils.h"

class QWidget;

// The file-open dialog. Filter is "description|pattern"; FileName is the
// chosen path as bytes, or whatever the caller put there. It opens in
// InitialDir, or else where Qt's dialog was last, in this run or the one
// before.
class TOpenDialog {
public:
    AnsiString Filter;
    AnsiString FileName;
    AnsiString InitialDir;

    // True when the user chose a file. Typed names of files that do not exist
    // are accepted.
    bool Execute(QWidget *parent);
};
