#include "tools/vthost/Render.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

#include "tools/vthost/Module.h"
#include "tools/vthost/OutputFile.h"

namespace vthost
{

namespace
{

struct CloseFile
{
    void operator()(SNDFILE* p) const { sf_close(p); }
};
using FilePtr = std::unique_ptr<SNDFILE, CloseFile>;

// The files are read and written this many frames at a time (rounded up to whole blocks).
constexpr uint32_t kChunkFrames = 1 << 16;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct NamedFormat
{
    int major = 0;
    int subtype = 0;  // the encoding the extension asks for, when it names one
};

// The format a file name's extension names: libsndfile's own extensions, and the common others.
NamedFormat FormatOfName(const std::string& name)
{
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return {};
    const std::string extension = Lower(name.substr(dot + 1));
    const struct
    {
        const char* extension;
        NamedFormat format;
    } others[] = {
        {"aif", {SF_FORMAT_AIFF, 0}},
        {"aifc", {SF_FORMAT_AIFF, 0}},
        {"wave", {SF_FORMAT_WAV, 0}},
        {"ogg", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
        {"oga", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
        {"opus", {SF_FORMAT_OGG, SF_FORMAT_OPUS}},
        {"mp3", {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III}},
    };
    for (const auto& o : others)
        if (extension == o.extension)
            return o.format;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info = {};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
            extension == info.extension)
            return {info.format & SF_FORMAT_TYPEMASK, 0};
    }
    return {};
}

// The input's format, or the format the output's extension names with the input's encoding
// where that format holds it, else the closest encoding it holds. 0 when it holds none.
int OutputFormat(const SF_INFO& in, const std::string& output)
{
    const NamedFormat named = FormatOfName(output);
    if (!named.major || named.major == (in.format & SF_FORMAT_TYPEMASK))
        return in.format;
    for (int subtype : {named.subtype, in.format & SF_FORMAT_SUBMASK, int(SF_FORMAT_PCM_24), int(SF_FORMAT_PCM_16),
                        int(SF_FORMAT_FLOAT), int(SF_FORMAT_VORBIS), int(SF_FORMAT_MPEG_LAYER_III),
                        int(SF_FORMAT_PCM_S8), int(SF_FORMAT_PCM_U8), int(SF_FORMAT_ULAW)})
    {
        SF_INFO probe = {};
        probe.channels = in.channels;
        probe.samplerate = in.samplerate;
        probe.format = named.major | subtype;
        if (subtype && sf_format_check(&probe))
            return probe.format;
    }
    return 0;
}

// Encodings that hold what lies beyond full scale; every other one clips it.
bool HoldsBeyondFullScale(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// Only float encodings can hold NaN or infinity.
bool MayHoldNonFinite(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Up to frames frames; fewer only at the end of the file.
sf_count_t ReadFrames(SNDFILE* p, float* pInterleaved, sf_count_t frames, int channels)
{
    sf_count_t got = 0;
    while (got < frames)
    {
        const sf_count_t n = sf_readf_float(p, pInterleaved + got * channels, frames - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

struct CNonFinite
{
    uint64_t count = 0, first = 0;
    void Add(uint64_t frame)
    {
        if (count++ == 0)
            first = frame;
    }
};

std::string NonFiniteText(const CNonFinite& found)
{
    return std::to_string(found.count) + (found.count == 1 ? " sample that is" : " samples that are") +
           " not a finite number (NaN or infinity), the first at frame " + std::to_string(found.first);
}

// Counts the non-finite samples of a file read from its start; leaves it at its start again.
bool ScanInput(SNDFILE* p, const SF_INFO& info, std::vector<float>& buffer, CNonFinite* pFound)
{
    const sf_count_t chunk = static_cast<sf_count_t>(buffer.size() / static_cast<size_t>(info.channels));
    uint64_t at = 0;
    for (sf_count_t got; (got = ReadFrames(p, buffer.data(), chunk, info.channels)) > 0; at += static_cast<uint64_t>(got))
        for (sf_count_t s = 0; s < got * info.channels; ++s)
            if (!std::isfinite(buffer[static_cast<size_t>(s)]))
                pFound->Add(at + static_cast<uint64_t>(s / info.channels));
    return sf_seek(p, 0, SEEK_SET) == 0;
}

// A file that reads fewer frames than it declares was cut short or is damaged; an MPEG stream's
// count may be an estimate, and a stream that cannot seek declares none.
bool DeclaresItsLength(const SF_INFO& info)
{
    return info.seekable && info.frames > 0 && info.frames != SF_COUNT_MAX &&
           (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}

bool RenderFile(IHostedPlugin& plugin, const std::string& input, const std::string& output,
                const RenderOptions& options, RenderResult* pResult, std::string* pError)
{
    if (options.blockSize == 0)
    {
        *pError = "the block size must be at least 1";
        return false;
    }
    struct stat inStat, outStat;
    const bool bInputFound = stat(input.c_str(), &inStat) == 0;
    if (bInputFound && S_ISDIR(inStat.st_mode))
    {
        *pError = "cannot read " + input + ": it is a folder, not an audio file";
        return false;
    }
    SF_INFO info = {};
    FilePtr pIn(sf_open(input.c_str(), SFM_READ, &info));
    if (!pIn)
    {
        *pError = "cannot read " + input + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels != 1 && info.channels != 2)
    {
        *pError = input + " has " + std::to_string(info.channels) + " channels; only mono and stereo are rendered";
        return false;
    }
    if (plugin.InputCount() == 0 || plugin.OutputCount() == 0)
    {
        *pError = "the plug-in has no audio inputs or outputs";
        return false;
    }
    if (bInputFound && stat(output.c_str(), &outStat) == 0)
    {
        if (SameFile(inStat, outStat))
        {
            *pError = input + " and " + output + " are the same file: vthost never writes over its input";
            return false;
        }
        if (IsLoadedImage(outStat))
        {
            *pError = output + " is a program file vthost is running (the plug-in's executable or one it loaded); "
                               "it is not written over";
            return false;
        }
    }
    SF_INFO outInfo = info;
    outInfo.frames = 0;
    outInfo.format = OutputFormat(info, output);
    if (!outInfo.format)
    {
        *pError = "cannot write " + output + ": the format its name asks for cannot hold " +
                  std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    COutputFile file;
    if (!file.Create(output, pError))
        return false;
    FilePtr pOut(sf_open_fd(file.Descriptor(), SFM_WRITE, &outInfo, SF_FALSE));
    if (!pOut)
    {
        *pError = "cannot write " + output + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_command(pOut.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const uint32_t fileChannels = static_cast<uint32_t>(info.channels);
    const uint32_t block = options.blockSize;
    const uint32_t chunk = block >= kChunkFrames ? block : (kChunkFrames + block - 1) / block * block;
    const uint64_t total = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    std::vector<float> interleaved(static_cast<size_t>(chunk) * fileChannels);

    RenderResult result;
    result.channels = fileChannels;
    result.sampleRate = static_cast<uint32_t>(info.samplerate);
    result.format = outInfo.format;
    result.bIntegerOutput = !HoldsBeyondFullScale(outInfo.format);
    if (MayHoldNonFinite(info.format))
    {
        CNonFinite found;
        if (!ScanInput(pIn.get(), info, interleaved, &found))
        {
            *pError = "cannot read " + input + " again from its start";
            return false;
        }
        result.nonFiniteIn = found.count;
        result.firstNonFiniteIn = found.first;
        if (found.count && options.warning)
            options.warning(input + " holds " + NonFiniteText(found));
    }

    std::vector<std::vector<float>> ins(plugin.InputCount(), std::vector<float>(chunk));
    std::vector<std::vector<float>> outs(plugin.OutputCount(), std::vector<float>(chunk));
    std::vector<float*> inPtrs(ins.size()), outPtrs(outs.size());

    plugin.SetSampleRate(info.samplerate);
    plugin.SetBlockSize(block);
    if (!plugin.Resume())
    {
        *pError = plugin.Failure();
        return false;
    }
    CNonFinite nonFinite;
    double sumSquares = 0.0;
    for (;;)
    {
        const sf_count_t got = ReadFrames(pIn.get(), interleaved.data(), chunk, info.channels);
        if (got <= 0)
            break;
        const uint32_t n = static_cast<uint32_t>(got);
        // Plug-in channels beyond the file's take its last channel.
        for (uint32_t c = 0; c < ins.size(); ++c)
        {
            const uint32_t from = std::min(c, fileChannels - 1);
            for (uint32_t s = 0; s < n; ++s)
                ins[c][s] = interleaved[s * fileChannels + from];
        }
        for (uint32_t at = 0; at < n; at += block)
        {
            for (size_t c = 0; c < ins.size(); ++c)
                inPtrs[c] = ins[c].data() + at;
            for (size_t c = 0; c < outs.size(); ++c)
                outPtrs[c] = outs[c].data() + at;
            if (!plugin.Process(inPtrs.data(), outPtrs.data(), std::min(block, n - at)))
            {
                plugin.Suspend();
                *pError = plugin.Failure();
                return false;
            }
        }
        for (uint32_t c = 0; c < fileChannels; ++c)
        {
            const std::vector<float>& from = outs[std::min<size_t>(c, outs.size() - 1)];
            for (uint32_t s = 0; s < n; ++s)
            {
                const float v = from[s];
                interleaved[s * fileChannels + c] = v;
                if (!std::isfinite(v))
                {
                    nonFinite.Add(result.frames + s);
                    continue;
                }
                const float magnitude = std::fabs(v);
                result.peakOut = std::max(result.peakOut, magnitude);
                result.clipped += magnitude > 1.0f;
                sumSquares += static_cast<double>(v) * v;
            }
        }
        if (sf_writef_float(pOut.get(), interleaved.data(), got) != got)
        {
            plugin.Suspend();
            *pError = "cannot write " + output + ": " + sf_strerror(pOut.get());
            return false;
        }
        result.frames += n;
        if (options.progress)
            options.progress(result.frames, std::max(total, result.frames));
    }
    plugin.Suspend();
    if (DeclaresItsLength(info) && result.frames < total)
    {
        *pError = "cannot read " + input + ": it ends after " + std::to_string(result.frames) + " of the " +
                  std::to_string(total) + " frames it declares; " + output + " is not written";
        return false;
    }
    result.nonFiniteOut = nonFinite.count;
    result.firstNonFiniteOut = nonFinite.first;
    if (result.frames)
        result.rmsOut = std::sqrt(sumSquares / static_cast<double>(result.frames * fileChannels));
    if (pResult)
        *pResult = result;
    if (nonFinite.count)
    {
        *pError = "the plug-in put out " + NonFiniteText(nonFinite) + "; " + output + " is not written";
        return false;
    }
    const int written = sf_error(pOut.get());
    const int closed = sf_close(pOut.release());
    if (written != SF_ERR_NO_ERROR || closed != 0)
    {
        *pError = "cannot write " + output + ": " + sf_error_number(written ? written : closed);
        return false;
    }
    // The header and the last frames are written as the file closes: what reads back short was
    // not written whole.
    // Headerless audio is read as what it was written as.
    SF_INFO back = {};
    if ((outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
        back = outInfo;
    lseek(file.Descriptor(), 0, SEEK_SET);
    FilePtr pBack(sf_open_fd(file.Descriptor(), SFM_READ, &back, SF_FALSE));
    if (!pBack || back.frames < static_cast<sf_count_t>(result.frames))
    {
        *pError = "cannot write " + output + ": the finished file does not read back whole";
        return false;
    }
    pBack.reset();
    return file.Commit(pError);
}

}
