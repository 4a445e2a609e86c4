// Serial biquad sections run as one pipeline: at step s section k works on sample s - k, the
// sections side by side in the lanes of one vector per channel. A block of n samples takes
// n + sections - 1 steps, and the sections' recurrences overlap instead of following each other.
// Each lane does exactly its section's step (the sum in the fixed order, the input test, the
// output guards and the restart), and a lane outside its samples keeps its history, so the result
// is bit for bit that of the sections run one after the other, at every vector width.
#pragma once

#include <cstdint>

#include "Common/biquad.h"
#include "Common/toneremove.h"

// The vector widths the pipeline is built for. The build runs on any x86-64 machine: the width is
// chosen when the pipeline first runs, from what the machine offers.
enum class VTVectorWidth : int32_t
{
    kBaseline = 0,  // 4 lanes
    kAVX2,          // 8 lanes
    kAVX512,        // 16 lanes
};

// The widest width the machine runs.
VTVectorWidth VTMachineVectorWidth();
// The width in use: the machine's, unless one is forced.
VTVectorWidth VTPipelineWidth();
// Forces a width for tests and benchmarks; false, changing nothing, when the machine lacks it.
bool VTForcePipelineWidth(VTVectorWidth eWidth);
// Back to the machine's width.
void VTUnforcePipelineWidth();

constexpr int32_t kVTMaxPipelineSections = 16;

// The sections of one pipeline in their order, with each one's history on both channels.
struct VTSectionChain
{
    const _FilterTaps* apTaps[kVTMaxPipelineSections];
    _FilterState* apState[2][kVTMaxPipelineSections];
    int32_t lSections;
};

// Runs both channels of dwSamples frames from apIn through the chain to apOut (added when
// bAccumulate); every pointer must be there, and apIn[1] must not be apOut[0]. An input may be its
// output. When the vectors in use hold fewer lanes than there are sections, the sections run in
// groups, those after the first in place in apOut, or in apScratch when accumulating (then it
// must be there, and be neither output).
void VTRunSectionPipeline(const VTSectionChain& rChain, float* const apIn[2], float* const apOut[2],
                          float* const apScratch[2], uint32_t dwSamples, bool bAccumulate);

// The tone remover's sections, in double precision with its bound and without the input test.
struct VTToneChain
{
    const _ToneTaps* apTaps[CToneRemove::kMaxSections];
    _ToneState* apState[2][CToneRemove::kMaxSections];
    int32_t lSections;
};

// Runs both channels (all four pointers there, apIn[1] not apOut[0]) through the chain, in chunks
// converted to double: the groups of sections in place in the chunk, the result rounded to float
// and written to apOut, or added when bAccumulate.
void VTRunTonePipeline(const VTToneChain& rChain, float* const apIn[2], float* const apOut[2], uint32_t dwSamples,
                       bool bAccumulate);
