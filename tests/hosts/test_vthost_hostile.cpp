// vthost against plug-ins that turn on it, odd files and signals: OUT is replaced only by a whole
// render, nothing is left behind whatever ends vthost, and it ends with 0 only when OUT was written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;
using vttest::CRun;
using vttest::Has;

const std::string kHostile = VT_HOSTILE_BUNDLE;
const std::string kFaulty = VT_FAULTY_BUNDLE;
const std::string kTestAU = VT_TEST_AU_BUNDLE;
const std::string kProductAS = VT_AS_PRODUCT_BUNDLE;
// A launcher prefix that hands vthost to VT_REFUSE_CALLS with "tmpfile", the "named temporary
// files" mode in kModes.
const std::string kWithoutTmpfile = std::string(VT_REFUSE_CALLS) + " tmpfile";
// The uid and gid that chown and setpriv below use for nobody.
constexpr uid_t kNobody = 65534;

// These return VAR=value words that go before the command in Run's shell prefix, setting the
// environment for that one run.
std::string Hostile(const std::string& hostility) { return "VTHOST_HOSTILE=" + hostility; }
std::string Fault(const std::string& fault) { return "VTHOST_TEST_FAULT=" + fault; }

// Where temporary files can be unnamed, and where they cannot.
const struct
{
    const char* name;
    // The words placed before vthost on the command line; empty means vthost runs directly.
    std::string launcher;
} kModes[] = {{"unnamed temporary files", ""}, {"named temporary files", kWithoutTmpfile}};

class VthostHostile : public vttest::CVthostCli
{
protected:
    // The base SetUp runs first. A 3000-frame in.wav and a 10-frame 16-bit out.wav are written,
    // then the old OUT's bytes and the folder's names are taken, so ExpectNothingChanged compares
    // against this state.
    void SetUp() override
    {
        CVthostCli::SetUp();
        WriteTone("in.wav", 3000);
        WriteTone("out.wav", 10, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        m_old = Slurp(Path("out.wav"));
        m_names = Names();
    }
    void TearDown() override
    {
        // Cleared before the base TearDown, because the kernel refuses to remove or rename a file
        // whose immutable flag is set.
        for (const std::string& path : m_immutable)
            SetFlags(path, 0);
        CVthostCli::TearDown();
    }

    std::string RenderArgs(const std::string& bundle = kHostile) const
    {
        return "render " + bundle + " " + Path("in.wav") + " " + Path("out.wav");
    }

    // OUT as it was and nothing new in the folder.
    void ExpectNothingChanged() const
    {
        EXPECT_TRUE(Slurp(Path("out.wav")) == m_old) << "out.wav was replaced";
        EXPECT_EQ(Names(), m_names);
    }

    // Any nonzero status counts, whether it is 1, 2 or a signal.
    static bool Failed(const CRun& run) { return run.code != 0; }

    // The file's immutable flag; false where the file system or the process cannot set it.
    bool MakeImmutable(const std::string& path)
    {
        // The path is recorded only when the flag really was set, so TearDown clears only files
        // this test made immutable.
        if (!SetFlags(path, FS_IMMUTABLE_FL))
            return false;
        m_immutable.push_back(path);
        return true;
    }

    // FS_IOC_SETFLAGS replaces the whole flag word, so flags 0 clears the immutable flag along
    // with any other. It fails without the needed privilege or on a file system without such
    // flags, and either failure gives false.
    static bool SetFlags(const std::string& path, int flags)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool bSet = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            close(fd);
        return bSet;
    }

    // A copy of a built bundle whose files are links to the built ones: replacing a name in it
    // never changes what was built.
    std::string CopyBundle(const std::string& bundle, const std::string& name)
    {
        // Folders are made anew and each file becomes a hard link, so the build output and the
        // test folder must lie on one file system.
        fs::copy(bundle, Path(name), fs::copy_options::recursive | fs::copy_options::create_hard_links);
        return Path(name);
    }

    std::string m_old;
    std::vector<std::string> m_names;
    std::vector<std::string> m_immutable;
};

