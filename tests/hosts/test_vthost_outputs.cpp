// Where vthost writes, and what no host may wait on: no output lies inside a bundle vthost hosts or
// has loaded, "-" is no output, an output is flushed before it takes its name, no temporary file is
// left whatever the length of its path, and a preference file that is no file holds no host. What
// the output holds: the frames the summary gives, the same integers in every format, the input's
// channel positions, the rates its encoder takes, and the format its extension names.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;
using vttest::CRun;
using vttest::Has;

const std::string kBundles = VT_BUNDLES;
const std::string kFaulty = VT_FAULTY_BUNDLE;
const std::string kHostile = VT_HOSTILE_BUNDLE;
const std::string kProductAU = VT_AU_PRODUCT_BUNDLE;
const std::string kProductAS = VT_AS_PRODUCT_BUNDLE;
const std::string kRefuse = VT_REFUSE_CALLS;
const std::string kInUse = " lies inside the bundle ";

class VthostOutputs : public vttest::CVthostCli
{
protected:
    void SetUp() override
    {
        CVthostCli::SetUp();
        WriteTone("in.wav", 3000);
    }

    // A copy of a built bundle whose files are links to the built ones: replacing a name in it
    // never changes what was built.
    std::string CopyBundle(const std::string& bundle, const std::string& name)
    {
        fs::copy(bundle, Path(name), fs::copy_options::recursive | fs::copy_options::create_hard_links);
        return Path(name);
    }

    // Every name below a folder with the file it names: another file, or one written to, shows.
    static std::map<std::string, std::string> Tree(const std::string& folder)
    {
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::recursive_directory_iterator(folder))
        {
            struct stat st = {};
            lstat(e.path().c_str(), &st);
            tree[e.path().string()] = std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        }
        return tree;
    }

    static std::string Host()
    {
        char szHost[256] = {};
        gethostname(szHost, sizeof szHost - 1);
        return szHost;
    }
};

// ---- never a file of a bundle in use ---------------------------------------------------------------

TEST_F(VthostOutputs, NoOutputLiesInsideABundleVthostHostsOrHasLoaded)
{
    // The plug-in loads the central module beside it.
    const std::string vst = CopyBundle(kBundles + "/VantrelLowShelf.vst", "VantrelLowShelf.vst");
    const std::string tvr = CopyBundle(kBundles + "/TVR.pkc", "TVR.pkc");
    const std::string au = CopyBundle(kProductAU, "TonevariumAU.component");
    const std::string as = CopyBundle(kProductAS, "TonevariumAudioSuite.dpm");
    const std::string faulty = CopyBundle(kFaulty, "FaultyTest.vst");
    const std::string vstExecutable = vst + "/Contents/MacOS/VantrelLowShelf.so";
    fs::create_symlink(vstExecutable, Path("link.so"));
    const std::string in = Path("in.wav");
    const std::string entry = " --entry GraphicEQUnitEntry";
    struct
    {
        std::string args, shell, bundle;
    } cases[] = {
        // The hosted bundle, however the plug-in is named.
        {"render " + vstExecutable + " " + in + " " + vst + "/Contents/Info.plist", "", vst},
        {"render " + Path("link.so") + " " + in + " " + vst + "/Contents/Info.plist", "", vst},
        {"render . " + in + " Contents/Info.plist", "cd " + vst + " &&", vst},
        {"render " + vst + " " + in + " " + vst + "/Contents/new.wav", "", vst},
        {"render " + au + "/Contents/MacOS/TonevariumAU.so " + in + " " + au + "/Contents/Info.plist" + entry, "", au},
        {"render " + au + " " + in + " " + au + "/Contents/Resources/new.wav" + entry, "", au},
        {"view " + as + " --type vtgq " + as + "/Contents/Resources/p.png", "", as},
        // The central module the plug-in loads: two renders would have taken it apart.
        {"render " + vst + " " + in + " " + tvr + "/Contents/Info.plist", "", tvr},
        {"render " + vst + " " + in + " " + tvr + "/Contents/MacOS/TVR", "", tvr},
        {"render " + vstExecutable + " " + in + " " + tvr + "/Contents/new.wav", "", tvr},
        // A module loaded only once audio goes through is seen just before OUT takes its name.
        {"render " + kHostile + " " + in + " " + faulty + "/Contents/Info.plist",
         "VTHOST_HOSTILE=load-in-process VTHOST_HOSTILE_MODULE=" + faulty + "/Contents/MacOS/FaultyTest.so", faulty},
    };
    const auto before = Tree(m_dir.string());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Run(c.args, c.shell);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, kInUse + c.bundle + ",")) << run.err;
        EXPECT_TRUE(Tree(m_dir.string()) == before) << "a file was written";
    }
}

