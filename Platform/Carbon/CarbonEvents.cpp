/*
 * Event targets, handlers and events of the window layer, their dispatch, and the entry to the
 * application loop. Each target owns its handlers. S() keeps the set of live handlers, the windows
 * that SendEventToEventTarget searches, and the failure record. Dispatch starts at one target and
 * moves up its parent chain, trying the newest handler first and using the standard behaviour for
 * window close and the quit command. A failure recorded by Fail makes the process end with status
 * 1 when static objects are destroyed.
 */
#include "Platform/Carbon/CarbonInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Handlers never look at the call reference; one object stands for every call.
struct OpaqueEventHandlerCallRef
{
} s_callRef;

namespace vtcarbon
{
State& S()
{
    // The state is allocated once and never deleted, so the destructor of s_exitStatus and other
    // objects torn down at exit can still use it.
    static State* s_state = [] {
        auto* s = new State;
        s->app = std::make_shared<OpaqueEventTargetRef>();
        return s;
    }();
    return *s_state;
}

namespace
{
// A program whose run failed ends with status 1, after everything else of it has been torn down:
// this object is made when the library loads, before any object of the program or its bundles.
struct CExitStatus
{
    ~CExitStatus()
    {
        // EndDrawing runs in every case. When there is a failure, stdio is flushed first because
        // _exit does not flush it, and the process then ends with status 1 whatever status exit
        // was given.
        EndDrawing();
        if (!S().failure.empty())
        {
            std::fflush(nullptr);
            _exit(1);
        }
    }
} s_exitStatus;
}  // namespace

// Reports a call whose arguments this layer does not support, then aborts; it never returns.
void Refuse(const char* pszFunction, const char* pszWhat)
{
    std::fprintf(stderr, "Carbon stand-in: %s: %s\n", pszFunction, pszWhat);
    std::fflush(stderr);
    std::abort();
}

// Only the first failure is kept as the reason. Each distinct message is printed once, and every
// call sets bEndLoop.
void Fail(const std::string& why)
{
    State& s = S();
    // An output that cannot be written fails each time it is written; one line says it.
    if (s.said.insert(why).second)
    {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::fflush(stderr);
    }
    if (s.failure.empty())
        s.failure = why;
    s.bEndLoop = true;
}

std::shared_ptr<OpaqueEventTargetRef> NewTarget(const std::shared_ptr<OpaqueEventTargetRef>& parent)
{
    auto t = std::make_shared<OpaqueEventTargetRef>();
    t->parent = parent;
    return t;
}

// Marks the target dead and its handlers removed, and drops them from the live set, so a later
// RemoveEventHandler on any of them answers paramErr. A Dispatch that already copied the chain
// skips them by bRemoved.
void KillTarget(OpaqueEventTargetRef* target)
{
    target->bDead = true;
    for (auto& h : target->handlers)
    {
        h->bRemoved = true;
        S().handlers.erase(h.get());
    }
    target->handlers.clear();
}

namespace
{
// A handler takes an event only when one of its type specs matches both the class and the kind.
bool Wants(const OpaqueEventHandlerRef& h, EventRef e)
{
    return std::any_of(h.types.begin(), h.types.end(), [e](const EventTypeSpec& t) {
        return t.eventClass == e->eventClass && t.eventKind == e->kind;
    });
}

// What the platform's standard handlers do with an event no handler of the target took.
OSStatus Standard(EventRef e, OpaqueEventTargetRef* t)
{
    // A window close that no handler took disposes of the window, unless its target is already
    // dead.
    if (t->window && !t->bDead && e->eventClass == kEventClassWindow && e->kind == kEventWindowClose)
    {
        DisposeWindow(t->window);
        return noErr;
    }
    // Only the application target handles a process command with the quit ID. A missing or
    // mistyped command parameter leaves the event unhandled.
    if (t == S().app.get() && e->eventClass == kEventClassCommand && e->kind == kEventCommandProcess)
    {
        HICommand command;
        if (GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                              &command) == noErr &&
            command.commandID == kHICommandQuit)
        {
            QuitApplicationEventLoop();
            return noErr;
        }
    }
    return eventNotHandledErr;
}
}  // namespace

// Each target's handlers are tried from the most recently installed. Any answer other than
// eventNotHandledErr ends the walk; otherwise the walk moves on to the parent.
OSStatus Dispatch(EventRef event, const std::shared_ptr<OpaqueEventTargetRef>& first)
{
    // Held while it runs: a handler may dispose of the window the target belongs to.
    std::shared_ptr<OpaqueEventTargetRef> t = first;
    while (t)
    {
        // The chain is copied so that a handler which installs or removes handlers does not
        // disturb the walk; a handler removed in the meantime is skipped by its flag.
        std::vector<std::shared_ptr<OpaqueEventHandlerRef>> chain(t->handlers.rbegin(), t->handlers.rend());
        for (const auto& h : chain)
        {
            if (h->bRemoved || !Wants(*h, event))
                continue;
            OSStatus result = h->proc(&s_callRef, event, h->userData);
            if (result != eventNotHandledErr)
                return result;
        }
        OSStatus result = Standard(event, t.get());
        // Once a target is dead, for example a window disposed by a handler or by Standard, its
        // parents are not tried.
        if (result != eventNotHandledErr || t->bDead)
            return result;
        // lock gives null once the parent is gone, and the walk then ends with eventNotHandledErr.
        t = t->parent.lock();
    }
    return eventNotHandledErr;
}
}  // namespace vtcarbon

