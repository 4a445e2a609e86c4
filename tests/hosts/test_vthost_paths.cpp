// Where no path leads: a working folder deeper than PATH_MAX and one that was removed; a second render
// to an OUT a first is still writing; and what a message makes of the texts and names it prints.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hosts/vthost_cli.h"
#include "support/quoted_text.h"

namespace
{

namespace fs = std::filesystem;
using vttest::CRun;
using vttest::Has;

const std::string kFaulty = VT_FAULTY_BUNDLE;
const std::string kHostile = VT_HOSTILE_BUNDLE;
const std::string kProductAS = VT_AS_PRODUCT_BUNDLE;
const std::string kRefuse = VT_REFUSE_CALLS;

// Removes what a folder holds, by descriptors: its paths may be too long for any path call.
void EmptyFolder(int fd)
{
    const int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* pDir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!pDir)
        return;
    std::vector<std::string> names;
    for (const dirent* e; (e = readdir(pDir));)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    closedir(pDir);
    for (const std::string& name : names)
    {
        const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
        {
            EmptyFolder(sub);
            close(sub);
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        }
        else
            unlinkat(fd, name.c_str(), 0);
    }
}

// Whether a text is only printable ASCII and line ends: what no terminal takes as a command.
bool Plain(const std::string& text)
{
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c >= 0x7F)
            return false;
    return true;
}

class VthostPaths : public vttest::CVthostCli
{
protected:
    void SetUp() override
    {
        CVthostCli::SetUp();
        WriteTone("in.wav", 3000);
    }
    void TearDown() override
    {
        const int top = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (top >= 0)
        {
            EmptyFolder(top);
            close(top);
        }
        CVthostCli::TearDown();
    }

    // Makes a chain of folders, new each time, below `below` (a folder of the test's) whose path is
    // longer than PATH_MAX; the deepest, open.
    int MakeDeepFolder(const std::string& below)
    {
        int fd = open(below.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string name = "deep" + std::to_string(++m_deepFolders);
        for (size_t length = below.size(); fd >= 0 && length <= PATH_MAX + 400; length += name.size() + 1)
        {
            const int next = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            close(fd);
            fd = next;
            name.assign(200, 'd');
        }
        return fd;
    }

    // A line for the shell, its output where Run puts vthost's.
    CRun Shell(const std::string& line) const
    {
        const std::string out = m_dir.string() + ".out", err = m_dir.string() + ".err";
        const int status = std::system((line + " >" + out + " 2>" + err).c_str());
        CRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    // The frames of the audio file `name` in the folder open at dirfd; -1 when there is none.
    static sf_count_t FramesAt(int dirfd, const std::string& name)
    {
        const int fd = openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC);
        SF_INFO info = {};
        SNDFILE* p = fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, SF_TRUE) : nullptr;
        if (!p)
            return -1;
        sf_close(p);
        return info.frames;
    }

