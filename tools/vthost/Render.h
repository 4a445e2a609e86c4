// Renders an audio file through a hosted plug-in block by block (libsndfile for the files), in the
// steps that each hold their rules: the paths checked and the files opened before any plug-in
// code runs, the render, and the finish that checks what was rendered. The caller closes the
// plug-in before OUT takes its name (Output().Commit()), so that nothing the plug-in does can fail
// the run after OUT was replaced.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tools/vthost/OutputFile.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

struct CDeclared;

// The magnitude vthost holds each encoding's samples to before its writer gets them. libsndfile
// clips only plain PCM; the codecs turn floats into integers on their own, so that what lies beyond
// full scale wraps to the other sign or indexes past a table, and a few (PAF 24-bit, DWVW, SDS) wrap
// at full scale itself: every encoding of integer samples is held to the largest float below 1
// (GSM 6.10 saturates there), unless kEncodingHolds says less. The G.72x and NMS ADPCM predictors
// overflow and wrap before full scale: they are held where clipped tones stay whole. The float
// encodings, and the lossy ones that keep their own scale, hold what lies beyond and are not held.
struct EncodingHold
{
    int subtype;
    float level;
};
constexpr float kHeldAtFullScale = 0x1.fffffep-1f;
constexpr float kNotHeld = std::numeric_limits<float>::infinity();
inline constexpr EncodingHold kEncodingHolds[] = {
    {SF_FORMAT_FLOAT, kNotHeld},
    {SF_FORMAT_DOUBLE, kNotHeld},
    {SF_FORMAT_VORBIS, kNotHeld},
    {SF_FORMAT_OPUS, kNotHeld},
    {SF_FORMAT_MPEG_LAYER_I, kNotHeld},
    {SF_FORMAT_MPEG_LAYER_II, kNotHeld},
    {SF_FORMAT_MPEG_LAYER_III, kNotHeld},
    {SF_FORMAT_G721_32, 0.7f},
    {SF_FORMAT_G723_24, 0.6f},
    {SF_FORMAT_G723_40, 0.75f},
    {SF_FORMAT_NMS_ADPCM_16, 0.99f},
    {SF_FORMAT_NMS_ADPCM_24, 0.99f},
    {SF_FORMAT_NMS_ADPCM_32, 0.99f},
};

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
    // The frames rendered, and those the finished file holds: more where its format pads the audio
    // to whole blocks (PAF's 24-bit blocks of 10 frames, ADPCM's blocks).
    uint64_t frames = 0;
    uint64_t framesInFile = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    // libsndfile's format of the output.
    int format = 0;
    // Of the finite samples the plug-in put out, before the output's format clipped them.
    float peakOut = 0.0f;
    double rmsOut = 0.0;
    // Of the samples the finished file holds.
    float peakInFile = 0.0f;
    // Output samples beyond full scale, held there where the output's encoding is integer.
    uint64_t clipped = 0;
    bool bIntegerOutput = false;
    // The magnitude an integer encoding's samples are held to: full scale (1), or less for codecs
    // that wrap before it.
    float heldAt = 1.0f;
    // Samples that are NaN or infinite, and the frame of the first.
    uint64_t nonFiniteIn = 0, firstNonFiniteIn = 0;
    uint64_t nonFiniteOut = 0, firstNonFiniteOut = 0;
};

class CRender
{
public:
    CRender() = default;
    ~CRender();
    CRender(const CRender&) = delete;
    CRender& operator=(const CRender&) = delete;

    // Checks the paths and opens the files; no plug-in code runs here. IN (a file, or "-" for
    // standard input) must be a mono or stereo audio file that holds what its header declares; one
    // that cannot seek (a pipe, a FIFO) is first copied whole into an unnamed temporary file in
    // $TMPDIR or /tmp, and that copy is read as any file.
    // OUT's format follows its name's extension (a name whose extension no format has keeps IN's),
    // with IN's channels and rate; OUT must not be IN (by any path, link or descriptor), and its
    // temporary file is made (COutputFile::Create). IN's samples that are not finite numbers are
    // reported through options.warning. False with a message.
    bool Open(const std::string& input, const std::string& output, const RenderOptions& options, std::string* pError);
    // OUT: to protect the hosted bundle's folder, check for program files and commit.
    COutputFile& Output() { return m_out; }
    // Renders IN through the plug-in into the temporary file. False with a message.
    bool Run(IHostedPlugin& plugin, std::string* pError);
    // Checks that IN gave all the frames it declares and the plug-in only finite numbers, finishes
    // the file and reads it back whole. False with a message.
    bool Finish(RenderResult* pResult, std::string* pError);

private:
    bool OpenInput(const std::string& input, struct stat* pInStat, std::string* pError);
    bool ReadMended(const CDeclared& declared, bool bCopied, uint64_t* pStart, std::string* pError);
    void CloseFiles();

    std::string m_input;  // for messages
    std::string m_output;
    RenderOptions m_options;
    int m_inFd = -1;
    // The frames IN's header declares, where it declares them.
    uint64_t m_declaredFrames = 0;
    SNDFILE* m_pIn = nullptr;
    SNDFILE* m_pOut = nullptr;
    SF_INFO m_info = {};
    SF_INFO m_outInfo = {};
    COutputFile m_out;
    RenderResult m_result;
    double m_sumSquares = 0.0;
};

}
