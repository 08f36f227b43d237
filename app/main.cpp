// pelnax: patches the save files of ＺＡＮＴＯＲＥ. One copy at a time.

#include <cstdio>

#include "forms/Unit1.h"
#include "platform/core/namedmutex.h"
#include "platform/qt/application.h"
#include "platform/qt/windowsystem.h"

int main(int argc, char *argv[])
{
    if (const auto none = ChooseWindowSystem(argc, argv)) {
        std::fprintf(stderr, "%s\n", none->c_str());
        return 1;
    }

    // Qt needs its application object before any box can be shown.
    TApplication application(argc, argv);

    bool running = false;
    const auto marker = TNamedMutex::Create("AppMutex", running); // a marker that cannot be made is no bar
    if (running) {
        ShowMessage("すでに起動しています");
        return 0;
    }

    try {
        TForm1 form;
        // The file manager's "Open with" names one save; Qt has taken its own options out.
        if (argc == 2)
            form.OpenSaveFileLater(argv[1]);
        application.Run(&form);
    } catch (const std::exception &e) {
        ShowException(e);
    }
    return 0;
}