    // Links a VST bundle's Info.plist and executable into a bundle of that name in the folder open
    // at dirfd.
    static void LinkBundle(const std::string& bundle, int dirfd, const std::string& name)
    {
        const std::string executable = fs::path(bundle).stem().string() + ".so";
        mkdirat(dirfd, name.c_str(), 0755);
        const int folder = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        mkdirat(folder, "Contents", 0755);
        const int contents = openat(folder, "Contents", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        mkdirat(contents, "MacOS", 0755);
        EXPECT_EQ(linkat(AT_FDCWD, (bundle + "/Contents/Info.plist").c_str(), contents, "Info.plist", 0), 0);
        EXPECT_EQ(linkat(AT_FDCWD, (bundle + "/Contents/MacOS/" + executable).c_str(), contents,
                         ("MacOS/" + executable).c_str(), 0), 0);
        close(contents);
        close(folder);
    }

    int m_deepFolders = 0;
};

// ---- a working folder deeper than PATH_MAX ---------------------------------------------------------

// Its path cannot be had (getcwd and realpath fail), but every file is reached from the folder open
// as a descriptor: each run ends, as it would anywhere, and one that must refuse says why.
TEST_F(VthostPaths, AWorkingFolderDeeperThanPathMaxRendersAsAnyOther)
{
    fs::copy(kFaulty, Path("FaultyTest.vst"), fs::copy_options::recursive | fs::copy_options::create_hard_links);
    const std::string in = Path("in.wav");
    struct
    {
        std::vector<std::string> argv;
        std::string below;   // where the deep folder starts
        std::string output;  // in the deep folder
        sf_count_t frames;   // the output's; 0 for a picture, -1 where nothing may be written
        std::string said;
    } cases[] = {
        {{VT_VTSIGNAL, "sig.wav", "--seconds", "0.1"}, m_dir.string(), "sig.wav", 4410, ""},
        {{VT_VTHOST, "render", kFaulty, in, "out.wav"}, m_dir.string(), "out.wav", 3000, ""},
        {{VT_VTHOST, "view", kProductAS, "--type", "vtgq", "g.png"}, m_dir.string(), "g.png", 0, ""},
        // A bundle is loaded by its full path, and one there has none: refused at once.
        {{VT_VTHOST, "render", "FaultyTest.vst", in, "out.wav"}, m_dir.string(), "out.wav", -1,
         "vthost: no plug-in bundle at FaultyTest.vst: the working folder's path is longer than PATH_MAX (4096 bytes), "
         "and a bundle is loaded by its full path; give a shorter one\n"},
        // The folders above it are still seen: this one lies in the bundle it hosts.
        {{VT_VTHOST, "render", Path("FaultyTest.vst"), in, "out.wav"}, Path("FaultyTest.vst/Contents"), "out.wav", -1,
         "vthost: out.wav lies inside the bundle " + Path("FaultyTest.vst") + ", which vthost hosts"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + " in " + c.below);
        const int deep = MakeDeepFolder(c.below);
        ASSERT_GE(deep, 0);
        LinkBundle(kFaulty, deep, "FaultyTest.vst");
        const CRun run = Wait(Spawn(c.argv, {}, -1, std::string(), -1, deep), std::chrono::seconds(60));
        EXPECT_EQ(run.code, c.frames < 0 ? 1 : 0) << run.err;
        EXPECT_TRUE(Has(run.err, c.said)) << run.err;
        if (c.frames > 0)
        {
            EXPECT_EQ(FramesAt(deep, c.output), c.frames);
        }
        struct stat st;
        EXPECT_EQ(fstatat(deep, c.output.c_str(), &st, 0) == 0, c.frames >= 0);
        if (c.frames == 0)
        {
            EXPECT_GT(st.st_size, 0);
        }
        close(deep);
    }
}

// ---- a working folder that was removed ---------------------------------------------------------------

TEST_F(VthostPaths, AWorkingFolderThatWasRemovedIsSaidToBeGone)
{
    const std::string gone = "the working folder no longer exists (it was removed while the program was in it); "
                             "change to a folder that exists, or give the full path\n";
    fs::copy(kFaulty, Path("FaultyTest.vst"), fs::copy_options::recursive | fs::copy_options::create_hard_links);
    const std::string vthost = std::string(VT_VTHOST) + " ", in = Path("in.wav"), out = Path("out.wav");
    const struct
    {
        std::string line, said;
    } cases[] = {
        {vthost + "render " + kFaulty + " " + in + " out.wav", "vthost: cannot write out.wav: " + gone},
        {vthost + "render " + kFaulty + " " + in + " sub/out.wav", "vthost: cannot write sub/out.wav: " + gone},
        {vthost + "render " + kFaulty + " in.wav " + out, "vthost: cannot read in.wav: " + gone},
        {vthost + "render FaultyTest.vst " + in + " " + out, "vthost: no plug-in bundle at FaultyTest.vst: " + gone},
        {vthost + "view " + kProductAS + " --type vtgq p.png", "vthost: cannot write p.png: " + gone},
        {std::string(VT_VTSIGNAL) + " s.wav", "vtsignal: cannot write s.wav: " + gone},
    };
    const std::string folder = Path("was");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        fs::create_directory(folder);
        const CRun run = Shell("cd " + folder + " && rmdir " + folder + " && " + c.line);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(run.err, c.said);
        EXPECT_FALSE(fs::exists(out));
    }
}