// ---- an exit status of 0 means OUT was written -----------------------------------------------------

TEST_F(VthostHostile, APluginThatEndsTheProgramMakesItFailWithAMessage)
{
    // Each plug-in call to exit(0), at each stage and in both temporary-file modes, must still end
    // with status 1 and the old OUT in place.
    for (const auto& mode : kModes)
        for (const char* hostility : {"exit0-in-entry", "exit0-in-open", "exit0-in-process", "exit0-in-suspend",
                                      "exit0-on-name-after-render", "exit0-in-close"})
        {
            SCOPED_TRACE(std::string(mode.name) + ", " + hostility);
            const CRun run = Run(RenderArgs(), Hostile(hostility) + " " + mode.launcher);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: a call to exit ended vthost before it was done; " + Path("out.wav") +
                                         " is not written"))
                << run.err;
            ExpectNothingChanged();
        }
    // A list cut short is no success either.
    const CRun run = Run("info " + kHostile, Hostile("exit0-in-open"));
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "vthost: a call to exit ended vthost before it was done; the list of " + kHostile +
                                 " is not complete"))
        << run.err;
}

TEST_F(VthostHostile, WhatThePluginDoesAfterTheRenderCannotFailAWrittenOutput)
{
    // Closed and asked for its program's name before OUT takes its name: a failure there leaves it.
    for (const auto& mode : kModes)
        for (const char* hostility :
             {"exit1-in-close", "segv-in-close", "throw-in-close", "abort-in-close", "exit1-on-name-after-render",
              "segv-on-name-after-render", "throw-on-name-after-render"})
        {
            SCOPED_TRACE(std::string(mode.name) + ", " + hostility);
            const CRun run = Run(RenderArgs(), Hostile(hostility) + " " + mode.launcher);
            // Only some failure and a "vthost: " message are required here; the exact status and
            // wording may vary by the way the plug-in failed.
            EXPECT_TRUE(Failed(run)) << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: ")) << run.err;
            ExpectNothingChanged();
        }
}

TEST_F(VthostHostile, TheSummaryOnAClosedPipeLeavesAWrittenOutputASuccess)
{
    for (const std::string& bundle : {kHostile, kTestAU + " --entry TestGainUnitEntry"})
    {
        SCOPED_TRACE(bundle);
        // OUT is removed first, so its presence and length afterwards prove that this render wrote
        // it.
        fs::remove(Path("out.wav"));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // The read end is closed before vthost starts, so what vthost writes to that descriptor
        // meets no reader.
        close(pipeFds[0]);
        const pid_t pid = Spawn(Words(std::string(VT_VTHOST) + " " + RenderArgs(bundle)), {}, pipeFds[1]);
        // The parent's copy of the write end is closed, leaving vthost's the only one.
        close(pipeFds[1]);
        const CRun run = Wait(pid);
        EXPECT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        Samples("out.wav", &info);
        // 3000 frames is the length of the in.wav made in SetUp.
        EXPECT_EQ(info.frames, 3000);
    }
}

// ---- nothing left behind ---------------------------------------------------------------------------

TEST_F(VthostHostile, NothingIsLeftBehindWhateverEndsARender)
{
    struct
    {
        const char* hostility;
        const char* message;
    } cases[] = {
        {"segv-in-process", "vthost: a crash, SIGSEGV (a bad memory access), ended vthost before it was done"},
        {"abort-in-process", "vthost: a crash, SIGABRT (an abort), ended vthost before it was done"},
        {"fpe-in-process", "vthost: a crash, SIGFPE (an arithmetic fault), ended vthost before it was done"},
        {"segv-in-suspend", "vthost: a crash, SIGSEGV (a bad memory access), ended vthost before it was done"},
        {"abort-in-suspend", "vthost: a crash, SIGABRT (an abort), ended vthost before it was done"},
        {"fpe-in-suspend", "vthost: a crash, SIGFPE (an arithmetic fault), ended vthost before it was done"},
        {"throw-in-entry", "vthost: "},
        {"throw-in-open", "vthost: "},
        {"throw-in-process", "vthost: "},
        {"badalloc-in-process", "vthost: "},
    };
    for (const auto& mode : kModes)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(mode.name) + ", " + c.hostility);
            const CRun run = Run(RenderArgs(), Hostile(c.hostility) + " " + mode.launcher);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, c.message)) << run.err;
            // The crash must be handled and reported by vthost itself, not end in a sanitizer
            // report.
            EXPECT_FALSE(Has(run.err, "AddressSanitizer")) << run.err;
            ExpectNothingChanged();
        }
}

