/*
 * Tests of Carbon event dispatch: handlers installed on a control, its window and the application,
 * event objects and their typed parameters, what an unhandled close or quit does, and how
 * RunApplicationEventLoop ends (by a quit, by no window being left, or by the VANTREL_UI_TIMEOUT
 * limit). Every test builds its windows through CarbonTest. Its TearDown disposes of them, unsets
 * the variables and expects no failure left over, so a test that provokes a failure must take it
 * with VTUITakeFailure. CEventLog objects push their names onto one shared vector, which is how
 * the order of dispatch across targets is checked.
 */
#include "Platform/Carbon/carbon_test_util.h"

#include <chrono>

using namespace vttest;

namespace
{
// One window W holding a push button BUTN 0 with command cmd1 and a static text TEXT 0, shared by
// the tests that need a control to press.
const std::string kButtons = Nib(Window("W", "Title", {Control("PushButton", "BUTN", 0, "<key>Command</key><string>cmd1</string>"),
                                                       Control("StaticText", "TEXT", 0)}));

// Sends a command event as the control it names would.
OSStatus SendCommand(EventTargetRef target, UInt32 commandID)
{
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &e);
    // Attributes are 0 and the menu part is null with index 0, so the command carries only its ID.
    HICommand command = {0, commandID, {nullptr, 0}};
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    // The status is that of the handler that took the event, or eventNotHandledErr when none did,
    // as the first case of the next test checks.
    OSStatus result = SendEventToEventTarget(e, target);
    ReleaseEvent(e);
    return result;
}

// Adds nothing to CarbonTest and only gives these tests their own suite name.
class CarbonEvents : public CarbonTest
{
};
}  // namespace

TEST_F(CarbonEvents, HandlersRunNewestFirstAndPassOnWhatTheyDoNotTake)
{
    WindowRef w = MakeWindow(kButtons, "W");
    ControlRef button = Find(w, ID("BUTN", 0));
    ASSERT_TRUE(button);
    std::vector<std::string> order;
    // All four logs write into one vector, so it shows the sequence across control, window and
    // application.
    CEventLog app{&order, "app"}, window{&order, "window"}, older{&order, "older"}, newer{&order, "newer"};
    app.Install(GetApplicationEventTarget(), kEventClassCommand, kEventCommandProcess);
    window.Install(GetWindowEventTarget(w), kEventClassCommand, kEventCommandProcess);
    // older is installed before newer on the same control; the expected orders below put newer
    // first.
    older.Install(GetControlEventTarget(button), kEventClassCommand, kEventCommandProcess);
    newer.Install(GetControlEventTarget(button), kEventClassCommand, kEventCommandProcess);
    CEventLog other{&order, "other kind"};
    // Kind 2 is not kEventCommandProcess, so "other kind" appears in no expected order: a handler
    // hears only the types it was installed for.
    other.Install(GetControlEventTarget(button), kEventClassCommand, 2);

    struct Case
    {
        const char* taker;  // the handler that answers noErr, or none
        std::vector<std::string> expected;
        OSStatus result;
    };
    // Each case lets one handler answer noErr. Dispatch runs from the control (newest first) to
    // the window and then to the application, and it stops at the first noErr. For example, with
    // "window" as the taker, app is never called and the result is noErr.
    const Case cases[] = {
        {nullptr, {"newer", "older", "window", "app"}, eventNotHandledErr},
        {"app", {"newer", "older", "window", "app"}, noErr},
        {"window", {"newer", "older", "window"}, noErr},
        {"older", {"newer", "older"}, noErr},
        {"newer", {"newer"}, noErr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.taker ? c.taker : "none");
        order.clear();
        // Every answer is reset each round, so a taker from the case before does not linger.
        for (CEventLog* log : {&app, &window, &older, &newer})
            log->answer = c.taker && log->name == c.taker ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
        // The command is sent straight to the button's target with the button's own command code,
        // as a press would send it.
        EXPECT_EQ(SendCommand(GetControlEventTarget(button), VTCarbonCode("cmd1")), c.result);
        EXPECT_EQ(order, c.expected);
    }
}