// ---- two renders to one OUT --------------------------------------------------------------------------

// Where temporary files must be named, a second render to the same OUT takes for left behind only what
// no running render holds: the first, held inside its plug-in meanwhile, still finishes whole.
TEST_F(VthostPaths, ASecondRenderToTheSameOutputLeavesTheTemporaryOfARenderStillRunning)
{
    WriteTone("other.wav", 2000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.25f);
    const std::string out = Path("out.wav"), flag = m_dir.string() + ".waiting";
    const std::string firstOut = m_dir.string() + ".first.out", firstErr = m_dir.string() + ".first.err";
    std::ofstream(firstErr).flush();
    const int outFd = open(firstOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(outFd, 0);
    const pid_t first = Spawn({kRefuse, "tmpfile", VT_VTHOST, "render", kHostile, Path("in.wav"), out},
                              {"VTHOST_HOSTILE=wait-in-process", "VTHOST_HOSTILE_WAIT=" + flag}, outFd, firstErr);
    close(outFd);
    bool bHeld = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !(bHeld = fs::exists(flag)) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(bHeld) << "the first render never reached its plug-in: " << Slurp(firstErr);
    EXPECT_EQ(Temporaries().size(), 1u);

    const CRun second = Run("render " + kFaulty + " " + Path("other.wav") + " " + out, kRefuse + " tmpfile");
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    SF_INFO info;
    Samples("out.wav", &info);
    EXPECT_EQ(info.frames, 2000);

    fs::remove(flag);
    const CRun run = Wait(first);
    EXPECT_EQ(run.code, 0) << Slurp(firstErr);
    EXPECT_TRUE(Has(Slurp(firstOut), "out.wav: 3000 frames")) << Slurp(firstOut) << Slurp(firstErr);
    // Whole: the first input as the unity gain passes it.
    EXPECT_EQ(Samples("out.wav", &info), Tone(2, 3000, 0.5f));
    EXPECT_TRUE(Temporaries().empty());
    fs::remove(firstOut);
    fs::remove(firstErr);
}

// ---- what a message prints -----------------------------------------------------------------------------

// A refusal quotes at most a line's worth of what it refuses, and says how long it was; bytes that no
// terminal should be handed are escaped.
TEST_F(VthostPaths, ARefusalQuotesWhatItRefusesAtAReadableLength)
{
    const std::string in = Path("in.wav"), out = Path("out.wav");
    const std::string huge(102400, 'v');
    const std::string cut = vttest::QuotedAs(std::string(200, 'v'), 102400);
    const std::string vthost = VT_VTHOST, vtsignal = VT_VTSIGNAL;
    const std::vector<std::string> render = {vthost, "render", kFaulty, in, out};
    const auto with = [](std::vector<std::string> argv, const std::vector<std::string>& more) {
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    };
    const struct
    {
        std::vector<std::string> argv;
        std::string said;
    } cases[] = {
        {with(render, {"--param", "Gain=" + huge}), "vthost: the value of --param Gain must lie from 0 to 1, not " + cut},
        {with(render, {"--param", huge}), "vthost: --param takes INDEX=VALUE or NAME=VALUE, not " + cut},
        {with(render, {"--param", huge + "=0.5"}), "vthost: the plug-in has no parameter named " + cut + "; its parameters"},
        {with(render, {"--param", std::string(102400, '7') + "=0.5"}),
         "vthost: parameter " + std::string(200, '7') + "... (102400 bytes in all) is out of range"},
        {with(render, {"--block", huge}), "vthost: --block takes a size from 1 to 1048576, not " + cut},
        {with(render, {"--program", huge}), "vthost: --program takes a program number, not " + cut},
        {with(render, {"--" + huge}), "vthost: unknown option --" + std::string(198, 'v') + "... (102402 bytes in all)\n"},
        {{vthost, huge}, "vthost: unknown command " + cut + "\n"},
        {{vthost, "info", kProductAS, "--type", huge}, "vthost: --type takes a four-character effect type ID, not " + cut},
        {with(render, {"--param", "Gain=\x1b]0;owned\x07\xff\xfe"}),
         "vthost: the value of --param Gain must lie from 0 to 1, not \"\\x1b]0;owned\\x07\\xff\\xfe\"\n"},
        {{vtsignal, "s.wav", "--seconds", huge}, "vtsignal: --seconds takes a length from 0.01 to 600 seconds, not " + cut},
        {{vtsignal, "s.wav", "--rate", huge}, "vtsignal: --rate takes a whole number of Hz from 8000 to 384000, not " + cut},
        {{vtsignal, "--" + huge}, "vtsignal: unknown option --" + std::string(198, 'v') + "... (102402 bytes in all)\n"},
        {{vtsignal, "s.wav", huge}, "vtsignal: vtsignal writes one file, not \"s.wav\" and " + cut + "\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.said.substr(0, 80));
        const CRun run = Wait(Spawn(c.argv));
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(Has(run.err, c.said)) << run.err.substr(0, 600);
        EXPECT_LT(run.err.size(), 4096u);
        EXPECT_TRUE(Plain(run.err)) << run.err.substr(0, 600);
        EXPECT_FALSE(fs::exists(out));
    }
}

// A name with a line end, an escape sequence or bytes that are no UTF-8 is printed escaped, as the
// shell's tools print it; one without them reads as it is.
TEST_F(VthostPaths, NamesArePrintedEscapedWhereTheyHoldWhatATerminalTakesAsACommand)
{
    const std::string in = Path("in.wav"), odd = "a\nb\x1b[31m\xff.wav", shownOdd = "a\\nb\\x1b[31m\\xff.wav";
    const struct
    {
        std::vector<std::string> argv;
        std::string written;  // the file the run writes, by its own name
        std::string out, err;
        int code;
    } cases[] = {
        {{VT_VTHOST, "render", kFaulty, in, Path(odd)}, odd, Path(shownOdd) + ": 3000 frames, 2 ch, 44100 Hz", "", 0},
        {{VT_VTHOST, "render", kFaulty, in, Path("Grün é.wav")}, "Grün é.wav", Path("Grün é.wav") + ": 3000 frames", "", 0},
        {{VT_VTSIGNAL, Path(odd), "--seconds", "0.1"}, odd, Path(shownOdd) + ": 0.1 s stereo at 44100 Hz", "", 0},
        {{VT_VTHOST, "view", kProductAS, "--type", "vtgq", Path("p\r.png")}, "p\r.png",
         Path("p\\r.png") + ": the editor of TonevariumAudioSuite vtgq\n", "", 0},
        {{VT_VTHOST, "render", kFaulty, Path("in\x1b[2J.wav"), Path("o.wav")}, "", "",
         "vthost: cannot read " + Path("in\\x1b[2J.wav") + ": No such file or directory\n", 1},
        {{VT_VTHOST, "render", kFaulty, in, Path("none\x9b/o.wav")}, "", "",
         "vthost: cannot write " + Path("none\\x9b/o.wav") + ": No such file or directory\n", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.out + c.err);
        const CRun run = Wait(Spawn(c.argv));
        EXPECT_EQ(run.code, c.code) << run.err;
        // The summary is one line, whatever else the plug-in prints.
        const size_t at = run.out.find(m_dir.string());
        EXPECT_EQ(at == std::string::npos ? std::string() : run.out.substr(at, c.out.size()), c.out) << run.out;
        EXPECT_EQ(at == std::string::npos || at == 0 || run.out[at - 1] == '\n', true) << run.out;
        EXPECT_EQ(run.out.find(m_dir.string(), at == std::string::npos ? 0 : at + 1), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.err);
        if (!c.written.empty())
        {
            EXPECT_TRUE(fs::exists(Path(c.written)));
        }
        if (!c.written.empty() && c.written != "Grün é.wav")
        {
            EXPECT_TRUE(Plain(run.out)) << run.out;
        }
    }
}

}
