/*
 * Applies the host edge's rules to a wrapped CFilterWrap: parameter indices, programs, sample
 * rates and block sizes are checked before the effect is reached. Channel, buffer, program and
 * program-name calls also take the effect's lock (CFilterLock). Process sends blocks to the effect
 * and tells it a new channel count only on a change, through UseChannels. A mono block for a
 * stereo-only effect goes to ProcessMonoOnStereo, which uses the second-channel buffers that
 * Prepare sizes and Release frees. Texts pass through VTWriteHostText, whose lambdas fill the
 * text's scratch.
 */
#include "PlugIn/HostEdge.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---- the rules ---------------------------------------------------------------------------------------

bool CHostEdge::IsParameter(int64_t lIndex) const { return lIndex >= 0 && lIndex < m_pEffect->GetParameterCount(); }

bool CHostEdge::IsProgram(int64_t lProgram) const { return lProgram >= 0 && lProgram < m_pEffect->GetPresetCount(); }

// ---- the effect --------------------------------------------------------------------------------------

std::optional<float> CHostEdge::SetParameter(int32_t lIndex, float fValue)
{
    // The value is checked before the index, so a NaN is refused for any index. The effect gets
    // the held value, not the host's (1.7 becomes 1.0).
    const std::optional<float> held = ParameterValue(fValue);
    if (!held || !IsParameter(lIndex))
        return std::nullopt;
    m_pEffect->SetParameter(lIndex, *held);
    return held;
}

float CHostEdge::GetParameter(int32_t lIndex) { return IsParameter(lIndex) ? m_pEffect->GetParameter(lIndex) : 0.0f; }

bool CHostEdge::SetSampleRate(double dRate)
{
    const std::optional<uint32_t> rate = SampleRate(dRate);
    return rate && m_pEffect->SetSampleRate(*rate);
}

bool CHostEdge::SetBlockSize(int64_t lFrames)
{
    // The size is checked as 1 to 2^31 - 1 first, so the cast to uint32_t cannot wrap. The effect
    // is prepared for at most kMaxPreparedFrames; a longer block grows it later.
    return IsBlockSize(lFrames) &&
           m_pEffect->SetBlockSize(std::min(static_cast<uint32_t>(lFrames), kMaxPreparedFrames));
}

bool CHostEdge::SetProgram(int32_t lProgram)
{
    CFilterLock lock(m_pEffect);
    if (!IsProgram(lProgram))
        return false;
    m_pEffect->SetPreset(lProgram);
    return true;
}

void CHostEdge::SetChannels(uint32_t dwChannels)
{
    // 0 becomes 1 and 5 becomes 2. A mono host on a stereo-only effect tells it 2, the count
    // ProcessMonoOnStereo will use, so its first block brings no change.
    const uint32_t n = std::clamp(dwChannels, 1u, 2u);
    CFilterLock lock(m_pEffect);
    UseChannels(n == 1 && m_pEffect->IsOnlyStereo() ? 2 : n);
}

void CHostEdge::Reset() { m_pEffect->Reset(); }

// ---- processing --------------------------------------------------------------------------------------

bool CHostEdge::Prepare(uint32_t dwFrames)
{
    CFilterLock lock(m_pEffect);
    try
    {
        // A failure on the second buffer would leave the first one sized; Release then empties
        // both, so the room is never taken from one alone.
        m_SecondIn.assign(dwFrames, 0.0f);
        m_SecondOut.assign(dwFrames, 0.0f);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        Release();
        return false;
    }
}

void CHostEdge::Release()
{
    CFilterLock lock(m_pEffect);
    // Assigning an empty vector gives the memory back, which clear() would keep.
    m_SecondIn = std::vector<float>();
    m_SecondOut = std::vector<float>();
}

bool CHostEdge::Process(float* const* ppIn, float* const* ppOut, uint32_t dwChannels, int64_t lFrames,
                        bool bAccumulate)
{
    // Only ppIn[0] and ppIn[1] are ever read, however many channels the host names.
    const uint32_t n = std::min(dwChannels, 2u);
    if (!ppIn || !ppOut || n == 0 || !IsBlockSize(lFrames))
        return false;
    const auto dwFrames = static_cast<uint32_t>(lFrames);
    float* apIn[2] = {ppIn[0], n > 1 ? ppIn[1] : nullptr};
    float* apOut[2] = {ppOut[0], n > 1 ? ppOut[1] : nullptr};

    CFilterLock lock(m_pEffect);
    // Only a mono block with both pointers goes to the second-channel path; one with a null
    // pointer falls through to ProcessBlock with one channel.
    if (n == 1 && apIn[0] && apOut[0] && m_pEffect->IsOnlyStereo())
    {
        ProcessMonoOnStereo(apIn[0], apOut[0], dwFrames, bAccumulate);
        return true;
    }
    UseChannels(n);
    m_pEffect->ProcessBlock(apIn, apOut, dwFrames, bAccumulate);
    return true;
}

