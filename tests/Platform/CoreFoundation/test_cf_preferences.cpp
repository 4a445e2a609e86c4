#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using vttest::CFRef;
using vttest::Text;

namespace
{
// Points both preference roots at fresh temporary folders for the test's duration.
class Preferences : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("VANTREL_PREFS_ANY_USER_DIR", (m_tmp / "any").c_str(), 1);
        setenv("VANTREL_PREFS_USER_DIR", (m_tmp / "user").c_str(), 1);
        // Each test uses its own application, so no cache of an earlier test plays a part.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_app = std::string("com.vantrel.test.") + info->name();
        m_appID = vttest::Str(m_app);
    }
    void TearDown() override
    {
        CFRelease(m_appID);
        unsetenv("VANTREL_PREFS_ANY_USER_DIR");
        unsetenv("VANTREL_PREFS_USER_DIR");
    }

    std::string Read(CFStringRef user, CFStringRef key = CFSTR("Knobs Drag Vertical"))
    {
        CFRef<CFPropertyListRef> v(CFPreferencesCopyValue(key, m_appID, user, kCFPreferencesCurrentHost));
        if (!v.get())
            return "<none>";
        return CFGetTypeID(v) == CFStringGetTypeID() ? Text(static_cast<CFStringRef>(v.get())) : "<other>";
    }
    bool Write(CFStringRef user, CFPropertyListRef value, CFStringRef key = CFSTR("Knobs Drag Vertical"))
    {
        CFPreferencesSetValue(key, value, m_appID, user, kCFPreferencesCurrentHost);
        return CFPreferencesSynchronize(m_appID, user, kCFPreferencesCurrentHost);
    }
    std::string FileOf(const char* root)
    {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return m_tmp / (std::string(root) + "/ByHost/" + m_app + "." + host + ".plist");
    }

    vttest::TempDir m_tmp;
    std::string m_app;
    CFStringRef m_appID = nullptr;
};

void ExpectOnlyTheFile(const std::string& file)
{
    auto folder = std::filesystem::path(file).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().string(), file) << "left behind";
}
}  // namespace

TEST_F(Preferences, RoundTripInEachDomainToItsOwnFile)
{
    struct Case
    {
        CFStringRef user;
        const char* root;
        std::filesystem::perms perms;
    } cases[] = {
        {kCFPreferencesAnyUser, "any", std::filesystem::perms(0644)},
        {kCFPreferencesCurrentUser, "user", std::filesystem::perms(0600)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(Read(c.user), "<none>");
        ASSERT_TRUE(Write(c.user, CFSTR("yes")));
        EXPECT_EQ(Read(c.user), "yes");
        std::string file = FileOf(c.root);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_NE(vttest::ReadFile(file).find("<string>yes</string>"), std::string::npos);
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, c.perms);
        ExpectOnlyTheFile(file);
    }
}

TEST_F(Preferences, DomainsAreSeparate)
{
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("no")));
    EXPECT_EQ(Read(kCFPreferencesCurrentUser), "<none>");
    ASSERT_TRUE(Write(kCFPreferencesCurrentUser, CFSTR("yes")));
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "no");
    EXPECT_EQ(Read(kCFPreferencesCurrentUser), "yes");
}

TEST_F(Preferences, ChangesOfAnotherProcessShowAfterSynchronize)
{
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("no")));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        bool ok = Write(kCFPreferencesAnyUser, CFSTR("yes")) &&
                  Write(kCFPreferencesAnyUser, CFSTR("other"), CFSTR("Second Key"));
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "no");  // what this process read last
    ASSERT_TRUE(CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "yes");
    // A change of this process keeps the keys the other one stored.
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("third"), CFSTR("Third Key")));
    EXPECT_EQ(Read(kCFPreferencesAnyUser, CFSTR("Second Key")), "other");
}

TEST_F(Preferences, AFailedWriteIsDroppedAndReported)
{
    ASSERT_TRUE(Write(kCFPreferencesCurrentUser, CFSTR("no")));
    // A root below a plain file cannot be made, whoever runs the test.
    vttest::WriteFile(m_tmp / "blocker", "");
    setenv("VANTREL_PREFS_USER_DIR", (m_tmp / "blocker/prefs").c_str(), 1);
    EXPECT_FALSE(Write(kCFPreferencesCurrentUser, CFSTR("yes")));
    EXPECT_EQ(Read(kCFPreferencesCurrentUser), "<none>");
    setenv("VANTREL_PREFS_USER_DIR", (m_tmp / "user").c_str(), 1);
    EXPECT_EQ(Read(kCFPreferencesCurrentUser), "no");
}

TEST_F(Preferences, ANullValueRemovesTheKey)
{
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, nullptr));
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "<none>");
    CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "<none>");
}

TEST_F(Preferences, ApplicationIdentifiersThatAreNoFileNameStoreNothing)
{
    for (const char* app : {"", ".hidden", "../escape", "a/b"})
    {
        CFRef<CFStringRef> id(vttest::Str(app));
        CFPreferencesSetValue(CFSTR("k"), CFSTR("v"), id, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
        EXPECT_FALSE(CFPreferencesSynchronize(id, kCFPreferencesAnyUser, kCFPreferencesCurrentHost)) << app;
        EXPECT_EQ(CFPreferencesCopyValue(CFSTR("k"), id, kCFPreferencesAnyUser, kCFPreferencesCurrentHost), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(m_tmp / "escape"));
}

TEST_F(Preferences, ACorruptFileReadsAsEmptyAndIsReplacedWhole)
{
    vttest::WriteFile(FileOf("any"), "<plist><dict><key>x</key>");
    ASSERT_TRUE(CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "<none>");
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
    EXPECT_EQ(Read(kCFPreferencesAnyUser), "yes");
}

// What such a file held is not lost: it is kept beside the new one, under a name that says why, and
// the program says so once.
TEST_F(Preferences, AFileThatCannotBeReadIsKeptAsideBeforeANewOneIsWritten)
{
    const std::string file = FileOf("any");
    const std::string cut = "<plist><dict><key>Knobs Drag Vertical</key><string>yes</string><key>Other</key>";
    for (const std::string& damaged : {cut, std::string("<plist><array/></plist>"), std::string("\x01\x02")})
    {
        SCOPED_TRACE(damaged);
        std::filesystem::remove_all(m_tmp / "any");
        vttest::WriteFile(file, damaged);
        ASSERT_TRUE(CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
        EXPECT_EQ(Read(kCFPreferencesAnyUser), "<none>");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("no")));
        ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "CoreFoundation stand-in: the preference file \"" + file + "\" cannot be read; it is kept as \"" +
                            file + ".unreadable\" and a new one is written\n");
        EXPECT_EQ(vttest::ReadFile(file + ".unreadable"), damaged);
        EXPECT_EQ(Read(kCFPreferencesAnyUser), "yes");
    }

    // An earlier kept file stays; the next one takes the next free name.
    vttest::WriteFile(file, cut);
    ASSERT_TRUE(CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("no")));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vttest::ReadFile(file + ".unreadable"), "\x01\x02");
    EXPECT_EQ(vttest::ReadFile(file + ".unreadable.2"), cut);

    // A file that reads, or none, is simply replaced.
    std::filesystem::remove_all(m_tmp / "any");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("no")));
    ASSERT_TRUE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ExpectOnlyTheFile(file);
}
