// patch-one-byte FILE OFFSET BYTE: loads FILE, sets the byte at OFFSET (both
// numbers as C writes them: 16, 0x10), backs FILE up to NAME.BAK beside it and
// saves it. Prints the backup's name; on failure the component's own words.

#include <cstdio>
#include <cstdlib>
#include <pelnax/zukbkup.h>
#include <pelnax/zukfileio.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE OFFSET BYTE\n", argv[0]);
        return 2;
    }
    TZukFileDump dump;
    dump.FileName = argv[1];
    TZukBackUpFile backUp;
    backUp.OrgFileName = argv[1];
    if (!dump.LoadFile() || !backUp.BackUp()) {
        std::fprintf(stderr, "%s\n", (dump.ErrMsg.empty() ? backUp.ErrMsg : dump.ErrMsg).c_str());
        return 1;
    }
    const auto offset = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 0));
    dump.WriteByte(static_cast<std::uint8_t>(std::strtoul(argv[3], nullptr, 0)), offset);
    if (!dump.SaveFile()) {
        std::fprintf(stderr, "%s\n", dump.ErrMsg.c_str());
        return 1;
    }
    std::printf("%s\n", backUp.BackUpFileName.c_str());
    return 0;
}
