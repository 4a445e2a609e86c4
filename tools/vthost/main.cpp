// vthost: loads a plug-in bundle the way a host does, lists what it offers and renders audio
// files through it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/vtbase.h"
#include "tools/vthost/AsHost.h"
#include "tools/vthost/AsView.h"
#include "tools/vthost/Bundle.h"
#include "tools/vthost/OutputFile.h"
#include "tools/vthost/PluginHost.h"
#include "tools/vthost/Render.h"
#include "tools/ToolVersion.h"

namespace
{

using vthost::IHostedPlugin;

// The exit statuses the usage text promises: 1 when the bundle, a file or the plug-in failed, 2
// for a command line that asks for what is not there.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The largest --block accepted, 1048576 frames.
constexpr long kMaxBlock = 1 << 20;

const char kUsage[] =
    "usage: vthost info BUNDLE [--entry NAME | --type ID]\n"
    "       vthost render BUNDLE IN OUT [--entry NAME | --type ID] [--program N] [--param INDEX|NAME=VALUE]...\n"
    "                     [--block N]\n"
    "       vthost view BUNDLE [--type ID] [--program N] [--param INDEX|NAME=VALUE]... OUT.png [--dump OUT.json]\n"
    "       vthost --help | --version\n"
    "VALUE is the parameter's host value, 0 to 1; the block size defaults to 512.\n"
    "--entry names the component to open of an Audio Unit bundle that holds several.\n"
    "--type names the effect type to open of an AudioSuite bundle (.dpm) by its four-character ID.\n"
    "Without them, a bundle that holds several lists what it holds.\n"
    "view draws an AudioSuite effect type's editor into a PNG picture, and with --dump its views into JSON.\n"
    "OUT's format follows its extension (.wav, .aiff, .flac, ...), else it is IN's; IN may be - for standard input.\n"
    "-- ends the options.\n"
    "Exit status: 0 done; 1 the bundle, a file or the plug-in failed, and nothing is written;\n"
    "2 the command line asks for what is not there (an option, a program, a parameter).\n";

// Thrown by the parsing and command code and caught in main, which prints the message and returns
// code.
struct Failure
{
    int code;
    std::string message;
    bool bUsage;  // the usage follows the message
};

// A usage failure prints the usage after its message; argc below 2 throws an empty message, so
// only the usage is printed.
[[noreturn]] void Fail(int code, const std::string& message) { throw Failure{code, message, code == kExitUsage}; }

// A command line the plug-in cannot follow: its own names say more than the usage.
[[noreturn]] void FailSetting(const std::string& message) { throw Failure{kExitUsage, message, false}; }

// The first character must be a digit, so "-1", "+3" and " 5" are refused although strtol would
// take them; errno catches overflow and *pEnd trailing text such as "12x", while "007" gives 7.
std::optional<long> ParseWhole(const std::string& text)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    errno = 0;
    char* pEnd = nullptr;
    long v = std::strtol(text.c_str(), &pEnd, 10);
    if (errno || *pEnd)
        return std::nullopt;
    return v;
}

// Without the white space around it.
std::string Trim(const std::string& text)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), space);
    auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For text made only of spaces, first reaches end and last reaches begin, so first < last
    // fails and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

struct ParamSetting
{
    std::string target;  // index or name
    float value;
};

struct Command
{
    std::string verb;
    std::vector<std::string> operands;
    std::optional<long> program;
    std::vector<ParamSetting> params;
    long block = 512;
    std::string entry;
    std::string type;
    std::string dump;
};

