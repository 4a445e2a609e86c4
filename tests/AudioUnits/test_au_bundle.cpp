// A component bundle around the test effect, staged like the product's, for the tests that load
// a bundle the way a host does.
#include "AudioUnits/AUHost/TonevariumAU.h"
#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "AudioUnits/test_au_effect.h"

VT_AU_EXPORT ComponentResult TestGainUnitEntry(ComponentParameters* params, void* storage)
{
    return VTUnitEntry<VTBaseUnit<vttest::CAUTestEffect>>(params, storage);
}