TEST_F(VthostOutputs, StandardOutputIsNoOutputAndNoFileCalledDashIsWritten)
{
    const std::string view = "view " + kProductAS + " --type vtgq ";
    const std::string inside = "cd " + m_dir.string() + " &&";
    const std::vector<std::string> names = Names();
    for (const std::string& args : {"render " + kFaulty + " in.wav -", "render " + kFaulty + " - - < in.wav",
                                    "render " + kFaulty + " in.wav -- -", view + "-", view + "p.png --dump -"})
    {
        SCOPED_TRACE(args);
        const CRun run = Run(args, inside);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "vthost: cannot write -: vthost writes its output to a file, never to standard "
                                 "output; name a file (./- for a file called \"-\")"))
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Names(), names);
    }
    // A file of that name is named as a path.
    const CRun run = Run("render " + kFaulty + " in.wav ./-", inside);
    EXPECT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    Samples("-", &info);
    EXPECT_EQ(info.frames, 3000);
}

// ---- flushed before it takes its name ------------------------------------------------------------

TEST_F(VthostOutputs, AFlushThatFailsEndsTheRunAndLeavesTheOldOutputs)
{
    std::ofstream(Path("out.wav")) << "old render";
    std::ofstream(Path("p.png")) << "old picture";
    std::ofstream(Path("d.json")) << "old dump";
    const std::vector<std::string> names = Names();
    struct
    {
        std::string args, out;
    } cases[] = {
        {"render " + kFaulty + " " + Path("in.wav") + " " + Path("out.wav"), Path("out.wav")},
        {"render " + kProductAU + " " + Path("in.wav") + " " + Path("out.wav") + " --entry GraphicEQUnitEntry",
         Path("out.wav")},
        {"view " + kProductAS + " --type vtgq " + Path("p.png") + " --dump " + Path("d.json"), Path("p.png")},
    };
    // Where temporary files are unnamed, and where they have names to remove.
    for (const std::string refused : {"fsync", "fsync,tmpfile"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(refused + ": " + c.args);
            const CRun run = Run(c.args, kRefuse + " " + refused);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: cannot write " + c.out + ": cannot flush it: ")) << run.err;
            EXPECT_EQ(Slurp(Path("out.wav")), "old render");
            EXPECT_EQ(Slurp(Path("p.png")), "old picture");
            EXPECT_EQ(Slurp(Path("d.json")), "old dump");
            EXPECT_EQ(Names(), names);
        }
}

// ---- nothing left behind, whatever the length of the path ------------------------------------------

TEST_F(VthostOutputs, ANamedTemporaryFileIsRemovedWhateverTheLengthOfItsPath)
{
    // A folder whose path leaves no room for the temporary file's name within PATH_MAX, and a name
    // as long as names may be.
    std::string deep = m_dir.string();
    while (deep.size() + 251 < 4080)
        deep += "/" + std::string(250, 'd');
    deep += "/" + std::string(4080 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 4080u);
    fs::create_directories(deep);
    fs::create_directory(Path("long"));
    const std::string in = Path("in.wav");
    WriteTone("slow.wav", 3 * 65536);
    const struct
    {
        std::string folder, leaf;
    } cases[] = {{deep, "out.wav"}, {Path("long"), std::string(NAME_MAX - 4, 'n') + ".wav"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder.size() + c.leaf.size());
        const std::string out = c.folder + "/" + c.leaf;
        const auto temporaries = [&] {
            std::vector<std::string> found;
            DIR* pDir = opendir(c.folder.c_str());
            for (const dirent* e; pDir && (e = readdir(pDir));)
                if (Has(e->d_name, ".vthost-"))
                    found.push_back(e->d_name);
            if (pDir)
                closedir(pDir);
            return found;
        };
        const CRun run = Run("render " + kFaulty + " " + in + " " + out, kRefuse + " tmpfile");
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string old = Slurp(out);
        EXPECT_TRUE(temporaries().empty());

        const pid_t pid = Spawn({kRefuse, "tmpfile", VT_VTHOST, "render", kFaulty, Path("slow.wav"), out, "--block", "256"},
                                {"VTHOST_TEST_FAULT=slow"});
        // Interrupted once the first chunk is in the temporary file.
        bool bWriting = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             !bWriting && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(2)))
        {
            const int dir = open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            for (const std::string& name : temporaries())
                bWriting = bWriting || (fstatat(dir, name.c_str(), &st, 0) == 0 && st.st_size > 65536 * 8);
            close(dir);
        }
        EXPECT_TRUE(bWriting) << "the render never got under way";
        kill(pid, SIGTERM);
        EXPECT_EQ(Wait(pid).signal, SIGTERM);
        EXPECT_TRUE(Slurp(out) == old);
        const std::vector<std::string> left = temporaries();
        EXPECT_TRUE(left.empty()) << left.front();
        // What a failure left, removed by its folder: its path is too long for the test's own removal.
        const int dir = open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const std::string& name : left)
            unlinkat(dir, name.c_str(), 0);
        close(dir);
    }
}

