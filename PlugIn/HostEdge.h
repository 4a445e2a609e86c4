// The effect's host edge: what every plug-in format does between a host and the effect it wraps,
// written once and applied by each format's wrapper whatever SDK layer lies below it. Parameter
// values are held to 0..1, sample rates and block sizes checked, programs kept within the presets,
// a mono host's blocks fed to a stereo-only effect on a second channel of its own, the effect reset
// when processing starts or resumes, and every text for a host buffer bounded and terminated. The
// rules for values, rates, block sizes and texts are those of Base/vtbase.h, which the SDK
// stand-ins below the wrappers read too. The wrappers keep their formats' names and answers (an
// error code, or nothing) for what is refused.
//
// Threads: every call that reaches the effect takes its critical region (Common/filter.h), the
// render included, which holds it for the whole block. A render therefore waits while another
// thread sets a parameter, chooses a program, restores a state, or reads a program name or a
// parameter's text, for as long as that call is inside: the reads take only the copy of the values
// under it and form their texts outside. No call allocates, touches a file or calls the host
// inside the region, but a set-up that sizes the buffers (SetBlockSize, Prepare) and a block
// longer than any prepared for (an offline host's), which makes room once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Common/filterwrap.h"

class CHostEdge
{
public:
    // The edge of an effect its wrapper owns; a wrapper whose effect is a member passes its
    // address before constructing it, and the edge does not touch it until then.
    explicit CHostEdge(CFilterWrap* pEffect) : m_pEffect(pEffect) {}
    CHostEdge(const CHostEdge&) = delete;
    CHostEdge& operator=(const CHostEdge&) = delete;

    CFilterWrap* Effect() const { return m_pEffect; }

    // ---- the rules, for wrappers that answer before they pass a value on ------------------------

    // A parameter value held to 0..1; NaN is no value.
    static std::optional<float> ParameterValue(float fValue) { return VTHostParameterValue(fValue); }
    // A sample rate in whole hertz: a finite rate of 1 to kVTMaxSampleRate once its fraction is dropped.
    static std::optional<uint32_t> SampleRate(double dRate) { return VTHostSampleRate(dRate); }
    // A block size: 1 to 2^31 - 1 frames.
    static bool IsBlockSize(int64_t lFrames) { return VTIsHostBlockSize(lFrames); }
    // The most frames the effect is prepared for ahead; a longer block still runs in full, the
    // effect grows for it.
    static constexpr uint32_t kMaxPreparedFrames = kVTMaxPreparedFrames;
    bool IsParameter(int64_t lIndex) const;
    bool IsProgram(int64_t lProgram) const;

    // ---- the effect behind the rules -------------------------------------------------------------

    // The value the effect took, or none for a refused index or value.
    std::optional<float> SetParameter(int32_t lIndex, float fValue);
    // 0 for an index outside the parameters.
    float GetParameter(int32_t lIndex);
    // False, and the effect keeps its rate, for a rate that is refused.
    bool SetSampleRate(double dRate);
    // False for a size that is refused or that the effect has no memory for; the effect is
    // prepared for kMaxPreparedFrames at the most.
    bool SetBlockSize(int64_t lFrames);
    // A program outside the presets changes nothing and gives false.
    bool SetProgram(int32_t lProgram);
    // The channels the host will process, 1 or 2 (more are taken as 2): the count the effect is
    // told is the one its blocks will have, 2 for a stereo-only effect fed mono.
    void SetChannels(uint32_t dwChannels);
    // Processing starts or resumes from silence.
    void Reset();

    // One block of 1 or 2 channels, replacing or adding to the outputs; false, touching nothing,
    // without channel arrays or frames. A mono block for an effect that processes only stereo gets
    // a second channel of its own, a copy of its input whose result is dropped.
    bool Process(float* const* ppIn, float* const* ppOut, uint32_t dwChannels, int64_t lFrames, bool bAccumulate);
    // Room for mono blocks of up to dwFrames on a stereo-only effect, so that processing them
    // allocates nothing (longer blocks grow it, or run in pieces). False without memory.
    bool Prepare(uint32_t dwFrames);
    void Release();

    // ---- texts, into a buffer of cbOut bytes, always terminated (nothing for a null buffer) -------

    void EffectName(char* pszOut, size_t cbOut);
    // The empty text for an index outside the parameters.
    void ParameterName(int32_t lIndex, char* pszOut, size_t cbOut);
    void ParameterLabel(int32_t lIndex, char* pszOut, size_t cbOut);
    void ParameterDisplay(int32_t lIndex, char* pszOut, size_t cbOut);
    // The name of the current values, and of a stored program (false, with the empty text, for one
    // that does not exist).
    void ProgramName(char* pszOut, size_t cbOut);
    bool ProgramNameIndexed(int32_t lProgram, char* pszOut, size_t cbOut);
    // Names the current values from a host's text, read no further than a name holds.
    void SetProgramName(const char* pszName);

private:
    void ParameterText(void (CFilterWrap::*pfnGet)(int32_t, char*), int32_t lIndex, char* pszOut, size_t cbOut);
    void UseChannels(uint32_t dwChannels);
    void ProcessMonoOnStereo(float* pIn, float* pOut, uint32_t dwFrames, bool bAccumulate);

    CFilterWrap* m_pEffect;
    // The second channel of a stereo-only effect fed mono: a copy of the input, and the output
    // that is dropped.
    std::vector<float> m_SecondIn;
    std::vector<float> m_SecondOut;
};
