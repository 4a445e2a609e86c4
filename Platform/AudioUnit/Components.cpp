#include "Platform/AudioUnit/Components.h"

#include <cstdio>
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
    ComponentInstance inst = new (std::nothrow) ComponentInstanceRecord{comp, nullptr};
    if (!inst)
        return memFullErr;
    OSStatus result = CallComponent(inst, kComponentOpenSelect, inst);
    if (result != noErr)
    {
        CallComponent(inst, kComponentCloseSelect, inst);
        delete inst;
        return result;
    }
    *ci = inst;
    return noErr;
}

OSStatus CloseComponent(ComponentInstance ci)
{
    if (!ci)
        return badComponentInstance;
    OSStatus result = CallComponent(ci, kComponentCloseSelect, ci);
    delete ci;
    return result;
}

ComponentResult GetComponentVersion(ComponentInstance ci) { return CallComponent(ci, kComponentVersionSelect); }

ComponentResult CallComponentCanDo(ComponentInstance ci, int16_t selector)
{
    return CallComponent(ci, kComponentCanDoSelect, selector);
}