TEST_F(VthostHostile, AKilledRenderLeavesNothingOrALeftoverTheNextRunRemoves)
{
    WriteTone("in.wav", 3 * 65536);
    m_names = Names();
    for (const auto& mode : kModes)
    {
        SCOPED_TRACE(mode.name);
        std::vector<std::string> args = {VT_VTHOST, "render", kFaulty, Path("in.wav"), Path("out.wav"), "--block", "256"};
        const std::vector<std::string> launcher = Words(mode.launcher);
        // The launcher words go in front, so the launcher is the process started and vthost runs
        // under it.
        args.insert(args.begin(), launcher.begin(), launcher.end());
        // The slow fault makes the render last long enough for the kill to land in the middle of
        // it.
        const pid_t pid = Spawn(args, {Fault("slow")});
        EXPECT_TRUE(WaitUntilWriting(pid, 65536 * 8)) << "the render never got under way";
        kill(pid, SIGKILL);
        EXPECT_EQ(Wait(pid).signal, SIGKILL);
        EXPECT_TRUE(Slurp(Path("out.wav")) == m_old);
        const std::vector<std::string> left = Temporaries();
        // With unnamed temporary files, a killed render leaves no name behind at all.
        if (mode.launcher.empty())
        {
            EXPECT_EQ(Names(), m_names);
            continue;
        }
        // Nothing can remove a named file as SIGKILL ends a program: the next run does.
        ASSERT_EQ(left.size(), 1u);
        // A run with a different output, in the default mode, must not remove a leftover that
        // belongs to out.wav.
        const CRun next = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("other.wav"));
        EXPECT_EQ(next.code, 0) << next.err;
        EXPECT_EQ(Temporaries(), left) << "only a leftover of the same output is the next run's";
        // The next render to the same output, in the same mode, removes the leftover and says so.
        const CRun again = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("out.wav"), mode.launcher);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_TRUE(Has(again.err, "vthost: removed " + Path(left[0]) +
                                       ", which an earlier run that was ended left behind"))
            << again.err;
        EXPECT_TRUE(Temporaries().empty());
    }
}

TEST_F(VthostHostile, ASignalIgnoredAtStartStaysIgnored)
{
    WriteTone("in.wav", 3 * 65536);
    for (const auto& signal : {std::make_pair(SIGHUP, "HUP"), std::make_pair(SIGINT, "INT"),
                               std::make_pair(SIGTERM, "TERM"), std::make_pair(SIGQUIT, "QUIT")})
    {
        SCOPED_TRACE(signal.second);
        fs::remove(Path("out.wav"));
        // As nohup and a shell's background jobs start it.
        const pid_t pid = Spawn({"/bin/sh", "-c", std::string("trap '' ") + signal.second + "; exec \"$0\" \"$@\"",
                                 VT_VTHOST, "render", kFaulty, Path("in.wav"), Path("out.wav"), "--block", "256"},
                                {Fault("slow")});
        EXPECT_TRUE(WaitUntilWriting(pid, 65536 * 8)) << "the render never got under way";
        kill(pid, signal.first);
        const CRun run = Wait(pid);
        EXPECT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        Samples("out.wav", &info);
        // The signal is ignored, so the render runs to the end: all 3 × 65536 frames.
        EXPECT_EQ(info.frames, 3 * 65536);
    }
}

// ---- files the user never named --------------------------------------------------------------------

