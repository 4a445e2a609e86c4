// vthost: loads a plug-in bundle the way a host does, lists what it offers and renders audio
// files through it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/vtbase.h"
#include "tools/vthost/AsHost.h"
#include "tools/vthost/AsView.h"
#include "tools/vthost/OutputFile.h"
#include "tools/vthost/PluginHost.h"
#include "tools/vthost/Render.h"

namespace
{

using vthost::IHostedPlugin;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr long kMaxBlock = 1 << 20;

const char kUsage[] =
    "usage: vthost info BUNDLE [--entry NAME | --type ID]\n"
    "       vthost render BUNDLE IN OUT [--entry NAME | --type ID] [--program N] [--param INDEX|NAME=VALUE]...\n"
    "                     [--block N]\n"
    "       vthost view BUNDLE [--type ID] OUT.png [--dump OUT.json]\n"
    "VALUE is the parameter's host value, 0 to 1; the block size defaults to 512.\n"
    "--entry names the component to open of an Audio Unit bundle that holds several.\n"
    "--type names the effect type to open of an AudioSuite bundle (.dpm) by its four-character ID.\n"
    "view draws an AudioSuite effect type's editor into a PNG picture, and with --dump its views into JSON.\n"
    "OUT's format follows its extension (.wav, .aiff, .flac, ...), else it is IN's. -- ends the options.\n";

struct Failure
{
    int code;
    std::string message;
};

[[noreturn]] void Fail(int code, const std::string& message) { throw Failure{code, message}; }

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
    if (cmd.verb == "--help" || cmd.verb == "-h")
    {
        std::fputs(kUsage, stdout);
        std::exit(0);
    }
    if (cmd.verb != "info" && cmd.verb != "render" && cmd.verb != "view")
        Fail(kExitUsage, "unknown command \"" + cmd.verb + "\"");
    bool bOptions = true;
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (bOptions && arg == "--")
        {
            bOptions = false;
            continue;
        }
        if (!bOptions || arg.rfind("--", 0) != 0)
        {
            cmd.operands.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        size_t eq = arg.find('=');
        if (eq != std::string::npos)
        {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--program" && name != "--param" && name != "--block" && name != "--entry" && name != "--type" &&
            name != "--dump")
            Fail(kExitUsage, "unknown option " + name);
        if (cmd.verb != "render" && name != "--entry" && name != "--type" && name != "--dump")
            Fail(kExitUsage, name + " belongs to render");
        if ((name == "--dump") != (cmd.verb == "view") && (name == "--dump" || name == "--entry"))
            Fail(kExitUsage, name + (name == "--dump" ? " belongs to view" : " does not belong to view"));
        if (eq == std::string::npos)
        {
            if (++i >= argc)
                Fail(kExitUsage, name + " needs a value");
            value = argv[i];
        }
        if (name == "--dump")
        {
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
            if (value.size() != 4)
                Fail(kExitUsage, "--type takes a four-character effect type ID, not \"" + value + "\"");
            if (!cmd.type.empty())
                Fail(kExitUsage, "--type is given twice; a run opens one effect type");
            cmd.type = value;
        }
        else if (name == "--program")
        {
            cmd.program = ParseWhole(value);
            if (!cmd.program)
                Fail(kExitUsage, "--program takes a program number, not \"" + value + "\"");
        }
        else if (name == "--block")
        {
            std::optional<long> block = ParseWhole(value);
            if (!block || *block < 1 || *block > kMaxBlock)
                Fail(kExitUsage, "--block takes a size from 1 to " + std::to_string(kMaxBlock) + ", not \"" + value + "\"");
            cmd.block = *block;
        }
        else
        {
            size_t at = value.rfind('=');
            const std::string target = at == std::string::npos ? std::string() : Trim(value.substr(0, at));
            if (target.empty())
                Fail(kExitUsage, "--param takes INDEX=VALUE or NAME=VALUE, not \"" + value + "\"");
            const std::string number = Trim(value.substr(at + 1));
            char* pEnd = nullptr;
            float v = std::strtof(number.c_str(), &pEnd);
            if (number.empty() || *pEnd || !std::isfinite(v) || v < 0.0f || v > 1.0f)
                Fail(kExitUsage, "the value of --param " + target + " must lie from 0 to 1, not \"" + number + "\"");
            cmd.params.push_back({target, v});
        }
    }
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

// By index, by exact name, then by name in any case.
int32_t FindParameter(IHostedPlugin& plugin, const std::string& target)
{
    const int32_t count = plugin.ParameterCount();
    if (std::optional<long> index = ParseWhole(target))
    {
        if (*index >= count)
            Fail(kExitUsage, "parameter " + target + " is out of range (the plug-in has " + std::to_string(count) + ")");
        return static_cast<int32_t>(*index);
    }
    for (int32_t i = 0; i < count; ++i)
        if (plugin.ParameterName(i) == target)
            return i;
    for (int32_t i = 0; i < count; ++i)
        if (Lower(plugin.ParameterName(i)) == Lower(target))
            return i;
    Fail(kExitUsage, "the plug-in has no parameter named \"" + target + "\"");
}

std::unique_ptr<IHostedPlugin> Open(const std::string& bundle, const Command& cmd)
{
    std::string error;
    std::unique_ptr<IHostedPlugin> pPlugin = vthost::OpenHostedPlugin(bundle, &error, cmd.entry, cmd.type);
    if (!pPlugin)
        Fail(kExitFailed, error);
    return pPlugin;
}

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

double Decibels(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -INFINITY; }

int Render(const Command& cmd)
{
    const std::string& bundle = cmd.operands[0];
    std::unique_ptr<IHostedPlugin> pPlugin = Open(bundle, cmd);
    if (cmd.program)
    {
        if (*cmd.program >= pPlugin->ProgramCount())
            Fail(kExitUsage, "program " + std::to_string(*cmd.program) + " is out of range (the plug-in has " +
                                 std::to_string(pPlugin->ProgramCount()) + ")");
        pPlugin->SetProgram(static_cast<int32_t>(*cmd.program));
    }
    for (const ParamSetting& setting : cmd.params)
        pPlugin->SetParameter(FindParameter(*pPlugin, setting.target), setting.value);

    vthost::RenderOptions options;
    options.blockSize = static_cast<uint32_t>(cmd.block);
    const bool bTerminal = isatty(STDERR_FILENO);
    int lastPercent = -1;
    if (bTerminal)
        options.progress = [&](uint64_t done, uint64_t total) {
            int percent = total ? static_cast<int>(done * 100 / total) : 100;
            if (percent != lastPercent)
                std::fprintf(stderr, "\rrendering %s: %3d%%", cmd.operands[1].c_str(), lastPercent = percent);
        };
    options.warning = [](const std::string& text) { std::fprintf(stderr, "vthost: %s\n", text.c_str()); };
    vthost::RenderResult result;
    std::string error;
    bool bOk = vthost::RenderFile(*pPlugin, cmd.operands[1], cmd.operands[2], options, &result, &error);
    if (bTerminal && lastPercent >= 0)
        std::fputc('\n', stderr);
    if (!bOk)
        Fail(kExitFailed, error);
    if (result.bIntegerOutput && result.clipped)
    {
        const uint64_t samples = result.frames * result.channels;
        std::fprintf(stderr, "vthost: %llu of %llu samples (%.1f%%) lay beyond full scale and were clipped in %s\n",
                     static_cast<unsigned long long>(result.clipped), static_cast<unsigned long long>(samples),
                     100.0 * static_cast<double>(result.clipped) / static_cast<double>(samples), cmd.operands[2].c_str());
    }
    std::printf("%s: %llu frames, %u ch, %u Hz, program \"%s\", peak %.1f dBFS, RMS %.1f dBFS\n",
                cmd.operands[2].c_str(), static_cast<unsigned long long>(result.frames), result.channels,
                result.sampleRate,
                pPlugin->ProgramCount() ? VTPrintable(pPlugin->ProgramName(pPlugin->CurrentProgram())).c_str() : "",
                Decibels(result.peakOut), Decibels(result.rmsOut));
    return 0;
}

int View(const Command& cmd)
{
    std::string error;
    std::optional<vthost::CBundle> bundle = vthost::CBundle::Open(cmd.operands[0], &error);
    if (!bundle)
        Fail(kExitFailed, error);
    if (!vthost::IsAudioSuiteBundle(*bundle))
        Fail(kExitFailed, cmd.operands[0] + " is no AudioSuite bundle (.dpm): view shows AudioSuite editors only");
    if (!vthost::ShowAudioSuiteView(*bundle, cmd.type, cmd.operands[1], cmd.dump, &error))
        Fail(kExitFailed, error);
    std::printf("%s: the editor of %s%s%s\n", cmd.operands[1].c_str(), bundle->Name().c_str(),
                cmd.type.empty() ? "" : " ", cmd.type.c_str());
    return 0;
}

}

int main(int argc, char** argv)
{
    vthost::CatchInterruptions();
    try
    {
        Command cmd = ParseCommandLine(argc, argv);
        if (cmd.verb == "info")
        {
            PrintInfo(*Open(cmd.operands[0], cmd));
            return 0;
        }
        if (cmd.verb == "view")
            return View(cmd);
        return Render(cmd);
    }
    catch (const Failure& f)
    {
        if (!f.message.empty())
            std::fprintf(stderr, "vthost: %s\n", f.message.c_str());
        if (f.code == kExitUsage)
            std::fputs(kUsage, stderr);
        return f.code;
    }
}
