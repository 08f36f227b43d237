#pragma once
// The help viewer: finds a help file by its own search rules and shows one of
// its topics by context number in a window of its own. Its complaints (file
// or topic not found) are its own, not the calling program's.

#include <QString>
#include <map>
#include <optional>

#include "platform/core/sysutils.h"

class QWidget;

struct THelpTopic {
    QString Title;
    QString Text;
};

class THelpViewer {
public:
    // A bare name is looked for beside the executable, then in the installed
    // data directory, then in the working directory.
    static QString Locate(const AnsiString &helpFile);
    // Topics by context number; nullopt when the file cannot be read.
    static std::optional<std::map<int, THelpTopic>> Parse(const QString &path);

    static void ShowTopic(const AnsiString &helpFile, int context, QWidget *owner);
};
