// The instance marker is the kernel's named mutex, as another process sees it.

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include "platform/core/namedmutex.h"

namespace {

constexpr DWORD kSeen = 1, kNotSeen = 2; // mutex_probe's answers

// Asks mutex_probe, which lives beside this executable, in a process of its own.
DWORD OtherProcessSees(const std::string &name)
{
    char self[MAX_PATH];
    const std::string path(self, ::GetModuleFileNameA(nullptr, self, MAX_PATH));
    const std::string probe = path.substr(0, path.find_last_of('\\') + 1) + "mutex_probe.exe";
    std::string command = "\"" + probe + "\" " + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        ADD_FAILURE() << "cannot start " << probe;
        return 0;
    }
    DWORD code = 0;
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0
        || !::GetExitCodeProcess(process.hProcess, &code))
        ADD_FAILURE() << "mutex_probe did not end";
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

std::string UniqueName(const char *what)
{
    return std::string("pelnax-") + what + "-" + std::to_string(::GetCurrentProcessId());
}

TEST(NamedMutex, IsSeenByOtherProcessesOnlyWhileHeld)
{
    const std::string name = UniqueName("held");
    EXPECT_EQ(OtherProcessSees(name), kNotSeen);
    {
        bool heldElsewhere = true;
        const auto held = TNamedMutex::Create(name, heldElsewhere);
        ASSERT_TRUE(held);
        EXPECT_FALSE(heldElsewhere);
        EXPECT_EQ(OtherProcessSees(name), kSeen);
        EXPECT_FALSE(TNamedMutex::Create(name, heldElsewhere)) << "a second holder";
        EXPECT_TRUE(heldElsewhere);
    }
    EXPECT_EQ(OtherProcessSees(name), kNotSeen);
}

TEST(NamedMutex, AMutexOfThatNameMadeByAnyProgramCounts)
{
    const std::string name = UniqueName("foreign");
    HANDLE foreign = ::CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_TRUE(foreign);
    EXPECT_EQ(OtherProcessSees(name), kSeen);
    bool heldElsewhere = false;
    EXPECT_FALSE(TNamedMutex::Create(name, heldElsewhere));
    EXPECT_TRUE(heldElsewhere);
    ::CloseHandle(foreign);
    EXPECT_EQ(OtherProcessSees(name), kNotSeen);
}

// An elevated copy's mutex, as a standard user meets it: its access list lets
// others wait on it and nothing more, so CreateMutexA is denied.
TEST(NamedMutex, AMutexWeMayNotOpenCounts)
{
    const std::string name = UniqueName("restricted");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;0x00100000;;;WD)", SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE elevated = ::CreateMutexA(&attributes, FALSE, name.c_str());
    ::LocalFree(descriptor);
    ASSERT_TRUE(elevated);
    ASSERT_FALSE(::CreateMutexA(nullptr, FALSE, name.c_str()));
    ASSERT_EQ(::GetLastError(), DWORD(ERROR_ACCESS_DENIED))
        << "the access list does not deny: the test could not fail";

    bool heldElsewhere = false;
    EXPECT_FALSE(TNamedMutex::Create(name, heldElsewhere));
    EXPECT_TRUE(heldElsewhere);
    EXPECT_EQ(OtherProcessSees(name), kSeen);
    ::CloseHandle(elevated);
    EXPECT_EQ(OtherProcessSees(name), kNotSeen);
}

// Another program's object of the name (an event) leaves no mutex to make:
// a marker of the user's own stands in, and still lets one copy run at a time.
TEST(NamedMutex, ANameTakenByAnotherKindOfObjectFallsBackToTheUsersMarker)
{
    const std::string name = UniqueName("event");
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_TRUE(event);
    ASSERT_FALSE(::CreateMutexA(nullptr, FALSE, name.c_str()));
    ASSERT_EQ(::GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << "the name is not taken: the test could not fail";
    {
        bool heldElsewhere = true;
        const auto held = TNamedMutex::Create(name, heldElsewhere);
        EXPECT_TRUE(held) << "no copy could start";
        EXPECT_FALSE(heldElsewhere);
        EXPECT_FALSE(TNamedMutex::Create(name, heldElsewhere)) << "a second copy";
        EXPECT_TRUE(heldElsewhere);
    }
    bool heldElsewhere = true;
    EXPECT_TRUE(TNamedMutex::Create(name, heldElsewhere)) << "the marker outlived its holder";
    ::CloseHandle(event);
}

} // namespace