TEST_F(VthostHostile, RelativePathsAreTheFolderVthostStartedIn)
{
    fs::create_directory(Path("elsewhere"));
    // A decoy input with one channel at 8000 Hz, and a decoy OUT. Reading or writing in elsewhere
    // would show in the channel count or in the decoy's text.
    Write("elsewhere/in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, Tone(1, 500, 0.25f));
    std::ofstream(Path("elsewhere/out.wav")) << "another folder's file";
    const CRun run = Run("render " + kHostile + " in.wav out.wav", "cd " + m_dir.string() + " && " + Hostile("chdir-on-open"));
    EXPECT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    EXPECT_EQ(Samples("out.wav", &info), Samples("in.wav"));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(Slurp(Path("elsewhere/out.wav")), "another folder's file");
    std::vector<std::string> elsewhere;
    for (const auto& entry : fs::directory_iterator(Path("elsewhere")))
        elsewhere.push_back(entry.path().filename().string());
    std::sort(elsewhere.begin(), elsewhere.end());
    // No temporary file or output may appear in elsewhere either.
    EXPECT_EQ(elsewhere, (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(VthostHostile, NoOutputIsAFileOfTheHostedBundleOrOneMappedIntoVthost)
{
    // Hard-linked copies, so a wrong write through a copy's name would show in the watched files.
    const std::string as = CopyBundle(kProductAS, "Copy.dpm"), vst = CopyBundle(kHostile, "Copy.vst");
    const std::string asExecutable = as + "/Contents/MacOS/TonevariumAudioSuite.so";
    const std::string asPlist = as + "/Contents/Info.plist";
    const std::string asCarbon = as + "/Contents/Frameworks/libVTCarbon.so";
    const std::string vstExecutable = vst + "/Contents/MacOS/HostileVST.so";
    std::ofstream(Path("mapped.dat")) << "a file the plug-in maps";
    const std::vector<std::string> watched = {asExecutable, asPlist, asCarbon, vstExecutable, Path("mapped.dat")};
    std::vector<std::string> before;
    for (const std::string& path : watched)
        before.push_back(Slurp(path));
    m_names = Names();
    const std::string inAs = " lies inside the bundle " + as + ", which vthost hosts";
    struct
    {
        std::string args, shell, refusal;
    } cases[] = {
        {"view " + as + " --type vtgq " + asExecutable + " --dump " + asPlist, "", asExecutable + inAs},
        {"view " + as + " --type vtgq " + Path("p.png") + " --dump " + asPlist, "", asPlist + inAs},
        {"render " + as + " " + Path("in.wav") + " " + asCarbon + " --type vtgq", "", asCarbon + inAs},
        {"render " + as + " " + Path("in.wav") + " " + asPlist + " --type vtgq", "", asPlist + inAs},
        {"render " + vst + " - " + vstExecutable + " < " + Path("in.wav"), "",
         vstExecutable + " lies inside the bundle " + vst + ", which vthost hosts"},
        {"render " + kHostile + " " + Path("in.wav") + " mapped.dat", "cd " + m_dir.string() + " && " + Hostile("map-in-open"),
         "mapped.dat is a program file vthost is running"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Run(c.args, c.shell);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, c.refusal)) << run.err;
        for (size_t i = 0; i < watched.size(); ++i)
            EXPECT_TRUE(Slurp(watched[i]) == before[i]) << watched[i] << " was written over";
        EXPECT_EQ(Names(), m_names);
    }
}

TEST_F(VthostHostile, StandardInputIsComparedWithTheOutput)
{
    // Standard input is out.wav itself, so rendering would read the file it replaces.
    const CRun run = Run("render " + kHostile + " - " + Path("out.wav") + " < " + Path("out.wav"));
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "standard input and " + Path("out.wav") + " are the same file")) << run.err;
    ExpectNothingChanged();
    // Another file reaches it whole.
    const CRun other = Run("render " + kHostile + " - " + Path("out.wav") + " < " + Path("in.wav"));
    EXPECT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(Samples("out.wav"), Samples("in.wav"));
}

TEST_F(VthostHostile, OutputsThatAreLinksOrProtectedAreWrittenThroughOrRefused)
{
    fs::create_directory(Path("sub"));
    struct
    {
        const char* name;
        // The cases share out.wav and run in order. The read-only case gives the owner back write
        // permission in its check, so the next case can still chown and write the file.
        std::function<bool()> setup;  // false: the system cannot make the case
        std::string out;
        int code;
        std::string message;
        std::function<void()> check;
    } cases[] = {
        {"a dangling link", [&] { fs::create_symlink("missing.wav", Path("dangling.wav")); return true; },
         Path("dangling.wav"), 0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(Path("dangling.wav")));
             EXPECT_EQ(Samples("missing.wav"), Samples("in.wav"));
         }},
        {"links to a dangling link", [&] {
             // The last link's target is absolute, so following the chain from first.wav must end
             // at sub/new.wav.
             fs::create_symlink(Path("sub/new.wav"), Path("sub/last.wav"));
             fs::create_symlink("sub/last.wav", Path("first.wav"));
             return true;
         },
         Path("first.wav"), 0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(Path("first.wav")) && fs::is_symlink(Path("sub/last.wav")));
             EXPECT_EQ(Samples("sub/new.wav"), Samples("in.wav"));
         }},
        {"a loop of links", [&] {
             fs::create_symlink("loop2.wav", Path("loop1.wav"));
             fs::create_symlink("loop1.wav", Path("loop2.wav"));
             return true;
         },
         Path("loop1.wav"), 1, "cannot write " + Path("loop1.wav") + ": it is a loop of symbolic links",
         [&] { EXPECT_TRUE(fs::is_symlink(Path("loop1.wav")) && fs::is_symlink(Path("loop2.wav"))); }},
        {"a read-only file", [&] {
             fs::permissions(Path("out.wav"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return true;
         },
         Path("out.wav"), 1, "cannot write " + Path("out.wav") + ": it is not writable (mode 0444)",
         [&] {
             EXPECT_TRUE(Slurp(Path("out.wav")) == m_old);
             fs::permissions(Path("out.wav"), fs::perms::owner_write, fs::perm_options::add);
         }},
        {"another user's file", [&] { return geteuid() == 0 && chown(Path("out.wav").c_str(), kNobody, kNobody) == 0 &&
                                             chmod(Path("out.wav").c_str(), 0640) == 0; },
         Path("out.wav"), 0, "",
         [&] {
             struct stat st;
             ASSERT_EQ(stat(Path("out.wav").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(st.st_gid, kNobody);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(Samples("out.wav"), Samples("in.wav"));
         }},
        {"an immutable file", [&] { return MakeImmutable(Path("sub/immutable.wav")); }, Path("sub/immutable.wav"), 1,
         "cannot write " + Path("sub/immutable.wav") + ": it is immutable", [] {}},
    };
    // Written before the loop, because MakeImmutable opens the file and so needs it to exist.
    std::ofstream(Path("sub/immutable.wav")) << "kept";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.setup())
        {
            std::printf("skipped: %s (the system cannot make it here)\n", c.name);
            continue;
        }
        const CRun run = Run("render " + kHostile + " " + Path("in.wav") + " " + c.out);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        // Success or refusal, no temporary file may stay behind.
        EXPECT_TRUE(Temporaries().empty());
        c.check();
    }
    EXPECT_EQ(Slurp(Path("sub/immutable.wav")), "kept");
}

