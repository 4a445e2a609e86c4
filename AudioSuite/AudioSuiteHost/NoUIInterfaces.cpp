#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"

#include <cmath>

int32_t NormalizedToControlValue(float v)
{
    double d = v;
    if (std::isnan(d) || d > 1.0)
        d = 1.0;
    else if (d < 0.0)
        d = 0.0;
    return static_cast<int32_t>(std::floor(d * 4294967295.0 - 2147483648.0 + 0.5));
}

float ControlValueToNormalized(int32_t value)
{
    const double d = static_cast<float>(value);
    return static_cast<float>((d + 2147483648.0) / 4294967295.0);
}
