// The write command's file steps as a process of their own, for the test that
// kills it part-way: back up, reload, patch, save. Run number RUN patches the
// bytes 0 to 3 as the command does, puts RUN at 4 to 7 and adds one byte at
// the end, so that every run leaves a content of its own.
//
//   save_driver PATH RUN     writes one byte to stdout once it starts work

#include <cstdlib>
#include <unistd.h>

#include "components/zukbkup.h"
#include "components/zukfileio.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const AnsiString path = argv[1];
    const auto run = static_cast<std::int32_t>(std::atol(argv[2]));
    if (::write(STDOUT_FILENO, "r", 1) != 1)
        return 2;

    TZukBackUpFile backUp;
    backUp.OrgFileName = Trim(path);
    backUp.BackUpFileName = "";
    backUp.BackUp();
    TZukFileDump dump;
    dump.FileName = path;
    if (!dump.LoadFile())
        return 1;
    dump.Offset = 0;
    dump.WriteByte(0xFF, 0);
    dump.WriteByte(0xFF, 1);
    dump.WriteByte(0xFF, 2);
    dump.WriteByte(0xFD, 3);
    dump.WriteLong(run, 4);
    dump.WriteByte(static_cast<std::uint8_t>(run), dump.GetSize());
    return dump.SaveFile() ? 0 : 1;
}
