#include "mounted_posix.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// In one pass over the command: a value put in is never read again, for a
// temporary folder's random name may hold a word (".../pelnax-test-xATq1z").
std::string Substituted(const std::string &command, const std::vector<std::pair<std::string, std::string>> &words)
{
    std::string substituted;
    for (std::size_t at = 0; at < command.size();) {
        const auto word = std::find_if(words.begin(), words.end(), [&](const auto &w) {
            return command.compare(at, w.first.size(), w.first) == 0;
        });
        if (word == words.end()) {
            substituted += command[at++];
        } else {
            substituted += word->second;
            at += word->first.size();
        }
    }
    return substituted;
}

} // namespace

void PrintTo(const TFileSystem &fs, std::ostream *out)
{
    *out << fs.Label;
}

TMounted::TMounted(const TFileSystem &fs, const TTempDir &dir, unsigned owner)
    : FAt(dir.Path("mnt")), FBehind(fs.BehindIsTheMount ? dir.Path("behind") : FAt), FImage(dir.Path("fs.img")),
      FStop(fs.Stop)
{
    FWords = {{"IMAGE", FImage},
              {"BEHIND", dir.Path("behind")},
              {"AT", FAt},
              {"DIR", dir.Root()},
              {"PORT", std::to_string(FreePort())},
              {"OWNER", std::to_string(owner)},
              {"SMBSHARE", PELNAX_SMBSHARE}};
    ::chmod(dir.Root().c_str(), 0755);
    ::mkdir(FAt.c_str(), 0755);
    ::mkdir(dir.Path("behind").c_str(), 0755);
    FMounted = Run(fs.Mount);
    FInside = FAt + (*fs.Inside ? "/" + Substituted(fs.Inside, FWords) : "");
    // Where the file system keeps owners, the folder is the owner's; one
    // that gives every file its owner itself (uid=, a share) refuses, and needs it not.
    if (FMounted && owner != 0) {
        [[maybe_unused]] const int owned = ::chown(FInside.c_str(), owner, owner);
    }
}

TMounted::~TMounted()
{
    if (FMounted && ::umount2(FAt.c_str(), 0) != 0)
        ::umount2(FAt.c_str(), MNT_DETACH);
    Run(FStop);
    // A FUSE driver of a block device has its image on a loop device of its own.
    Run("losetup -j IMAGE -O NAME -n | xargs -r losetup -d");
}

bool TMounted::Run(const std::string &command) const
{
    if (command.empty())
        return true;
    return std::system((Substituted(command, FWords) + " >/dev/null 2>&1").c_str()) == 0;
}
