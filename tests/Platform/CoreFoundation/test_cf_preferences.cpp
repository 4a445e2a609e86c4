#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

namespace
{
// Runs f in a child process with standard error going to a file, and waits for it at most a
// minute; what f wrote on standard error, or "never ended" when it did not end in time.
std::string ErrorsOfChild(const std::string& errFile, const std::function<void()>& f, int* pStatus)
{
    const pid_t child = fork();
    if (child == 0)
    {
        if (!std::freopen(errFile.c_str(), "w", stderr))
            _exit(3);
        f();
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    pid_t done = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         child > 0 && (done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (child > 0 && done == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "never ended";
    }
    *pStatus = status;
    return vttest::ReadFile(errFile);
}

bool RefuseAnyUser(const char* pszPath) { return std::strstr(pszPath, "/any/") == nullptr; }
bool RefuseAll(const char*) { return false; }

const std::string kSaid = "CoreFoundation stand-in: ";

std::string NotRead(const std::string& file, const std::string& why)
{
    return kSaid + "the preference file \"" + file + "\" is not read: " + why +
           "; it counts as holding no preferences and is left as it is\n";
}

std::string NotStoredIn(const std::string& file)
{
    return kSaid + "the change of \"Knobs Drag Vertical\" is not stored in \"" + file + "\"";
}

std::string StoredIn(const std::string& file)
{
    return kSaid + "the change of \"Knobs Drag Vertical\" is stored in \"" + file + "\"\n";
}

void MakeFifo(const std::string& file)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
}
}  // namespace

// A FIFO would hold the reader for ever and a device feed it without end: what is no regular file
// of a bounded size is not read, counts as empty, and is never renamed or written through; the
// change goes to the other domain, and the lines say where.
TEST_F(Preferences, AFileThatIsNoRegularFileOrTooLargeIsNeitherReadNorReplaced)
{
    const std::string file = FileOf("any"), user = FileOf("user");
    const std::string folder = std::filesystem::path(file).parent_path();
    struct
    {
        const char* name;
        std::function<void()> make;
        std::string why;
        std::function<bool()> unchanged;
    } cases[] = {
        {"a FIFO", [&] { MakeFifo(file); }, "it is no regular file (a FIFO)",
         [&] { return std::filesystem::is_fifo(file); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
         "it is no regular file (a device)",
         [&] { return std::filesystem::is_symlink(file) && std::filesystem::read_symlink(file) == "/dev/zero"; }},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "it is no regular file (a folder)",
         [&] { return std::filesystem::is_directory(file); }},
        {"a file of more than 1 MiB",
         [&] { vttest::WriteFile(file, "<plist><dict>" + std::string(1 << 20, ' ') + "</dict></plist>"); },
         "it is larger than 1048576 bytes", [&] { return std::filesystem::file_size(file) == (1u << 20) + 28; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_tmp / "any");
        std::filesystem::remove_all(m_tmp / "user");
        std::filesystem::create_directories(folder);
        c.make();
        int status = -1;
        const std::string said = ErrorsOfChild(m_tmp / "err", [&] {
            EXPECT_EQ(Read(kCFPreferencesAnyUser), "<none>");
            EXPECT_FALSE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
            EXPECT_TRUE(Write(kCFPreferencesCurrentUser, CFSTR("yes")));
            EXPECT_TRUE(CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
            EXPECT_EQ(Read(kCFPreferencesAnyUser), "<none>");
            EXPECT_EQ(Read(kCFPreferencesCurrentUser), "yes");
        }, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        EXPECT_EQ(said, NotRead(file, c.why) + NotStoredIn(file) + ": " + c.why + "\n" + StoredIn(user));
        EXPECT_TRUE(c.unchanged());
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().string());
        EXPECT_EQ(names, std::vector<std::string>{file}) << "nothing kept aside or left beside it";
        EXPECT_NE(vttest::ReadFile(user).find("<string>yes</string>"), std::string::npos);
    }
}

// A change one domain's file cannot take may go to the other's: where something was said of it, the
// lines tell where it could not go and why, and where it went; an ordinary refusal says nothing.
TEST_F(Preferences, WhereAChangeWentIsToldOnceSomethingWasSaidOfIt)
{
    const std::string any = FileOf("any"), user = FileOf("user");
    const std::string cut = "<plist><dict><key>Knobs Drag Vertical</key>";
    const auto unreadableEverywhere = [&] {
        // Cut short, and every name it could be kept aside as is taken.
        vttest::WriteFile(any, cut);
        vttest::WriteFile(any + ".unreadable", "kept");
        for (int n = 2; n <= 100; ++n)
            vttest::WriteFile(any + ".unreadable." + std::to_string(n), "kept");
    };
    struct
    {
        const char* name;
        std::function<void()> make;
        VTCFPreferencesWriteFilter filter;
        bool bUserStored;
        std::vector<std::string> said;
    } cases[] = {
        {"all users' file cannot be read or kept aside", unreadableEverywhere, nullptr, true,
         {NotStoredIn(any) + ": it cannot be read (",
          ") and cannot be kept aside (every name it could be kept as is taken)\n" + StoredIn(user)}},
        {"all users' folder refuses the write", [] {}, RefuseAnyUser, true, {}},
        {"the user's file is a FIFO after all users' refused the write", [&] { MakeFifo(user); }, RefuseAnyUser, false,
         {NotRead(user, "it is no regular file (a FIFO)") + NotStoredIn(user) + ": it is no regular file (a FIFO); nor in \"" +
          any + "\": Permission denied\n"}},
        {"all users' file is a FIFO and the user's folder refuses the write", [&] { MakeFifo(any); }, RefuseAll, false,
         {NotRead(any, "it is no regular file (a FIFO)") + NotStoredIn(any) + ": it is no regular file (a FIFO)\n" +
          NotStoredIn(user) + " either: Permission denied\n"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_tmp / "any");
        std::filesystem::remove_all(m_tmp / "user");
        c.make();
        int status = -1;
        const std::string said = ErrorsOfChild(m_tmp / "err", [&] {
            VTCFSetPreferencesWriteFilter(c.filter);
            // As the product services store a value: for all users first, else for the current user.
            EXPECT_FALSE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
            EXPECT_EQ(Write(kCFPreferencesCurrentUser, CFSTR("yes")), c.bUserStored);
        }, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        // Each part in its order; what lies between two parts is the parser's own word.
        size_t at = 0;
        for (const std::string& part : c.said)
        {
            const size_t found = said.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\nin\n" << said;
            at = found == std::string::npos ? at : found + part.size();
        }
        EXPECT_EQ(at, said.size()) << "nothing else is said:\n" << said;
        EXPECT_EQ(said.empty() || said.rfind(kSaid, 0) == 0, true) << said;
        EXPECT_EQ(said.find("is not stored\n"), std::string::npos) << said;
        EXPECT_EQ(std::filesystem::exists(user) && std::filesystem::is_regular_file(user), c.bUserStored);
    }
}

// The limit is 1 MiB: a file of exactly that is read, one of a byte more is not. Each read is a process
// of its own, which has read nothing before.
TEST_F(Preferences, AFileOfExactly1MiBIsReadAndOneOfAByteMoreIsNot)
{
    const std::string file = FileOf("any");
    const std::string head = "<plist><dict><key>Knobs Drag Vertical</key><string>yes</string>", tail = "</dict></plist>";
    struct
    {
        size_t size;
        const char* read;
        std::string said;
    } cases[] = {
        {1048576, "yes", ""},
        {1048577, "<none>", NotRead(file, "it is larger than 1048576 bytes")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        vttest::WriteFile(file, head + std::string(c.size - head.size() - tail.size(), ' ') + tail);
        ASSERT_EQ(std::filesystem::file_size(file), c.size);
        int status = -1;
        const std::string said = ErrorsOfChild(m_tmp / "err", [&] { EXPECT_EQ(Read(kCFPreferencesAnyUser), c.read); },
                                               &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        EXPECT_EQ(said, c.said);
    }
}

// Written indented, a compact file just under the limit would grow past it, and every reader would
// count it as holding nothing: it is left as it is, the change goes to the other domain, and the
// lines say so.
TEST_F(Preferences, AChangeThatWouldTakeAFilePastTheLimitIsStoredElsewhere)
{
    const std::string any = FileOf("any"), user = FileOf("user");
    std::string text = "<plist><dict><key>Knobs Drag Vertical</key><string>no</string>";
    // Long values: a thousand keys grow by more than the room left once each is indented.
    for (int n = 0; text.size() + 1100 < 1048576 - 100; ++n)
        text += "<key>k" + std::to_string(n) + "</key><string>" + std::string(1000, 'v') + "</string>";
    while (text.size() < 1048576 - 100)
        text += ' ';
    text += "</dict></plist>";
    ASSERT_LE(text.size(), 1048576u);
    vttest::WriteFile(any, text);
    int status = -1;
    const std::string said = ErrorsOfChild(m_tmp / "err", [&] {
        EXPECT_FALSE(Write(kCFPreferencesAnyUser, CFSTR("yes")));
        EXPECT_TRUE(Write(kCFPreferencesCurrentUser, CFSTR("yes")));
        EXPECT_TRUE(CFPreferencesSynchronize(m_appID, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
        EXPECT_EQ(Read(kCFPreferencesAnyUser), "no");
        EXPECT_EQ(Read(kCFPreferencesAnyUser, CFSTR("k7")), std::string(1000, 'v'));
        EXPECT_EQ(Read(kCFPreferencesCurrentUser), "yes");
    }, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said, NotStoredIn(any) + ": with it the file would be larger than 1048576 bytes and no longer be read\n" +
                        StoredIn(user));
    EXPECT_EQ(vttest::ReadFile(any), text);
    ExpectOnlyTheFile(any);
}
