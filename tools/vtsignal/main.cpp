// vtsignal: writes a stereo test signal for listening to and measuring the plug-ins: a
// logarithmic sine sweep from 20 Hz to 20 kHz on the left, white noise on the right.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const char kUsage[] = "usage: vtsignal OUT.wav [--seconds S] [--rate HZ]\n";

bool ParseNumber(const char* psz, double lo, double hi, double* pOut)
{
    char* pEnd = nullptr;
    double v = std::strtod(psz, &pEnd);
    if (!*psz || *pEnd || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *pOut = v;
    return true;
}

}

int main(int argc, char** argv)
{
    std::string out;
    double seconds = 4.0, rate = 44100.0;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        bool bOk = true;
        if (arg == "--seconds" && i + 1 < argc)
            bOk = ParseNumber(argv[++i], 0.01, 600.0, &seconds);
        else if (arg == "--rate" && i + 1 < argc)
            bOk = ParseNumber(argv[++i], 8000.0, 384000.0, &rate) && rate == std::floor(rate);
        else if (arg.rfind("--", 0) == 0 || !out.empty())
            bOk = false;
        else
            out = arg;
        if (!bOk)
        {
            std::fprintf(stderr, "vtsignal: bad argument \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (out.empty())
    {
        std::fputs(kUsage, stderr);
        return 2;
    }

    SF_INFO info = {};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* pFile = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!pFile)
    {
        std::fprintf(stderr, "vtsignal: cannot write %s: %s\n", out.c_str(), sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t frames = static_cast<sf_count_t>(seconds * rate);
    const double f0 = 20.0, f1 = 20000.0, k = std::log(f1 / f0);
    const double length = static_cast<double>(frames) / rate;
    std::vector<float> interleaved(static_cast<size_t>(frames) * 2);
    uint32_t seed = 1;
    for (sf_count_t s = 0; s < frames; ++s)
    {
        double t = static_cast<double>(s) / rate;
        // The phase of a sweep whose frequency rises exponentially from f0 to f1 over the length.
        double phase = 2.0 * M_PI * f0 * length / k * (std::exp(t / length * k) - 1.0);
        seed = seed * 1664525u + 1013904223u;
        interleaved[s * 2] = static_cast<float>(0.25 * std::sin(phase));
        interleaved[s * 2 + 1] = 0.125f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    bool bOk = sf_writef_float(pFile, interleaved.data(), frames) == frames;
    sf_close(pFile);
    if (!bOk)
    {
        std::fprintf(stderr, "vtsignal: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