TEST_F(CarbonEvents, ARemovedHandlerIsNotCalledAndCannotBeRemovedTwice)
{
    std::vector<std::string> order;
    CEventLog log{&order, "log"};
    EventHandlerRef ref = nullptr;
    // Passing out keeps the reference out of log.installed, so the destructor does not remove it
    // again.
    log.Install(GetApplicationEventTarget(), VTCarbonCode("test"), 1, &ref);
    ASSERT_TRUE(ref);
    EventRef e = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, VTCarbonCode("test"), 1, 0, kEventAttributeNone, &e), noErr);
    // The same event is sent twice; only the send before removal reaches the handler, hence a
    // single "log".
    SendEventToEventTarget(e, GetApplicationEventTarget());
    EXPECT_EQ(RemoveEventHandler(ref), noErr);
    SendEventToEventTarget(e, GetApplicationEventTarget());
    EXPECT_EQ(order, std::vector<std::string>{"log"});
    // A removed reference is no longer known, so a second removal gives paramErr.
    EXPECT_EQ(RemoveEventHandler(ref), paramErr);
    ReleaseEvent(e);

    EventTypeSpec type = {1, 1};
    // A null target and a count of zero types are both refused with paramErr; a null out reference
    // is allowed.
    EXPECT_EQ(InstallEventHandler(nullptr, CEventLog::Handler, 1, &type, &log, nullptr), paramErr);
    EXPECT_EQ(InstallEventHandler(GetApplicationEventTarget(), CEventLog::Handler, 0, &type, &log, nullptr), paramErr);
}

TEST_F(CarbonEvents, ParametersKeepTheirTypeAndSize)
{
    EventRef e = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &e), noErr);
    EXPECT_EQ(GetEventClass(e), kEventClassCommand);
    EXPECT_EQ(GetEventKind(e), kEventCommandProcess);
    // The menu index 3 with a null menu is a value the test checks comes back unchanged.
    HICommand in = {kHICommandFromControl, kHICommandOK, {nullptr, 3}}, out = {};
    ASSERT_EQ(SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof in, &in), noErr);
    EventParamType type = 0;
    ByteCount size = 0;
    EXPECT_EQ(GetEventParameter(e, kEventParamDirectObject, typeHICommand, &type, sizeof out, &size, &out), noErr);
    EXPECT_EQ(type, typeHICommand);
    EXPECT_EQ(size, sizeof in);
    EXPECT_EQ(out.commandID, kHICommandOK);
    EXPECT_EQ(out.menu.menuItemIndex, 3);
    // A parameter is looked up by both name and type: the right name under typeWindowRef misses,
    // and so does typeHICommand under another name.
    EXPECT_EQ(GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof out, nullptr, &out),
              eventParameterNotFoundErr);
    EXPECT_EQ(GetEventParameter(e, kEventParamHIViewTrackingArea, typeHICommand, nullptr, sizeof out, nullptr, &out),
              eventParameterNotFoundErr);
    // A 2-byte buffer is smaller than the stored HICommand, which gives errDataSizeMismatch.
    EXPECT_EQ(GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, 2, nullptr, &out),
              errDataSizeMismatch);
    // RetainEvent returns the same event with one more count, so the two releases balance the
    // create and the retain.
    EXPECT_EQ(RetainEvent(e), e);
    ReleaseEvent(e);
    ReleaseEvent(e);
}

