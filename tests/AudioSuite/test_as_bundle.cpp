// The group creation of a test bundle around the AudioSuite entry: it fails as the test asks.
#include <stdexcept>

#include "AudioSuite/AudioSuiteHost/NoUIGroup.h"

namespace
{
int g_nMode = 0;
}

// 0: no group; 1 and 2: a library error (2 of the lowest code); 3: any other exception.
extern "C" __attribute__((visibility("default"))) void VTTestSetGroupFailure(int nMode) { g_nMode = nMode; }

CNoUIGroup* CreateProcessGroup()
{
    switch (g_nMode)
    {
    case 1:
        throw CDAEError(-1234);
    case 2:
        throw CDAEError(INT16_MIN);
    case 3:
        throw std::runtime_error("no group");
    default:
        return nullptr;
    }
}
