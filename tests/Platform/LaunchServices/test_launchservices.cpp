/*
 * Tests the Launch Services calls that open URLs and applications, driven through an opener
 * program that VANTREL_OPENER names. Each test writes shell scripts into a temporary folder. The
 * scripts record what they see (arguments, parent process, open descriptors, start and end marks),
 * and the test reads those files after the request. The tests check that a file URL reaches the
 * opener as one percent-encoded argument and that the opener is started through another process,
 * keeping none of the caller's descriptors. A request returns once the opener starts, and early
 * failures show in the status and in VTLSLastFailure. Most tests end with ExpectNoChildren, since
 * a request must leave no child for the caller to reap.
 */
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/LaunchServices/opener_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using vttest::CFRef;
using vttest::COpenerRecorder;
using vttest::FileURL;
using vttest::Str;

namespace
{
// Gives each test a fresh temporary folder in m_tmp.
class LaunchServices : public ::testing::Test
{
protected:
    vttest::TempDir m_tmp;
};

// No child of this process is left, running or ended.
void ExpectNoChildren()
{
    // waitpid with -1 and WNOHANG fails with ECHILD only when no child exists. A return of 0 would
    // mean a child still runs, and a pid would mean one ended without being reaped.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
}  // namespace

TEST_F(LaunchServices, APageReachesTheOpenerAsOnePercentEncodedArgument)
{
    COpenerRecorder opener(m_tmp.path());
    std::string page = m_tmp / "Help Book/#1 page.html";
    vttest::WriteFile(page, "<p>");
    CFRef<CFURLRef> url(FileURL(page));
    // A descriptor of the caller that is not marked close-on-exec must not reach the program.
    int leaked = dup2(open("/dev/null", O_RDONLY), 77);
    ASSERT_EQ(leaked, 77);

    // Returns 0 once the opener has started; Arguments then waits for it to end before reading the
    // record.
    ASSERT_EQ(LSOpenCFURLRef(url, nullptr), 0);
    auto args = opener.Arguments();
    close(leaked);
    ASSERT_EQ(args.size(), 1u);
    // The whole URL is one argument, with the space and # in the path encoded as %20 and %23.
    EXPECT_EQ(args[0], "file://" + m_tmp.path() + "/Help%20Book/%231%20page.html");
    EXPECT_EQ(vttest::ReadFile(opener.record() + ".fds").find("77"), std::string::npos);
    // The opener's parent is not this process, so it was started through another process.
    EXPECT_NE(std::stoi(vttest::ReadFile(opener.record() + ".ppid")), getpid());
    ExpectNoChildren();
}

TEST_F(LaunchServices, TheHelpViewerIsTheOpener)
{
    COpenerRecorder opener(m_tmp.path());
    FSRef viewer;
    CFURLRef viewerURL = nullptr;
    // The help viewer's bundle ID resolves to the VANTREL_OPENER program, both as the FSRef path
    // and as a URL. The returned URL belongs to the caller and is released by ownedURL.
    ASSERT_EQ(LSFindApplicationForInfo(kLSUnknownCreator, CFSTR(kVTHelpViewerBundleID), nullptr, &viewer, &viewerURL), 0);
    CFRef<CFURLRef> ownedURL(viewerURL);
    EXPECT_EQ(std::string(viewer.path), opener.program());
    EXPECT_EQ(vttest::Path(viewerURL), opener.program());

    CFRef<CFURLRef> page(FileURL(m_tmp / "index.html"));
    const void* values[] = {page.get()};
    CFRef<CFArrayRef> urls(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
    // Only the flags and the application reference, the viewer found above, are set.
    LSApplicationParameters params = {0, kLSLaunchDefaults, &viewer, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(LSOpenURLsWithRole(urls, kLSRolesViewer, nullptr, &params, nullptr, 0), 0);
    auto args = opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], "file://" + m_tmp.path() + "/index.html");
    ExpectNoChildren();
}

TEST_F(LaunchServices, OtherApplicationsAreNotKnown)
{
    COpenerRecorder opener(m_tmp.path());
    FSRef ref;
    // An unknown bundle ID and an empty one are both not found.
    for (CFStringRef id : {CFSTR("com.example.other"), CFSTR("")})
        EXPECT_EQ(LSFindApplicationForInfo(kLSUnknownCreator, id, nullptr, &ref, nullptr), kLSApplicationNotFoundErr);
    // A creator other than kLSUnknownCreator is refused even with the viewer's bundle ID.
    EXPECT_EQ(LSFindApplicationForInfo(OSType(0x68767772), CFSTR(kVTHelpViewerBundleID), nullptr, &ref, nullptr),
              kLSApplicationNotFoundErr);
}

TEST_F(LaunchServices, AnOpenerThatCannotRunOpensNothingAndSaysSo)
{
    // plain-file has a script header but no execute bit. garbage can be executed but is nothing
    // the system can run, so exec fails.
    vttest::WriteFile(m_tmp / "plain-file", "#!/bin/sh\n");
    vttest::WriteFile(m_tmp / "garbage", "\x7f garbage, not a program");
    chmod((m_tmp / "garbage").c_str(), 0755);
    struct Case
    {
        std::string opener;
        OSStatus expected;
    } cases[] = {
        {m_tmp / "absent", kLSApplicationNotFoundErr},
        {m_tmp / "plain-file", kLSApplicationNotFoundErr},  // not executable
        {m_tmp.path(), kLSApplicationNotFoundErr},          // a folder
        {"vt-no-such-opener-program", kLSApplicationNotFoundErr},
        {m_tmp / "garbage", kLSNoExecutableErr},  // found, but exec fails
    };
    CFRef<CFURLRef> page(FileURL(m_tmp / "index.html"));
    for (const Case& c : cases)
    {
        setenv("VANTREL_OPENER", c.opener.c_str(), 1);
        EXPECT_EQ(LSOpenCFURLRef(page, nullptr), c.expected) << c.opener;
        FSRef viewer;
        // The viewer is found exactly when the opener is not reported missing, so an executable
        // file that cannot run is still found.
        EXPECT_NE(LSFindApplicationForInfo(kLSUnknownCreator, CFSTR(kVTHelpViewerBundleID), nullptr, &viewer,
                                           nullptr) == 0,
                  c.expected == kLSApplicationNotFoundErr)
            << c.opener;
    }
    unsetenv("VANTREL_OPENER");
    ExpectNoChildren();
}

namespace
{
// An opener program made of a shell script's body.
std::string Opener(const vttest::TempDir& tmp, const std::string& name, const std::string& body)
{
    // Returns the script's path, which callers set as VANTREL_OPENER.
    return vttest::WriteProgram(tmp / name, "#!/bin/sh\n" + body + "\n");
}

// While it lives, this process ignores SIGCHLD or takes its default, as asked.
class CChildSignal
{
public:
    explicit CChildSignal(bool bIgnore)
    {
        struct sigaction a = {};
        a.sa_handler = bIgnore ? SIG_IGN : SIG_DFL;
        // The previous action goes to m_kept and the destructor restores it, so each case leaves
        // SIGCHLD as it found it.
        sigaction(SIGCHLD, &a, &m_kept);
    }
    ~CChildSignal() { sigaction(SIGCHLD, &m_kept, nullptr); }
    CChildSignal(const CChildSignal&) = delete;
    CChildSignal& operator=(const CChildSignal&) = delete;

private:
    struct sigaction m_kept = {};
};
}  // namespace

// The opener is watched for a short time: one that ends at once, or a moment after it started, with a
// failure or by a signal showed nothing, and both ways of opening say so; the next request that
// succeeds forgets it. So too for a caller that ignores SIGCHLD, whose disposition would hide the
// program's end from a watch that kept it.
TEST_F(LaunchServices, AnOpenerThatEndsAtOnceWithAFailureOpenedNothing)
{
    // ended is the text VTLSLastFailure must give. The second case fails only after 0.08 seconds,
    // which still counts as at once.
    struct Case
    {
        const char* name;
        const char* body;
        std::string ended;  // "": it succeeded
    } cases[] = {
        {"exits-3", "exit 3", "ended at once with status 3"},
        {"exits-4-after-a-moment", "sleep 0.08\nexit 4", "ended at once with status 4"},
        {"killed", "kill -KILL $$", "was ended at once by signal 9 (Killed)"},
        {"terminated", "kill -TERM $$", "was ended at once by signal 15 (Terminated)"},
        {"exits-0", "exit 0", ""},
    };
    const std::string fine = Opener(m_tmp, "fine", "exit 0");
    CFRef<CFURLRef> page(FileURL(m_tmp / "index.html"));
    const void* values[] = {page.get()};
    CFRef<CFArrayRef> urls(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
    // Every case runs twice, the second time with SIGCHLD ignored.
    for (const bool bIgnoresChildren : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (bIgnoresChildren ? ", SIGCHLD ignored" : ""));
            CChildSignal disposition(bIgnoresChildren);
            setenv("VANTREL_OPENER", Opener(m_tmp, c.name, c.body).c_str(), 1);
            // Any early failure becomes kLSUnknownErr; success gives 0.
            const OSStatus expected = c.ended.empty() ? 0 : kLSUnknownErr;
            EXPECT_EQ(LSOpenCFURLRef(page, nullptr), expected);
            EXPECT_EQ(VTLSLastFailure(), c.ended);

            FSRef viewer;
            ASSERT_EQ(
                LSFindApplicationForInfo(kLSUnknownCreator, CFSTR(kVTHelpViewerBundleID), nullptr, &viewer, nullptr), 0);
            LSApplicationParameters params = {0, kLSLaunchDefaults, &viewer, nullptr, nullptr, nullptr, nullptr};
            // The role-based call, given the viewer, must report the same status and text.
            EXPECT_EQ(LSOpenURLsWithRole(urls, kLSRolesViewer, nullptr, &params, nullptr, 0), expected);
            EXPECT_EQ(VTLSLastFailure(), c.ended);

            // A request whose opener succeeds resets VTLSLastFailure to empty.
            setenv("VANTREL_OPENER", fine.c_str(), 1);
            EXPECT_EQ(LSOpenCFURLRef(page, nullptr), 0);
            EXPECT_EQ(VTLSLastFailure(), "");
            ExpectNoChildren();
        }
    unsetenv("VANTREL_OPENER");
}

namespace
{
// An opener that writes down the descriptors it and its parent, the process that watches it, hold,
// says it started, runs on for a second, as a browser starting would, and says it ended: a request
// that returned before the opener ended did not wait for it.
struct CRunningOpener
{
    explicit CRunningOpener(const vttest::TempDir& tmp)
        : started(tmp / "started"), ended(tmp / "ended"), fds(tmp / "fds"),
          program(Opener(tmp, "runs-a-second",
                         "ls -l /proc/$PPID/fd /proc/$$/fd > '" + fds + "'\ntouch '" + started + "'\nsleep 1\ntouch '" +
                             ended + "'"))
    {
        // Marks left by an earlier run are removed so WaitFor sees only this one.
        std::filesystem::remove(started);
        std::filesystem::remove(ended);
        setenv("VANTREL_OPENER", program.c_str(), 1);
    }
    ~CRunningOpener()
    {
        unsetenv("VANTREL_OPENER");
        // Waits for the script to end, so that the next case in a loop does not start one beside
        // it.
        COpenerRecorder::WaitUntilGone(program);
    }
    // Waits, up to a minute, for the file to be there.
    static bool WaitFor(const std::string& file)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(file))
        {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    const std::string started, ended, fds, program;
};
}  // namespace

// As the platform's call does, a request returns once the opener has started, not when it ends.
TEST_F(LaunchServices, ARequestReturnsWhileTheOpenerRunsOn)
{
    CRunningOpener opener(m_tmp);
    CFRef<CFURLRef> page(FileURL(m_tmp / "index.html"));
    EXPECT_EQ(LSOpenCFURLRef(page, nullptr), 0);
    // started must exist when the call returns and ended must not, since the opener sleeps a
    // second in between.
    EXPECT_TRUE(std::filesystem::exists(opener.started));
    EXPECT_FALSE(std::filesystem::exists(opener.ended)) << "the request waited for the opener to end";
    EXPECT_TRUE(CRunningOpener::WaitFor(opener.ended));
    ExpectNoChildren();
}

// No process the request starts keeps a descriptor of the caller, close-on-exec or not: one that
// another thread closes while the request is made reaches its reader's end at once, not when the
// opener ends.
TEST_F(LaunchServices, APipeTheCallerClosesReachesItsEndWithoutWaitingForTheOpener)
{
    CFRef<CFURLRef> page(FileURL(m_tmp / "index.html"));
    // Both a close-on-exec pipe and a plain one are checked.
    for (int flags : {O_CLOEXEC, 0})
    {
        SCOPED_TRACE(flags ? "close-on-exec" : "plain");
        CRunningOpener opener(m_tmp);
        int fds[2];
        ASSERT_EQ(pipe2(fds, flags), 0);
        struct stat pipe;
        // The inode identifies this pipe in the /proc listings the script writes.
        ASSERT_EQ(fstat(fds[1], &pipe), 0);
        // The request runs on another thread so that this thread can close the write end while the
        // request is in progress.
        auto request = std::async(std::launch::async, [&] { return LSOpenCFURLRef(page, nullptr); });
        ASSERT_TRUE(CRunningOpener::WaitFor(opener.started));
        close(fds[1]);
        pollfd reader = {fds[0], POLLIN, 0};
        // poll sees the end as soon as no process holds the write end. A copy kept by the opener
        // or its watcher would delay this until the opener ends, which the check on ended below
        // would catch.
        ASSERT_EQ(poll(&reader, 1, 60000), 1) << "the reader never reached the end";
        char byte;
        EXPECT_EQ(read(fds[0], &byte, 1), 0);
        EXPECT_FALSE(std::filesystem::exists(opener.ended)) << "the end came only with the opener's";
        close(fds[0]);
        const std::string held = vttest::ReadFile(opener.fds);
        // Descriptor 3 must be a pipe, showing that the listing reached the watching parent.
        EXPECT_NE(held.find(" 3 -> pipe:["), std::string::npos) << "the watch, with its report pipe, is listed: " << held;
        // Neither listing may show the caller's pipe, found by its inode.
        EXPECT_EQ(held.find("pipe:[" + std::to_string(pipe.st_ino) + "]"), std::string::npos) << held;
        ASSERT_EQ(request.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(request.get(), 0);
        EXPECT_TRUE(CRunningOpener::WaitFor(opener.ended));
        ExpectNoChildren();
    }
}

// A browser may run for hours: an opener that runs on past the watch is left running and the request
// succeeded. An application, which reports its own failures, is not watched.
TEST_F(LaunchServices, AnOpenerThatRunsOnIsLeftToRunAndApplicationsAreNotWatched)
{
    const std::string pidFile = m_tmp / "pid";
    // The script writes its pid through a rename, so the file is never read half-written. It then
    // replaces itself with sleep 60 through exec, keeping the same pid.
    setenv("VANTREL_OPENER", Opener(m_tmp, "runs-on", "echo $$ > '" + pidFile + ".tmp'\nmv '" + pidFile + ".tmp' '" +
                                                          pidFile + "'\nexec sleep 60").c_str(), 1);
    CFRef<CFURLRef> page(FileURL(m_tmp / "index.html"));
    EXPECT_EQ(LSOpenCFURLRef(page, nullptr), 0);
    unsetenv("VANTREL_OPENER");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(pidFile) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t opener = std::stoi(vttest::ReadFile(pidFile));
    // Signal 0 only checks that the process exists: the request succeeded while the opener still
    // runs, then the test ends it.
    EXPECT_EQ(kill(opener, 0), 0) << "still running";
    kill(opener, SIGKILL);
    ExpectNoChildren();

    const std::string app = m_tmp / "Fails.app", ran = m_tmp / "ran";
    // This application exits with status 3, yet LSOpenApplication must return 0 because
    // applications are not watched; the ran file shows it did start.
    Opener(m_tmp, "Fails.app/Contents/MacOS/fails", "touch '" + ran + "'\nexit 3");
    vttest::WriteFile(app + "/Contents/Info.plist",
                      "<plist><dict><key>CFBundleExecutable</key><string>fails</string></dict></plist>");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(app.c_str()), &ref, nullptr), 0);
    LSApplicationParameters params = {0, kLSLaunchNewInstance | kLSLaunchDontAddToRecents, &ref, nullptr, nullptr,
                                      nullptr, nullptr};
    EXPECT_EQ(LSOpenApplication(&params, nullptr), 0);
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ran) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(std::filesystem::exists(ran));
    ExpectNoChildren();
}

