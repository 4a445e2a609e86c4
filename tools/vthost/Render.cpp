#include "tools/vthost/Render.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "Base/vtbase.h"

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

// The numbers in parentheses on a line of libsndfile's log.
std::vector<uint64_t> Bracketed(const std::string& line)
{
    std::vector<uint64_t> numbers;
    for (size_t at = line.find('('); at != std::string::npos; at = line.find('(', at + 1))
    {
        size_t digit = line.find_first_of("0123456789", at);
        if (digit != std::string::npos && line.find_first_not_of("shouldbe ", at + 1) == digit)
            numbers.push_back(std::strtoull(line.c_str() + digit, nullptr, 10));
    }
    return numbers;
}

// Sizes that streaming writers put in a header they never come back to: no length at all.
bool IsPlaceholder(uint64_t size) { return size == 0 || size >= 0x7FFFF000u; }

// What libsndfile noted, reading IN's header, that shows IN holds less than the header declares
// (a file cut short); empty when nothing does. A file longer than its header says is whole.
std::string CutShort(SNDFILE* p, const SF_INFO& info)
{
    // A whole Ogg stream ends with a page that tells its length.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && info.seekable && info.frames == SF_COUNT_MAX)
        return "its stream stops before its last page";
    std::vector<char> log(1 << 16, '\0');
    sf_command(p, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line)
    {
        line.erase(0, line.find_first_not_of(' '));
        const std::vector<uint64_t> numbers = Bracketed(line);
        // "data : 1764000 (should be 881978)": the audio's chunk is larger than what follows it.
        const size_t colon = line.find(" : ");
        std::string chunk = colon == std::string::npos ? std::string() : line.substr(0, colon);
        chunk.erase(chunk.find_last_not_of(' ') + 1);
        if ((chunk == "data" || chunk == "SSND" || chunk == "Data Size") && numbers.size() == 1 &&
            line.find("(should be ") != std::string::npos)
        {
            const uint64_t declared = std::strtoull(line.c_str() + colon + 3, nullptr, 10);
            if (!IsPlaceholder(declared) && declared > numbers[0] + 1)
                return "its header declares \"" + line + "\"";
        }
        // The frames the header declares against those the audio's chunk holds.
        if (line.rfind("*** calculated from length of 'SSND' chunk", 0) == 0 && numbers.size() == 1)
        {
            const std::vector<uint64_t> declared = Bracketed(previous);
            if (declared.size() == 1 && declared[0] > numbers[0])
                return "its header declares " + std::to_string(declared[0]) + " frames and it holds " +
                       std::to_string(numbers[0]);
        }
        unsigned long long counted = 0, declared = 0;
        if (std::sscanf(line.c_str(), "*** Calculated frame count %llu does not match value from 'ds64' chunk of %llu",
                        &counted, &declared) == 2 &&
            declared > counted)
            return "its header declares " + std::to_string(declared) + " frames and it holds " + std::to_string(counted);
    }
    return std::string();
}

// Formats whose header libsndfile writes with the first frames: a file of none needs it written.
bool WritesHeaderWithFrames(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG;
}

std::string Channels(int n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

}

CRender::~CRender() { CloseFiles(); }

void CRender::CloseFiles()
{
    if (m_pIn)
        sf_close(m_pIn);
    if (m_pOut)
        sf_close(m_pOut);
    m_pIn = m_pOut = nullptr;
}

