// vthost's inputs and encodings: every format and encoding libsndfile writes is read whole from a
// file, a pipe and a FIFO, a file cut short is refused however it arrives, every integer encoding is
// written within what it takes, and libsndfile's refusals reach the user in vthost's words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hosts/vthost_cli.h"
#include "tools/vthost/Render.h"

namespace
{

namespace fs = std::filesystem;
using vttest::CRun;
using vttest::Has;

const std::string kFaulty = VT_FAULTY_BUNDLE;
const std::string kWithoutTmpfile = std::string(VT_REFUSE_CALLS) + " tmpfile";
constexpr int kRate = 8000;
constexpr size_t kFrames = 12000;

struct Encoding
{
    int format;
    int channels;
    std::string name;       // for traces
    std::string extension;  // libsndfile's for the format
};

// The format and encoding, without the byte order some formats report.
int FormatOf(const SF_INFO& info) { return info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK); }

// Encodings that keep every sample as an integer of its own width: rendered at unity, they hold
// the input's very integers.
bool KeepsIntegers(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return (subtype >= SF_FORMAT_PCM_S8 && subtype <= SF_FORMAT_PCM_U8) ||
           (subtype >= SF_FORMAT_DWVW_12 && subtype <= SF_FORMAT_DWVW_24) || subtype == SF_FORMAT_DPCM_8 ||
           subtype == SF_FORMAT_DPCM_16 || (subtype >= SF_FORMAT_ALAC_16 && subtype <= SF_FORMAT_ALAC_32);
}

// Every format and encoding libsndfile writes at 8000 Hz (in stereo where it can), as libsndfile
// lists them; headerless audio and SD2, whose header is a second file, are no single input.
std::vector<Encoding> Writable()
{
    std::vector<Encoding> all;
    int majors = 0, subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    for (int m = 0; m < majors; ++m)
    {
        SF_FORMAT_INFO major = {};
        major.format = m;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        if (major.format == SF_FORMAT_RAW || major.format == SF_FORMAT_SD2)
            continue;
        for (int s = 0; s < subtypes; ++s)
        {
            SF_FORMAT_INFO subtype = {};
            subtype.format = s;
            sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype);
            for (int channels : {2, 1})
            {
                SF_INFO info = {};
                info.format = major.format | subtype.format;
                info.channels = channels;
                info.samplerate = kRate;
                if (!sf_format_check(&info))
                    continue;
                all.push_back({info.format, channels, std::string(major.name) + ", " + subtype.name, major.extension});
                break;
            }
        }
    }
    return all;
}

class VthostInputs : public vttest::CVthostCli
{
protected:
    void SetUp() override
    {
        CVthostCli::SetUp();
        // A reader that ends early must not end the test with it.
        signal(SIGPIPE, SIG_IGN);
        fs::create_directory(Path("tmp"));
        m_tmp = "TMPDIR=" + Path("tmp");
    }

    // Writes a tone in the encoding; false where libsndfile cannot write it after all.
    bool WriteEncoded(const std::string& name, const Encoding& e, float amplitude = 0.5f, size_t frames = kFrames)
    {
        SF_INFO info = {};
        info.format = e.format;
        info.channels = e.channels;
        info.samplerate = kRate;
        SNDFILE* p = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        if (!p)
            return false;
        const std::vector<float> tone = Tone(e.channels, frames, amplitude);
        const bool bWritten = sf_writef_float(p, tone.data(), static_cast<sf_count_t>(frames)) ==
                              static_cast<sf_count_t>(frames);
        return sf_close(p) == 0 && bWritten;
    }

    void Cut(const std::string& from, const std::string& to, size_t keep)
    {
        std::ofstream(Path(to), std::ios::binary) << Slurp(Path(from)).substr(0, keep);
    }

    // Writes bytes into the writing end of a pipe or FIFO as the reader takes them, giving up after a
    // minute without progress; closes it.
    static void Feed(int fd, const std::string& bytes)
    {
        for (size_t put = 0; put < bytes.size();)
        {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 60000) <= 0)
                break;
            const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
            if (n <= 0)
                break;
            put += static_cast<size_t>(n);
        }
        close(fd);
    }

    // vthost reading IN through a FIFO that the test fills with the file's bytes.
    CRun RenderThroughFifo(const std::string& file, const std::string& out, const std::vector<std::string>& env = {})
    {
        const std::string fifo = Path("in.fifo");
        fs::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t pid = Spawn({VT_VTHOST, "render", kFaulty, fifo, Path(out)}, env);
        // The writing end opens once vthost reads, and gives up when it never does.
        int fd = -1;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             fd < 0 && std::chrono::steady_clock::now() < until;)
        {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            int status = 0;
            if (fd < 0 && waitpid(pid, &status, WNOHANG | WNOWAIT) == pid)
                break;
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0)
            Feed(fd, Slurp(Path(file)));
        const CRun run = Wait(pid);
        fs::remove(fifo);
        return run;
    }

    // vthost reading IN, "-", from a pipe the test fills with the file's bytes; launcher goes first
    // in its command line.
    CRun RenderThroughPipe(const std::string& file, const std::string& out, const std::vector<std::string>& env,
                           const std::string& launcher = "")
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        std::vector<std::string> args = Words(launcher);
        for (const std::string& a : {std::string(VT_VTHOST), std::string("render"), kFaulty, std::string("-"), Path(out)})
            args.push_back(a);
        const pid_t pid = Spawn(args, env, -1, std::string(), fds[0]);
        close(fds[0]);
        Feed(fds[1], Slurp(Path(file)));
        return Wait(pid);
    }

    // vthost reading IN from the file, or from a pipe the test fills with its bytes.
    CRun RenderFromFileOrPipe(bool bPipe, const std::string& in, const std::string& out)
    {
        return bPipe ? RenderThroughPipe(in, out, {m_tmp}) : Run("render " + kFaulty + " " + Path(in) + " " + Path(out));
    }

    // Nothing left where the copies of inputs and the outputs' temporary files go.
    void ExpectNothingLeft()
    {
        EXPECT_TRUE(Temporaries().empty());
        EXPECT_TRUE(fs::is_empty(Path("tmp"))) << "a copy of an input was left behind";
    }

    std::string m_tmp;
};

// ---- whole inputs, however they arrive; inputs cut short ---------------------------------------------

enum class Way
{
    kFile,
    kPipe,
    kPipeWithoutUnnamedFiles,
    kFifo,
};

