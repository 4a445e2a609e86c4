// Renders an audio file through a hosted plug-in block by block (libsndfile for the files).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/vthost/PluginHost.h"

namespace vthost
{

struct RenderOptions
{
    uint32_t blockSize = 512;
    // Called after every block with the frames done and the frames in the file.
    std::function<void(uint64_t, uint64_t)> progress;
};

struct RenderResult
{
    uint64_t frames = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    float peakOut = 0.0f;
    double rmsOut = 0.0;
};

// Mono or stereo input at the file's rate; the output has the input's format, channels and rate
// (samples beyond full scale are clipped where the format is integer). False with a message.
bool RenderFile(IHostedPlugin& plugin, const std::string& input, const std::string& output,
                const RenderOptions& options, RenderResult* pResult, std::string* pError);

}
