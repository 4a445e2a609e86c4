// A definition with two controls, whose preset rows the compiler holds to one value per control:
// preset_rows.cmake compiles it as it stands, which must pass, and with a row of one value
// (VT_PRESET_ROW_SHORT) or of three (VT_PRESET_ROW_LONG), which must not.
#include "Effects/definition.h"

class CTwoControls : public CFilterWrap
{
public:
    CTwoControls();
};

CTwoControls::CTwoControls()
{
    const auto controls = VTAddControls(*this, {
        {"One", "", 0.5f, 0, {}},
        {"Two", "", 0.5f, 0, {}},
    });
    VTAddPresets(*this, {
        controls.Preset("Both", {0.25f, 0.75f}),
#if defined(VT_PRESET_ROW_SHORT)
        controls.Preset("Short", {0.25f}),
#elif defined(VT_PRESET_ROW_LONG)
        controls.Preset("Long", {0.25f, 0.5f, 0.75f}),
#endif
        controls.Preset("Again", {0.5f, 0.5f}),
    });
}
