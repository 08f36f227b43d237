// Which step of a replacement or a copy fails, and with which of the system's
// errors, for failures made real: a folder that is not there or stands in a
// file's place, a file-size limit, a file write-protected or held open by
// another program, a system that will not swap files.

#include <functional>
#include <gtest/gtest.h>
#include <utility>
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fixtures.h"
#include "platform/core/files/replacement.h"
#include "platform/core/files/copy.h"
#ifdef _WIN32
#include "platform/core/files/fileservices_win32.h"
#endif

namespace {

struct TStepCase {
    const char *Label;
    std::function<TFileResult(const TTempDir &)> Run;
    TFileFailure Expected;
};

void PrintTo(const TStepCase &row, std::ostream *out)
{
    *out << row.Label;
}

class StepsOfAFailure : public testing::TestWithParam<TStepCase> {};

TEST_P(StepsOfAFailure, AreNamedWithTheSystemsError)
{
    TTempDir dir;
    const TFileResult result = GetParam().Run(dir);
    ASSERT_FALSE(result.Done());
    EXPECT_EQ(result.Failure().Step, GetParam().Expected.Step);
    EXPECT_EQ(result.Failure().Error, GetParam().Expected.Error);
}

const TBytes kNext = Pattern(8 * 1024, 3);

TFileResult ReplaceSave(const TTempDir &dir)
{
    return TryReplaceFileContent(dir.Path("DATA1.ztv"), kNext.data(), kNext.size());
}

TFileResult CopySave(const TTempDir &dir)
{
    return TryCopyFileReplacing(dir.Path("DATA1.ztv"), dir.Path("DATA1.BAK"));
}

TFileResult ReplaceAMissingFoldersSave(const TTempDir &dir)
{
    return TryReplaceFileContent(dir.Path("none") + "/DATA1.ztv", kNext.data(), kNext.size());
}

#ifdef _WIN32
BOOL RefuseTheSwap(const wchar_t *, const wchar_t *)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepsOfAFailure,
    testing::Values(TStepCase{"ANewSaveInAFolderThatIsNotThere",
                              ReplaceAMissingFoldersSave,
                              {TFileStep::Open, ERROR_PATH_NOT_FOUND}},
                    TStepCase{"AReadOnlySave",
                              [](const TTempDir &dir) {
                                  WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                                  TWriteProtect protect(dir.Path("DATA1.ztv"));
                                  return ReplaceSave(dir);
                              },
                              {TFileStep::Open, ERROR_ACCESS_DENIED}},
                    TStepCase{"ASaveAnotherProgramHolds",
                              [](const TTempDir &dir) {
                                  WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                                  THeldOpen game(dir.Path("DATA1.ztv"));
                                  return ReplaceSave(dir);
                              },
                              {TFileStep::Open, ERROR_SHARING_VIOLATION}},
                    TStepCase{"ASaveTheSystemWillNotSwap",
                              [](const TTempDir &dir) {
                                  WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                                  const TFileSwapper system = std::exchange(SwapInFile, RefuseTheSwap);
                                  const TFileResult result = ReplaceSave(dir);
                                  SwapInFile = system;
                                  return result;
                              },
                              {TFileStep::Rename, ERROR_ACCESS_DENIED}},
                    TStepCase{"ACopyOfASaveThatIsNotThere", CopySave, {TFileStep::Open, ERROR_FILE_NOT_FOUND}},
                    TStepCase{"ACopyOverAFolder",
                              [](const TTempDir &dir) {
                                  WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                                  ::CreateDirectoryA(dir.Path("DATA1.BAK").c_str(), nullptr);
                                  return CopySave(dir);
                              },
                              {TFileStep::Stat, 0}},
                    TStepCase{"ACopyOverABackupAnotherProgramHolds",
                              [](const TTempDir &dir) {
                                  WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                                  WriteBytes(dir.Path("DATA1.BAK"), Pattern(10));
                                  THeldOpen reader(dir.Path("DATA1.BAK"));
                                  return CopySave(dir);
                              },
                              {TFileStep::Rename, ERROR_ACCESS_DENIED}}), // a file in use is not replaced
    [](const auto &info) { return std::string(info.param.Label); });
#else
TFileResult OverTheFileSizeLimit(const std::function<TFileResult()> &step)
{
    TFileResult result;
    WithFileSizeLimit(1024, [&] { result = step(); });
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepsOfAFailure,
    testing::Values(
        TStepCase{"ANewSaveInAFolderThatIsNotThere", ReplaceAMissingFoldersSave, {TFileStep::Open, ENOENT}},
        TStepCase{"AFolderInTheSavesPlace",
                  [](const TTempDir &dir) {
                      ::mkdir(dir.Path("DATA1.ztv").c_str(), 0700);
                      return ReplaceSave(dir);
                  },
                  {TFileStep::Stat, 0}},
        TStepCase{"ANewSavePastTheFileSizeLimit",
                  [](const TTempDir &dir) { return OverTheFileSizeLimit([&] { return ReplaceSave(dir); }); },
                  {TFileStep::Write, EFBIG}},
        TStepCase{"ASaveRenamedOverPastTheFileSizeLimit",
                  [](const TTempDir &dir) {
                      WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                      return OverTheFileSizeLimit([&] { return ReplaceSave(dir); });
                  },
                  {TFileStep::Write, EFBIG}},
        TStepCase{"ASaveRewrittenInPlacePastTheFileSizeLimit",
                  [](const TTempDir &dir) {
                      WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                      ::link(dir.Path("DATA1.ztv").c_str(), dir.Path("other.ztv").c_str());
                      return OverTheFileSizeLimit([&] { return ReplaceSave(dir); });
                  },
                  {TFileStep::Write, EFBIG}},
        TStepCase{"ACopyOfASaveThatIsNotThere", CopySave, {TFileStep::Open, ENOENT}},
        TStepCase{"ACopyOverAFolder",
                  [](const TTempDir &dir) {
                      WriteBytes(dir.Path("DATA1.ztv"), Pattern(100));
                      ::mkdir(dir.Path("DATA1.BAK").c_str(), 0700);
                      return CopySave(dir);
                  },
                  {TFileStep::Stat, 0}},
        TStepCase{"ACopyPastTheFileSizeLimit",
                  [](const TTempDir &dir) {
                      WriteBytes(dir.Path("DATA1.ztv"), kNext);
                      return OverTheFileSizeLimit([&] { return CopySave(dir); });
                  },
                  {TFileStep::Write, EFBIG}}),
    [](const auto &info) { return std::string(info.param.Label); });
#endif

} // namespace