// ---- a preference file that is no file ---------------------------------------------------------------

// Every plug-in reads the knob option where it is opened: as a FIFO it would hold the host for ever
// and as /dev/zero feed it without end. Each run ends with its work done, says once that the file is
// not read, and leaves it as it is.
TEST_F(VthostOutputs, APreferenceFileThatIsNoFileHoldsNoHost)
{
    const std::string in = Path("in.wav");
    const std::vector<std::string> commands[] = {
        {"render", kBundles + "/VantrelLowShelf.vst", in, Path("vst.wav")},
        {"render", kProductAU, in, Path("au.wav"), "--entry", "GraphicEQUnitEntry"},
        {"info", kProductAS, "--type", "vtgq"},
        {"view", kProductAS, "--type", "vtgq", Path("p.png")},
    };
    struct
    {
        const char* root;
        bool bFifo;
        const char* why;
    } cases[] = {
        {"user", true, "it is no regular file (a FIFO)"},
        {"user", false, "it is no regular file (a device)"},
        {"any", true, "it is no regular file (a FIFO)"},
    };
    const std::vector<std::string> roots = {"VANTREL_PREFS_USER_DIR=" + Path("user"),
                                            "VANTREL_PREFS_ANY_USER_DIR=" + Path("any")};
    for (const auto& c : cases)
    {
        const std::string folder = Path(std::string(c.root) + "/ByHost");
        const std::string file = folder + "/com.vantrel.common." + Host() + ".plist";
        fs::remove_all(Path("user"));
        fs::remove_all(Path("any"));
        fs::create_directories(folder);
        if (c.bFifo)
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        else
            fs::create_symlink("/dev/zero", file);
        for (const auto& command : commands)
        {
            SCOPED_TRACE(std::string(c.root) + ", " + c.why + ": " + command[0] + " " + command[1]);
            std::vector<std::string> args = command;
            args.insert(args.begin(), VT_VTHOST);
            const CRun run = Wait(Spawn(args, roots));
            EXPECT_EQ(run.code, 0) << run.err;
            size_t lines = 0;
            std::istringstream said(run.err);
            for (std::string line; std::getline(said, line);)
                lines += Has(line, file);
            EXPECT_EQ(lines, 1u) << run.err;
            EXPECT_TRUE(Has(run.err, "CoreFoundation stand-in: the preference file \"" + file + "\" is not read: " +
                                         c.why + "; it counts as holding no preferences and is left as it is\n"))
                << run.err;
            EXPECT_TRUE(c.bFifo ? fs::is_fifo(file) : fs::read_symlink(file) == "/dev/zero");
            std::vector<std::string> beside;
            for (const auto& e : fs::directory_iterator(folder))
                beside.push_back(e.path().string());
            EXPECT_EQ(beside, std::vector<std::string>{file});
        }
    }
}

// ---- what the output holds ---------------------------------------------------------------------------

// The summary gives the frames OUT holds: a format that pads the audio to whole blocks (PAF's 24-bit
// blocks of 10 frames) holds more than were rendered, and it says so.
TEST_F(VthostOutputs, TheSummaryGivesTheFramesTheOutputHolds)
{
    WriteTone("odd.wav", 3007);
    const struct
    {
        const char* out;
        sf_count_t frames;
        std::string said;
    } cases[] = {
        {"out.paf", 3010, ": 3010 frames (3007 rendered; its format pads the audio to whole blocks), 2 ch, "},
        {"out.wav", 3007, ": 3007 frames, 2 ch, "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.out);
        const CRun run = Run("render " + kFaulty + " " + Path("odd.wav") + " " + Path(c.out));
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(Has(run.out, Path(c.out) + c.said)) << run.out;
        SF_INFO info;
        Samples(c.out, &info);
        EXPECT_EQ(info.frames, c.frames);
    }
}

