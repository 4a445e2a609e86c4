/*
 * Runs the application event loop without a screen. RunLoop reads a time limit and an optional
 * script from the environment. While a window is visible, it plays one script line per turn
 * through VTUIPlayScriptLine, which turns the line's words into presses, value changes, closes or
 * mouse moves delivered as events through Dispatch. After each successful line, every visible
 * window is drawn to a PNG with cairo and the whole window state is written as JSON; both files
 * are written to a temporary file and renamed into place. Failures go through Fail, which ends the
 * loop, and VTUITakeFailure hands back the first one.
 */
#include "Platform/Carbon/CarbonInternal.h"

#include "Base/vtbase.h"

#include "Platform/CoreFoundation/CoreFoundation.h"

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <charconv>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vtcarbon;

namespace
{
// Used when VANTREL_UI_TIMEOUT is unset or empty.
constexpr double kDefaultTimeLimit = 60.0;
// One week, 604800 seconds; any larger limit is cut down to this.
constexpr double kLongestTimeLimit = 7 * 24 * 3600.0;
// Scripts larger than 1 MiB are refused.
constexpr size_t kLongestScript = 1 << 20;

// An unset variable and an empty one give the same empty result and are treated alike.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// ---- JSON --------------------------------------------------------------------------------------

std::string Number(double v)
{
    char buf[32];
    // Six significant digits: 0.5 gives "0.5", 60 gives "60" and 1234567 gives "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

const char* ModalityName(WindowModality m)
{
    switch (m)
    {
    case kWindowModalitySystemModal:
        return "system";
    case kWindowModalityAppModal:
        return "application";
    case kWindowModalityWindowModal:
        return "window";
    default:
        // Any value not listed is written as "none".
        return "none";
    }
}

std::string DescribeControl(const OpaqueControlRef& c)
{
    // A command of zero is written as an empty string; any other command is written as its four
    // characters.
    std::string out = "{\"signature\": " + VTJsonQuoted(CodeText(c.id.signature)) + ", \"id\": " + std::to_string(c.id.id) +
                      ", \"kind\": " + VTJsonQuoted(KindName(c.kind)) + ", \"title\": " + VTJsonQuoted(c.title) +
                      ", \"text\": " + VTJsonQuoted(c.text) + ", \"value\": " + std::to_string(c.value) +
                      ", \"command\": " + VTJsonQuoted(c.command ? CodeText(c.command) : std::string());
    // Image and alpha appear only for image views.
    if (c.kind == Kind::ImageView)
        out += std::string(", \"image\": ") + (c.image ? "true" : "false") + ", \"alpha\": " + Number(c.alpha);
    return out + "}";
}

std::string DescribeMenuBar()
{
    const State& s = S();
    // JSON null when no menu bar was set up.
    if (!s.bMenuBar)
        return "null";
    std::string out = "{\"nib\": " + VTJsonQuoted(s.menuNib) + ", \"name\": " + VTJsonQuoted(s.menuName) + ", \"menus\": [";
    for (size_t i = 0; i < s.menus.size(); ++i)
    {
        out += (i ? ", " : "") + std::string("{\"title\": ") + VTJsonQuoted(s.menus[i].title) + ", \"items\": [";
        for (size_t j = 0; j < s.menus[i].items.size(); ++j)
        {
            const auto& item = s.menus[i].items[j];
            out += (j ? ", " : "") + std::string("{\"title\": ") + VTJsonQuoted(item.first) +
                   ", \"command\": " + VTJsonQuoted(item.second ? CodeText(item.second) : std::string()) + "}";
        }
        out += "]}";
    }
    return out + "]}";
}

// ---- files -------------------------------------------------------------------------------------

// Makes a temporary file beside the file path names, lets write fill it, and renames it there.
// False, with why.
bool WriteReplacing(const std::string& named, const std::function<bool(const std::string& temp)>& write,
                    std::string* why)
{
    std::string path;
    // Works on the path VTFollowLinks gives back. The temporary file is that path plus six random
    // characters, in the same folder, so the rename never crosses file systems.
    if (const int error = VTFollowLinks(named, &path))
    {
        *why = std::strerror(error);
        return false;
    }
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
    {
        *why = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file readable only by its owner; 0644 makes the finished file readable by
    // everyone.
    fchmod(fd, 0644);
    // Closed here because the write callback opens the file again by name.
    close(fd);
    if (!write(temp))
    {
        *why = "the write failed";
        unlink(temp.c_str());
        return false;
    }
    // rename replaces the old file in one step, so a reader sees either the old file or the new
    // one, never a partly written one.
    if (rename(temp.c_str(), path.c_str()) != 0)
    {
        *why = std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// A window's name as a file name: letters, digits, '-', '_' and '.', others as '_'; never a dot first.
std::string FileName(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    // An empty name becomes "_", ".hidden" becomes "_.hidden" and "a/b" becomes "a_b", so no name
    // can hide the file or climb out of the folder.
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out;
}

// ---- pictures ----------------------------------------------------------------------------------

constexpr double kTitleBar = 22;
// Set only once drawing has started, so EndDrawing releases the font caches only after they were
// used.
bool g_bDrew = false;  // the font libraries hold caches

void Label(cairo_t* cr, const std::string& text, double x, double y, double width, double size, bool bCentre)
{
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    // When centring, the text starts at x + (width - advance) / 2. Uncentred labels pass a width
    // of 0 and start at x.
    cairo_move_to(cr, bCentre ? x + (width - ext.x_advance) / 2 : x, y);
    cairo_show_text(cr, text.c_str());
}

// Static text wraps at spaces within its frame.
void Paragraph(cairo_t* cr, const std::string& text, const Frame& f)
{
    cairo_set_font_size(cr, 12);
    std::istringstream words(text);
    std::string word, line;
    double y = f.y + 13;
    auto flush = [&] {
        cairo_move_to(cr, f.x, y);
        cairo_show_text(cr, line.c_str());
        y += 15;
        line.clear();
    };
    while (words >> word)
    {
        std::string tried = line.empty() ? word : line + " " + word;
        cairo_text_extents_t ext;
        cairo_text_extents(cr, tried.c_str(), &ext);
        // A word is never split; a single word wider than the frame still gets its own line, and
        // the clip set in DrawControl cuts it off.
        if (!line.empty() && ext.x_advance > f.width)
            flush(), line = word;
        else
            line = tried;
    }
    if (!line.empty())
        flush();
}

void DrawControl(cairo_t* cr, const OpaqueControlRef& c)
{
    const Frame& f = c.frame;
    cairo_save(cr);
    // The clip keeps everything a control draws inside its own frame.
    cairo_rectangle(cr, f.x, f.y, f.width, f.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    switch (c.kind)
    {
    case Kind::StaticText:
        Paragraph(cr, c.text, f);
        break;
    case Kind::PushButton:
        cairo_rectangle(cr, f.x + 1, f.y + 1, f.width - 2, f.height - 2);
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        Label(cr, c.title, f.x, f.y + f.height / 2 + 4, f.width, 13, true);
        break;
    case Kind::CheckBox:
    {
        double box = 12, top = f.y + (f.height - box) / 2;
        cairo_rectangle(cr, f.x + 1.5, top, box, box);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
        cairo_stroke(cr);
        // A value of 1 draws a check mark, any value above 1 a dash, and 0 or below an empty box.
        if (c.value == 1)
        {
            cairo_move_to(cr, f.x + 4, top + 6);
            cairo_line_to(cr, f.x + 7, top + 10);
            cairo_line_to(cr, f.x + 12, top + 2);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        else if (c.value > 1)
        {
            cairo_rectangle(cr, f.x + 4, top + 5, box - 6, 2);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        Label(cr, c.title, f.x + box + 8, f.y + f.height / 2 + 4, 0, 12, false);
        break;
    }
    case Kind::ImageView:
        if (cairo_surface_t* image = ImageSurface(c.image))
        {
            double w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
            // Scales the image to fit its frame without changing its proportions, then centres it.
            // A 200×100 image in a 100×100 frame gets a scale of 0.5 and is drawn 100×50, 25 down
            // from the frame's top.
            double scale = (w > 0 && h > 0) ? std::min(f.width / w, f.height / h) : 1;
            cairo_translate(cr, f.x + (f.width - w * scale) / 2, f.y + (f.height - h * scale) / 2);
            cairo_scale(cr, scale, scale);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_paint_with_alpha(cr, c.alpha);
        }
        break;
    }
    cairo_restore(cr);
}

bool DrawWindow(WindowRef w, const std::string& path)
{
    // Pictures are at least 80 wide and 20 tall, plus the 22-point title bar; a fractional frame
    // size is rounded up.
    int width = static_cast<int>(std::ceil(std::max(w->frame.width, 80.0)));
    int height = static_cast<int>(std::ceil(std::max(w->frame.height, 20.0) + kTitleBar));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Set before the font is selected, because selecting it is what loads the font libraries.
    g_bDrew = true;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_paint(cr);
    cairo_rectangle(cr, 0, 0, width, kTitleBar);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.84);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Label(cr, w->title, 0, 15, width, 13, true);
    // Control frames are measured from the top of the content area, below the title bar.
    cairo_translate(cr, 0, kTitleBar);
    for (const auto& c : w->controls)
        DrawControl(cr, *c);
    cairo_destroy(cr);
    // A surface that failed is never written, so a failed drawing leaves no file behind.
    bool bOK = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
               cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return bOK;
}

// ---- script ------------------------------------------------------------------------------------

// Splits a line into words; a word in single quotes may hold spaces.
bool Words(const std::string& line, std::vector<std::string>* words, std::string* why)
{
    size_t i = 0;
    while (i < line.size())
    {
        if (std::isspace(static_cast<unsigned char>(line[i])))
        {
            ++i;
            continue;
        }
        // A quoted word runs to the next quote, with no escaping. Thus 'a b' gives the single word
        // a b, and '' gives an empty word.
        if (line[i] == '\'')
        {
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
            {
                *why = "a quote is not closed";
                return false;
            }
            words->push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        words->push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

bool Integer(const std::string& text, SInt32* out)
{
    // Needed because strtol on an empty string leaves end pointing at the terminator, which the
    // check below would accept.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // Rejects trailing text such as "12x" and any value outside 32 bits. strtol still accepts
    // leading blanks and a sign, so "+5" gives 5.
    if (*end || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<SInt32>(v);
    return true;
}

// "SIG ID" from words[1], words[2].
bool Control(const std::vector<std::string>& words, ControlID* id, std::string* why)
{
    // The signature must be exactly four bytes; the number may be any 32-bit integer.
    if (words.size() < 3 || words[1].size() != 4 || !Integer(words[2], &id->id))
    {
        *why = VTQuoted(words[0]) + " wants a four-character signature and a number";
        return false;
    }
    // Adds the terminator that VTCarbonCode's five-character array expects.
    id->signature = VTCarbonCode({words[1][0], words[1][1], words[1][2], words[1][3], 0});
    return true;
}

// The list is kept front first, so this returns the frontmost visible window and skips hidden
// ones.
WindowRef FrontWindow()
{
    for (WindowRef w : S().windows)
        if (w->bVisible)
            return w;
    return nullptr;
}

OSStatus FindControl(WindowRef window, const ControlID& id, ControlRef* out)
{
    if (!LiveWindow(window))
        return errInvalidWindowRef;
    return GetControlByID(window, &id, out);
}

// Sends an event made by fill to a target, as the platform does for a user's action.
template <class F>
void Send(UInt32 eventClass, UInt32 kind, const std::shared_ptr<OpaqueEventTargetRef>& target, F fill)
{
    // Dispatch's result is not used. The event is released after delivery, so a handler that keeps
    // it must retain it.
    EventRef e = nullptr;
    CreateEvent(nullptr, eventClass, kind, 0, kEventAttributeNone, &e);
    fill(e);
    Dispatch(e, target);
    ReleaseEvent(e);
}

// Decimal seconds ("2", "0.5", ".5"), white space around them allowed.
bool TimeLimit(double* seconds)
{
    std::string text = Env("VANTREL_UI_TIMEOUT");
    *seconds = kDefaultTimeLimit;
    if (text.empty())
        return true;
    const char* space = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(space), last = text.find_last_not_of(space);
    // Trims blanks from both ends. A value made only of blanks becomes empty and is rejected
    // below.
    std::string number = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    double v = 0;
    // Allows digits and at most one dot, with at least one digit, so "2", ".5" and "5." pass,
    // while "1e3", "-1" and "1.2.3" are rejected before parsing.
    bool bDecimal = number.find_first_not_of("0123456789.") == std::string::npos &&
                    number.find_first_of("0123456789") != std::string::npos &&
                    number.find('.') == number.rfind('.');
    if (bDecimal)
    {
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed);
        bDecimal = error == std::errc() && end == number.data() + number.size();
    }
    // Also rejects zero, such as "0" or "0.0". A value such as "1000000" is not an error; it is
    // capped to 604800 below.
    if (!bDecimal || !(v > 0))
    {
        Fail("VANTREL_UI_TIMEOUT: " + VTQuoted(text) + " is not a number of seconds");
        return false;
    }
    *seconds = std::min(v, kLongestTimeLimit);
    return true;
}

struct CScriptLine
{
    int number;
    std::string text;
};

// What a script file holds. Only a regular file of bounded size is read: a pipe or a device would
// hold the loop before its time limit starts, or never end.
bool ReadScriptFile(const std::string& path, std::string* text, std::string* why)
{
    // O_NONBLOCK keeps the open of a FIFO that has no writer from blocking before fstat can reject
    // it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool bOK = fstat(fd, &st) == 0;
    if (!bOK)
        *why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        *why = "it is a folder, not a script file", bOK = false;
    else if (!S_ISREG(st.st_mode))
        *why = "it is not a regular file (a pipe, a device or a socket), which could hold the program", bOK = false;
    char chunk[4096];
    while (bOK)
    {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *why = std::strerror(errno), bOK = false;
        // A return of 0 is end of file; errors were already recorded just above.
        if (n <= 0)
            break;
        text->append(chunk, static_cast<size_t>(n));
        // Checked after each chunk, so reading stops once the text exceeds 1 MiB, at most 4096
        // bytes past the limit.
        if (text->size() > kLongestScript)
            *why = "it is larger than " + std::to_string(kLongestScript) + " bytes", bOK = false;
    }
    close(fd);
    return bOK;
}

bool LoadScript(std::vector<CScriptLine>* lines)
{
    std::string path = Env("VANTREL_UI_SCRIPT");
    if (path.empty())
        return true;
    std::string text, why;
    if (!ReadScriptFile(path, &text, &why))
    {
        Fail("VANTREL_UI_SCRIPT: cannot read \"" + VTPrintable(path) + "\": " + why);
        return false;
    }
    std::istringstream in(text);
    std::string line;
    // Lines are counted from 1, skipped lines included, so error messages name the line as it
    // appears in the file.
    for (int n = 1; std::getline(in, line); ++n)
    {
        size_t start = line.find_first_not_of(" \t\r");
        // Skips blank lines and lines whose first non-blank character is '#'; '\r' counts as blank
        // so files with CRLF line ends work.
        if (start == std::string::npos || line[start] == '#')
            continue;
        // The whole line is kept, leading blanks included; Words skips them later.
        lines->push_back({n, line});
    }
    return true;
}
}  // namespace

namespace vtcarbon
{
std::string DescribeWindow(WindowRef w)
{
    // "parent" is JSON null when the window has no parent.
    std::string out = "{\"name\": " + VTJsonQuoted(w->name) + ", \"nib\": " + VTJsonQuoted(w->nib) + ", \"title\": " +
                      VTJsonQuoted(w->title) + ", \"modality\": " + VTJsonQuoted(ModalityName(w->modality)) +
                      ", \"parent\": " + (w->parent ? VTJsonQuoted(w->parent->name) : std::string("null")) +
                      ", \"visible\": " + (w->bVisible ? "true" : "false") + ", \"controls\": [";
    for (size_t i = 0; i < w->controls.size(); ++i)
        out += (i ? ", " : "") + DescribeControl(*w->controls[i]);
    return out + "]}";
}

void WriteDump()
{
    std::string path = Env("VANTREL_UI_DUMP");
    if (path.empty())
        return;
    std::string text = VTUIDescribe(), why;
    bool bOK = WriteReplacing(
        path,
        [&](const std::string& temp) {
            // The stream's state after the flush tells whether every byte was written.
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << text;
            out.flush();
            return static_cast<bool>(out);
        },
        &why);
    if (!bOK)
        Fail("VANTREL_UI_DUMP: cannot write \"" + VTPrintable(path) + "\": " + why);
}

void Snapshot(WindowRef w)
{
    std::string folder = Env("VANTREL_UI_SNAPSHOT");
    if (folder.empty())
        return;
    // why starts out with the folder message, so a failure of VTCFMakeFolders reports that;
    // WriteReplacing sets its own reason when it fails.
    std::string path = folder + "/" + FileName(w->name) + ".png", why = "cannot make the folder";
    if (!VTCFMakeFolders(folder.c_str()) ||
        !WriteReplacing(path, [w](const std::string& temp) { return DrawWindow(w, temp); }, &why))
        Fail("VANTREL_UI_SNAPSHOT: cannot write \"" + VTPrintable(path) + "\": " + why);
}

void EndDrawing()
{
    if (!g_bDrew)
        return;
    // Releases both libraries' static data; clearing the flag makes a second call do nothing.
    cairo_debug_reset_static_data();
    FcFini();
    g_bDrew = false;
}

void RunLoop()
{
    State& s = S();
    double seconds = 0;
    std::vector<CScriptLine> script;
    // Fail has already set bEndLoop here. The flag is cleared so it cannot end the next loop,
    // while a pending quit stays as it was.
    if (!TimeLimit(&seconds) || !LoadScript(&script))
    {
        s.bEndLoop = false;
        return;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    size_t next = 0;
    for (;;)
    {
        // Checked first on each turn, so a quit asked for before the loop started ends it at once.
        if (s.bQuit || s.bEndLoop)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            Fail("RunApplicationEventLoop: the time limit of " + Number(seconds) + " s ran out with " +
                 std::to_string(s.windows.size()) + " window(s) open (VANTREL_UI_TIMEOUT)");
            break;
        }
        // Plays at most one line per turn, then loops again so that a quit, a failure or the
        // deadline is noticed between lines. Lines play only while a window is visible.
        if (FrontWindow() && next < script.size())
        {
            std::string why;
            const CScriptLine& line = script[next++];
            if (!VTUIPlayScriptLine(line.text, &why))
                Fail("VANTREL_UI_SCRIPT line " + std::to_string(line.number) + ": " + why);
            continue;
        }
        // The loop returns normally once every window is gone. Hidden windows keep it running
        // until the deadline.
        if (s.windows.empty())
            break;
        // Without a screen nothing else can come: wait out the time limit, a little at a time.
        std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
    // Both flags are cleared so the next loop starts fresh. The failure text stays in the state
    // for VTUITakeFailure.
    s.bQuit = false;
    s.bEndLoop = false;
}
}  // namespace vtcarbon

OSStatus VTUIPressControl(WindowRef window, const ControlID& id)
{
    ControlRef c = nullptr;
    if (OSStatus err = FindControl(window, id, &c))
        return err;
    // A check box goes from 0 to 1 and from any other value to 0, kept within its minimum and
    // maximum. Its command, if any, is sent after that.
    if (c->kind == Kind::CheckBox)
        SetControl32BitValue(c, c->value == 0 ? 1 : 0);
    if (c->command)
    {
        // Marked as coming from a control, with no menu.
        HICommand command = {kHICommandFromControl, c->command, {nullptr, 0}};
        // Sent to the control's target, so an unhandled command passes on to the window and then
        // to the application, where the quit command ends the loop.
        Send(kEventClassCommand, kEventCommandProcess, c->target, [&](EventRef e) {
            SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
        });
    }
    return noErr;
}

OSStatus VTUISetControlValue(WindowRef window, const ControlID& id, SInt32 value)
{
    ControlRef c = nullptr;
    if (OSStatus err = FindControl(window, id, &c))
        return err;
    SetControl32BitValue(c, value);
    return noErr;
}

OSStatus VTUICloseWindow(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    if (!w)
        return errInvalidWindowRef;
    // When no handler takes the close request, the window is disposed of.
    Send(kEventClassWindow, kEventWindowClose, w->target,
         [&](EventRef e) { SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w); });
    return noErr;
}

OSStatus VTUIMoveMouse(WindowRef window, const ControlID& id, bool bInside)
{
    ControlRef c = nullptr;
    if (OSStatus err = FindControl(window, id, &c))
        return err;
    // Returns noErr without sending anything when the view has no tracking area.
    if (!c->bTracking)
        return noErr;  // the platform tells only views with a tracking area
    auto area = reinterpret_cast<HIViewTrackingAreaRef>(c);
    Send(kEventClassControl, bInside ? kEventControlTrackingAreaEntered : kEventControlTrackingAreaExited, c->target,
         [&](EventRef e) {
             SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
             SetEventParameter(e, kEventParamHIViewTrackingArea, typeHIViewTrackingAreaRef, sizeof area, &area);
         });
    return noErr;
}

bool VTUIPlayScriptLine(const std::string& line, std::string* pWhy)
{
    std::string why;
    std::vector<std::string> words;
    if (!Words(line, &words, &why) || words.empty())
    {
        *pWhy = why.empty() ? "an empty action" : why;
        return false;
    }
    // Every action works on the frontmost visible window.
    WindowRef front = FrontWindow();
    if (!front)
    {
        *pWhy = "no window shows";
        return false;
    }
    const std::string& verb = words[0];
    // The name is copied before the action runs, because a close may dispose of the window that
    // the error message below names.
    std::string name = front->name;
    ControlID id = {0, 0};
    OSStatus err = noErr;
    // Word counts must match exactly: "close" takes no arguments, "press", "enter" and "leave"
    // take two, and "set" takes three. Anything else is an unknown action.
    if (verb == "close" && words.size() == 1)
        err = VTUICloseWindow(front);
    else if ((verb == "press" || verb == "enter" || verb == "leave") && words.size() == 3)
    {
        if (!Control(words, &id, pWhy))
            return false;
        err = verb == "press" ? VTUIPressControl(front, id) : VTUIMoveMouse(front, id, verb == "enter");
    }
    else if (verb == "set" && words.size() == 4)
    {
        SInt32 value = 0;
        if (!Control(words, &id, pWhy))
            return false;
        if (!Integer(words[3], &value))
        {
            *pWhy = "\"set\" wants a number as the value, not " + VTQuoted(words[3]);
            return false;
        }
        err = VTUISetControlValue(front, id, value);
    }
    else
    {
        *pWhy = "unknown action " + VTQuoted(line) + " (press SIG ID, set SIG ID VALUE, close, enter SIG ID, leave SIG ID)";
        return false;
    }
    // This status comes from GetControlByID when the window has no control with that ID.
    if (err == errUnknownControl)
    {
        *pWhy = "no control '" + CodeText(id.signature) + "' " + std::to_string(id.id) + " in the window " + VTQuoted(name);
        return false;
    }
    if (err != noErr)
    {
        *pWhy = VTQuoted(line) + " failed with status " + std::to_string(err);
        return false;
    }
    // After each successful line, every visible window is snapshotted and the dump is rewritten;
    // each does nothing when its variable is unset.
    for (WindowRef w : S().windows)
        if (w->bVisible)
            Snapshot(w);
    WriteDump();
    return true;
}

std::string VTUIDescribe()
{
    const State& s = S();
    // The JSON is followed by a trailing newline.
    std::string out = "{\"windows\": [";
    for (size_t i = 0; i < s.windows.size(); ++i)
        out += (i ? ", " : "") + DescribeWindow(s.windows[i]);
    out += "], \"closed\": [";
    // Each entry in the closed list is already JSON text and is copied as it is.
    for (size_t i = 0; i < s.closed.size(); ++i)
        out += (i ? ", " : "") + s.closed[i];
    return out + "], \"menubar\": " + DescribeMenuBar() + "}\n";
}

std::string VTUITakeFailure()
{
    State& s = S();
    std::string failure;
    // Swapping empties the stored failure, so the next failure becomes the first one again;
    // bEndLoop is cleared as well so that the next loop can run.
    failure.swap(s.failure);
    s.bEndLoop = false;
    return failure;
}
