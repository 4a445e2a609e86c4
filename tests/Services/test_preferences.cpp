/*
 * Tests of the preference storage in CBaseProductServices. Normalize turns a section name into an
 * identifier. GetRegistryKey and SetRegistryKey work over two roots, all users first and the
 * current user when all users cannot be written, and the knob-drag option is built on them. Each
 * Preferences test gets fresh temporary roots from CPreferenceRoots, and write filters set with
 * VTCFSetPreferencesWriteFilter refuse writes by path until the roots' destructor clears them.
 * Later tests fork helper processes: an interposed rename lets a child store right after this
 * process's last step, and captured stderr checks what a redirected or failed store reports.
 */
#include "Services/services_test_util.h"

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using vttest::CFRef;
using vttest::CTestServices;

TEST(Normalize, KeepsLettersDigitsAndPunctuationOfIdentifiers)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Common", "common"},
        {"COMMON", "common"},
        {"My Section #2!", "mysection2"},
        {"a.b_c-d", "a.b_c-d"},
        {"\xC3\xA9t\xC3\xA9 2", "t2"},  // bytes above 127 are dropped
        {"!!! ???", ""},
        {"/../etc", "..etc"},
    };
    for (const Case& c : cases)
    {
        char out[260] = {};
        EXPECT_TRUE(CBaseProductServices::Normalize(out, sizeof out, c.in)) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // An empty input succeeds without writing, so the buffer keeps its earlier contents.
    char prepared[8] = "as is";
    EXPECT_TRUE(CBaseProductServices::Normalize(prepared, sizeof prepared, ""));
    EXPECT_STREQ(prepared, "as is");
}

TEST(Normalize, AnIdentifierThatDoesNotFitIsAnError)
{
    struct Case
    {
        std::string in;
        size_t size;
        bool fits;
    } cases[] = {
        {std::string(259, 'a'), 260, true},
        {std::string(260, 'a'), 260, false},
        {std::string(300, 'A') + "!", 260, false},
        {std::string(259, 'a') + std::string(50, ' '), 260, true},  // dropped characters take no room
        {"abc", 4, true},
        {"abcd", 4, false},
    };
    for (const Case& c : cases)
    {
        // Eight '#' bytes after the stated size catch any write past it. On failure the first byte
        // must be '\0'.
        std::string buffer(c.size + 8, '#');
        bool fits = CBaseProductServices::Normalize(buffer.data(), c.size, c.in.c_str());
        EXPECT_EQ(fits, c.fits) << c.in.size();
        EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "wrote beyond the buffer";
        if (!fits)
        {
            EXPECT_EQ(buffer[0], '\0');
        }
    }
}

namespace
{
class Preferences : public ::testing::Test
{
protected:
    std::string Get(CBaseProductServices& s, const char* section = "Common", int size = 60)
    {
        std::string out(static_cast<size_t>(size) + 1, '\0');
        return s.GetRegistryKey(section, "Knobs Drag Vertical", out.data(), size) ? std::string(out.c_str())
                                                                                  : std::string("<none>");
    }
    static std::string Host()
    {
        char host[256] = {};
        // Passing one byte less than the zeroed buffer keeps a terminator even when the host name
        // is cut.
        gethostname(host, sizeof host - 1);
        return host;
    }
    std::string FileIn(const std::string& root, const std::string& app = "com.vantrel.common")
    {
        // The per-host file of an identifier under a root: ByHost/<identifier>.<host>.plist.
        return root + "/ByHost/" + app + "." + Host() + ".plist";
    }

    vttest::CPreferenceRoots m_roots;
    CTestServices m_services;
};

bool RefuseAnyUser(const char* path)
{
    // A filter returns true to allow a write. This one refuses any path under the "any" folder
    // that CPreferenceRoots gives to all users.
    return std::strstr(path, "/any/") == nullptr;
}

bool RefuseAll(const char*)
{
    return false;
}
}  // namespace