class VthostInputWays : public VthostInputs
{
protected:
    CRun RenderThrough(Way way, const std::string& in, const std::string& out)
    {
        switch (way)
        {
        case Way::kFile:
            return Run("render " + kFaulty + " " + Path(in) + " " + Path(out));
        case Way::kPipe:
            return RenderThroughPipe(in, out, {m_tmp});
        case Way::kPipeWithoutUnnamedFiles:
            return RenderThroughPipe(in, out, {m_tmp}, kWithoutTmpfile);
        case Way::kFifo:
            break;
        }
        return RenderThroughFifo(in, out, {m_tmp});
    }

    // Every format and encoding: what arrives the way given comes out in the input's format and
    // encoding with all its frames, the input's very integers where its encoding keeps them, else
    // the very samples libsndfile makes of the input written again (the plug-in is at unity).
    void ReadWhole(Way way)
    {
        const std::vector<Encoding> encodings = Writable();
        ASSERT_GT(encodings.size(), 60u);
        for (const Encoding& e : encodings)
        {
            SCOPED_TRACE(e.name);
            const std::string in = "in." + e.extension, again = "again." + e.extension, out = "way." + e.extension;
            if (!WriteEncoded(in, e))
                continue;
            SF_INFO inInfo;
            const std::vector<float> held = Samples(in, &inInfo);
            ASSERT_GT(inInfo.frames, 0);
            // Clipping as a writer of integers does, which changes libsndfile's scale.
            SF_INFO againInfo = {};
            againInfo.format = e.format;
            againInfo.channels = e.channels;
            againInfo.samplerate = kRate;
            SNDFILE* pAgain = sf_open(Path(again).c_str(), SFM_WRITE, &againInfo);
            ASSERT_NE(pAgain, nullptr);
            sf_command(pAgain, SFC_SET_CLIPPING, nullptr, SF_TRUE);
            sf_writef_float(pAgain, held.data(), inInfo.frames);
            sf_close(pAgain);
            const std::vector<float> wanted = Samples(again);
            const CRun run = RenderThrough(way, in, out);
            ASSERT_EQ(run.code, 0) << run.err;
            EXPECT_TRUE(Has(run.out, ": " + std::to_string(inInfo.frames) + " frames")) << run.out;
            SF_INFO info;
            const std::vector<float> rendered = Samples(out, &info);
            EXPECT_EQ(FormatOf(info), e.format);
            EXPECT_EQ(info.frames, inInfo.frames);
            EXPECT_TRUE(rendered == (KeepsIntegers(e.format) ? held : wanted))
                << "what arrives this way is not what the input holds";
            ExpectNothingLeft();
            for (const std::string& name : {in, again, out})
                fs::remove(Path(name));
        }
    }

    // Every format and encoding whose header declares a length, cut in half: refused, with OUT as
    // it was and nothing left.
    void RefuseCutShort(Way way)
    {
        // Formats whose header declares no length (libsndfile leaves XI's empty, and an MPEG stream's
        // is an estimate): what is there is the file.
        const int kNoLength[] = {SF_FORMAT_PAF, SF_FORMAT_PVF, SF_FORMAT_IRCAM, SF_FORMAT_XI, SF_FORMAT_MPEG};
        WriteTone("out.wav", 10);
        const std::string old = Slurp(Path("out.wav"));
        size_t refused = 0;
        for (const Encoding& e : Writable())
        {
            if (std::find(std::begin(kNoLength), std::end(kNoLength), e.format & SF_FORMAT_TYPEMASK) != std::end(kNoLength))
                continue;
            SCOPED_TRACE(e.name);
            const std::string whole = "whole." + e.extension, half = "half." + e.extension;
            if (!WriteEncoded(whole, e))
                continue;
            Cut(whole, half, static_cast<size_t>(fs::file_size(Path(whole)) / 2));
            const std::vector<std::string> names = Names();
            const CRun run = RenderThrough(way, half, "out.wav");
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: cannot read ")) << run.err;
            EXPECT_TRUE(Has(run.err, ": it was cut short: ") || Has(run.err, " frames it declares; ")) << run.err;
            ASSERT_TRUE(Slurp(Path("out.wav")) == old);
            EXPECT_EQ(Names(), names);
            ExpectNothingLeft();
            ++refused;
            fs::remove(Path(half));
            fs::remove(Path(whole));
        }
        EXPECT_GT(refused, 50u);
    }

    // Every chunked format cut right after its audio chunk's header, with none of its audio: refused
    // as cut short, by what the chunk declares.
    void RefuseCutAfterTheAudiosHeader(Way way)
    {
        const struct
        {
            int format;
            const char* extension;
            const char* id;      // the audio chunk's
            size_t header;       // its id and size
            const char* source;  // what declares its length
        } cases[] = {
            {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", "data", 8, "data"},
            {SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "rf64", "data", 8, "ds64"},
            {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff", "SSND", 8, "SSND"},
            {SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf", "data", 12, "data"},
            // A W64 chunk's id is 16 bytes, its size 8.
            {SF_FORMAT_W64 | SF_FORMAT_PCM_16, "w64", "data", 24, "data"},
        };
        WriteTone("out.wav", 10);
        const std::string old = Slurp(Path("out.wav"));
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.extension);
            const std::string whole = std::string("whole.") + c.extension, cut = std::string("cut.") + c.extension;
            WriteTone(whole, kFrames, c.format, 0.5f, 2);
            const size_t at = Slurp(Path(whole)).find(c.id);
            ASSERT_NE(at, std::string::npos);
            Cut(whole, cut, at + c.header);
            const CRun run = RenderThrough(way, cut, "out.wav");
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, std::string(": it was cut short: its '") + c.source + "' chunk declares audio up to byte ") &&
                        Has(run.err, " and it holds " + std::to_string(at + c.header) + " bytes"))
                << run.err;
            EXPECT_TRUE(Slurp(Path("out.wav")) == old);
            ExpectNothingLeft();
        }
    }
};

TEST_F(VthostInputWays, EveryFormatAndEncodingIsReadWholeFromAFile) { ReadWhole(Way::kFile); }
TEST_F(VthostInputWays, EveryFormatAndEncodingIsReadWholeThroughAPipe) { ReadWhole(Way::kPipe); }
TEST_F(VthostInputWays, EveryFormatAndEncodingIsReadWholeThroughAPipeWithoutUnnamedFiles)
{
    ReadWhole(Way::kPipeWithoutUnnamedFiles);
}
TEST_F(VthostInputWays, EveryFormatAndEncodingIsReadWholeThroughAFifo) { ReadWhole(Way::kFifo); }