bool CRender::Open(const std::string& input, const std::string& output, const RenderOptions& options,
                   std::string* pError)
{
    if (options.blockSize == 0)
    {
        *pError = "the block size must be at least 1";
        return false;
    }
    m_options = options;
    m_input = input == "-" ? "standard input" : input;
    m_output = output;
    if (input.empty())
    {
        *pError = "cannot read \"\": that is no file name";
        return false;
    }
    // Standard input is compared with OUT by its descriptor, a file by its path.
    struct stat inStat;
    const bool bInputFound = input == "-" ? fstat(STDIN_FILENO, &inStat) == 0 : stat(input.c_str(), &inStat) == 0;
    if (bInputFound && S_ISDIR(inStat.st_mode))
    {
        *pError = "cannot read " + m_input + ": it is a folder, not an audio file";
        return false;
    }
    m_pIn = input == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &m_info, SF_FALSE) : sf_open(input.c_str(), SFM_READ, &m_info);
    if (!m_pIn)
    {
        *pError = "cannot read " + m_input + ": " + sf_strerror(nullptr);
        return false;
    }
    if (m_info.channels != 1 && m_info.channels != 2)
    {
        *pError = m_input + " has " + Channels(m_info.channels) + "; only mono and stereo are rendered";
        return false;
    }
    if (!VTHostSampleRate(m_info.samplerate))
    {
        const std::string highest = std::to_string(kVTMaxSampleRate) + " Hz";
        *pError = m_input + " is sampled at " + std::to_string(m_info.samplerate) + " Hz; the effects are made for 1 Hz to " +
                  highest + ", so resample it to " + highest + " or less";
        return false;
    }
    const std::string cut = CutShort(m_pIn, m_info);
    if (!cut.empty())
    {
        *pError = "cannot read " + m_input + ": it was cut short: " + cut + "; " + output + " is not written";
        return false;
    }
    m_outInfo = m_info;
    m_outInfo.frames = 0;
    m_outInfo.format = OutputFormat(m_info, output);
    if (!m_outInfo.format)
    {
        *pError = "cannot write " + output + ": the format its name asks for cannot hold " + Channels(m_info.channels) +
                  " at " + std::to_string(m_info.samplerate) + " Hz";
        return false;
    }
    if (!m_out.Create(output, pError, options.warning))
        return false;
    if (bInputFound && m_out.Is(inStat))
    {
        m_out.Discard();
        *pError = m_input + " and " + output + " are the same file: vthost never writes over its input";
        return false;
    }
    m_pOut = sf_open_fd(m_out.Descriptor(), SFM_WRITE, &m_outInfo, SF_FALSE);
    if (!m_pOut)
    {
        *pError = "cannot write " + output + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_command(m_pOut, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    m_result = RenderResult();
    m_result.channels = static_cast<uint32_t>(m_info.channels);
    m_result.sampleRate = static_cast<uint32_t>(m_info.samplerate);
    m_result.format = m_outInfo.format;
    m_result.bIntegerOutput = !HoldsBeyondFullScale(m_outInfo.format);
    if (MayHoldNonFinite(m_info.format))
    {
        std::vector<float> buffer(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(m_info.channels));
        CNonFinite found;
        if (!ScanInput(m_pIn, m_info, buffer, &found))
        {
            *pError = "cannot read " + m_input + " again from its start";
            return false;
        }
        m_result.nonFiniteIn = found.count;
        m_result.firstNonFiniteIn = found.first;
        if (found.count && options.warning)
            options.warning(m_input + " holds " + NonFiniteText(found));
    }
    return true;
}

bool CRender::Run(IHostedPlugin& plugin, std::string* pError)
{
    if (plugin.InputCount() == 0 || plugin.OutputCount() == 0)
    {
        *pError = "the plug-in has no audio inputs or outputs";
        return false;
    }
    const uint32_t fileChannels = m_result.channels;
    const uint32_t block = m_options.blockSize;
    const uint32_t chunk = block >= kChunkFrames ? block : (kChunkFrames + block - 1) / block * block;
    const uint64_t total = m_info.frames > 0 ? static_cast<uint64_t>(m_info.frames) : 0;
    std::vector<float> interleaved(static_cast<size_t>(chunk) * fileChannels);
    std::vector<std::vector<float>> ins(plugin.InputCount(), std::vector<float>(chunk));
    std::vector<std::vector<float>> outs(plugin.OutputCount(), std::vector<float>(chunk));
    std::vector<float*> inPtrs(ins.size()), outPtrs(outs.size());

    plugin.SetSampleRate(m_info.samplerate);
    plugin.SetBlockSize(block);
    if (!plugin.Resume())
    {
        *pError = plugin.Failure();
        return false;
    }
    for (;;)
    {
        const sf_count_t got = ReadFrames(m_pIn, interleaved.data(), chunk, m_info.channels);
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
                    if (m_result.nonFiniteOut++ == 0)
                        m_result.firstNonFiniteOut = m_result.frames + s;
                    continue;
                }
                const float magnitude = std::fabs(v);
                m_result.peakOut = std::max(m_result.peakOut, magnitude);
                m_result.clipped += magnitude > 1.0f;
                m_sumSquares += static_cast<double>(v) * v;
            }
        }
        if (sf_writef_float(m_pOut, interleaved.data(), got) != got)
        {
            plugin.Suspend();
            *pError = "cannot write " + m_output + ": " + sf_strerror(m_pOut);
            return false;
        }
        m_result.frames += n;
        if (m_options.progress)
            m_options.progress(m_result.frames, std::max(total, m_result.frames));
    }
    plugin.Suspend();
    return true;
}

bool CRender::Finish(RenderResult* pResult, std::string* pError)
{
    const uint64_t total = m_info.frames > 0 ? static_cast<uint64_t>(m_info.frames) : 0;
    if (DeclaresItsLength(m_info) && m_result.frames < total)
    {
        *pError = "cannot read " + m_input + ": it ends after " + std::to_string(m_result.frames) + " of the " +
                  std::to_string(total) + " frames it declares; " + m_output + " is not written";
        return false;
    }
    if (m_result.frames)
        m_result.rmsOut = std::sqrt(m_sumSquares / static_cast<double>(m_result.frames * m_result.channels));
    if (m_result.nonFiniteOut)
    {
        *pError = "the plug-in put out " + NonFiniteText({m_result.nonFiniteOut, m_result.firstNonFiniteOut}) + "; " +
                  m_output + " is not written";
        return false;
    }
    if (m_result.frames == 0 && WritesHeaderWithFrames(m_outInfo.format))
        sf_command(m_pOut, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    const int written = sf_error(m_pOut);
    const int closed = sf_close(m_pOut);
    m_pOut = nullptr;
    if (written != SF_ERR_NO_ERROR || closed != 0)
    {
        *pError = "cannot write " + m_output + ": " + sf_error_number(written ? written : closed);
        return false;
    }
    // The header and the last frames are written as the file closes: what reads back short was
    // not written whole. Headerless audio is read as what it was written as.
    SF_INFO back = {};
    if ((m_outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
        back = m_outInfo;
    lseek(m_out.Descriptor(), 0, SEEK_SET);
    FilePtr pBack(sf_open_fd(m_out.Descriptor(), SFM_READ, &back, SF_FALSE));
    if (!pBack || back.frames < static_cast<sf_count_t>(m_result.frames))
    {
        *pError = "cannot write " + m_output + ": the finished file does not read back whole";
        return false;
    }
    std::vector<float> buffer(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(back.channels));
    for (sf_count_t got; (got = ReadFrames(pBack.get(), buffer.data(), kChunkFrames, back.channels)) > 0;)
        for (sf_count_t s = 0; s < got * back.channels; ++s)
            if (std::isfinite(buffer[static_cast<size_t>(s)]))
                m_result.peakInFile = std::max(m_result.peakInFile, std::fabs(buffer[static_cast<size_t>(s)]));
    if (pResult)
        *pResult = m_result;
    return true;
}

}
