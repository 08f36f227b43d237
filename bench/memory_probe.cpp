// Peak resident memory of loading and writing one save file, above what the
// process held before, in bytes on standard output (or why not).
//   memory_probe pelnax|floor FILE
// "pelnax" runs the load and write commands of the main window; "floor" does
// the same file work with one buffer and nothing else.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "floor_io.h"
#include "forms/Unit1.h"
#include "platform/qt/application.h"
#include "recorder.h"

namespace {

long StatusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1) * 1024;
    return -1;
}

// From here on the peak is measured from the present size.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "pelnax" && mode != "floor")
        return 2;
    const std::string path = argv[2];
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication application(argc, argv);
    TMessageRecorder messages;
    TForm1 form;
    form.show();
    // The file dialog's one-time costs belong to the baseline, not to the file.
    AnswerNextFileDialog((path + ".missing").c_str());
    form.Button1->click();
    messages.Shown.clear();

    const long baseline = StatusBytes("VmRSS:");
    if (!ResetPeak()) {
        std::printf("the peak resident size cannot be reset here\n");
        return 1;
    }
    if (mode == "pelnax") {
        AnswerNextFileDialog(path.c_str());
        form.Button1->click();
        form.CheckBox1->setChecked(true);
        form.Button2->click();
    } else {
        // The load command's buffer is the one the write command reads into.
        floor_io::TContent loaded;
        floor_io::Load(path, loaded);
        floor_io::PatchInPlace(path, path.substr(0, path.rfind('.')) + ".BAK", loaded);
    }
    const long peak = StatusBytes("VmHWM:");
    if (mode == "pelnax" && (messages.Shown.size() != 1 || messages.Shown[0].Text != "データを書き換えました。")) {
        std::printf("%s\n",
                    messages.Shown.empty() ? "the write command said nothing" : messages.Shown.back().Text.c_str());
        return 1;
    }
    std::printf("%ld\n", peak - baseline);
    return 0;
}
