// The README's examples, run as written: every command of its ```sh blocks, in the order it gives
// them, in one shell, in a folder that stands for a fresh clone whose build/release is this build.
// A command expects status 0, or the one its trailing comment names ("# ... exits 1"). Left out:
// ./scripts/..., which build the tree this test runs in, and the benchmarks, which measure for
// minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;

struct Example
{
    int line;          // in the README, where the command starts
    std::string text;  // the command, continuation lines joined
    int status;        // what it must exit with
};

// The status a trailing comment names ("# lists them, and exits 1"), else 0.
int ExpectedStatus(const std::string& command)
{
    const size_t comment = command.rfind('#');
    const size_t at = comment == std::string::npos ? std::string::npos : command.find(" exits ", comment);
    return at == std::string::npos ? 0 : std::atoi(command.c_str() + at + 7);
}

// The commands of the README's sh blocks.
std::vector<Example> Examples(const std::string& readme)
{
    std::vector<Example> examples;
    std::istringstream in(readme);
    bool bInShell = false, bInOther = false;
    std::string line;
    Example pending = {0, "", 0};
    for (int n = 1; std::getline(in, line); ++n)
    {
        if (line.rfind("```", 0) == 0)
        {
            const std::string fence = line.substr(3);
            if (bInShell || bInOther)
                bInShell = bInOther = false;
            else
                (fence == "sh" || fence == "bash" ? bInShell : bInOther) = true;
            continue;
        }
        if (!bInShell)
            continue;
        if (pending.text.empty())
            pending.line = n;
        const bool bContinues = !line.empty() && line.back() == '\\';
        pending.text += bContinues ? line.substr(0, line.size() - 1) : line;
        if (bContinues)
            continue;
        const size_t start = pending.text.find_first_not_of(" \t");
        if (start != std::string::npos && pending.text[start] != '#')
        {
            pending.status = ExpectedStatus(pending.text);
            examples.push_back(pending);
        }
        pending = {0, "", 0};
    }
    return examples;
}

bool LeftOut(const Example& e)
{
    return e.text.find("./scripts/") != std::string::npos || e.text.find("build/release/bench/") != std::string::npos;
}

class Readme : public vttest::CVthostCli
{
protected:
    // A folder like a fresh clone: the sources' top-level entries, and build/release standing for the
    // tree this test was built in.
    std::string MakeClone()
    {
        const fs::path clone = m_dir / "clone";
        fs::create_directories(clone / "build");
        for (const auto& entry : fs::directory_iterator(VT_SOURCE_TREE))
        {
            const std::string name = entry.path().filename().string();
            if (name != "build" && name != ".git")
                fs::create_directory_symlink(entry.path(), clone / name);
        }
        fs::create_directory_symlink(VT_BUILD_TREE, clone / "build" / "release");
        return clone.string();
    }
};

TEST_F(Readme, EveryExampleRunsAsWritten)
{
    const std::string readme = Slurp(VT_README);
    ASSERT_FALSE(readme.empty()) << VT_README;
    std::vector<Example> examples;
    for (const Example& e : Examples(readme))
        if (!LeftOut(e))
            examples.push_back(e);
    // The README shows each of vthost's commands and the Info application at least once.
    for (const char* psz : {"vtsignal ", "vthost info ", "vthost render ", "vthost view ", "Audio Tonevarium\""})
        EXPECT_TRUE(std::any_of(examples.begin(), examples.end(),
                                [psz](const Example& e) { return e.text.find(psz) != std::string::npos; }))
            << "no example runs " << psz;

    const std::string clone = MakeClone(), logs = (m_dir / "logs").string();
    fs::create_directories(logs);
    // Each command in a group of its own, so that what it sets (PATH) stays for the next; what it
    // prints goes to its own files, and its status to a list. The user's own preferences, help viewer
    // and window settings stay out of it.
    std::string script = "cd '" + clone + "'\nunset VANTREL_UI_SCRIPT VANTREL_UI_DUMP VANTREL_UI_SNAPSHOT VANTREL_UI_TIMEOUT\n" +
                         "export VANTREL_PREFS_ANY_USER_DIR='" + (m_dir / "prefs").string() +
                         "' VANTREL_PREFS_USER_DIR='" + (m_dir / "prefs-user").string() + "' VANTREL_OPENER=true\n";
    for (size_t i = 0; i < examples.size(); ++i)
    {
        const std::string k = std::to_string(i);
        script += "{ " + examples[i].text + "\n} >'" + logs + "/" + k + ".out' 2>'" + logs + "/" + k +
                  ".err' </dev/null\necho \"" + k + " $?\" >>'" + logs + "/status'\n";
    }
    const std::string scriptPath = (m_dir / "examples.sh").string();
    std::ofstream(scriptPath) << script;

    // All of them together, on a busy machine with the sanitizers, within ten minutes.
    const vttest::CRun run = Wait(Spawn({"/bin/bash", scriptPath}), std::chrono::minutes(10));
    EXPECT_EQ(run.code, 0) << run.err;

    std::map<size_t, int> statuses;
    std::istringstream listed(Slurp(logs + "/status"));
    for (size_t k; listed >> k;)
        listed >> statuses[k];
    for (size_t i = 0; i < examples.size(); ++i)
    {
        const Example& e = examples[i];
        const std::string k = std::to_string(i);
        const std::string out = Slurp(logs + "/" + k + ".out"), err = Slurp(logs + "/" + k + ".err");
        if (!statuses.count(i))
            ADD_FAILURE() << "README line " << e.line << " never ran (the examples ran out of time): " << e.text;
        else
            EXPECT_EQ(statuses[i], e.status) << "README line " << e.line << ": " << e.text << "\n" << out << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << "README line " << e.line << ": " << err;
    }
}

}