// One render holds the same integers in every format: the float the plug-in put out times
// 2^(bits - 1), within half a step, held at the ends of the encoding's range.
TEST_F(VthostOutputs, OneRenderHoldsTheSameIntegersInEveryFormat)
{
    // At a gain of 1.125, the tone's peaks lie beyond full scale.
    const float gain = 2.0f * 0.5625f;
    for (const int bits : {16, 24})
    {
        SCOPED_TRACE(bits);
        const std::string in = "in" + std::to_string(bits) + ".wav";
        WriteTone(in, 3000, SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24), 0.99f);
        std::vector<float> wanted = Samples(in);
        for (float& v : wanted)
            v *= gain;
        const double scale = std::ldexp(1.0, bits - 1);
        std::vector<int> first;
        for (const char* extension : {"wav", "aiff", "caf", "au", "flac"})
        {
            SCOPED_TRACE(extension);
            const std::string out = "out." + std::string(extension);
            const CRun run = Run("render " + kFaulty + " " + Path(in) + " " + Path(out) + " --param 0=0.5625");
            ASSERT_EQ(run.code, 0) << run.err;
            SF_INFO info = {};
            SNDFILE* p = sf_open(Path(out).c_str(), SFM_READ, &info);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
            std::vector<int> held(wanted.size());
            EXPECT_EQ(sf_readf_int(p, held.data(), 3000), 3000);
            sf_close(p);
            size_t far = 0, ends = 0;
            for (size_t s = 0; s < held.size(); ++s)
            {
                const double integer = std::ldexp(static_cast<double>(held[s]), bits - 32);
                const double exact = std::clamp(static_cast<double>(wanted[s]) * scale, -scale, scale - 1.0);
                far += std::fabs(integer - exact) > 0.5;
                ends += std::fabs(exact) >= scale - 1.0;
            }
            EXPECT_EQ(far, 0u) << "samples more than half a step off";
            EXPECT_GT(ends, 100u);
            if (first.empty())
                first = held;
            EXPECT_TRUE(held == first) << "other integers than in out.wav";
        }
    }
}

// IN's channel positions reach OUT where its format holds them: a WAVEX's mask, as it was, and
// a layout CAF holds.
TEST_F(VthostOutputs, TheInputsChannelPositionsAreKept)
{
    // The channel mask of a WAVE_FORMAT_EXTENSIBLE file's fmt chunk; 0 where it has none.
    const auto maskOf = [&](const std::string& name) {
        const std::string bytes = Slurp(Path(name));
        const size_t fmt = bytes.find("fmt ");
        uint32_t mask = 0;
        if (fmt != std::string::npos && bytes.size() >= fmt + 32)
            std::memcpy(&mask, &bytes[fmt + 8 + 20], sizeof mask);
        return mask;
    };
    const struct
    {
        std::vector<int> positions;
        const char* out;
        uint32_t mask;  // 0: OUT holds a layout, not a mask
    } cases[] = {
        {{SF_CHANNEL_MAP_LEFT}, "out.wav", 0x1},
        {{SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}, "out.wav", 0x600},
        {{SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}, "out.rf64", 0x600},
        {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT}, "out.caf", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.out) + ", " + std::to_string(c.positions.size()) + " channels");
        const int channels = static_cast<int>(c.positions.size());
        std::vector<int> positions = c.positions;
        const int bytes = static_cast<int>(positions.size() * sizeof(int));
        SF_INFO info = {};
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        info.channels = channels;
        info.samplerate = 44100;
        SNDFILE* p = sf_open(Path("in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(sf_command(p, SFC_SET_CHANNEL_MAP_INFO, positions.data(), bytes), SF_TRUE);
        const std::vector<float> tone = Tone(channels, 1000, 0.5f);
        sf_writef_float(p, tone.data(), 1000);
        sf_close(p);
        const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path(c.out));
        ASSERT_EQ(run.code, 0) << run.err;
        if (c.mask)
        {
            EXPECT_EQ(maskOf(c.out), c.mask);
        }
        std::vector<int> kept(positions.size(), -1);
        info = {};
        p = sf_open(Path(c.out).c_str(), SFM_READ, &info);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(sf_command(p, SFC_GET_CHANNEL_MAP_INFO, kept.data(), bytes), SF_TRUE);
        sf_close(p);
        EXPECT_EQ(kept, c.positions);
    }
}

