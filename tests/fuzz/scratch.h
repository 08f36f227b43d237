#pragma once
// A private directory for a fuzz target's files, in memory where there is
// /dev/shm, removed at exit. A crash ends the target before that: its name
// starts with $PELNAX_FUZZ_SCRATCH, so that the test run can remove it.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class TScratchDir {
public:
    TScratchDir()
    {
        const char *name = std::getenv("PELNAX_FUZZ_SCRATCH");
        FRoot = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + std::string(name ? name : "pelnax-fuzz")
            + "-XXXXXX";
        if (!::mkdtemp(FRoot.data()))
            std::abort();
    }
    ~TScratchDir() { std::filesystem::remove_all(FRoot); }
    TScratchDir(const TScratchDir &) = delete;
    TScratchDir &operator=(const TScratchDir &) = delete;
    const std::string &Root() const { return FRoot; }
    std::string Path(const std::string &name) const { return FRoot + "/" + name; }

private:
    std::string FRoot;
};
