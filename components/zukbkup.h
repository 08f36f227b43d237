#pragma once
// TZukBackUpFile: copies a file to its backup, copies the backup back, and
// deletes it. Without a backup name it derives NAME.BAK beside the file.
// Never throws at its caller: a failed operation returns false and leaves its
// text in ErrMsg. Paths are used trimmed (unless TrimNames is off); the
// properties keep what was set.

#include "platform/core/classes.h"

class TZukBackUpFile : public TComponent {
public:
    explicit TZukBackUpFile(TComponent *AOwner = nullptr);

    // Copies OrgFileName to BackUpFileName (derived first when empty); fails
    // when both name the same file.
    bool BackUp();
    // Copies BackUpFileName over OrgFileName; never derives a name.
    bool Restore();
    // False only when no backup name is set; a missing file is no failure.
    bool DeleteBackUp();
    // Drive, directory and base name of `path` followed by ".BAK"; "" when
    // its last component holds a wildcard where names cannot (Windows).
    AnsiString MakeBackUpFileName(const AnsiString &path);

    AnsiString OrgFileName;
    AnsiString BackUpFileName;
    AnsiString ErrMsg;
    // Off: the paths are used exactly as set. On POSIX a blank or control byte
    // at either end is part of a file's name, and trimming names another file.
    bool TrimNames = true;

private:
    friend struct THeldSave; // heldsave.h: the backup of a file held open

    AnsiString Used(const AnsiString &name) const;
    // The backup's name, derived first when none is set; "" with ErrMsg set
    // when there is none.
    AnsiString BackUpName();
};