TEST_F(LaunchServices, AnApplicationBundleStartsWithItsArguments)
{
    std::string app = m_tmp / "Helper.app";
    std::string record = m_tmp / "record";
    COpenerRecorder::WriteScript(app + "/Contents/MacOS/helper", record);
    vttest::WriteFile(app + "/Contents/Info.plist",
                      "<plist><dict><key>CFBundleExecutable</key><string>helper</string></dict></plist>");
    FSRef ref;
    Boolean isDirectory = false;
    // FSPathMakeRef sets isDirectory for a folder and returns -43 for a path that does not exist.
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(app.c_str()), &ref, &isDirectory), 0);
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((m_tmp / "none.app").c_str()), &ref, nullptr), -43);

    CFRef<CFMutableArrayRef> argv(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(argv, CFSTR("--help"));
    CFArrayAppendValue(argv, CFSTR("--helpid"));
    // The shell syntax must arrive as literal text, so the arguments reach the program without a
    // shell reading them.
    CFArrayAppendValue(argv, CFSTR("5 with space; $(not run)"));
    LSApplicationParameters params = {0, kLSLaunchNewInstance | kLSLaunchDontAddToRecents, &ref, nullptr, nullptr,
                                      argv, nullptr};
    // Preset to 9, so a change shows that LSOpenApplication filled in the serial number.
    ProcessSerialNumber psn = {9, 9};
    ASSERT_EQ(LSOpenApplication(&params, &psn), 0);
    EXPECT_NE(psn.lowLongOfPSN, 9u);

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The script writes all arguments to a temporary file and then renames it, so the record
    // appears whole, one argument a line.
    EXPECT_EQ(vttest::ReadFile(record), "--help\n--helpid\n5 with space; $(not run)\n");
    ExpectNoChildren();

    // A folder without an executable starts nothing.
    std::filesystem::create_directories(m_tmp / "Empty.app/Contents");
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((m_tmp / "Empty.app").c_str()), &ref, nullptr), 0);
    EXPECT_EQ(LSOpenApplication(&params, nullptr), kLSApplicationNotFoundErr);

    // Only a new instance kept off the recent items is offered; any other request is refused.
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(app.c_str()), &ref, nullptr), 0);
    // Each of these flag sets is refused with -50 and a message on stderr.
    for (LSLaunchFlags flags : {LSLaunchFlags(kLSLaunchDefaults), LSLaunchFlags(kLSLaunchNewInstance),
                                LSLaunchFlags(kLSLaunchDontAddToRecents),
                                LSLaunchFlags(kLSLaunchNewInstance | kLSLaunchDontAddToRecents | kLSLaunchDefaults)})
    {
        params.flags = flags;
        testing::internal::CaptureStderr();
        EXPECT_EQ(LSOpenApplication(&params, &psn), -50) << flags;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not supported"), std::string::npos) << flags;
    }
    ExpectNoChildren();
}

TEST_F(LaunchServices, AFileURLGivesTheFileSpecificationOfAFileThatExists)
{
    vttest::WriteFile(m_tmp / "dir/picture.pict", "x");
    // The ".." in the path is resolved, so the FSSpec holds the plain path.
    CFRef<CFURLRef> url(FileURL(m_tmp / "dir/../dir/picture.pict"));
    FSRef ref;
    ASSERT_TRUE(CFURLGetFSRef(url, &ref));
    FSSpec fsSpec = {};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), 0);
    EXPECT_STREQ(fsSpec.path, (m_tmp / "dir/picture.pict").c_str());

    CFRef<CFURLRef> absent(FileURL(m_tmp / "absent.pict"));
    EXPECT_FALSE(CFURLGetFSRef(absent, &ref));
    CFRef<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("https://example.invalid/x"), nullptr));
    EXPECT_FALSE(CFURLGetFSRef(web, &ref));
    // An FSRef pointing at a path that was never made gives -43 from FSGetCatalogInfo.
    std::snprintf(ref.path, sizeof ref.path, "%s", (m_tmp / "gone").c_str());
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), -43);
}