using namespace vtcarbon;

// A handler pointer serves as its own UPP, so disposing of one has nothing to free.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc)
{
    return proc;
}

void DisposeEventHandlerUPP(EventHandlerUPP) {}

EventTargetRef GetApplicationEventTarget()
{
    return S().app.get();
}

EventTargetRef GetWindowEventTarget(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    return w ? w->target.get() : nullptr;
}

EventTargetRef GetControlEventTarget(ControlRef control)
{
    ControlRef c = LiveControl(control);
    return c ? c->target.get() : nullptr;
}

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef)
{
    if (outRef)
        *outRef = nullptr;
    // Nothing is installed for a dead target, zero types or a null list, and *outRef stays null.
    if (!target || target->bDead || !handler || numTypes == 0 || !list)
        return paramErr;
    auto h = std::make_shared<OpaqueEventHandlerRef>();
    h->proc = handler;
    h->types.assign(list, list + numTypes);
    h->userData = userData;
    h->target = target;
    target->handlers.push_back(h);
    // The target's list owns the handler; the live set holds only the raw pointer, which tells
    // live handlers from freed ones.
    S().handlers.insert(h.get());
    if (outRef)
        *outRef = h.get();
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler)
{
    // An unknown or already removed handler is refused before it is dereferenced, so removing a
    // handler twice answers paramErr.
    if (!S().handlers.erase(handler))
        return paramErr;
    handler->bRemoved = true;
    auto& list = handler->target->handlers;
    list.erase(std::remove_if(list.begin(), list.end(), [handler](const auto& h) { return h.get() == handler; }),
               list.end());
    return noErr;
}

// Only the default allocator is accepted. The event starts with one reference, which the caller
// drops with ReleaseEvent.
OSStatus CreateEvent(CFAllocatorRef allocator, UInt32 eventClass, UInt32 kind, EventTime, EventAttributes,
                     EventRef* outEvent)
{
    if (allocator)
        Refuse("CreateEvent", "only the default allocator");
    if (!outEvent)
        return paramErr;
    *outEvent = new OpaqueEventRef{eventClass, kind, 1, {}};
    return noErr;
}

EventRef RetainEvent(EventRef event)
{
    if (event)
        ++event->refs;
    return event;
}

// The event is deleted when its last reference is released; null is ignored.
void ReleaseEvent(EventRef event)
{
    if (event && --event->refs == 0)
        delete event;
}

UInt32 GetEventClass(EventRef event)
{
    return event ? event->eventClass : 0;
}

UInt32 GetEventKind(EventRef event)
{
    return event ? event->kind : 0;
}

// Setting a name again replaces its type and bytes. A size of zero with null data stores an empty
// value.
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, ByteCount size,
                           const void* data)
{
    if (!event || (size && !data))
        return paramErr;
    auto* bytes = static_cast<const unsigned char*>(data);
    event->params[name] = {type, std::vector<unsigned char>(bytes, bytes + size)};
    return noErr;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, ByteCount bufferSize, ByteCount* outActualSize,
                           void* outData)
{
    if (!event)
        return paramErr;
    auto it = event->params.find(name);
    // The stored type must equal the requested one; no conversion is made.
    if (it == event->params.end() || it->second.first != desiredType)
        return eventParameterNotFoundErr;
    const auto& value = it->second.second;
    if (outActualType)
        *outActualType = it->second.first;
    if (outActualSize)
        *outActualSize = static_cast<ByteCount>(value.size());
    if (outData)
    {
        // When the buffer is too small nothing is copied, but the actual type and size have
        // already been written.
        if (bufferSize < value.size())
            return errDataSizeMismatch;
        if (!value.empty())
            std::memcpy(outData, value.data(), value.size());
    }
    return noErr;
}

// Only the application target and the targets of windows in S().windows or of their controls are
// found; any other target answers paramErr.
OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target)
{
    if (!event || !target)
        return paramErr;
    // Targets are owned by shared pointers; find the one that holds this target.
    if (target == S().app.get())
        return Dispatch(event, S().app);
    for (WindowRef w : S().windows)
    {
        if (w->target.get() == target)
            return Dispatch(event, w->target);
        for (const auto& c : w->controls)
            if (c->target.get() == target)
                return Dispatch(event, c->target);
    }
    return paramErr;
}

void RunApplicationEventLoop()
{
    State& s = S();
    // A nested run aborts, so only one loop can run at a time.
    if (s.loopDepth > 0)
    {
        std::fprintf(stderr, "Carbon stand-in: RunApplicationEventLoop: the loop is already running\n");
        std::abort();
    }
    ++s.loopDepth;
    RunLoop();
    --s.loopDepth;
}

// Only sets bQuit; nothing is dispatched here.
void QuitApplicationEventLoop()
{
    S().bQuit = true;
}