TEST_F(VthostInputWays, AnInputCutShortIsRefusedFromAFile) { RefuseCutShort(Way::kFile); }
TEST_F(VthostInputWays, AnInputCutShortIsRefusedThroughAPipe) { RefuseCutShort(Way::kPipe); }
TEST_F(VthostInputWays, AnInputCutShortIsRefusedThroughAFifo) { RefuseCutShort(Way::kFifo); }
TEST_F(VthostInputWays, AnInputCutAfterItsAudiosHeaderIsRefusedFromAFile) { RefuseCutAfterTheAudiosHeader(Way::kFile); }
TEST_F(VthostInputWays, AnInputCutAfterItsAudiosHeaderIsRefusedThroughAPipe) { RefuseCutAfterTheAudiosHeader(Way::kPipe); }

// A WAV, RF64 or AU header as a streaming writer leaves it, or as a damaged file has it: the sizes
// given, and the audio after it. An RF64's sizes are in its ds64 chunk, its data chunk's own given
// apart; a RIFX, a WAV of big-endian numbers, is written as a RIFF but for their order.
struct Sizes
{
    const char* container;  // "RIFF", "RIFX", "RF64" or ".snd"
    uint64_t riff, data;
    uint32_t dataChunk = 0xFFFFFFFFu;
};

std::string WithSizes(const Sizes& sizes, const std::vector<int16_t>& audio)
{
    std::string file;
    const std::string container = sizes.container;
    const bool bBig = container == "RIFX";
    const auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file += static_cast<char>((v >> (8 * (bBig ? bytes - 1 - i : i))) & 0xFF);
    };
    if (container == ".snd")
    {
        // Big-endian: the offset of the audio, its size, 16-bit linear, the rate, mono.
        file = ".snd";
        for (uint32_t v : {24u, static_cast<uint32_t>(sizes.data), 3u, static_cast<uint32_t>(kRate), 1u})
            for (int shift : {24, 16, 8, 0})
                file += static_cast<char>((v >> shift) & 0xFF);
        for (int16_t v : audio)
            file += {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
        return file;
    }
    const bool bRf64 = container == "RF64";
    file = container;
    put(bRf64 ? 0xFFFFFFFFu : sizes.riff, 4);
    file += "WAVE";
    if (bRf64)
    {
        file += "ds64";
        put(28, 4);
        put(sizes.riff, 8);
        put(sizes.data, 8);
        put(sizes.data / 2, 8);  // frames
        put(0, 4);               // no table
    }
    file += "fmt ";
    put(16, 4);
    put(1, 2);          // PCM
    put(1, 2);          // mono
    put(kRate, 4);      // rate
    put(kRate * 2, 4);  // bytes per second
    put(2, 2);          // block
    put(16, 2);         // bits
    file += "data";
    put(bRf64 ? sizes.dataChunk : sizes.data, 4);
    for (int16_t v : audio)
        put(static_cast<uint16_t>(v), 2);
    return file;
}

TEST_F(VthostInputs, OnlyAStreamingWritersSizesMeanLengthUnknown)
{
    std::vector<int16_t> audio(500000);
    for (size_t s = 0; s < audio.size(); ++s)
        audio[s] = static_cast<int16_t>(8000.0 * std::sin(0.01 * static_cast<double>(s)));
    const uint32_t held = static_cast<uint32_t>(audio.size() * 2);
    WriteTone("out.wav", 10);
    const std::string old = Slurp(Path("out.wav"));
    enum class Read
    {
        kWhole,
        kCutShort,
        kUnfinished,
    };
    const struct
    {
        Sizes sizes;
        Read read;
        const char* source = "";  // what declares the length, where it is cut short
    } cases[] = {
        // sox writing to a pipe, a writer that leaves all ones, one that leaves nothing, a finished file
        {{"RIFF", 0x7FFFF024u, 0x7FFFF000u}, Read::kWhole},
        {{"RIFF", 0xFFFFFFFFu, 0xFFFFFFFFu}, Read::kWhole},
        {{"RIFF", 0, 0}, Read::kWhole},
        {{"RIFF", 36, 0}, Read::kWhole},
        {{"RIFF", held + 36, held}, Read::kWhole},
        // 3,000,000,000 bytes declared, and one more than the placeholder
        {{"RIFF", 3000000036u, 3000000000u}, Read::kCutShort, "data"},
        {{"RIFF", 0x7FFFF025u, 0x7FFFF001u}, Read::kCutShort, "data"},
        {{"RIFF", held + 38, held + 2}, Read::kCutShort, "data"},
        // The same in big-endian order: a size made what follows is written in it too.
        {{"RIFX", 0, 0}, Read::kWhole},
        {{"RIFX", 36, 0}, Read::kWhole},
        {{"RIFX", held + 36, held}, Read::kWhole},
        {{"RIFX", held + 38, held + 2}, Read::kCutShort, "data"},
        // The same in the ds64 chunk, whatever the data chunk says.
        {{"RF64", 0, 0}, Read::kWhole},
        {{"RF64", 0, 0, 0}, Read::kWhole},
        {{"RF64", 0xFFFFFFFFu, 0xFFFFFFFFu}, Read::kWhole},
        {{"RF64", held + 72, held}, Read::kWhole},
        {{"RF64", held + 72, held, 0}, Read::kWhole},
        {{"RF64", held + 74, held + 2}, Read::kCutShort, "ds64"},
        {{"RF64", held + 74, held + 2, 0}, Read::kCutShort, "ds64"},
        {{"RF64", held + 74, held + 2, held}, Read::kCutShort, "ds64"},
        // An AU's unknown length is all ones; 0 declares no audio.
        {{".snd", 0, 0xFFFFFFFFu}, Read::kWhole},
        {{".snd", 0, 0}, Read::kUnfinished},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.sizes.container) + " " + std::to_string(c.sizes.riff) + " " + std::to_string(c.sizes.data) + " " +
                     std::to_string(c.sizes.dataChunk));
        const std::string file = WithSizes(c.sizes, audio);
        const uint64_t header = file.size() - held;
        std::ofstream(Path("in.wav"), std::ios::binary) << file;
        for (bool bPipe : {false, true})
        {
            SCOPED_TRACE(bPipe ? "through a pipe" : "from the file");
            const CRun run = RenderFromFileOrPipe(bPipe, "in.wav", "out.wav");
            if (c.read == Read::kWhole)
            {
                ASSERT_EQ(run.code, 0) << run.err;
                SF_INFO info;
                const std::vector<float> out = Samples("out.wav", &info);
                ASSERT_EQ(out.size(), audio.size());
                for (size_t s = 0; s < audio.size(); s += 997)
                    ASSERT_EQ(out[s], static_cast<float>(audio[s]) / 32768.0f) << s;
                std::ofstream(Path("out.wav"), std::ios::binary) << old;
            }
            else
            {
                EXPECT_EQ(run.code, 1) << run.err;
                if (c.read == Read::kCutShort)
                {
                    EXPECT_TRUE(Has(run.err, std::string("it was cut short: its '") + c.source + "' chunk declares audio up to byte " +
                                                 std::to_string(c.sizes.data + header) + " and it holds " +
                                                 std::to_string(held + header) + " bytes"))
                        << run.err;
                }
                else
                {
                    EXPECT_TRUE(Has(run.err, "its header was never finished (its header declares no audio, yet " +
                                                 std::to_string(held) + " bytes follow it)"))
                        << run.err;
                }
                EXPECT_TRUE(Slurp(Path("out.wav")) == old);
            }
            ExpectNothingLeft();
        }
    }
}

