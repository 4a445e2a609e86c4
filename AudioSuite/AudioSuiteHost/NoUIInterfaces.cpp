#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"

#include "Platform/AudioSuite/PlugInLibrary.h"

// The library's own spread, so that the editor's values are the controls' values.
int32_t NormalizedToControlValue(float v) { return CPluginControl_LinearGain::ContinuousToValue(v, 0.0, 1.0); }

float ControlValueToNormalized(int32_t value)
{
    const double d = static_cast<float>(value);
    return static_cast<float>((d + 2147483648.0) / 4294967295.0);
}