TEST_F(CarbonEvents, UnhandledCloseDisposesOfTheWindowAndUnhandledQuitEndsTheLoop)
{
    WindowRef w = MakeWindow(kButtons, "W");
    std::vector<std::string> order;
    CEventLog closed{&order, "closed"};
    closed.Install(GetWindowEventTarget(w), kEventClassWindow, kEventWindowClosed);
    // No handler takes the close, so the window is disposed of, and its kEventWindowClosed handler
    // still runs.
    EXPECT_EQ(VTUICloseWindow(w), noErr);
    EXPECT_EQ(GetWindowList(), nullptr);
    EXPECT_EQ(order, std::vector<std::string>{"closed"});

    // The unhandled quit returns noErr and is remembered. The loop started later therefore ends at
    // once, even with a window open that would otherwise keep it running until the 30 s limit.
    EXPECT_EQ(SendCommand(GetApplicationEventTarget(), kHICommandQuit), noErr);
    MakeWindow(kButtons, "W");
    setenv("VANTREL_UI_TIMEOUT", "30", 1);
    auto start = std::chrono::steady_clock::now();
    RunApplicationEventLoop();  // the quit asked for before it ran ends it at once
    // 10 s is well under the 30 s limit, so passing shows the loop did not wait for its timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(CarbonEvents, TheLoopReturnsWithNoWindowAndEndsAtItsTimeLimit)
{
    setenv("VANTREL_UI_TIMEOUT", "30", 1);
    auto start = std::chrono::steady_clock::now();
    RunApplicationEventLoop();
    // With no window open the loop returns at once, and that counts as no failure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(VTUITakeFailure(), "");

    MakeWindow(kButtons, "W");
    // With 0.2 s and one window open the loop runs out its time and records a failure naming the
    // limit and the number of open windows.
    setenv("VANTREL_UI_TIMEOUT", "0.2", 1);
    start = std::chrono::steady_clock::now();
    RunApplicationEventLoop();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_NE(VTUITakeFailure().find("time limit of 0.2 s ran out with 1 window(s) open"), std::string::npos);

    // Refused are: words, a negative, zero, nan, inf, hex, exponent form, a plus sign, a trailing
    // dot, blanks only, and a blank inside the number. Each records a failure.
    for (const char* bad : {"soon", "-1", "0", "nan", "inf", "0x2", "1e-1", "+0.2", "0.2.", " ", "0. 2"})
    {
        setenv("VANTREL_UI_TIMEOUT", bad, 1);
        RunApplicationEventLoop();
        EXPECT_NE(VTUITakeFailure().find("is not a number of seconds"), std::string::npos) << bad;
    }
    // Decimal seconds, with white space on either side.
    for (const char* good : {"0.2 ", " 0.2", "\t0.2\n", ".2"})
    {
        // ".2" is accepted although "1e-1" is not; each good value still runs the 0.2 s out and
        // reports it as 0.2 s.
        setenv("VANTREL_UI_TIMEOUT", good, 1);
        RunApplicationEventLoop();
        EXPECT_NE(VTUITakeFailure().find("time limit of 0.2 s ran out"), std::string::npos) << good;
    }
}

TEST_F(CarbonEvents, AHandlerMayDisposeOfItsOwnWindow)
{
    // The nested close event reaches a handler of the same window while the command is handled.
    WindowRef w = MakeWindow(kButtons, "W");
    // The record is on the heap so the close handler can delete it while the command handler is
    // still running below it.
    struct Record
    {
        WindowRef window;
        int closed = 0;
    };
    auto* record = new Record{w};
    // Static so the lambda, which captures nothing and so converts to a plain handler pointer, can
    // report which record it deleted; the pointer is only compared afterwards.
    static Record* s_deleted = nullptr;
    // One handler serves both types. On the command it disposes of the window, which sends
    // kEventWindowClosed to this same handler nested inside, and that inner call deletes the
    // record.
    auto handler = [](EventHandlerCallRef, EventRef e, void* data) -> OSStatus {
        auto* r = static_cast<Record*>(data);
        if (GetEventClass(e) == kEventClassWindow)
        {
            s_deleted = r;
            delete r;
            return noErr;
        }
        WindowRef window = r->window;  // copied: the record is gone after the next line
        DisposeWindow(window);
        return noErr;
    };
    const EventTypeSpec types[] = {{kEventClassCommand, kEventCommandProcess}, {kEventClassWindow, kEventWindowClosed}};
    // The out reference is null; the handler goes with its window when the window is disposed of.
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w), handler, 2, types, record, nullptr), noErr);
    // Pressing BUTN sends cmd1 up to the window target, where the handler runs.
    EXPECT_EQ(VTUIPressControl(w, ID("BUTN", 0)), noErr);
    EXPECT_EQ(s_deleted, record);
    EXPECT_EQ(GetWindowList(), nullptr);
    EXPECT_EQ(GetWindowEventTarget(w), nullptr) << "a window that is gone has no target";
}