TEST_F(Preferences, StoredForAllUsersFirst)
{
    EXPECT_EQ(Get(m_services), "<none>");
    // The first store goes to the all-users file only. The section lookup is normalised, so
    // "COMMON" finds it too.
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_TRUE(std::filesystem::exists(FileIn(m_roots.AnyUser())));
    EXPECT_FALSE(std::filesystem::exists(FileIn(m_roots.User())));
    EXPECT_EQ(Get(m_services), "yes");
    EXPECT_EQ(Get(m_services, "COMMON"), "yes") << "section names are normalised";
}

TEST_F(Preferences, TheCurrentUserWhenAllUsersCannotBeWritten)
{
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    EXPECT_FALSE(std::filesystem::exists(FileIn(m_roots.AnyUser())));
    EXPECT_TRUE(std::filesystem::exists(FileIn(m_roots.User())));
    EXPECT_EQ(Get(m_services), "no");

    // With every write refused the store fails, and the earlier user value still reads back.
    VTCFSetPreferencesWriteFilter(RefuseAll);
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_EQ(Get(m_services), "no");
}

TEST_F(Preferences, ReportsFalseWhenAnAllUsersValueWouldHideTheUsersChoice)
{
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    // All users already hold "yes" and cannot be written, so "no" in the user's file would never
    // be read; the call reports false.
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    EXPECT_EQ(Get(m_services), "yes");
    // Storing what all users already read is no conflict.
    EXPECT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
}

TEST_F(Preferences, TheAllUsersValueWinsOverTheUsers)
{
    // The user's "no" is written first, then the all-users "yes". The read returns "yes", because
    // all users are read first.
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    VTCFSetPreferencesWriteFilter(nullptr);
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_EQ(Get(m_services), "yes");
}

TEST_F(Preferences, AValueThatIsNoStringReadsAsNone)
{
    int32_t one = 1;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    // A number in the all-users file does not count as a value. It neither reads back nor hides
    // the user's later string.
    CFPreferencesSetValue(CFSTR("Knobs Drag Vertical"), number, CFSTR("com.vantrel.common"), kCFPreferencesAnyUser,
                          kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(CFSTR("com.vantrel.common"), kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(Get(m_services), "<none>");
    // The user's string is found behind it.
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    EXPECT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    EXPECT_EQ(Get(m_services), "no");
}

TEST_F(Preferences, AValueMustFitTheCallersBuffer)
{
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    char out[8] = "keep";
    // "yes" needs 4 bytes with its terminator: size 3 fails and leaves the buffer alone, size 4
    // succeeds, and size 0 fails.
    EXPECT_FALSE(m_services.GetRegistryKey("Common", "Knobs Drag Vertical", out, 3));
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(m_services.GetRegistryKey("Common", "Knobs Drag Vertical", out, 4));
    EXPECT_STREQ(out, "yes");
    EXPECT_FALSE(m_services.GetRegistryKey("Common", "Knobs Drag Vertical", out, 0));
}

TEST_F(Preferences, AddressesThatDoNotFitOrAreNoTextStoreNothing)
{
    std::string longSection(260, 's');
    EXPECT_FALSE(m_services.SetRegistryKey(longSection.c_str(), "k", "v"));
    // 247 characters plus the twelve-character prefix make 259, one more than 258.
    std::string justTooLong(258 - 12 + 1, 's');  // with "com.vantrel." one more than 258 characters
    EXPECT_FALSE(m_services.SetRegistryKey(justTooLong.c_str(), "k", "v"));
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "k", "\xFF not UTF-8"));
    EXPECT_FALSE(m_services.SetRegistryKey("Common", nullptr, "v"));
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "k", nullptr));
    // A section of dropped characters only is the identifier "com.vantrel.".
    ASSERT_TRUE(m_services.SetRegistryKey("???", "k", "v"));
    EXPECT_TRUE(std::filesystem::exists(FileIn(m_roots.AnyUser(), "com.vantrel.")));
}

