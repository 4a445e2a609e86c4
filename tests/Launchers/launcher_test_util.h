// The fixture of the launcher tests: programs run from staged bundles as a user or the plug-in starts
// them, driven and seen through the window system's script and dump, with preferences and the help
// viewer in folders of the test.
#pragma once

#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"
#include "json_reader.h"

#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Makes this process a user who may not write where a folder's mode says no: root keeps its other
// powers but loses the one that overrides those modes, and so do the programs it starts.
inline bool HeedFolderModes()
{
    if (geteuid() != 0)
        return true;
    if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
        return false;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].inheritable &= ~(1u << CAP_DAC_OVERRIDE);
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    return syscall(SYS_capset, &header, data) == 0;
}

// Whether a process that heeds folder modes here is refused a file in a folder of mode 0555.
inline bool FolderModesHold(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0555);
    const pid_t child = fork();
    if (child == 0)
    {
        const bool bRefused = HeedFolderModes() && open((folder + "/probe").c_str(), O_WRONLY | O_CREAT, 0644) < 0 &&
                              errno == EACCES;
        _exit(bRefused ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        if (m_bHeedFolderModes)
        {
            pid = fork();
            if (pid == 0)
            {
                const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || !HeedFolderModes())
                    _exit(126);
                execve(program.c_str(), argv.data(), environ);
                _exit(127);
            }
            if (pid > 0)
                waitpid(pid, &status, 0);
        }
        else if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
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
    // Run programs as a user who may not write where a folder's mode says no (see HeedFolderModes).
    bool m_bHeedFolderModes = false;
};
}  // namespace vttest
