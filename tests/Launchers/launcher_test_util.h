// The fixture of the launcher tests: programs run from staged bundles as a user or the plug-in starts
// them, driven and seen through the window system's script and dump, with preferences and the help
// viewer in folders of the test.
#pragma once

#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"
#include "json_reader.h"

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vttest
{
struct CRun
{
    int code;
    std::string out;
    std::string err;
};

class CLauncherTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const char* name : {"VANTREL_UI_SCRIPT", "VANTREL_UI_DUMP", "VANTREL_UI_TIMEOUT"})
            unsetenv(name);
    }

    // Runs a program without a shell, with this process's environment; its output goes to files.
    CRun Run(const std::string& program, const std::vector<std::string>& args = {})
    {
        std::string out = m_roots.tmp() / "stdout", err = m_roots.tmp() / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
            waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        CRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        return run;
    }

    // A script for the window system, and its dump.
    void Script(const std::string& lines)
    {
        WriteFile(m_roots.tmp() / "script", lines);
        setenv("VANTREL_UI_SCRIPT", (m_roots.tmp() / "script").c_str(), 1);
        setenv("VANTREL_UI_DUMP", Dump().c_str(), 1);
        setenv("VANTREL_UI_TIMEOUT", "20", 1);
    }
    std::string Dump() const { return m_roots.tmp() / "dump.json"; }

    // A copy of a staged bundle in a folder of this test.
    std::string Copy(const std::string& bundle, const std::string& folder)
    {
        namespace fs = std::filesystem;
        std::string to = m_roots.tmp() / (folder + "/" + fs::path(bundle).filename().string());
        fs::create_directories(fs::path(to).parent_path());
        fs::copy(bundle, to, fs::copy_options::recursive);
        return to;
    }

    // The knob preference as stored for all users: "yes", "no" or "" for none.
    std::string StoredKnobs() const
    {
        namespace fs = std::filesystem;
        std::string folder = m_roots.AnyUser() + "/ByHost";
        for (const auto& entry : fs::exists(folder) ? fs::directory_iterator(folder) : fs::directory_iterator())
            for (const char* value : {"yes", "no"})
                if (ReadFile(entry.path()).find(std::string("<string>") + value + "</string>") != std::string::npos)
                    return value;
        return "";
    }

    // A control of a window in the dump, or null.
    static const CJson* ControlOf(const CJson& window, const std::string& signature, int id)
    {
        for (const CJson& c : window["controls"].items())
            if (c["signature"].str() == signature && c["id"].number() == id)
                return &c;
        return nullptr;
    }

    CPreferenceRoots m_roots;
    COpenerRecorder m_opener{m_roots.tmp().path()};
};
}  // namespace vttest