TEST_F(VthostHostile, ViewChecksBothDestinationsBeforeReplacingEither)
{
    const std::string view = "view " + kProductAS + " --type vtgq ";
    fs::create_directory(Path("free"));
    fs::create_directory(Path("sticky"));
    std::ofstream(Path("free/p.png")) << "old picture";
    std::ofstream(Path("sticky/d.json")) << "old dump";
    std::ofstream(Path("immutable.json")) << "old dump";
    struct
    {
        const char* name;
        std::function<bool()> setup;
        std::string args, before, message;
        std::vector<std::string> kept;
    } cases[] = {
        {"a dump another user keeps in a sticky folder",
         [&] {
             // vthost runs as nobody; the dump is root's in a folder where only owners replace files.
             return geteuid() == 0 && chmod(m_dir.c_str(), 0711) == 0 && chmod(Path("sticky").c_str(), 01777) == 0 &&
                    chmod(Path("sticky/d.json").c_str(), 0666) == 0 &&
                    chown(Path("free").c_str(), kNobody, kNobody) == 0 &&
                    chown(Path("free/p.png").c_str(), kNobody, kNobody) == 0;
         },
         view + Path("free/p.png") + " --dump " + Path("sticky/d.json"),
         "setpriv --reuid=65534 --regid=65534 --clear-groups",
         "cannot write " + Path("sticky/d.json") + ": it belongs to another user",
         {Path("free/p.png"), Path("sticky/d.json")}},
        {"an immutable dump", [&] { return MakeImmutable(Path("immutable.json")); },
         view + Path("free/p.png") + " --dump " + Path("immutable.json"), "",
         "cannot write " + Path("immutable.json") + ": it is immutable", {Path("free/p.png"), Path("immutable.json")}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.setup())
        {
            std::printf("skipped: %s (the system cannot make it here)\n", c.name);
            continue;
        }
        std::vector<std::string> before;
        for (const std::string& path : c.kept)
            before.push_back(Slurp(path));
        const CRun run = Run(c.args, c.before);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(Slurp(c.kept[i]), before[i]) << c.kept[i];
        EXPECT_TRUE(Temporaries().empty());
    }
}