TEST_F(Preferences, TheKnobFlagFollowsTheStoredValue)
{
    struct Case
    {
        const char* stored;  // null: nothing stored
        bool vertical;
    } cases[] = {
        {"yes", true}, {"y", true}, {"yellow", true}, {"no", false},
        {"", false},   {"Yes", false}, {" yes", false}, {nullptr, false},
    };
    for (const Case& c : cases)
    {
        // Each case has its own roots, so no value carries over. A fresh services object reads the
        // value at Init.
        vttest::CPreferenceRoots roots;
        if (c.stored)
        {
            ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", c.stored));
        }
        CTestServices services;
        services.Init(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(services.KnobsDragVertical(), c.vertical) << (c.stored ? c.stored : "nothing");
    }
}

TEST_F(Preferences, TheStoredKnobModeIsReadAgainThroughTheInterfaceAndLeavesTheKeptOneAlone)
{
    m_services.Init(nullptr, nullptr, nullptr, nullptr);
    IProductServices& services = m_services;
    for (const char* stored : {"yes", "no", "yellow", " yes"})
    {
        CBaseProductServices writer;
        ASSERT_TRUE(writer.SetRegistryKey("Common", "Knobs Drag Vertical", stored));
        // ReadKnobsDragVertical reads the store on every call, while KnobsDragVertical keeps the
        // false read at Init.
        EXPECT_EQ(services.ReadKnobsDragVertical(), stored[0] == 'y') << stored;
        EXPECT_FALSE(services.KnobsDragVertical()) << "the kept mode changes at Init only";
    }
}

TEST_F(Preferences, SetDragVerticalStoresYesOrNoAndKeepsTheFlagWhenStoringFails)
{
    EXPECT_TRUE(m_services.SetDragVertical(true));
    EXPECT_EQ(Get(m_services), "yes");
    EXPECT_TRUE(m_services.SetDragVertical(false));
    EXPECT_EQ(Get(m_services), "no");
    EXPECT_FALSE(m_services.KnobsDragVertical());
    // Even when the store is refused and the call returns false, the kept flag takes the new value
    // true.
    VTCFSetPreferencesWriteFilter(RefuseAll);
    EXPECT_FALSE(m_services.SetDragVertical(true));
    EXPECT_TRUE(m_services.KnobsDragVertical());
}

TEST_F(Preferences, AChoiceMadeInAnotherProcessIsReadAtTheNextInit)
{
    m_services.Init(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_services.KnobsDragVertical());
    // The child stores "yes" through its own services object, and its exit status reports success.
    // The parent's flag changes only at its next Init.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CBaseProductServices other;
        _exit(other.SetDragVertical(true) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(m_services.KnobsDragVertical()) << "only Init reads the preference";
    m_services.Init(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(m_services.KnobsDragVertical());
}

// All users' file cut short, with every name it could be kept aside as taken: the knob option goes
// to the current user's file, and what is said names both files and never calls it lost.
TEST_F(Preferences, AChangeThatAllUsersFileCannotTakeSaysWhereItWent)
{
    const std::string any = FileIn(m_roots.AnyUser()), user = FileIn(m_roots.User());
    // A truncated plist makes the all-users file unreadable. Taking .unreadable and .unreadable.2
    // through .100 leaves no name to move it to, so it must stay byte for byte as written.
    vttest::WriteFile(any, "<plist><dict><key>Knobs Drag Vertical</key>");
    vttest::WriteFile(any + ".unreadable", "kept");
    for (int n = 2; n <= 100; ++n)
        vttest::WriteFile(any + ".unreadable." + std::to_string(n), "kept");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_services.SetDragVertical(true));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Get(m_services), "yes");
    EXPECT_NE(vttest::ReadFile(user).find("<string>yes</string>"), std::string::npos);
    EXPECT_EQ(vttest::ReadFile(any), "<plist><dict><key>Knobs Drag Vertical</key>");
    const std::string notThere = "the change of \"Knobs Drag Vertical\" is not stored in \"" + any + "\": it cannot be read (";
    const std::string went = "the change of \"Knobs Drag Vertical\" is stored in \"" + user + "\"\n";
    EXPECT_NE(said.find(notThere), std::string::npos) << said;
    EXPECT_NE(said.find("and cannot be kept aside (every name it could be kept as is taken)\n"), std::string::npos) << said;
    EXPECT_NE(said.find(went), std::string::npos) << said;
    // The report must say why all users did not take the change before it says where the change
    // went, and it must never claim the change was stored nowhere.
    EXPECT_LT(said.find(notThere), said.find(went)) << said;
    EXPECT_EQ(said.find("is not stored\n"), std::string::npos) << said;
}

namespace
{
// Another process's store that lands right after one of this process: armed with a preference file,
// the first rename onto it, the last step of a store, lets a child process store its value there and
// waits for it before it returns, before this process can read the file again.
struct CLaterStore
{
    // file is the exact destination path that triggers the child. toChild is the write end of the
    // pipe to the child and fromChild the read end of the pipe back.
    std::string file;
    int toChild = -1;
    int fromChild = -1;
};
CLaterStore g_laterStore;

bool ReadByteWithin(int fd, const std::chrono::milliseconds& deadline)
{
    pollfd reader = {fd, POLLIN, 0};
    char byte;
    // poll returns 1 on a readable byte and also on end of file. A read of 0 then makes the result
    // false, as a timeout or error does.
    return poll(&reader, 1, static_cast<int>(deadline.count())) == 1 && read(fd, &byte, 1) == 1;
}
}  // namespace

// Every rename of the test program comes here; unarmed it only renames.
extern "C" int rename(const char* pszFrom, const char* pszTo)
{
    // The real rename is looked up once. The hook fires only on a successful rename onto the armed
    // path.
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(pszFrom, pszTo);
    if (result == 0 && !g_laterStore.file.empty() && g_laterStore.file == pszTo)
    {
        // Disarming before signalling makes only the first matching rename start the child's
        // store. The child was forked before g_laterStore was set, so its own copy is empty and
        // its renames never trigger.
        g_laterStore.file.clear();
        // The hook waits up to a minute for the child's "d" before returning, so the child's store
        // lands before this process can read the file again.
        if (write(g_laterStore.toChild, "s", 1) == 1)
            ReadByteWithin(g_laterStore.fromChild, std::chrono::minutes(1));
    }
    return result;
}

namespace
{
// Starts the process that, once this one has stored in file, turns the knob option on there. Its
// process id.
pid_t ArmLaterStore(const std::string& file)
{
    int down[2], up[2];
    // O_CLOEXEC keeps the pipe ends out of any program the processes start.
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
    {
        // The child gives up with status 2 if no byte arrives. LaterStoreDone closing the write
        // end causes this at once through end of file.
        if (!ReadByteWithin(down[0], std::chrono::minutes(1)))
            _exit(2);
        CBaseProductServices other;
        const bool bStored = other.SetDragVertical(true);
        // Status 0 only if both the store and the reply succeeded.
        _exit(write(up[1], "d", 1) == 1 && bStored ? 0 : 1);
    }
    // The parent keeps only its write end of down and its read end of up.
    close(down[0]);
    close(up[1]);
    g_laterStore = {file, down[1], up[0]};
    return child;
}

// Whether the later store's process ended within a minute, having stored.
bool LaterStoreDone(pid_t child)
{
    // Closing both ends and clearing g_laterStore disarms the hook and releases a child still
    // waiting. The child is then polled every 2 ms for up to a minute, and killed after that.
    close(g_laterStore.toChild);
    close(g_laterStore.fromChild);
    g_laterStore = {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() >= until)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

// Info windows pressing OK at once, each turning the knob option the other way: a store of another
// process that replaced this one's at once is no failure of this one, for all users or for this user
// only, and nothing says it went nowhere.
TEST_F(Preferences, AStoreAnotherProcessReplacesAtOnceIsNoFailure)
{
    for (const bool bForAll : {true, false})
    {
        SCOPED_TRACE(bForAll ? "for all users" : "for this user only");
        vttest::CPreferenceRoots roots;
        // Without a filter the store lands in the all-users file; with RefuseAnyUser it lands in
        // the user's file. file is the one the child's later "yes" must replace.
        VTCFSetPreferencesWriteFilter(bForAll ? nullptr : RefuseAnyUser);
        const std::string file = FileIn(bForAll ? roots.AnyUser() : roots.User());
        const pid_t other = ArmLaterStore(file);
        ASSERT_GT(other, 0);
        // This process's "no" is overwritten at once by the child's "yes". The store still counts
        // as a success, and there is no reason why it would not be in effect.
        EXPECT_TRUE(m_services.SetDragVertical(false));
        EXPECT_EQ(m_services.WhyDragVerticalIsNotInEffect(false), "");
        EXPECT_TRUE(LaterStoreDone(other));
        EXPECT_NE(vttest::ReadFile(file).find("<string>yes</string>"), std::string::npos) << "the later store holds";
        EXPECT_EQ(Get(m_services), "yes");
    }
}

// A store that failed still says where the change went, or that it went nowhere, and why; the files,
// the value the all-users file holds and what the stand-in tells on the way reach a terminal escaped,
// whatever characters they hold.
TEST_F(Preferences, AStoreThatFailedSaysWhereItWentWithPathsAndValuesEscaped)
{
    // Two bytes above 127 become a folder inside both roots. Reports must show them escaped as in
    // shown.
    const std::string c1 = "\xc2\x9f", shown = "\\xc2\\x9f";
    const std::string anyRoot = m_roots.AnyUser() + "/" + c1, userRoot = m_roots.User() + "/" + c1;
    // These override the variables m_roots set, and m_roots's destructor unsets them at the end of
    // the test.
    setenv("VANTREL_PREFS_ANY_USER_DIR", anyRoot.c_str(), 1);
    setenv("VANTREL_PREFS_USER_DIR", userRoot.c_str(), 1);
    const std::string any = FileIn(anyRoot), anyShown = FileIn(m_roots.AnyUser() + "/" + shown);
    const std::string userShown = FileIn(m_roots.User() + "/" + shown);
    const std::string change = "the change of \"Knobs Drag Vertical\" to \"yes\" is stored ";
    struct Case
    {
        const char* what;
        const char* anyFile;  // null: none
        VTCFPreferencesWriteFilter filter;
        std::string why;
        std::string told;
    } cases[] = {
        {"no file may be written", nullptr, RefuseAll,
         change + "nowhere: not in \"" + anyShown + "\" (Permission denied), nor in \"" + userShown +
             "\" (Permission denied)",
         ""},
        {"the all-users file holds another value and may not be written",
         "<plist><dict><key>Knobs Drag Vertical</key><string>n\xc2\x9f</string></dict></plist>", RefuseAnyUser,
         change + "for this user only, in \"" + userShown + "\"; the all-users file \"" + anyShown +
             "\" holds \"n" + shown + "\" and decides, and it cannot take the change (Permission denied)",
         ""},
        {"the all-users file cannot be read", "<plist><dict><key>Knobs Drag Vertical</key>", nullptr, "",
         "CoreFoundation stand-in: the preference file \"" + anyShown + "\" cannot be read; it is kept as \"" +
             anyShown + ".unreadable\" and a new one is written\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both roots are emptied so files from the previous case do not remain.
        std::filesystem::remove_all(anyRoot);
        std::filesystem::remove_all(userRoot);
        if (c.anyFile)
            vttest::WriteFile(any, c.anyFile);
        VTCFSetPreferencesWriteFilter(c.filter);
        testing::internal::CaptureStderr();
        // SetDragVertical returns true exactly when there is no reason to report.
        EXPECT_EQ(m_services.SetDragVertical(true), c.why.empty());
        EXPECT_EQ(m_services.WhyDragVerticalIsNotInEffect(true), c.why);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    }
}
