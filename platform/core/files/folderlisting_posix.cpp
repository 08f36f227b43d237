/*
 * Walks the folder once, testing each name against the pattern before the costlier stat, and
 * returns what passes both.
 */
#include "platform/core/files/folderlisting.h"

#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

std::vector<AnsiString> RegularFilesMatching(const AnsiString &folder, const AnsiString &pattern)
{
    std::vector<AnsiString> names;
    // Closes the folder on every return; the deleter is not called for a null one.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return names;
    const AnsiString prefix = folder.ends_with('/') ? folder : folder + '/';
    while (const dirent *entry = ::readdir(dir.get())) {
        const AnsiString name = entry->d_name;
        struct stat info;
        // A link to nothing fails stat and is left out.
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0 && ::stat((prefix + name).c_str(), &info) == 0
            && S_ISREG(info.st_mode))
            names.push_back(name);
    }
    return names;
}
