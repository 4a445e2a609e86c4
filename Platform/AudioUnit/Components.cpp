/*
 * Registers components and opens, closes and queries their instances. Opening makes an instance
 * record and sends it the open request; if that fails, it sends the close request and frees the
 * record. Closing frees the record only when the component answers noErr.
 */
#include "Platform/AudioUnit/Components.h"

#include <cstdio>
#include <memory>
#include <new>

Component RegisterComponent(const ComponentDescription* desc, ComponentRoutine entry, const char* name)
{
    if (!desc || !entry)
        return nullptr;
    Component comp = new (std::nothrow) ComponentRecord{};
    if (!comp)
        return nullptr;
    comp->description = *desc;
    comp->entry = entry;
    // snprintf cuts a long name to 63 characters plus the terminator; a null name becomes empty.
    std::snprintf(comp->name, sizeof comp->name, "%s", name ? name : "");
    return comp;
}

void UnregisterComponent(Component comp) { delete comp; }

OSStatus OpenAComponent(Component comp, ComponentInstance* ci)
{
    if (!ci)
        return paramErr;
    *ci = nullptr;
    if (!comp || !comp->entry)
        return badComponentInstance;
    // Held until the open succeeds, so that an entry that throws does not take the record with it.
    std::unique_ptr<ComponentInstanceRecord> inst(new (std::nothrow) ComponentInstanceRecord{comp, nullptr});
    if (!inst)
        return memFullErr;
    OSStatus result = CallComponent(inst.get(), kComponentOpenSelect, inst.get());
    if (result != noErr)
    {
        // The close answer is ignored: the caller gets the open's failure, and inst frees the
        // record when it goes out of scope.
        CallComponent(inst.get(), kComponentCloseSelect, inst.get());
        return result;
    }
    *ci = inst.release();
    return noErr;
}

OSStatus CloseComponent(ComponentInstance ci)
{
    if (!ci)
        return badComponentInstance;
    // The record is owned from the start, so a successful close frees it; release keeps it when
    // the close is refused.
    std::unique_ptr<ComponentInstanceRecord> inst(ci);
    const OSStatus result = CallComponent(ci, kComponentCloseSelect, ci);
    if (result != noErr)
        inst.release();  // refused: the instance stays open for the host to use and close later
    return result;
}

// The version is returned as the result itself, not as a status.
ComponentResult GetComponentVersion(ComponentInstance ci) { return CallComponent(ci, kComponentVersionSelect); }

ComponentResult CallComponentCanDo(ComponentInstance ci, int16_t selector)
{
    return CallComponent(ci, kComponentCanDoSelect, selector);
}