Command ParseCommandLine(int argc, char** argv)
{
    if (argc < 2)
        Fail(kExitUsage, "");
    Command cmd;
    cmd.verb = argv[1];
    // Help as the verb exits 0 before anything else is looked at.
    if (cmd.verb == "--help" || cmd.verb == "-h")
    {
        std::fputs(kUsage, stdout);
        std::exit(0);
    }
    if (cmd.verb == "--version")
    {
        std::puts(VTToolVersion("vthost").c_str());
        std::exit(0);
    }
    if (cmd.verb != "info" && cmd.verb != "render" && cmd.verb != "view")
        Fail(kExitUsage, "unknown command " + VTQuoted(cmd.verb));
    // After "--", every argument is an operand, even one that starts with "--".
    bool bOptions = true;
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (bOptions && arg == "--")
        {
            bOptions = false;
            continue;
        }
        // Anything without a leading "--" is an operand, so "-" for standard input is one.
        if (!bOptions || arg.rfind("--", 0) != 0)
        {
            cmd.operands.push_back(arg);
            continue;
        }
        if (arg == "--help")
        {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        std::string name = arg, value;
        // The split is at the first '=', so "--param=a=0.5" gives the name "--param" and the value
        // "a=0.5".
        size_t eq = arg.find('=');
        if (eq != std::string::npos)
        {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--program" && name != "--param" && name != "--block" && name != "--entry" && name != "--type" &&
            name != "--dump")
            Fail(kExitUsage, "unknown option " + VTPrintable(name, kVTQuoteChars));
        const bool bSetting = name == "--program" || name == "--param";
        if ((name == "--block" && cmd.verb != "render") || (bSetting && cmd.verb == "info"))
            Fail(kExitUsage, name + (bSetting ? " belongs to render and view" : " belongs to render"));
        // For --dump with render, true != false fails with "belongs to view"; for --entry with
        // view, false != true fails too; --entry with info compares false with false and passes.
        if ((name == "--dump") != (cmd.verb == "view") && (name == "--dump" || name == "--entry"))
            Fail(kExitUsage, name + (name == "--dump" ? " belongs to view" : " does not belong to view"));
        // Without '=', the next argument is the value whatever it looks like: "--block --x" takes
        // "--x" and fails the size check.
        if (eq == std::string::npos)
        {
            if (++i >= argc)
                Fail(kExitUsage, name + " needs a value");
            value = argv[i];
        }
        if (name == "--dump")
        {
            // "--dump=" gives an empty value, which is refused here.
            if (value.empty())
                Fail(kExitUsage, "--dump takes a file name");
            if (!cmd.dump.empty())
                Fail(kExitUsage, "--dump is given twice");
            cmd.dump = value;
        }
        else if (name == "--entry")
        {
            if (value.empty())
                Fail(kExitUsage, "--entry takes a component entry name");
            if (!cmd.entry.empty())
                Fail(kExitUsage, "--entry is given twice; a run opens one component");
            cmd.entry = value;
        }
        else if (name == "--type")
        {
            // The length is counted in bytes.
            if (value.size() != 4)
                Fail(kExitUsage, "--type takes a four-character effect type ID, not " + VTQuoted(value));
            if (!cmd.type.empty())
                Fail(kExitUsage, "--type is given twice; a run opens one effect type");
            cmd.type = value;
        }
        else if (name == "--program")
        {
            if (cmd.program)
                Fail(kExitUsage, "--program is given twice; a run sets one program");
            // ParseWhole admits no sign, so a program number is never negative.
            cmd.program = ParseWhole(value);
            if (!cmd.program)
                Fail(kExitUsage, "--program takes a program number, not " + VTQuoted(value));
        }
        else if (name == "--block")
        {
            std::optional<long> block = ParseWhole(value);
            if (!block || *block < 1 || *block > kMaxBlock)
                Fail(kExitUsage, "--block takes a size from 1 to " + std::to_string(kMaxBlock) + ", not " + VTQuoted(value));
            cmd.block = *block;
        }
        else
        {
            // The last '=' splits, so a name may itself hold '=': "a=b=0.5" targets "a=b" with
            // 0.5.
            size_t at = value.rfind('=');
            const std::string target = at == std::string::npos ? std::string() : Trim(value.substr(0, at));
            if (target.empty())
                Fail(kExitUsage, "--param takes INDEX=VALUE or NAME=VALUE, not " + VTQuoted(value));
            const std::string number = Trim(value.substr(at + 1));
            char* pEnd = nullptr;
            float v = std::strtof(number.c_str(), &pEnd);
            // isfinite is needed because NaN fails both range comparisons; strtof also takes forms
            // such as "5e-1".
            if (number.empty() || *pEnd || !std::isfinite(v) || v < 0.0f || v > 1.0f)
                Fail(kExitUsage, "the value of --param " + VTPrintable(target, kVTQuoteChars) + " must lie from 0 to 1, not " + VTQuoted(number));
            cmd.params.push_back({target, v});
        }
    }
    // info takes one operand, view two and render three.
    size_t operands = cmd.verb == "info" ? 1 : cmd.verb == "view" ? 2 : 3;
    if (cmd.operands.size() != operands)
        Fail(kExitUsage, cmd.verb + " takes " +
                             (operands == 1 ? "BUNDLE" : operands == 2 ? "BUNDLE OUT.png" : "BUNDLE IN OUT"));
    return cmd;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The edits that turn a into b: insertions, deletions, substitutions and swaps of neighbours.
size_t EditDistance(const std::string& a, const std::string& b)
{
    // d[i][j] holds the distance between the first i characters of a and the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
        {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of two neighbours counts as one edit, so "gian" to "gain" costs 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// What a --param may name, the closest to target first when one is close (a slip of a letter or
// two, or the start of the name): "its parameters are ...; or give an index ...".
std::string ParameterNames(IHostedPlugin& plugin, const std::string& target)
{
    const int32_t count = plugin.ParameterCount();
    if (count <= 0)
        return "it has no parameters";
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back('"' + VTPrintable(plugin.ParameterName(i)).append(1, '"'));
    const std::string wanted = Lower(target);
    // The edits allowed grow with the target: "mix" and "freq" allow 1, "feedbak" 2, and no target
    // allows more than 2.
    const size_t allowed = std::clamp<size_t>(wanted.size() / 3, 1, 2);
    size_t closest = names.size(), best = SIZE_MAX;
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string name = Lower(plugin.ParameterName(i));
        // A target of two or more characters that starts a name counts as distance 1: "fe" against
        // "feedback".
        const size_t distance = wanted.size() >= 2 && name.rfind(wanted, 0) == 0 ? 1 : EditDistance(wanted, name);
        // The strict < keeps the earliest of equally close names.
        if (distance <= allowed && distance < best)
            closest = static_cast<size_t>(i), best = distance;
    }
    if (closest < names.size())
    {
        // Only the closest name moves to the front; the others keep their order.
        std::rotate(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(closest),
                    names.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
        names[0] += " (the closest)";
    }
    std::string text = "its parameters are";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : " ") + names[i];
    return text + "; or give an index from 0 to " + std::to_string(count - 1);
}

// By index, by exact name, then by name in any case.
int32_t FindParameter(IHostedPlugin& plugin, const std::string& target)
{
    const int32_t count = plugin.ParameterCount();
    // A target made only of digits is always read as an index and never looked up as a name; too
    // many digits overflow ParseWhole and fail here.
    if (std::all_of(target.begin(), target.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    {
        std::optional<long> index = ParseWhole(target);
        if (!index || *index >= count)
            FailSetting("parameter " + VTPrintable(target, kVTQuoteChars) + " is out of range (the plug-in has " + std::to_string(count) + ")");
        return static_cast<int32_t>(*index);
    }
    // The exact pass runs first, so an exact name wins over one that matches only in another case.
    for (int32_t i = 0; i < count; ++i)
        if (plugin.ParameterName(i) == target)
            return i;
    for (int32_t i = 0; i < count; ++i)
        if (Lower(plugin.ParameterName(i)) == Lower(target))
            return i;
    FailSetting("the plug-in has no parameter named " + VTQuoted(target) + "; " + ParameterNames(plugin, target));
}

// --program and --param, each parameter set once.
void ApplySettings(IHostedPlugin& plugin, const Command& cmd)
{
    if (cmd.program)
    {
        const int32_t count = plugin.ProgramCount();
        // The program number is never negative, so only the upper bound needs checking; a plug-in
        // with no programs refuses every number.
        if (*cmd.program >= count)
            FailSetting("program " + std::to_string(*cmd.program) + " is out of range (the plug-in has " +
                        std::to_string(count) + (count > 0 ? ", 0 to " + std::to_string(count - 1) : "") +
                        "; vthost info lists them)");
        plugin.SetProgram(static_cast<int32_t>(*cmd.program));
    }
    std::vector<std::pair<int32_t, std::string>> set;
    for (const ParamSetting& setting : cmd.params)
    {
        const int32_t index = FindParameter(plugin, setting.target);
        // Duplicates are found by index, so "--param 0=.5 --param Gain=.3" fails when Gain is
        // parameter 0; the earlier settings have already been sent by then.
        auto it = std::find_if(set.begin(), set.end(), [index](const auto& s) { return s.first == index; });
        if (it != set.end())
            FailSetting("--param " + VTPrintable(setting.target, kVTQuoteChars) + " sets parameter " + std::to_string(index) +
                        ", which --param " + VTPrintable(it->second, kVTQuoteChars) + " set; a run sets each parameter once");
        set.emplace_back(index, setting.target);
        plugin.SetParameter(index, setting.value);
    }
}

std::unique_ptr<IHostedPlugin> Open(const vthost::CBundle& bundle, const Command& cmd)
{
    std::string error;
    std::unique_ptr<IHostedPlugin> pPlugin = vthost::OpenHostedPlugin(bundle, &error, cmd.entry, cmd.type);
    if (!pPlugin)
        Fail(kExitFailed, error);
    return pPlugin;
}

vthost::CBundle OpenBundle(const std::string& path)
{
    std::string error;
    std::optional<vthost::CBundle> bundle = vthost::CBundle::Open(path, &error);
    if (!bundle)
        Fail(kExitFailed, error);
    return *bundle;
}

// A path that no longer depends on the working folder, which a plug-in may change.
std::string Absolute(const std::string& path)
{
    // "-" stays as it is for standard input, and a failed getcwd leaves the path relative.
    char szFolder[PATH_MAX];
    if (path.empty() || path[0] == '/' || path == "-" || !getcwd(szFolder, sizeof szFolder))
        return path;
    return std::string(szFolder) + "/" + path;
}

void Warn(const std::string& text) { std::fprintf(stderr, "vthost: %s\n", text.c_str()); }

void PrintInfo(IHostedPlugin& plugin)
{
    std::printf("name:        %s\n", VTPrintable(plugin.EffectName()).c_str());
    std::printf("vendor:      %s\n", VTPrintable(plugin.VendorName()).c_str());
    std::printf("product:     %s\n", VTPrintable(plugin.ProductName()).c_str());
    std::printf("version:     %d\n", plugin.VendorVersion());
    std::printf("unique ID:   %s (0x%08X)\n", vthost::FourCCText(plugin.UniqueID()).c_str(),
                static_cast<uint32_t>(plugin.UniqueID()));
    std::printf("inputs:      %u\n", plugin.InputCount());
    std::printf("outputs:     %u\n", plugin.OutputCount());
    std::printf("parameters:  %d\n", plugin.ParameterCount());
    for (int32_t i = 0; i < plugin.ParameterCount(); ++i)
    {
        std::string label = VTPrintable(plugin.ParameterLabel(i));
        std::printf("  %3d  %-20s %6.4f  %s%s%s\n", i, VTPrintable(plugin.ParameterName(i)).c_str(),
                    static_cast<double>(plugin.GetParameter(i)), VTPrintable(plugin.ParameterDisplay(i)).c_str(),
                    label.empty() ? "" : " ", label.c_str());
    }
    std::printf("programs:    %d\n", plugin.ProgramCount());
    for (int32_t i = 0; i < plugin.ProgramCount(); ++i)
        std::printf("  %3d  %s%s\n", i, VTPrintable(plugin.ProgramName(i)).c_str(),
                    i == plugin.CurrentProgram() ? " (current)" : "");
}

int Info(const Command& cmd)
{
    vthost::CWork work("the list of " + VTPrintable(cmd.operands[0]) + " is not complete");
    const vthost::CBundle bundle = OpenBundle(cmd.operands[0]);
    PrintInfo(*Open(bundle, cmd));
    return 0;
}

// 0.5 gives about -6.0, and silence gives -inf, which printf shows as "-inf".
double Decibels(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -INFINITY; }

// The current program for the summary: its name, or what the plug-in claims when it has no such
// program.
std::string ProgramText(IHostedPlugin& plugin)
{
    const int32_t count = plugin.ProgramCount();
    // A plug-in without programs is summed up as an empty name.
    if (count == 0)
        return "\"\"";
    const int32_t current = plugin.CurrentProgram();
    if (current < 0 || current >= count)
        return std::to_string(current) + " (the plug-in has " + std::to_string(count) + ")";
    return "\"" + VTPrintable(plugin.ProgramName(current)) + "\"";
}

// A progress line open on the terminal is ended before anything else is printed there, by whoever
// prints it: vthost, its host library or a plug-in.
std::atomic<bool> g_bLineOpen{false};

void EndOpenLine()
{
    // exchange lets only one caller, normal code or a signal handler, write the newline; the plain
    // write is used because it may run inside a handler.
    if (g_bLineOpen.exchange(false))
        (void)!write(STDERR_FILENO, "\n", 1);
}

void WriteAll(int fd, const char* p, size_t n)
{
    // Retries after EINTR and gives up quietly on any other error or a zero-length write.
    while (n > 0)
    {
        const ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        p += done;
        n -= static_cast<size_t>(done);
    }
}

// Reports all n bytes as written even when WriteAll gave up, so stdio does not retry.
ssize_t WriteAfterLine(void* pCookie, const char* p, size_t n)
{
    EndOpenLine();
    WriteAll(static_cast<int>(reinterpret_cast<intptr_t>(pCookie)), p, n);
    return static_cast<ssize_t>(n);
}

// Each signal's handler as it was before EndLineBeforeEveryMessage, indexed by signal number.
struct sigaction g_aHandlers[NSIG];

// Before the handlers CatchInterruptions installed, which say with plain writes why the program ends.
void EndLineOnSignal(int signal)
{
    EndOpenLine();
    // Installed only where the previous handler was a plain function, so sa_handler is safe to
    // call here.
    g_aHandlers[signal].sa_handler(signal);
}

// Standard error, and standard output when it is the terminal too, become streams that end an open
// progress line first; the signals vthost handles end it before their message.
void EndLineBeforeEveryMessage()
{
    // Only writes are routed; the streams are never read, seeked or closed through these
    // functions.
    const cookie_io_functions_t io = {nullptr, &WriteAfterLine, nullptr, nullptr};
    if (FILE* pErr = fopencookie(reinterpret_cast<void*>(intptr_t{STDERR_FILENO}), "w", io))
    {
        // Standard error is unbuffered, so each message ends the progress line at the moment it is
        // written.
        setvbuf(pErr, nullptr, _IONBF, 0);
        stderr = pErr;
    }
    if (isatty(STDOUT_FILENO))
        if (FILE* pOut = fopencookie(reinterpret_cast<void*>(intptr_t{STDOUT_FILENO}), "w", io))
        {
            setvbuf(pOut, nullptr, _IOLBF, BUFSIZ);
            // Anything still buffered in the old stdout is flushed before the swap, so output
            // keeps its order.
            std::fflush(stdout);
            stdout = pOut;
        }
    for (int signal = 1; signal < NSIG; ++signal)
    {
        struct sigaction& previous = g_aHandlers[signal];
        // Signals with a default, ignored or SA_SIGINFO handler are left alone.
        if (sigaction(signal, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) ||
            previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN)
            continue;
        // A copy keeps the previous mask and flags; only the function changes.
        struct sigaction action = previous;
        action.sa_handler = &EndLineOnSignal;
        sigaction(signal, &action, nullptr);
    }
}

// A progress line on a terminal; 100% only once OUT is written.
class CProgress
{
public:
    explicit CProgress(const std::string& name) : m_name(name), m_bTerminal(isatty(STDERR_FILENO)) {}
    ~CProgress() { EndOpenLine(); }
    std::function<void(uint64_t, uint64_t)> Callback()
    {
        // An empty callback means no progress is shown when standard error is not a terminal.
        if (!m_bTerminal)
            return {};
        return [this](uint64_t done, uint64_t total) {
            // Capped at 99 so that 100 comes only from Done: 5000 of 20000 frames shows 25, and a
            // total of 0 shows 99.
            Show(static_cast<int>(std::min<uint64_t>(99, total ? done * 100 / total : 99)));
        };
    }
    // Shows 100% and ends the line.
    void Done()
    {
        if (!m_bTerminal)
            return;
        Show(100);
        EndOpenLine();
    }

private:
    // Written past the streams, which would end the line.
    void Show(int percent)
    {
        // Only a change of percentage is written.
        if (percent == m_percent)
            return;
        m_percent = percent;
        char szPercent[16];
        std::snprintf(szPercent, sizeof szPercent, "%3d%%", percent);
        const std::string line = "\rrendering " + m_name + ": " + szPercent;
        // A direct write to the descriptor, so WriteAfterLine does not end the very line it draws.
        WriteAll(STDERR_FILENO, line.data(), line.size());
        g_bLineOpen = true;
    }
    std::string m_name;
    bool m_bTerminal;
    int m_percent = -1;
};

int Render(const Command& cmd)
{
    // Made absolute before any plug-in code runs, since a plug-in may change the working folder.
    const std::string in = Absolute(cmd.operands[1]), out = Absolute(cmd.operands[2]);
    vthost::CWork work(VTPrintable(out) + " is not written");
    std::string error;
    // Before IN is read: standard input may be a terminal.
    if (!vthost::COutputFile::CheckName(out, &error))
        Fail(kExitFailed, "cannot write " + VTPrintable(cmd.operands[2]) + ": " + error);
    const vthost::CBundle bundle = OpenBundle(cmd.operands[0]);
    CProgress progress(VTPrintable(cmd.operands[1]));
    vthost::RenderOptions options;
    options.blockSize = static_cast<uint32_t>(cmd.block);
    options.progress = progress.Callback();
    options.warning = &Warn;
    vthost::CRender render;
    vthost::COutputFile& file = render.Output();
    // Open checks the paths and opens the files before the plug-in is loaded.
    if (!render.Open(in, out, options, &error))
        Fail(kExitFailed, error);
    file.Protect(bundle.Executable());
    // Program files are checked once before the plug-in opens and again afterwards.
    if (!file.CheckProgramFiles(&error))
        Fail(kExitFailed, error);

    std::unique_ptr<IHostedPlugin> pPlugin = Open(bundle, cmd);
    if (!file.CheckProgramFiles(&error))
        Fail(kExitFailed, error);
    ApplySettings(*pPlugin, cmd);
    vthost::RenderResult result;
    // Finish runs only after Run succeeds.
    if (!render.Run(*pPlugin, &error) || !render.Finish(&result, &error))
        Fail(kExitFailed, error);
    // Every call into the plug-in is made before OUT takes its name.
    const std::string program = ProgramText(*pPlugin);
    // Destroying the plug-in closes it before OUT is committed.
    pPlugin.reset();
    if (!file.Commit(&error))
        Fail(kExitFailed, error);
    // 100% is shown only after OUT has been committed.
    progress.Done();
    if (result.bIntegerOutput && result.clipped)
    {
        const uint64_t samples = result.frames * result.channels;
        // A codec that wraps before full scale is held where it still takes the samples.
        char szBeyond[96] = "full scale";
        // Held levels of 1 and just below it print "full scale"; G.721's 0.7 prints -3.1 dBFS and
        // the NMS codecs' 0.99 prints -0.1 dBFS.
        if (result.heldAt < 0.999f)
            std::snprintf(szBeyond, sizeof szBeyond, "%.1f dBFS, the most its encoding takes without wrapping,",
                          Decibels(result.heldAt));
        std::fprintf(stderr, "vthost: %llu of %llu samples (%.1f%%) lay beyond %s and were clipped in %s\n",
                     static_cast<unsigned long long>(result.clipped), static_cast<unsigned long long>(samples),
                     100.0 * static_cast<double>(result.clipped) / static_cast<double>(samples), szBeyond,
                     VTPrintable(cmd.operands[2]).c_str());
    }
    // The frames OUT holds, which a format that pads to whole blocks makes more than were rendered.
    std::string padded;
    // Padding shows only when the file holds more frames than were rendered.
    if (result.framesInFile > result.frames)
        padded = " (" + std::to_string(result.frames) + " rendered; its format pads the audio to whole blocks)";
    std::printf("%s: %llu frames%s, %u ch, %u Hz, program %s, peak %.1f dBFS (%.1f dBFS in the file), RMS %.1f dBFS\n",
                VTPrintable(cmd.operands[2]).c_str(), static_cast<unsigned long long>(result.framesInFile), padded.c_str(),
                result.channels,
                result.sampleRate, program.c_str(), Decibels(result.peakOut), Decibels(result.peakInFile),
                Decibels(result.rmsOut));
    return 0;
}

int View(const Command& cmd)
{
    // Absolute leaves an empty path empty, so dump.empty() still means no --dump was given.
    const std::string picture = Absolute(cmd.operands[1]), dump = Absolute(cmd.dump);
    vthost::CWork work(dump.empty() ? VTPrintable(picture) + " is not written"
                                    : VTPrintable(picture) + " and " + VTPrintable(dump) + " are not written");
    const vthost::CBundle bundle = OpenBundle(cmd.operands[0]);
    if (!vthost::IsAudioSuiteBundle(bundle))
        Fail(kExitFailed, VTPrintable(cmd.operands[0]) + " is no AudioSuite bundle (.dpm): view shows AudioSuite editors only");
    // Both destinations are checked before any plug-in code runs.
    vthost::COutputFile pictureFile, dumpFile;
    std::string error;
    // Both destinations are created before any plug-in code runs, with the same warning function
    // as rendering.
    if (!pictureFile.Create(picture, &error, &Warn) || (!dump.empty() && !dumpFile.Create(dump, &error, &Warn)))
        Fail(kExitFailed, error);
    if (!dump.empty() && pictureFile.SameDestination(dumpFile))
        Fail(kExitFailed, "the picture and the dump cannot both go to " + VTPrintable(picture));
    pictureFile.Protect(bundle.Executable());
    dumpFile.Protect(bundle.Executable());
    const auto checkProgramFiles = [&] {
        if (!pictureFile.CheckProgramFiles(&error) || (!dump.empty() && !dumpFile.CheckProgramFiles(&error)))
            Fail(kExitFailed, error);
    };
    checkProgramFiles();

    std::unique_ptr<IHostedPlugin> pPlugin = Open(bundle, cmd);
    checkProgramFiles();
    ApplySettings(*pPlugin, cmd);
    if (!vthost::DrawAudioSuiteView(*pPlugin, pictureFile, dump.empty() ? nullptr : &dumpFile, &error))
        Fail(kExitFailed, error);
    pPlugin.reset();
    // With a dump, both files are committed together through CommitBoth.
    if (!(dump.empty() ? pictureFile.Commit(&error) : vthost::COutputFile::CommitBoth(pictureFile, dumpFile, &error)))
        Fail(kExitFailed, error);
    std::printf("%s: the editor of %s%s%s\n", VTPrintable(cmd.operands[1]).c_str(), VTPrintable(bundle.Name()).c_str(),
                cmd.type.empty() ? "" : " ", VTPrintable(cmd.type).c_str());
    return 0;
}

}

int main(int argc, char** argv)
{
    // Interruption handlers are installed first so that EndLineBeforeEveryMessage finds them and
    // wraps them.
    vthost::CatchInterruptions();
    // Progress lines exist only on a terminal, so only then are the streams replaced.
    if (isatty(STDERR_FILENO))
        EndLineBeforeEveryMessage();
    try
    {
        Command cmd = ParseCommandLine(argc, argv);
        if (cmd.verb == "info")
            return Info(cmd);
        if (cmd.verb == "view")
            return View(cmd);
        return Render(cmd);
    }
    catch (const Failure& f)
    {
        // A usage failure from a missing verb carries no message and prints only the usage.
        if (!f.message.empty())
            std::fprintf(stderr, "vthost: %s\n", f.message.c_str());
        if (f.bUsage)
            std::fputs(kUsage, stderr);
        return f.code;
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("vthost: out of memory; nothing is written\n", stderr);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "vthost: %s; nothing is written\n", e.what());
    }
    catch (...)
    {
        std::fputs("vthost: an exception of no known type ended the run; nothing is written\n", stderr);
    }
    // Every exception other than Failure ends the run with status 1.
    return kExitFailed;
}
