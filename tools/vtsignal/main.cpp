// vtsignal: writes a stereo test signal for listening to and measuring the plug-ins: a
// logarithmic sine sweep from 20 Hz to 20 kHz on the left, white noise on the right.
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/vtbase.h"
#include "tools/ToolVersion.h"
#include "tools/vthost/OutputFile.h"

namespace
{

// Parses the command line into an output name, a length and a rate, then writes a stereo 32-bit
// float WAV through libsndfile into a COutputFile that is created before any audio and committed
// only after sf_close. Frames are generated in chunks into one reused interleaved buffer, so
// memory stays bounded at any length. Wrong arguments end through Usage with status 2, and
// failures to write end through Failed with status 1.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr double kLongest = 600.0, kShortest = 0.01;
// Up to the highest rate the effects take, so that every signal made here can be rendered.
constexpr double kLowestRate = 8000.0, kHighestRate = kVTMaxSampleRate;
// Chunk size in frames; a full chunk fills 131072 floats of the interleaved buffer.
constexpr sf_count_t kChunkFrames = 65536;
static_assert(kVTMaxSampleRate == 384000, "the usage names the highest rate");

const char kUsage[] =
    "usage: vtsignal OUT.wav [--seconds S] [--rate HZ]\n"
    "       vtsignal --help | --version\n"
    "Writes a stereo 32-bit float WAV file: a sine sweep from 20 Hz to 20 kHz at -12 dBFS on the left,\n"
    "white noise on the right; 4 s (0.01 to 600) at 44100 Hz (8000 to 384000) unless told otherwise.\n"
    "OUT is written in full before it takes its name, so an old OUT stays as it was when writing fails.\n"
    "Exit status: 0 written; 1 OUT cannot be written; 2 the command line is wrong.\n";

// Rejects an empty string, trailing text such as "4s", NaN, infinity and values outside lo..hi,
// and leaves *pOut unchanged on any rejection.
bool ParseNumber(const char* psz, double lo, double hi, double* pOut)
{
    char* pEnd = nullptr;
    double v = std::strtod(psz, &pEnd);
    if (!*psz || *pEnd || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *pOut = v;
    return true;
}

int Usage(const std::string& message)
{
    std::fprintf(stderr, "vtsignal: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

int Failed(const std::string& message)
{
    std::fprintf(stderr, "vtsignal: %s\n", message.c_str());
    return kExitFailed;
}

}

int main(int argc, char** argv)
{
    std::string out;
    double seconds = 4.0, rate = 44100.0;
    // A repeated --seconds or --rate keeps the last value, but a second file name is refused.
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version")
        {
            std::puts(VTToolVersion("vtsignal").c_str());
            return 0;
        }
        if (arg == "--seconds" || arg == "--rate")
        {
            if (i + 1 >= argc)
                return Usage(arg + " needs a value");
            const char* pszValue = argv[++i];
            if (arg == "--seconds" && !ParseNumber(pszValue, kShortest, kLongest, &seconds))
                return Usage("--seconds takes a length from 0.01 to 600 seconds, not " + VTQuoted(pszValue));
            // The floor check turns away "44100.5", so the int cast of the rate below is exact.
            if (arg == "--rate" && (!ParseNumber(pszValue, kLowestRate, kHighestRate, &rate) || rate != std::floor(rate)))
                return Usage("--rate takes a whole number of Hz from 8000 to " + std::to_string(kVTMaxSampleRate) + ", not " +
                             VTQuoted(pszValue));
        }
        else if (arg.rfind("--", 0) == 0)
            return Usage("unknown option " + VTPrintable(arg, kVTQuoteChars));
        else if (!out.empty())
            return Usage("vtsignal writes one file, not " + VTQuoted(out) + " and " + VTQuoted(arg));
        else
            out = arg;
    }
    if (out.empty())
        return Usage("name the file to write");

    // A file size limit fails a write, which is then said, rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    vthost::COutputFile file;
    std::string error;
    if (!file.Create(out, &error))
        return Failed(error);
    SF_INFO info = {};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // SF_FALSE leaves the descriptor open on sf_close, so the COutputFile keeps ownership of it.
    SNDFILE* pFile = sf_open_fd(file.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!pFile)
        return Failed("cannot write " + VTPrintable(out) + ": " + sf_strerror(nullptr));
    // The product is truncated; the shortest case, 0.01 s at 8000 Hz, still gives 80 frames.
    const sf_count_t frames = static_cast<sf_count_t>(seconds * rate);
    // The instantaneous frequency is f0·exp(t/length·k), which is 20 Hz at t = 0 and, with k = ln
    // 1000 ≈ 6.91, 20 kHz at t = length.
    const double f0 = 20.0, f1 = 20000.0, k = std::log(f1 / f0);
    // The length is taken from the whole frames so that the sweep's time base matches the samples
    // actually written.
    const double length = static_cast<double>(frames) / rate;
    std::vector<float> interleaved(static_cast<size_t>(std::min(frames, kChunkFrames)) * 2);
    uint32_t seed = 1;
    bool bOk = true;
    for (sf_count_t at = 0; bOk && at < frames; at += kChunkFrames)
    {
        const sf_count_t n = std::min(kChunkFrames, frames - at);
        for (sf_count_t i = 0; i < n; ++i)
        {
            double t = static_cast<double>(at + i) / rate;
            // The phase of a sweep whose frequency rises exponentially from f0 to f1 over the length.
            double phase = 2.0 * M_PI * f0 * length / k * (std::exp(t / length * k) - 1.0);
            // A 32-bit linear congruential step that wraps modulo 2^32; seeding it with 1 makes
            // the noise the same on every run.
            seed = seed * 1664525u + 1013904223u;
            // An amplitude of 0.25 is 20·log10(0.25) ≈ -12 dBFS.
            interleaved[i * 2] = static_cast<float>(0.25 * std::sin(phase));
            // The top 24 bits give 0..16777215; dividing by 2^23 and subtracting 1 maps them to
            // [-1, 1), and the result is scaled to ±0.125.
            interleaved[i * 2 + 1] = 0.125f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        // Errno is cleared so that the message below reports only this write's error, and it falls
        // back to EIO when none was set.
        errno = 0;
        bOk = sf_writef_float(pFile, interleaved.data(), n) == n;
    }
    if (!bOk)
        error = "cannot write " + VTPrintable(out) + ": " + std::strerror(errno ? errno : EIO);
    // libsndfile completes the WAV header on close, which is why this comes before Commit.
    sf_close(pFile);
    if (!bOk || !file.Commit(&error))
        return Failed(error);
    std::printf("%s: %g s stereo at %g Hz: a sweep from 20 Hz to 20 kHz at -12 dBFS left, white noise right\n",
                VTPrintable(out).c_str(), seconds, rate);
    return 0;
}
