// What Windows shows of pelnax.exe, read through the system's own calls: the
// version information in Explorer's properties, the icon, and the manifest
// that makes UTF-8 the process's code page (as it is in this test's process).

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::wstring kExecutable = L"Z:" PELNAX_EXE_W;

std::wstring VersionText(const std::vector<char> &info, const wchar_t *name)
{
    void *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
    if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0)
        return {};
    return static_cast<const wchar_t *>(value);
}

TEST(Executable, ExplorerShowsItsNameVersionAndIcon)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(kExecutable.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(kExecutable.c_str(), 0, size, info.data()));
    EXPECT_EQ(VersionText(info, L"FileDescription"), L"ＺＡＮＴＯＲＥ 改造プログラム");
    EXPECT_EQ(VersionText(info, L"ProductName"), L"ＺＡＮＴＯＲＥ 改造プログラム");
    EXPECT_EQ(VersionText(info, L"FileVersion"), L"1.00");
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    // Explorer takes the first icon group: ours, at 32 and 256 pixels.
    EXPECT_EQ(::ExtractIconExW(kExecutable.c_str(), -1, nullptr, nullptr, 0), 1u);
    HICON large = nullptr;
    ASSERT_EQ(::ExtractIconExW(kExecutable.c_str(), 0, &large, nullptr, 1), 1u);
    ::DestroyIcon(large);
}

TEST(Executable, ItsManifestMakesUtf8TheCodePage)
{
    HMODULE module = ::LoadLibraryExW(kExecutable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_TRUE(found) << "no manifest";
    const std::string manifest(static_cast<const char *>(::LockResource(::LoadResource(module, found))),
                               ::SizeofResource(module, found));
    ::FreeLibrary(module);
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    // The same manifest, in this process.
    EXPECT_EQ(::GetACP(), UINT(CP_UTF8));
}

} // namespace
