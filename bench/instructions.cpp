#include "instructions.h"

#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>

std::vector<std::string> UnderCallgrind(const std::vector<std::string> &argv, const std::string &out,
                                        const std::vector<std::string> &options)
{
    std::vector<std::string> command = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

namespace {

// The count of a dump's "summary:" line, once its last line, "totals:", is there.
bool ReadSummary(const std::string &path, double &instructions)
{
    std::ifstream dump(path);
    bool whole = false, found = false;
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("summary: ", 0) == 0) {
            instructions = std::stod(line.substr(9));
            found = true;
        }
        whole = whole || line.rfind("totals: ", 0) == 0;
    }
    return whole && found;
}

} // namespace

double FirstDumpInstructions(const std::string &out, std::chrono::seconds timeout)
{
    const std::string first = out + ".1";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    double instructions = 0;
    // Callgrind writes the dump while the program goes on: it is looked for
    // until it is whole.
    while (!ReadSummary(first, instructions)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("callgrind wrote no whole dump to " + first);
        ::poll(nullptr, 0, 20);
    }
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    const std::string name = std::filesystem::path(out).filename().string();
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(name, 0) == 0)
            std::filesystem::remove(entry.path());
    return instructions;
}