TEST_F(VthostHostile, ViewPutsThePictureBackWhenTheDumpCannotTakeItsName)
{
    // Where names can be swapped but not replaced, the picture takes its name and the dump cannot.
    const std::string refusing = std::string(VT_REFUSE_CALLS) + " rename";
    std::ofstream(Path("d.json")) << "old dump";
    // Both branches are run, with and without a picture already there: the old picture must come
    // back, or no picture may remain.
    for (const bool bOldPicture : {true, false})
    {
        SCOPED_TRACE(bOldPicture ? "a picture was there" : "no picture was there");
        fs::remove(Path("p.png"));
        if (bOldPicture)
            std::ofstream(Path("p.png")) << "old picture";
        const CRun run = Run("view " + kProductAS + " --type vtgq " + Path("p.png") + " --dump " + Path("d.json"), refusing);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "cannot write " + Path("d.json") + ": cannot rename the finished file over it: ")) << run.err;
        EXPECT_TRUE(Has(run.err, "; " + Path("p.png") + " keeps what it held")) << run.err;
        EXPECT_EQ(fs::exists(Path("p.png")), bOldPicture);
        EXPECT_EQ(Slurp(Path("p.png")), bOldPicture ? "old picture" : "");
        EXPECT_EQ(Slurp(Path("d.json")), "old dump");
        EXPECT_TRUE(Temporaries().empty());
    }
}

// ---- inputs that end early -------------------------------------------------------------------------

