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
    // The frames of each block the plug-in gets; the files are read and written in large chunks
    // whatever it is.
    uint32_t blockSize = 512;
    // Called after every chunk with the frames done and the frames in the file.
    std::function<void(uint64_t, uint64_t)> progress;
    // Called with what the user should know before the render goes on (non-finite input).
    std::function<void(const std::string&)> warning;
};

struct RenderResult
{
    uint64_t frames = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    // libsndfile's format of the output.
    int format = 0;
    // Of the finite output samples.
    float peakOut = 0.0f;
    double rmsOut = 0.0;
    // Output samples beyond full scale, clipped where the output's format is integer.
    uint64_t clipped = 0;
    bool bIntegerOutput = false;
    // Samples that are NaN or infinite, and the frame of the first.
    uint64_t nonFiniteIn = 0, firstNonFiniteIn = 0;
    uint64_t nonFiniteOut = 0, firstNonFiniteOut = 0;
};

// Mono or stereo input at the file's rate. The output's format follows its name's extension (a
// name whose extension no format has keeps the input's format), with the input's channels and
// rate. The output is written to a temporary file and takes the output's name only when the
// render is complete: input and output that are the same file, an output that is a program file
// in use, a plug-in that cannot run or that puts out samples that are not finite numbers, an
// input that ends before the frames it declares, and a failed write leave the old output as it
// was. False with a message.
bool RenderFile(IHostedPlugin& plugin, const std::string& input, const std::string& output,
                const RenderOptions& options, RenderResult* pResult, std::string* pError);

}