// A rate OUT's encoder does not take is refused before anything is written, in vthost's words.
TEST_F(VthostOutputs, ARateTheEncoderDoesNotTakeIsRefusedBeforeAnythingIsWritten)
{
    const std::string mp3 = "MP3 takes only 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 and 48000 Hz, not ";
    const struct
    {
        int rate;
        const char* out;
        std::string message;
    } cases[] = {
        {96000, "out.mp3", mp3 + "96000 Hz; name a .flac or .wav file"},
        {64000, "out.mp3", mp3 + "64000 Hz; name a .flac or .wav file"},
        {44100, "out.opus", "Ogg Opus takes only 8000, 12000, 16000, 24000 and 48000 Hz, not 44100 Hz; name a .flac or .wav file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, c.rate, Tone(2, 1000, 0.5f));
        const std::vector<std::string> names = Names();
        const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path(c.out));
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(run.err, "vthost: cannot write " + Path(c.out) + ": " + c.message + "\n");
        EXPECT_EQ(Names(), names);
    }
    // The rates it takes are written.
    Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, Tone(2, 1000, 0.5f));
    const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("out.mp3"));
    EXPECT_EQ(run.code, 0) << run.err;
}

// The extensions that libsndfile's converter and sox give a format name it, whatever IN's format.
TEST_F(VthostOutputs, AnExtensionNamesItsFormat)
{
    Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Tone(1, 1000, 0.5f));
    const struct
    {
        const char* out;
        int format;  // with the byte order where the extension names one
    } cases[] = {
        {"out.snd", SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"out.SND", SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"out.svx", SF_FORMAT_SVX | SF_FORMAT_PCM_S8},
        {"out.sph", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
        {"out.nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
        {"out.wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"out.ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16},
        {"out.mat4", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16},
        {"out.mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16},
        {"out.fap", SF_FORMAT_PAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
        {"out.prc", SF_FORMAT_WVE | SF_FORMAT_ALAW},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.out);
        const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path(c.out));
        ASSERT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        Samples(c.out, &info);
        const int order = c.format & SF_FORMAT_ENDMASK ? SF_FORMAT_ENDMASK : 0;
        EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK | order), c.format);
        EXPECT_EQ(info.frames, 1000);
    }
}

// ---- what is no plug-in ----------------------------------------------------------------------------

TEST_F(VthostOutputs, WhatIsNoPlugInSaysWhatVthostOpens)
{
    fs::create_directories(Path("Sound.vst/Contents/MacOS"));
    std::ofstream(Path("Sound.vst/Contents/Info.plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>CFBundleExecutable</key>"
           "<string>Sound.so</string></dict>\n</plist>\n";
    fs::copy_file(Path("in.wav"), Path("Sound.vst/Contents/MacOS/Sound.so"));
    const std::string opens = "vthost opens a bundle folder (Contents/Info.plist and the executable its "
                              "CFBundleExecutable names in Contents/MacOS) or such an executable itself";
    struct
    {
        std::string args, message;
    } cases[] = {
        {"info " + Path("in.wav"),
         Path("in.wav") + " is no plug-in bundle and no plug-in's executable (it is no ELF shared library); " + opens},
        {"render " + Path("in.wav") + " " + Path("in.wav") + " " + Path("o.wav"),
         Path("in.wav") + " is no plug-in bundle and no plug-in's executable (it is no ELF shared library); " + opens},
        {"info " + Path("none.vst"), "no plug-in bundle at " + Path("none.vst") + ": it does not exist"},
        {"info /dev/null", "/dev/null is neither a plug-in bundle nor a plug-in's executable; " + opens},
        {"info " + Path("Sound.vst"), "cannot load " + Path("Sound.vst/Contents/MacOS/Sound.so") +
                                          ": it is no program: a plug-in's executable is an ELF shared library"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Run(c.args);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "vthost: " + c.message + "\n")) << run.err;
        EXPECT_FALSE(Has(run.err, "ELF header")) << run.err;
        EXPECT_FALSE(fs::exists(Path("o.wav")));
    }
}

}