TEST_F(VthostHostile, AnInputCutShortFailsAndLeavesTheOldOutput)
{
    // Copies only the first keep bytes of from into to.
    const auto cut = [&](const std::string& from, const std::string& to, std::streamoff keep) {
        std::ofstream(Path(to), std::ios::binary) << Slurp(Path(from)).substr(0, static_cast<size_t>(keep));
    };
    WriteTone("long.wav", 441000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteTone("long.aiff", 441000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    WriteTone("long.au", 441000, SF_FORMAT_AU | SF_FORMAT_PCM_16);
    WriteTone("long.ogg", 441000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    // Half of each file's size in bytes.
    const auto half = [&](const std::string& name) { return static_cast<std::streamoff>(fs::file_size(Path(name)) / 2); };
    cut("long.wav", "half.wav", half("long.wav"));
    cut("long.aiff", "half.aiff", half("long.aiff"));
    // A 100-byte AIFF, cut far earlier than the halves.
    cut("long.aiff", "short.aiff", 100);
    cut("long.au", "half.au", half("long.au"));
    cut("long.ogg", "half.ogg", half("long.ogg"));
    m_names = Names();
    for (const char* name : {"half.wav", "half.aiff", "short.aiff", "half.au", "half.ogg"})
    {
        SCOPED_TRACE(name);
        const CRun run = Run("render " + kHostile + " " + Path(name) + " " + Path("out.wav"));
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "cannot read " + Path(name) + ": it was cut short: ")) << run.err;
        EXPECT_TRUE(Has(run.err, "; " + Path("out.wav") + " is not written")) << run.err;
        ExpectNothingChanged();
    }
    // What follows a whole file's audio is no part of it.
    std::ofstream(Path("long.wav"), std::ios::app | std::ios::binary) << std::string(1000, 'x');
    const CRun run = Run("render " + kHostile + " " + Path("long.wav") + " " + Path("out.wav"));
    EXPECT_EQ(run.code, 0) << run.err;
}

// ---- smaller things ----------------------------------------------------------------------------------

TEST_F(VthostHostile, NamesAndSettingsAreCheckedAndReportedPlainly)
{
    // The fourth argument sets the tone's level, the fifth its channels. short.wav's 0.75 doubled
    // by gain 2 gives 1.5, and 20·log10(1.5) ≈ 3.5 dBFS, the peak reported below.
    WriteTone("mono.wav", 100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5f, 1);
    WriteTone("short.wav", 5000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.75f);
    const std::string in = Path("in.wav");
    struct
    {
        std::string args, env;
        int code;
        std::string message;
        const char* stream;
    } cases[] = {
        // The output's name before any plug-in code: an exit at opening would say so.
        {"render " + kHostile + " " + in + " ''", Hostile("exit1-in-open"), 1, "vthost: cannot write : that is no file name", "err"},
        {"render " + kHostile + " " + Path("mono.wav") + " " + Path("o.xi"), "", 1,
         "the format its name asks for cannot hold 1 channel at 44100 Hz", "err"},
        {"render " + kHostile + " " + Path("mono.wav") + " " + Path("o.wve"), "", 1,
         "the format its name asks for cannot hold 1 channel at 44100 Hz", "err"},
        {"render " + kHostile + " " + in + " " + Path("o.wav") + " --param 99999999999999999999=0.5", "", 2,
         "parameter 99999999999999999999 is out of range (the plug-in has 1)", "err"},
        {"render " + kHostile + " " + in + " " + Path("o.wav") + " --program 0 --program 0", "", 2,
         "--program is given twice; a run sets one program", "err"},
        {"render " + kHostile + " " + in + " " + Path("o.wav") + " --param 0=0.5 --param Gain=0.7", "", 2,
         "--param Gain sets parameter 0, which --param 0 set; a run sets each parameter once", "err"},
        {"render " + kHostile + " " + in + " " + Path("o.wav") + " --param gain=0.5 --param GAIN=0.7", "", 2,
         "--param GAIN sets parameter 0, which --param gain set", "err"},
        {"view " + kProductAS + " --type vtgq " + Path("o.png") + " --program 1 --program 2", "", 2,
         "--program is given twice", "err"},
        {"render " + kHostile + " " + in + " " + Path("o.wav"), Hostile("impossible-program"), 0,
         "program 123456789 (the plug-in has 1), peak", "out"},
        // At gain 2 the tone lies beyond full scale; the 16-bit file holds full scale.
        {"render " + kHostile + " " + Path("short.wav") + " " + Path("o.wav") + " --param 0=1", "", 0,
         "peak 3.5 dBFS (0.0 dBFS in the file), RMS", "out"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Run(c.args, c.env);
        EXPECT_EQ(run.code, c.code) << run.err;
        const std::string& text = std::string(c.stream) == "out" ? run.out : run.err;
        EXPECT_TRUE(Has(text, c.message)) << text;
        // One channel must be written in the singular, never as "1 channels".
        EXPECT_FALSE(Has(run.err, "1 channels")) << run.err;
        EXPECT_TRUE(Temporaries().empty());
        // Removed so each case starts without o.wav.
        fs::remove(Path("o.wav"));
    }
}

TEST_F(VthostHostile, AnInputOfNoFramesMakesAnOutputOfNone)
{
    // A stereo WAV with no frames.
    Write("empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {});
    for (const char* name : {"o.flac", "o.mp3", "o.wav", "o.ogg"})
    {
        SCOPED_TRACE(name);
        const CRun run = Run("render " + kHostile + " " + Path("empty.wav") + " " + Path(name));
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(Has(run.out, ": 0 frames, 2 ch, 44100 Hz")) << run.out;
        SF_INFO info = {};
        SNDFILE* p = sf_open(Path(name).c_str(), SFM_READ, &info);
        EXPECT_NE(p, nullptr) << sf_strerror(nullptr);
        float sample[2];
        // The output must open as sound and give no frame when one frame is asked for.
        EXPECT_EQ(p ? sf_readf_float(p, sample, 1) : -1, 0);
        if (p)
            sf_close(p);
    }
}

TEST_F(VthostHostile, ViewDrawsTheEditorInTheStateAsked)
{
    const std::string view = "view " + kProductAS + " --type vtgq " + Path("p.png") + " --dump " + Path("d.json");
    const CRun plain = Run(view);
    ASSERT_EQ(plain.code, 0) << plain.err;
    const std::string before = Slurp(Path("d.json"));
    // The first band's knob and display, and the preset menu.
    const CRun set = Run(view + " --param 0=1 --program 1");
    ASSERT_EQ(set.code, 0) << set.err;
    const std::string after = Slurp(Path("d.json"));
    EXPECT_NE(after, before);
    // Parameter 0 set to 1 must appear in the dump as a value of 1.
    EXPECT_TRUE(Has(after, "\"value\": 1")) << after;
    const CRun wrong = Run(view + " --param Nothing=1");
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(Has(wrong.err, "the plug-in has no parameter named \"Nothing\"")) << wrong.err;
    // An unknown name is refused before anything is written, so the dump keeps the previous run's
    // contents.
    EXPECT_EQ(Slurp(Path("d.json")), after);
}

// A render on a terminal, its standard error there.
TEST_F(VthostHostile, ProgressReachesAHundredOnlyWhenOutIsWritten)
{
    // The "nan" fault must fail the render, while no fault must succeed.
    for (const auto& c : {std::make_pair(std::string("nan"), false), std::make_pair(std::string(""), true)})
    {
        SCOPED_TRACE(c.first);
        WriteTone("long.wav", 200000);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        // The pseudo-terminal's slave is passed by name as the terminal vthost writes its progress
        // to.
        const pid_t pid = Spawn({VT_VTHOST, "render", kFaulty, Path("long.wav"), Path("o.wav")},
                                {Fault(c.first)}, -1, terminal);
        std::string shown;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2); std::chrono::steady_clock::now() < until;)
        {
            pollfd p = {master, POLLIN, 0};
            // Polling in 100 ms steps lets the two-minute limit end the loop even if no output
            // arrives.
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(master, buffer, sizeof buffer);
            // On Linux, reading the master gives EIO once every slave descriptor is closed, which
            // ends the loop when vthost exits.
            if (n <= 0)
                break;
            shown.append(buffer, static_cast<size_t>(n));
        }
        close(master);
        const CRun run = Wait(pid);
        EXPECT_EQ(run.code, c.second ? 0 : 1);
        EXPECT_TRUE(Has(shown, "rendering " + Path("long.wav") + ": ")) << shown;
        // 100% is shown only for the render that wrote OUT, and the failure message only for the
        // one that did not.
        EXPECT_EQ(Has(shown, "100%"), c.second) << shown;
        EXPECT_EQ(Has(shown, "the plug-in put out"), !c.second) << shown;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// The sanitizers' allocator dies where the standard one throws, and their shadow memory does not
// fit the limit; the release build's run shows it.
TEST_F(VthostHostile, RunningOutOfMemoryIsAFailureThatSaysSo)
{
    WriteTone("in.wav", 300000);
    // ulimit -v counts kibibytes, so the address space is held to 80000 KiB, about 78 MiB, while a
    // block of 1048576 frames is asked for.
    const CRun run = Run(RenderArgs() + " --block 1048576", "ulimit -v 80000;");
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "vthost: out of memory; nothing is written")) << run.err;
    ExpectNothingChanged();
}
#endif

}
