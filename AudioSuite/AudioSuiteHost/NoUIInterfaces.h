// What the AudioSuite process, the editor window and the editor bridge meet on: the process's
// interface, and the two conversions between an effect's parameter values (0 to 1) and the
// library's control values (the whole signed 32-bit range).
#pragma once

#include <cstdint>

class ICustomUI;

// Control 1 is the master bypass, control i + 2 effect parameter i.
constexpr int32_t kVTFirstParameterControl = 2;

class INoUIProcess
{
public:
    virtual ~INoUIProcess() {}
    // Sets a control for the host and passes it on to the effect.
    virtual int32_t ApplyControlValue(int32_t index, int32_t value) = 0;
    virtual int32_t GetControlValue(int32_t index, int32_t* pValue) = 0;
    virtual int32_t GetControlDefaultValue(int32_t index, int32_t* pValue) = 0;
    // Attaches the editor bridge, which the process then owns.
    virtual void SetCustomUI(ICustomUI* pCustomUI) = 0;
    virtual int32_t BeginControlEdit(int32_t index) = 0;
    virtual int32_t EndControlEdit(int32_t index) = 0;
    // The process's idle work once, then the host's pending events.
    virtual int32_t IdleNow() = 0;
    virtual int32_t GetReservedWord() = 0;
    // Makes the plug-in's resource file current and returns the previous one.
    virtual int16_t UseResourceFile() = 0;
    virtual int32_t RestoreResourceFile(int16_t file) = 0;
    // Records a value the caller has already given the effect.
    virtual int32_t SetControlValue(int32_t index, int32_t value) = 0;
};

// 0.0 gives -2147483648, 0.5 gives 0, 1.0 gives 2147483647; NaN and values above 1 count as 1,
// values below 0 as 0.
int32_t NormalizedToControlValue(float v);
// The way back; the value passes through single precision, so a round trip may move the last
// bits of the float.
float ControlValueToNormalized(int32_t value);
