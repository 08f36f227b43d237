#pragma once
// A file system mounted for a test, on a folder of the test's, and taken
// down with it. Needs root; FUSE ones need /dev/fuse.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"

struct TFileSystem {
    const char *Label;
    // A shell command that makes IMAGE (when the file system needs one) and
    // mounts it, or the folder BEHIND, on AT, so that OWNER may write there;
    // DIR is the test's folder, PORT a free port. Fails when this machine cannot.
    const char *Mount;
    bool BehindIsTheMount;   // the game writes through the path behind the mount
    const char *Inside = ""; // where in the mount the files are
    const char *Stop = "";   // what else ends with the mount
};

// A table's row of file systems prints as its label.
void PrintTo(const TFileSystem &fs, std::ostream *out);

class TMounted {
public:
    // Mounted on `dir`'s "mnt", its folder `owner`'s where the file system keeps owners.
    TMounted(const TFileSystem &fs, const TTempDir &dir, unsigned owner = 0);
    ~TMounted();
    TMounted(const TMounted &) = delete;
    TMounted &operator=(const TMounted &) = delete;
    bool Mounted() const { return FMounted; }
    std::string Path(const std::string &name) const { return FInside + "/" + name; }
    std::string Behind(const std::string &name) const { return FBehind + "/" + name; }

private:
    bool Run(const std::string &command) const;
    std::string FAt, FBehind, FImage, FInside, FStop;
    std::vector<std::pair<std::string, std::string>> FWords;
    bool FMounted = false;
};
