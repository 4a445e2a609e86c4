// A recording opener program for tests: a script that writes its arguments, one a line, to a file,
// and beside it its parent process and open descriptors; VANTREL_OPENER points at it.
#pragma once

#include "Platform/CoreFoundation/cf_test_util.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vttest
{
class COpenerRecorder
{
public:
    // program: where to write the script; record: the file of arguments (written whole, at the end).
    explicit COpenerRecorder(const std::string& folder) : m_program(folder + "/opener.sh"), m_record(folder + "/record")
    {
        WriteScript(m_program, m_record);
        setenv("VANTREL_OPENER", m_program.c_str(), 1);
    }
    ~COpenerRecorder() { unsetenv("VANTREL_OPENER"); }

    static void WriteScript(const std::string& program, const std::string& record)
    {
        WriteProgram(program, "#!/bin/sh\n"
                              "ls /proc/$$/fd > '" + record + ".fds'\n"
                              "echo $PPID > '" + record + ".ppid'\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\n"
                              "mv '" + record + ".tmp' '" + record + "'\n");
    }

    // Waits, up to a minute, until no process runs program. The stand-in returns only once a program
    // it starts runs, so after the request (or the end of the process that made it) an opener it
    // started is either still seen here or has written its record.
    static bool WaitUntilGone(const std::string& program)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Running(program))
        {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    const std::string& program() const { return m_program; }
    const std::string& record() const { return m_record; }

    // The arguments of the run of the opener that was started, once it has ended; empty when none was.
    std::vector<std::string> Arguments() const
    {
        WaitUntilGone(m_program);
        std::vector<std::string> lines;
        std::string text = ReadFile(m_record), line;
        for (char c : text)
        {
            if (c == '\n')
                lines.push_back(line), line.clear();
            else
                line += c;
        }
        return lines;
    }
    // Whether an opener was started, once it has ended.
    bool Ran() const
    {
        WaitUntilGone(m_program);
        return std::filesystem::exists(m_record);
    }

private:
    // Whether a process runs program: a script's path is an argument of its interpreter.
    static bool Running(const std::string& program)
    {
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
        {
            const std::filesystem::path& entry = it->path();
            const std::string name = entry.filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::string cmdline = ReadFile(entry / "cmdline");
            for (size_t at = 0; at < cmdline.size();)
            {
                size_t end = cmdline.find('\0', at);
                if (end == std::string::npos)
                    end = cmdline.size();
                if (cmdline.compare(at, end - at, program) == 0)
                    return true;
                at = end + 1;
            }
        }
        return false;
    }

    std::string m_program;
    std::string m_record;
};
}  // namespace vttest
