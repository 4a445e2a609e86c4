// The object model every effect and filter building block is reached through.
#pragma once

#include <cstdint>

struct _GUID
{
    unsigned long Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// Equal when every field is equal; the padding bytes play no part.
bool operator==(const _GUID& a, const _GUID& b);

// Exported as data by every module that carries the object model.
extern const _GUID IID_IUnknown __attribute__((visibility("default")));
extern const _GUID IID_Object __attribute__((visibility("default")));
extern const _GUID IID_AudioEffect __attribute__((visibility("default")));

constexpr int32_t VT_S_OK = 0;
constexpr int32_t VT_E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The virtual tables below keep this order; each interface appends to its base.
class IUnknown
{
public:
    virtual int32_t QueryInterface(const _GUID& iid, void** ppv) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual ~IUnknown() {}
};

class IObject : public IUnknown
{
public:
    virtual IObject* Clone() = 0;
    virtual IObject* Create() = 0;
    virtual const char* GetName() = 0;
    virtual void Walk(int32_t) = 0;
};

class IAudioEffect : public IObject
{
public:
    virtual void GetEffectName(char* pszName) = 0;
    virtual int32_t GetUniqueID() = 0;
    virtual int32_t GetParameterCount() = 0;
    virtual void GetParameterLabel(int32_t lParamID, char* pszLabel) = 0;
    virtual void GetParameterDisplay(int32_t lParamID, char* pszText) = 0;
    virtual void GetParameterName(int32_t lParamID, char* pszName) = 0;
    virtual bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) = 0;
    virtual bool Reset() = 0;
    virtual void StartProcess() = 0;
    virtual void StopProcess() = 0;
    virtual void Delete() = 0;
    virtual void ActivatePreset() = 0;
    virtual void SetParameter(int32_t lParamID, float fValue) = 0;
    virtual float GetParameter(int32_t lParamID) = 0;
    virtual bool SetSampleRate(uint32_t dwSampleRate) = 0;
    virtual bool SetChannels(uint32_t dwChannels) = 0;
    virtual bool SetBlockSize(uint32_t dwBlockSize) = 0;
    virtual bool Copy(IAudioEffect* pSource) = 0;
};

// Marks a class as a DSP object of this framework; it has no state and no behaviour.
class CSource
{
public:
    CSource() {}
    ~CSource() {}
};