TEST_F(VthostInputs, AWavThatHoldsNoAudioIsEmptyWhateverFollowsIt)
{
    // A finished file whose data chunk is empty, a chunk of text after it: no audio, read as such.
    std::string wav = WithSizes({"RIFF", 36 + 20, 0}, {});
    wav += std::string("LIST") + '\x0c' + std::string(3, '\0') + "INFOISFT" + std::string(4, '\0');
    std::ofstream(Path("in.wav"), std::ios::binary) << wav;
    for (bool bPipe : {false, true})
    {
        SCOPED_TRACE(bPipe ? "through a pipe" : "from the file");
        const CRun run = RenderFromFileOrPipe(bPipe, "in.wav", "out.wav");
        ASSERT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        Samples("out.wav", &info);
        EXPECT_EQ(info.frames, 0);
        ExpectNothingLeft();
    }
}

TEST_F(VthostInputs, AnAiffAsSoxWritesItToAPipeIsReadWhole)
{
    // sox's header for a length it does not know: the form, the frames and the sound data of
    // 0x7F000000 bytes, the sound data's size rounded to whole frames.
    const size_t frames = 40000;
    WriteTone("in.aiff", frames, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    std::string aiff = Slurp(Path("in.aiff"));
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            aiff[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    const size_t comm = aiff.find("COMM"), ssnd = aiff.find("SSND");
    ASSERT_NE(comm, std::string::npos);
    ASSERT_NE(ssnd, std::string::npos);
    put(4, 0x7F00004Cu);
    put(comm + 10, 0x7F000000u / 6);
    put(ssnd + 4, 0x7F000004u);
    std::ofstream(Path("sox.aiff"), std::ios::binary) << aiff;
    const CRun run = RenderThroughPipe("sox.aiff", "out.wav", {m_tmp});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Samples("out.wav") == Samples("in.aiff"));
    ExpectNothingLeft();
}

// ---- headers their writers could not finish, streams that are no audio ------------------------------

// What libsndfile writes where every seek away from the end fails, as it does for a writer that
// hands it a pipe (sox does so for the formats it leaves to libsndfile).
std::string WrittenWithoutGoingBack(int format, int channels, const std::vector<float>& samples)
{
    struct CStream
    {
        std::string bytes;
        static CStream& Of(void* p) { return *static_cast<CStream*>(p); }
    } stream;
    SF_VIRTUAL_IO io = {};
    io.get_filelen = [](void* p) { return static_cast<sf_count_t>(CStream::Of(p).bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* p) {
        const sf_count_t end = static_cast<sf_count_t>(CStream::Of(p).bytes.size());
        const sf_count_t to = whence == SEEK_SET ? offset : end + offset;
        return to == end ? end : sf_count_t(-1);
    };
    io.read = [](void*, sf_count_t, void*) { return sf_count_t(0); };
    io.write = [](const void* pFrom, sf_count_t n, void* p) {
        CStream::Of(p).bytes.append(static_cast<const char*>(pFrom), static_cast<size_t>(n));
        return n;
    };
    io.tell = [](void* p) { return static_cast<sf_count_t>(CStream::Of(p).bytes.size()); };
    SF_INFO info = {};
    info.format = format;
    info.channels = channels;
    info.samplerate = kRate;
    SNDFILE* p = sf_open_virtual(&io, SFM_WRITE, &info, &stream);
    EXPECT_NE(p, nullptr) << sf_strerror(nullptr);
    if (!p)
        return std::string();
    sf_writef_float(p, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
    sf_close(p);
    return stream.bytes;
}

TEST_F(VthostInputs, AHeaderItsWriterCouldNotFinishIsRefused)
{
    const struct
    {
        int format;
        int channels;
        const char* extension;
        const char* reason;
    } cases[] = {
        // The header written again where the writer was: read as sound, or ending the sound early.
        {SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, "caf", "its header comes again at byte 4096"},
        {SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, "w64", "its header comes again at byte 104"},
        {SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, 2, "mat", "its header comes again at byte 68"},
        {SF_FORMAT_PVF | SF_FORMAT_PCM_16, 2, "pvf", "its header comes again at byte 15"},
        // A header that says there is no sound where all of it follows.
        {SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, "sds", "its header declares no audio, yet "},
    };
    WriteTone("out.wav", 10);
    const std::string old = Slurp(Path("out.wav"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension);
        const std::string in = std::string("in.") + c.extension;
        std::ofstream(Path(in), std::ios::binary) << WrittenWithoutGoingBack(c.format, c.channels, Tone(c.channels, kFrames, 0.5f));
        for (bool bPipe : {false, true})
        {
            SCOPED_TRACE(bPipe ? "through a pipe" : "from the file");
            const CRun run = RenderFromFileOrPipe(bPipe, in, "out.wav");
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: cannot read " + (bPipe ? std::string("standard input") : Path(in)) +
                                         ": its header was never finished (" + c.reason))
                << run.err;
            EXPECT_TRUE(Has(run.err, "write the file to disk first, or send it as WAV or FLAC")) << run.err;
            EXPECT_TRUE(Slurp(Path("out.wav")) == old);
            ExpectNothingLeft();
        }
    }
}

TEST_F(VthostInputs, AHeaderWrittenAgainAcrossAMebibyteIsFound)
{
    // The file is searched a MiB at a time from its 16th byte: the header's first 16 bytes again
    // where they straddle the first MiB's end, and the second's.
    WriteTone("out.wav", 10);
    const std::string old = Slurp(Path("out.wav"));
    for (int format : {SF_FORMAT_CAF | SF_FORMAT_PCM_16, SF_FORMAT_W64 | SF_FORMAT_PCM_16})
        for (size_t again : {size_t(16 + (1 << 20) - 8), size_t(16 + (2 << 20) - 1)})
        {
            SCOPED_TRACE(std::to_string(format) + " at " + std::to_string(again));
            WriteTone("in.x", 800000, format, 0.5f, 2);
            std::string bytes = Slurp(Path("in.x"));
            ASSERT_GT(bytes.size(), again + 16);
            bytes.replace(again, 16, bytes.substr(0, 16));
            std::ofstream(Path("in.x"), std::ios::binary) << bytes;
            for (bool bPipe : {false, true})
            {
                SCOPED_TRACE(bPipe ? "through a pipe" : "from the file");
                const CRun run = RenderFromFileOrPipe(bPipe, "in.x", "out.wav");
                EXPECT_EQ(run.code, 1) << run.err;
                EXPECT_TRUE(Has(run.err, "its header was never finished (its header comes again at byte " + std::to_string(again) + ")"))
                    << run.err;
                EXPECT_TRUE(Slurp(Path("out.wav")) == old);
                ExpectNothingLeft();
            }
        }
}

TEST_F(VthostInputs, AVocWhoseBlockOfSoundIsDeclaredShortIsReadWhole)
{
    // sox declares its block of sound 8 bytes shorter than it is; libsndfile reads the sound to the
    // file's end, and what lies after the declared end is sound, not a block.
    Write("in.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 2, kRate, Tone(2, kFrames, 0.5f));
    std::string voc = Slurp(Path("in.voc"));
    const size_t block = static_cast<unsigned char>(voc[20]) | static_cast<unsigned char>(voc[21]) << 8;
    ASSERT_EQ(voc[block], 9);
    uint32_t length = 0;
    for (int i = 0; i < 3; ++i)
        length |= uint32_t(static_cast<unsigned char>(voc[block + 1 + i])) << (8 * i);
    length -= 8;
    for (int i = 0; i < 3; ++i)
        voc[block + 1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    std::ofstream(Path("sox.voc"), std::ios::binary) << voc;
    const CRun run = Run("render " + kFaulty + " " + Path("sox.voc") + " " + Path("out.wav"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Samples("out.wav") == Samples("sox.voc"));
    EXPECT_EQ(Samples("out.wav").size(), 2 * kFrames);
}

TEST_F(VthostInputs, AStreamThatDoesNotBeginAsAnAudioFileIsNotReadOn)
{
    const std::vector<std::string> names = Names();
    const std::string refusal = ": it does not begin as an audio file of a format vthost reads (in its first ";
    // A device that never ends, by its name; a file size limit keeps a copy from filling the disk.
    const CRun device = Run("render " + kFaulty + " /dev/zero " + Path("out.wav"), "ulimit -f 65536; " + m_tmp);
    EXPECT_EQ(device.code, 1) << device.err;
    EXPECT_TRUE(Has(device.err, "vthost: cannot read /dev/zero" + refusal + "1048576 bytes), so the rest of it is not read"))
        << device.err;
    // A pipe that would never end: vthost stops reading it soon after its start.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = Spawn({VT_VTHOST, "render", kFaulty, "-", Path("out.wav")}, {m_tmp}, -1, std::string(), fds[0]);
    close(fds[0]);
    const std::string zeros(1 << 16, '\0');
    uint64_t sent = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         sent < (uint64_t(64) << 20) && std::chrono::steady_clock::now() < until;)
    {
        pollfd p = {fds[1], POLLOUT, 0};
        if (poll(&p, 1, 1000) < 0)
            break;
        const ssize_t n = (p.revents & (POLLOUT | POLLERR)) ? write(fds[1], zeros.data(), zeros.size()) : 0;
        if (n < 0)
            break;
        sent += static_cast<uint64_t>(n);
    }
    close(fds[1]);
    const CRun pipe = Wait(pid);
    EXPECT_EQ(pipe.code, 1) << pipe.err;
    EXPECT_TRUE(Has(pipe.err, "vthost: cannot read standard input" + refusal)) << pipe.err;
    EXPECT_LT(sent, uint64_t(16) << 20) << "the stream was read on";
    EXPECT_EQ(Names(), names);
    ExpectNothingLeft();
    // An MPEG stream's ID3 tag comes before its start, however long it is.
    Write("in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, kRate, Tone(2, kFrames, 0.5f));
    const uint32_t tagBytes = 3 << 19;
    std::string tagged = "ID3\x04";
    tagged += std::string(2, '\0');
    for (int shift : {21, 14, 7, 0})
        tagged += static_cast<char>((tagBytes >> shift) & 0x7F);
    tagged += std::string(tagBytes, '\0') + Slurp(Path("in.mp3"));
    std::ofstream(Path("tagged.mp3"), std::ios::binary) << tagged;
    const CRun mpeg = RenderThroughPipe("tagged.mp3", "out.mp3", {m_tmp});
    ASSERT_EQ(mpeg.code, 0) << mpeg.err;
    EXPECT_TRUE(Has(mpeg.out, ": " + std::to_string(kFrames) + " frames")) << mpeg.out;
    ExpectNothingLeft();
}

// sox itself, piped as a user pipes it: what it writes to a pipe on its own arrives whole, what it leaves
// to libsndfile arrives with its header unfinished and is refused, and its VOC file reads whole.
TEST_F(VthostInputs, WhatSoxSendsThroughAPipeIsReadWholeOrRefused)
{
    WriteTone("in.wav", 40000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteTone("out.wav", 10);
    const std::string old = Slurp(Path("out.wav"));
    const struct
    {
        const char* type;
        bool bWhole;
    } cases[] = {
        {"wav", true}, {"aiff", true}, {"au", true}, {"flac", true},
        {"caf", false}, {"w64", false}, {"mat4", false}, {"mat5", false}, {"pvf", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const std::string file = std::string("sox.") + c.type;
        ASSERT_EQ(std::system(("sox -q " + Path("in.wav") + " -t " + c.type + " " + Path(file)).c_str()), 0);
        const CRun run = Run("render " + kFaulty + " - " + Path("out.wav"),
                             "sox -q " + Path("in.wav") + " -t " + c.type + " - | " + m_tmp);
        if (c.bWhole)
        {
            ASSERT_EQ(run.code, 0) << run.err;
            EXPECT_TRUE(Samples("out.wav") == Samples(file));
            std::ofstream(Path("out.wav"), std::ios::binary) << old;
        }
        else
        {
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: cannot read standard input: its header was never finished (") ||
                        Has(run.err, "vthost: cannot read standard input: it was cut short: "))
                << run.err;
            EXPECT_TRUE(Slurp(Path("out.wav")) == old);
        }
        ExpectNothingLeft();
    }
    ASSERT_EQ(std::system(("sox -q " + Path("in.wav") + " " + Path("sox.voc")).c_str()), 0);
    const CRun voc = Run("render " + kFaulty + " " + Path("sox.voc") + " " + Path("voc.wav"));
    ASSERT_EQ(voc.code, 0) << voc.err;
    EXPECT_TRUE(Samples("voc.wav") == Samples("sox.voc"));
    EXPECT_EQ(Samples("voc.wav").size(), 2 * 40000u);
}

// What ffmpeg and sox write, kept in the tests' data: files and streams whose header libsndfile reads
// otherwise than it says, or not at all, each rendered (from the file and through a pipe) as the tools
// read it, a file of theirs in an encoding libsndfile reads as they do. The tone is 40 ms at 8000 Hz:
//   ffmpeg -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.04
//          -af "aeval=val(0)*6|-3*val(0):c=stereo" -c:a pcm_f32le in-ffmpeg-float.wav
// and the rest made as each case says.
TEST_F(VthostInputs, WhatFfmpegAndSoxWriteIsReadAsTheyReadIt)
{
    const struct
    {
        const char* in;
        const char* like;  // the same audio, as the tools read it
        int subtype;       // of OUT, a .wav
    } cases[] = {
        // Extensible, with the sub-format of floats: ffmpeg -i in-ffmpeg-float.wav -c:a pcm_f32le
        // in-ffmpeg-float.w64 (and pcm_f64le for in-ffmpeg-double.w64).
        {"in-ffmpeg-float.w64", "in-ffmpeg-float.wav", SF_FORMAT_FLOAT},
        {"in-ffmpeg-double.w64", "in-ffmpeg-float.wav", SF_FORMAT_DOUBLE},
        // A block of sound, then blocks that continue it: ffmpeg -f lavfi -i
        // sine=frequency=440:sample_rate=8000:duration=0.3 -c:a pcm_s16le in-ffmpeg.voc, and
        // ffmpeg -i in-ffmpeg.voc in-ffmpeg-voc.wav.
        {"in-ffmpeg.voc", "in-ffmpeg-voc.wav", SF_FORMAT_PCM_16},
        // The left channel whole, then the right: sox -r 8000 -n -c 2 -b 8 in-sox-stereo.8svx synth
        // 300s sine 440 sine 660, and sox in-sox-stereo.8svx -b 16 in-sox-stereo.wav.
        {"in-sox-stereo.8svx", "in-sox-stereo.wav", SF_FORMAT_PCM_24},
        // A body of odd length, its pad byte after it: the same mono, of 301 samples.
        {"in-sox-odd.8svx", "in-sox-odd.wav", SF_FORMAT_PCM_24},
        // Written to a pipe, with the sizes left unknown: ffmpeg -i in-ffmpeg-float.wav -c:a pcm_s16le
        // -f w64 - | cat >in-ffmpeg-pipe.w64 (caf, aiff alike), and -c:a pcm_s16le in-ffmpeg-16.wav.
        {"in-ffmpeg-pipe.w64", "in-ffmpeg-16.wav", SF_FORMAT_PCM_16},
        {"in-ffmpeg-pipe.caf", "in-ffmpeg-16.wav", SF_FORMAT_PCM_16},
        {"in-ffmpeg-pipe.aiff", "in-ffmpeg-16.wav", SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        for (const char* name : {c.in, c.like})
            fs::copy_file(fs::path(VT_TEST_DATA) / name, Path(name), fs::copy_options::overwrite_existing);
        SF_INFO like;
        const std::vector<float> wanted = Samples(c.like, &like);
        ASSERT_GT(like.frames, 200);
        for (bool bPipe : {false, true})
        {
            SCOPED_TRACE(bPipe ? "through a pipe" : "from the file");
            const CRun run = RenderFromFileOrPipe(bPipe, c.in, "out.wav");
            EXPECT_EQ(run.code, 0) << run.err;
            if (run.code != 0)
                continue;
            EXPECT_TRUE(Has(run.out, ": " + std::to_string(like.frames) + " frames, " + std::to_string(like.channels) + " ch"))
                << run.out;
            SF_INFO info;
            const std::vector<float> rendered = Samples("out.wav", &info);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
            EXPECT_TRUE(rendered == wanted) << "not the samples the tools read";
            fs::remove(Path("out.wav"));
            ExpectNothingLeft();
        }
    }
}

// ---- encodings of integer samples --------------------------------------------------------------------

// What each encoding's samples are held to, as measured with libsndfile: the codecs whose
// predictors wrap below full scale, and the encodings that hold what lies beyond it.
const struct
{
    int subtype;
    float level;  // 0: not held
} kGoldenHolds[] = {
    {SF_FORMAT_G721_32, 0.7f},     {SF_FORMAT_G723_24, 0.6f},      {SF_FORMAT_G723_40, 0.75f},
    {SF_FORMAT_NMS_ADPCM_16, 0.99f}, {SF_FORMAT_NMS_ADPCM_24, 0.99f}, {SF_FORMAT_NMS_ADPCM_32, 0.99f},
    {SF_FORMAT_FLOAT, 0.0f},       {SF_FORMAT_DOUBLE, 0.0f},       {SF_FORMAT_VORBIS, 0.0f},
    {SF_FORMAT_OPUS, 0.0f},        {SF_FORMAT_MPEG_LAYER_I, 0.0f}, {SF_FORMAT_MPEG_LAYER_II, 0.0f},
    {SF_FORMAT_MPEG_LAYER_III, 0.0f},
};

// Full scale for every other encoding.
float GoldenHold(int format)
{
    for (const auto& h : kGoldenHolds)
        if (h.subtype == (format & SF_FORMAT_SUBMASK))
            return h.level;
    return 1.0f;
}

TEST_F(VthostInputs, EveryEncodingsHoldLevelIsTheMeasuredOne)
{
    ASSERT_EQ(std::size(vthost::kEncodingHolds), std::size(kGoldenHolds));
    for (const vthost::EncodingHold& hold : vthost::kEncodingHolds)
    {
        SCOPED_TRACE(hold.subtype);
        const float golden = GoldenHold(hold.subtype);
        EXPECT_EQ(hold.level, golden == 0.0f ? std::numeric_limits<float>::infinity() : golden);
    }
    EXPECT_EQ(vthost::kHeldAtFullScale, std::nextafter(1.0f, 0.0f));
}

TEST_F(VthostInputs, EveryIntegerEncodingIsWrittenWithinWhatItTakes)
{
    size_t checked = 0;
    for (const Encoding& e : Writable())
    {
        SCOPED_TRACE(e.name);
        const std::string in = "in." + e.extension, out = "out." + e.extension;
        if (!WriteEncoded(in, e, 0.75f))
            continue;
        const std::vector<float> input = Samples(in);
        // The plug-in at gain 2: the tone's peaks end well beyond full scale.
        const CRun run = Run("render " + kFaulty + " " + Path(in) + " " + Path(out) + " --param 0=1");
        ASSERT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        const std::vector<float> output = Samples(out, &info);
        ASSERT_EQ(output.size(), input.size());
        const float level = GoldenHold(e.format);
        // Codecs that keep the sound, not the samples: not held, and beyond the sign test.
        const bool bLossy = level == 0.0f && (e.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT &&
                            (e.format & SF_FORMAT_SUBMASK) != SF_FORMAT_DOUBLE;
        size_t beyond = 0, flipped = 0, checkedSamples = 0, topped = 0, holes = 0;
        for (size_t s = 0; s < input.size(); ++s)
        {
            const float wanted = 2.0f * input[s];
            beyond += std::fabs(wanted) > 1.0f;
            // What the encoding takes comes back on its own side wherever it is beyond half scale,
            // and held at the top well beyond full scale.
            const float held = level == 0.0f ? wanted : std::clamp(wanted, -level, level);
            if (std::fabs(held) > 0.5f && !bLossy)
            {
                ++checkedSamples;
                flipped += output[s] * held < 0.0f;
            }
            if (std::fabs(wanted) > 1.2f)
            {
                ++topped;
                holes += std::fabs(output[s]) < 0.4f;
            }
        }
        ASSERT_GT(topped, 1000u);
        EXPECT_EQ(flipped, 0u) << "of " << checkedSamples << " samples beyond half scale";
        EXPECT_EQ(holes, 0u) << "of " << topped << " samples well beyond full scale";
        if (level == 0.0f)
        {
            EXPECT_FALSE(Has(run.err, "clipped")) << run.err;
            float peak = 0.0f;
            for (float v : output)
                peak = std::max(peak, std::fabs(v));
            if ((e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT || (e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE)
            {
                EXPECT_GT(peak, 1.45f) << "a float format holds what lies beyond full scale";
            }
            continue;
        }
        for (float v : output)
            ASSERT_LE(std::fabs(v), 1.0f);
        EXPECT_TRUE(Has(run.err, " lay beyond ") && Has(run.err, " and were clipped in " + Path(out))) << run.err;
        // Held at full scale itself, the count is of what lay beyond it; below it, of what lay beyond
        // the level, which the message gives.
        char szLevel[32];
        std::snprintf(szLevel, sizeof szLevel, "%.1f dBFS", 20.0 * std::log10(static_cast<double>(level)));
        if (level < 1.0f)
        {
            EXPECT_TRUE(Has(run.err, std::string(" lay beyond ") + szLevel + ", the most its encoding takes without wrapping,"))
                << run.err;
        }
        else
        {
            EXPECT_TRUE(Has(run.err, "vthost: " + std::to_string(beyond) + " of " + std::to_string(input.size()) +
                                         " samples (") && Has(run.err, " lay beyond full scale and were clipped in "))
                << beyond << "\n" << run.err;
        }
        ++checked;
        fs::remove(Path(in));
        fs::remove(Path(out));
    }
    EXPECT_GT(checked, 50u);
}

TEST_F(VthostInputs, NumbersThatAreNotFiniteNeverReachACodec)
{
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_ULAW, SF_FORMAT_WAV | SF_FORMAT_ALAW, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
                       SF_FORMAT_WAV | SF_FORMAT_GSM610})
    {
        SCOPED_TRACE(format);
        WriteTone("in.wav", 4000, format, 0.5f, 1);
        const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("out.wav"), "VTHOST_TEST_FAULT=nan");
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "vthost: the plug-in put out ") && Has(run.err, " not a finite number")) << run.err;
        EXPECT_FALSE(Has(run.err, "crash")) << run.err;
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
}

TEST_F(VthostInputs, NumbersThatAreNotFiniteInAnyInputOfFloatsAreReported)
{
    size_t checked = 0;
    for (const Encoding& e : Writable())
    {
        const int subtype = e.format & SF_FORMAT_SUBMASK;
        if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
            continue;
        SCOPED_TRACE(e.name);
        std::vector<float> in = Tone(e.channels, 2000, 0.5f);
        in[static_cast<size_t>(10 * e.channels + e.channels - 1)] = std::numeric_limits<float>::quiet_NaN();
        in[static_cast<size_t>(500 * e.channels)] = -std::numeric_limits<float>::infinity();
        in[static_cast<size_t>(501 * e.channels)] = std::numeric_limits<float>::infinity();
        const std::string name = "in." + e.extension;
        Write(name, e.format, e.channels, kRate, in);
        // A plug-in that puts out silence makes a good file of it, after the report.
        const CRun run = Run("render " + kFaulty + " " + Path(name) + " " + Path("out.wav"), "VTHOST_TEST_FAULT=silent");
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "vthost: " + Path(name) +
                                     " holds 3 samples that are not a finite number (NaN or infinity), the first at frame 10"))
            << run.err;
        fs::remove(Path(name));
        ++checked;
    }
    EXPECT_GT(checked, 10u);
}

// ---- formats and messages ----------------------------------------------------------------------------

TEST_F(VthostInputs, AnExtensionOfSeveralFormatsKeepsTheInputsOne)
{
    const struct
    {
        int in;
        const char* out;
        int written;
    } cases[] = {
        {SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, "o.mat", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16},
        {SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, "o.mat", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "o.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        {SF_FORMAT_NIST | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        // Another format's file gets the first format of the name.
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "o.mat", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        WriteTone("in.x", 2000, c.in, 0.5f, 1);
        const CRun run = Run("render " + kFaulty + " " + Path("in.x") + " " + Path(c.out));
        ASSERT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        Samples(c.out, &info);
        EXPECT_EQ(FormatOf(info), c.written);
        EXPECT_EQ(info.frames, 2000);
        fs::remove(Path(c.out));
    }
}

TEST_F(VthostInputs, WhatLibsndfileRefusesIsSaidInVthostsWords)
{
    WriteTone("in.wav", 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    Write("fast.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 384001, Tone(2, 1000, 0.5f));
    Write("highest.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 384000, Tone(2, 1000, 0.5f));
    Write("odd.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 65536, Tone(2, 1000, 0.5f));
    Write("mono96.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 96000, Tone(1, 1000, 0.5f));
    Write("byte.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 44100, Tone(1, 1000, 0.5f));
    {
        // The rate of the fmt chunk, 0.
        std::string zero = Slurp(Path("in.wav"));
        std::memset(&zero[24], 0, 4);
        std::ofstream(Path("zero.wav"), std::ios::binary) << zero;
    }
    std::ofstream(Path("text.wav")) << "no audio at all, only these words";
    const struct
    {
        std::string in, out, message;
    } cases[] = {
        {"zero.wav", "o.wav", "cannot read " + Path("zero.wav") + ": its header declares a sample rate of 0 Hz"},
        {"text.wav", "o.wav", "cannot read " + Path("text.wav") + ": it is no audio file of a format vthost reads"},
        {"missing.wav", "o.wav", "cannot read " + Path("missing.wav") + ": No such file or directory"},
        // Beyond the effects' highest rate (and Ogg Vorbis's, 200000 Hz): refused before any output is made.
        {"fast.wav", "o.ogg", Path("fast.wav") + " is sampled at 384001 Hz; the effects are made for 1 Hz to 384000 Hz, "
                              "so resample it to 384000 Hz or less"},
        {"highest.wav", "o.ogg", "cannot write " + Path("o.ogg") + ": Ogg Vorbis takes rates up to 200000 Hz, not 384000 Hz"},
        {"in.wav", "o.opus", "cannot write " + Path("o.opus") + ": Ogg Opus takes only 8000, 12000, 16000, 24000 and 48000 Hz"},
        {"in.wav", "o.sd2", "cannot write " + Path("o.sd2") + ": Sound Designer II (.sd2) is not written here"},
        {"odd.wav", "o.flac", "cannot write " + Path("o.flac") + ": FLAC takes rates up to 65535 Hz"},
        // Headers that would keep another rate than the audio's.
        {"mono96.wav", "o.mpc", "cannot write " + Path("o.mpc") + ": the format its name asks for cannot hold 96000 Hz "
                                "exactly (its header would say 30464 Hz)"},
        {"byte.wav", "o.voc", "cannot write " + Path("o.voc") + ": the format its name asks for cannot hold 44100 Hz "
                              "exactly (its header would say 45454 Hz)"},
    };
    const std::vector<std::string> names = Names();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in + " -> " + c.out);
        const CRun run = Run("render " + kFaulty + " " + Path(c.in) + " " + Path(c.out));
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "vthost: " + c.message)) << run.err;
        for (const char* library : {"SF_INFO", "Format not recognised", "without a file name", "Error :", "System error"})
            EXPECT_FALSE(Has(run.err, library)) << run.err;
        EXPECT_EQ(Names(), names);
    }
    // A write the system refuses: the system's words, not libsndfile's around them.
    WriteTone("long.wav", 200000);
    const CRun limited = Run("render " + kFaulty + " " + Path("long.wav") + " " + Path("o.wav"), "ulimit -f 64;");
    EXPECT_EQ(limited.code, 1) << limited.err;
    EXPECT_TRUE(Has(limited.err, "vthost: cannot write " + Path("o.wav") + ": File too large\n")) << limited.err;
    fs::remove(Path("long.wav"));
    // A stream whose copy cannot be made.
    const CRun copy = RenderThroughPipe("in.wav", "o.wav", {"TMPDIR=" + Path("no/such/folder")});
    EXPECT_EQ(copy.code, 1) << copy.err;
    EXPECT_TRUE(Has(copy.err, "vthost: cannot read standard input: it cannot seek, and copying it into a temporary file in " +
                                  Path("no/such/folder") + " failed: No such file or directory (TMPDIR names the folder)"))
        << copy.err;
    EXPECT_EQ(Names(), names);
    // A file libsndfile reads in another encoding than its header names, whose mended copy cannot be made.
    fs::copy_file(fs::path(VT_TEST_DATA) / "in-ffmpeg-float.w64", Path("float.w64"), fs::copy_options::overwrite_existing);
    const std::vector<std::string> withFloat = Names();
    const CRun mended = Run("render " + kFaulty + " " + Path("float.w64") + " " + Path("o.wav"), "TMPDIR=" + Path("no/such/folder"));
    EXPECT_EQ(mended.code, 1) << mended.err;
    EXPECT_TRUE(Has(mended.err, "vthost: cannot read " + Path("float.w64") +
                                    ": it is read from a copy that holds its audio as its header describes it, and copying "
                                    "it into a temporary file in " + Path("no/such/folder") +
                                    " failed: No such file or directory (TMPDIR names the folder)"))
        << mended.err;
    EXPECT_EQ(Names(), withFloat);
    fs::remove(Path("float.w64"));
    // Below those rates the formats are written.
    Write("vorbis.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 192000, Tone(2, 1000, 0.5f));
    const CRun vorbis = Run("render " + kFaulty + " " + Path("vorbis.wav") + " " + Path("o.ogg"));
    EXPECT_EQ(vorbis.code, 0) << vorbis.err;
}

}
