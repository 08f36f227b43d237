// pelnax: patches the save files of ＺＡＮＴＯＲＥ. One copy at a time.

#include <cstdio>
#include <iostream>

#include "app/batch.h"
#include "app/commandline.h"
#include "forms/Unit1.h"
#include "platform/core/namedmutex.h"
#include "platform/qt/application.h"
#include "platform/qt/windowsystem.h"

int main(int argc, char *argv[])
{
    const TLanguage language = LocaleLanguage();
    const TCommandLine command = ParseCommandLine(argc, argv, language);
    switch (command.Action) {
    case TCommandLine::TAction::ShowHelp: std::fputs(Usage(language).c_str(), stdout); return 0;
    case TCommandLine::TAction::ShowVersion: std::printf("%s\n", VersionLine().c_str()); return 0;
    case TCommandLine::TAction::Refuse:
        std::fprintf(stderr, "%s\n\n%s", command.Error.c_str(), Usage(language).c_str());
        return 2;
    // Without a window or a display, and beside a window that runs: the save
    // held by each command keeps two writers apart.
    case TCommandLine::TAction::Patch: return RunBatch(TBatchAction::Patch, command.Saves, std::cout, std::cerr);
    case TCommandLine::TAction::Undo: return RunBatch(TBatchAction::Undo, command.Saves, std::cout, std::cerr);
    case TCommandLine::TAction::Status: return RunBatch(TBatchAction::Status, command.Saves, std::cout, std::cerr);
    case TCommandLine::TAction::Run: break;
    }
    // Qt does not stop at "--": it gets only what stands before it.
    int qtArgc = command.QtArgumentCount;
    argv[qtArgc] = nullptr;

    if (const auto none = ChooseWindowSystem(qtArgc, argv)) {
        std::fprintf(stderr, "%s\n", none->c_str());
        return 1;
    }

    // Qt needs its application object before any box can be shown.
    TApplication application(qtArgc, argv);

    bool running = false;
    const auto marker = TNamedMutex::Create("AppMutex", running); // a marker that cannot be made is no bar
    if (running) {
        ShowMessage("すでに起動しています");
        return 0;
    }

    try {
        TForm1 form;
        // The file manager's "Open with" names one save.
        if (command.Save)
            form.OpenSaveFileLater(*command.Save, command.Saves.size() > 1);
        application.Run(&form);
    } catch (const std::exception &e) {
        ShowException(e);
    }
    return 0;
}
