// A recording opener program for tests: a script that writes its arguments, one a line, to a file,
// and beside it its parent process and open descriptors; VANTREL_OPENER points at it.
#pragma once

#include "Platform/CoreFoundation/cf_test_util.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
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
        WriteFile(program, "#!/bin/sh\n"
                           "ls /proc/$$/fd > '" + record + ".fds'\n"
                           "echo $PPID > '" + record + ".ppid'\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\n"
                           "mv '" + record + ".tmp' '" + record + "'\n");
        chmod(program.c_str(), 0755);
    }

    const std::string& program() const { return m_program; }
    const std::string& record() const { return m_record; }

    // The arguments of the first run, waiting up to ten seconds for it; empty when it did not run.
    std::vector<std::string> Arguments() const
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(m_record) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    bool Ran() const { return std::filesystem::exists(m_record); }

private:
    std::string m_program;
    std::string m_record;
};
}  // namespace vttest
