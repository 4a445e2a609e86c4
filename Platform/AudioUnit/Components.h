// The Component Manager as the Audio Unit bundle and its hosts use it: registered components with
// an entry function, instances with storage, and requests packed as selector plus arguments.
//
// Both sides compile this layer into themselves (a plug-in module has no Component Manager to link
// against), so the records below are the contract between a host and a component.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Base/vtbase.h"
#include "Platform/MP/Multiprocessing.h"  // OSStatus, noErr, paramErr, memFullErr

typedef int16_t OSErr;
typedef uint32_t OSType;
typedef int32_t ComponentResult;

enum : OSStatus
{
    badComponentInstance = static_cast<OSStatus>(0x80008001u),
    badComponentSelector = static_cast<OSStatus>(0x80008002u),
};

// Request selectors of every component.
enum : int16_t
{
    kComponentOpenSelect = -1,     // argument: the instance
    kComponentCloseSelect = -2,    // argument: the instance
    kComponentCanDoSelect = -3,    // argument: a selector; answers 1 when it is served, else 0
    kComponentVersionSelect = -4,  // no argument; answers the version
};

struct ComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

// One request. Each argument takes one pointer-wide slot, in the order the call names them;
// paramSize is the number of bytes of slots in use.
constexpr int kComponentMaxParams = 8;
struct ComponentParameters
{
    uint8_t flags;
    uint8_t paramSize;
    int16_t what;
    uintptr_t params[kComponentMaxParams];
};

typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;

// The entry every request of an instance goes through; storage is what the component stored for
// that instance, or null before it stored anything.
typedef ComponentResult (*ComponentRoutine)(ComponentParameters* params, void* storage);

struct ComponentRecord
{
    ComponentDescription description;
    ComponentRoutine entry;
    char name[64];
};

struct ComponentInstanceRecord
{
    Component component;
    void* storage;
};

// ---- component side -------------------------------------------------------------------------

inline void SetComponentInstanceStorage(ComponentInstance ci, void* storage)
{
    if (ci)
        ci->storage = storage;
}

inline void* GetComponentInstanceStorage(ComponentInstance ci) { return ci ? ci->storage : nullptr; }

// The number of argument slots a request carries.
inline int ComponentParamCount(const ComponentParameters* p)
{
    return p ? p->paramSize / static_cast<int>(sizeof(uintptr_t)) : 0;
}

// Reads argument i of a request: integers and pointers as they were packed, floats by their bits.
template <class T>
T ComponentParam(const ComponentParameters* p, int i)
{
    const uintptr_t v = p->params[i];
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(v);
    else if constexpr (std::is_same_v<T, float>)
    {
        uint32_t bits = static_cast<uint32_t>(v);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    else
        return static_cast<T>(v);
}

// ---- host side ------------------------------------------------------------------------------

template <class T>
uintptr_t PackComponentParam(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else if constexpr (std::is_same_v<T, float>)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    else
        return static_cast<uintptr_t>(v);
}

// Sends one request with the given arguments to an open instance.
template <class... A>
ComponentResult CallComponent(ComponentInstance ci, int16_t selector, A... args)
{
    static_assert(sizeof...(A) <= kComponentMaxParams);
    if (!ci || !ci->component || !ci->component->entry)
        return badComponentInstance;
    ComponentParameters p = {};
    p.what = selector;
    p.paramSize = static_cast<uint8_t>(sizeof...(A) * sizeof(uintptr_t));
    int i = 0;
    ((p.params[i++] = PackComponentParam(args)), ...);
    return ci->component->entry(&p, ci->storage);
}

// Registers an entry under a description; null when the arguments are missing.
Component RegisterComponent(const ComponentDescription* desc, ComponentRoutine entry, const char* name);
void UnregisterComponent(Component comp);

// Makes an instance and sends it the open request. When the open fails, the component is sent the
// close request (it must answer it with nothing stored) and no instance is returned.
OSStatus OpenAComponent(Component comp, ComponentInstance* ci);
// Sends the close request and frees the instance. A close the component refuses (an answer other
// than noErr, as a unit's close from inside its own render is) leaves the instance open and usable.
OSStatus CloseComponent(ComponentInstance ci);
ComponentResult GetComponentVersion(ComponentInstance ci);
ComponentResult CallComponentCanDo(ComponentInstance ci, int16_t selector);
