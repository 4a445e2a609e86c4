#include "tools/vthost/Render.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vthost
{

namespace
{

struct CloseFile
{
    void operator()(SNDFILE* p) const { sf_close(p); }
};
using FilePtr = std::unique_ptr<SNDFILE, CloseFile>;

}

bool RenderFile(IHostedPlugin& plugin, const std::string& input, const std::string& output,
                const RenderOptions& options, RenderResult* pResult, std::string* pError)
{
    if (options.blockSize == 0)
    {
        *pError = "the block size must be at least 1";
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
    SF_INFO outInfo = info;
    outInfo.frames = 0;
    FilePtr pOut(sf_open(output.c_str(), SFM_WRITE, &outInfo));
    if (!pOut)
    {
        *pError = "cannot write " + output + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_command(pOut.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const uint32_t fileChannels = static_cast<uint32_t>(info.channels);
    const uint32_t block = options.blockSize;
    const uint64_t total = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    std::vector<float> interleaved(static_cast<size_t>(block) * fileChannels);
    std::vector<std::vector<float>> ins(plugin.InputCount(), std::vector<float>(block));
    std::vector<std::vector<float>> outs(plugin.OutputCount(), std::vector<float>(block));
    std::vector<float*> inPtrs, outPtrs;
    for (auto& v : ins)
        inPtrs.push_back(v.data());
    for (auto& v : outs)
        outPtrs.push_back(v.data());

    plugin.SetSampleRate(info.samplerate);
    plugin.SetBlockSize(block);
    plugin.Resume();

    RenderResult result;
    result.channels = fileChannels;
    result.sampleRate = static_cast<uint32_t>(info.samplerate);
    double sumSquares = 0.0;
    for (;;)
    {
        sf_count_t got = sf_readf_float(pIn.get(), interleaved.data(), block);
        if (got <= 0)
            break;
        const uint32_t n = static_cast<uint32_t>(got);
        // Plug-in channels beyond the file's take its last channel.
        for (uint32_t c = 0; c < ins.size(); ++c)
        {
            uint32_t from = std::min(c, fileChannels - 1);
            for (uint32_t s = 0; s < n; ++s)
                ins[c][s] = interleaved[s * fileChannels + from];
        }
        plugin.Process(inPtrs.data(), outPtrs.data(), n);
        for (uint32_t c = 0; c < fileChannels; ++c)
        {
            const std::vector<float>& from = outs[std::min<size_t>(c, outs.size() - 1)];
            for (uint32_t s = 0; s < n; ++s)
            {
                float v = from[s];
                interleaved[s * fileChannels + c] = v;
                result.peakOut = std::max(result.peakOut, std::fabs(v));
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
    if (result.frames)
        result.rmsOut = std::sqrt(sumSquares / static_cast<double>(result.frames * fileChannels));
    if (pResult)
        *pResult = result;
    return true;
}

}