void CHostEdge::UseChannels(uint32_t dwChannels)
{
    // Most blocks have the count of the last one: the effect and its children are told only of a change.
    if (m_pEffect->GetChannels() != dwChannels)
        m_pEffect->SetChannels(dwChannels);
}

void CHostEdge::ProcessMonoOnStereo(float* pIn, float* pOut, uint32_t dwFrames, bool bAccumulate)
{
    // A host whose blocks outgrow what was prepared (an offline one) makes room once; without the
    // memory the block runs in pieces of the room there is.
    if (m_SecondIn.size() < dwFrames)
    {
        try
        {
            m_SecondIn.resize(dwFrames);
            m_SecondOut.resize(dwFrames);
        }
        catch (const std::bad_alloc&)
        {
            m_SecondOut.resize(m_SecondIn.size());
        }
    }
    // The room is the smaller buffer. With 512 prepared and a 1300-frame block that could not
    // grow, the block runs as 512, 512 and 276 frames.
    const uint32_t dwRoom = static_cast<uint32_t>(std::min(m_SecondIn.size(), m_SecondOut.size()));
    if (dwRoom == 0)
    {
        // No second channel to be had: the first one runs alone.
        float* apIn[2] = {pIn, nullptr};
        float* apOut[2] = {pOut, nullptr};
        UseChannels(1);
        m_pEffect->ProcessBlock(apIn, apOut, dwFrames, bAccumulate);
        return;
    }
    UseChannels(2);
    for (uint32_t dwDone = 0; dwDone < dwFrames;)
    {
        const uint32_t dwPiece = std::min(dwFrames - dwDone, dwRoom);
        // The second channel's input is a copy of this piece of the mono input.
        std::memcpy(m_SecondIn.data(), pIn + dwDone, sizeof(float) * dwPiece);
        if (bAccumulate)
            std::fill(m_SecondOut.begin(), m_SecondOut.begin() + dwPiece, 0.0f);
        float* apIn[2] = {pIn + dwDone, m_SecondIn.data()};
        float* apOut[2] = {pOut + dwDone, m_SecondOut.data()};
        // The first channel's pointers are offset by dwDone, so its result lands in place in the
        // host's buffers.
        m_pEffect->ProcessBlock(apIn, apOut, dwPiece, bAccumulate);
        dwDone += dwPiece;
    }
}

// ---- texts -------------------------------------------------------------------------------------------

void CHostEdge::EffectName(char* pszOut, size_t cbOut)
{
    VTWriteHostText(pszOut, cbOut, [&](char* psz) { return m_pEffect->GetEffectName(psz), true; });
}

void CHostEdge::ParameterText(void (CFilterWrap::*pfnGet)(int32_t, char*), int32_t lIndex, char* pszOut, size_t cbOut)
{
    VTWriteHostText(pszOut, cbOut, [&](char* psz) {
        // An index outside the parameters calls no getter.
        if (IsParameter(lIndex))
            (m_pEffect->*pfnGet)(lIndex, psz);
        return true;
    });
}

void CHostEdge::ParameterName(int32_t lIndex, char* pszOut, size_t cbOut)
{
    ParameterText(&CFilterWrap::GetParameterName, lIndex, pszOut, cbOut);
}

void CHostEdge::ParameterLabel(int32_t lIndex, char* pszOut, size_t cbOut)
{
    ParameterText(&CFilterWrap::GetParameterLabel, lIndex, pszOut, cbOut);
}

void CHostEdge::ParameterDisplay(int32_t lIndex, char* pszOut, size_t cbOut)
{
    ParameterText(&CFilterWrap::GetParameterDisplay, lIndex, pszOut, cbOut);
}

// A name is copied under the region, which a render waits for, into the text's own scratch; the
// host's buffer gets it after the region is left.
void CHostEdge::ProgramName(char* pszOut, size_t cbOut)
{
    VTWriteHostText(pszOut, cbOut, [&](char* psz) {
        CFilterLock lock(m_pEffect);
        m_pEffect->GetPresetName(psz);
        return true;
    });
}

bool CHostEdge::ProgramNameIndexed(int32_t lProgram, char* pszOut, size_t cbOut)
{
    return VTWriteHostText(pszOut, cbOut, [&](char* psz) {
        CFilterLock lock(m_pEffect);
        // A program outside the presets gives false without asking the effect.
        return IsProgram(lProgram) && m_pEffect->GetPresetNameIndexed(lProgram, psz);
    });
}

void CHostEdge::SetProgramName(const char* pszName)
{
    if (!pszName)
        return;
    // The buffer is zeroed and one byte longer than a name, so the copy stays terminated when the
    // host's text is longer.
    char szName[kVTMaxPresetNameChars + 1] = {};
    VTCopyText(szName, pszName, kVTMaxPresetNameChars);
    CFilterLock lock(m_pEffect);
    m_pEffect->SetPresetName(szName);
}
