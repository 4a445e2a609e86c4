// scripts/deps.sh against a package manager of the test's own (dpkg-query, apt-get and sudo first on
// PATH) that is locked by another install for a while, for good, or fails for another reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;

struct CDepsRun
{
    int code;
    std::string out;
    std::string err;
    double seconds;
};

class DepsScript : public vttest::CVthostCli
{
protected:
    void SetUp() override
    {
        CVthostCli::SetUp();
        fs::create_directories(m_dir / "bin");
        // Installed once the state folder says so.
        Tool("dpkg-query", "if [ -e \"$STATE/installed\" ]; then printf 'install ok installed'; else printf 'unknown ok not-installed'; fi\n");
        // "locked N": the first N calls find the lock held; "broken": fails as a missing package does;
        // "elsewhere": the other install brings the packages while the lock is held.
        Tool("apt-get",
             "echo \"$*\" >>\"$STATE/calls\"\n"
             "mode=$(cat \"$STATE/mode\")\n"
             "case $mode in\n"
             "  broken) echo 'E: Unable to locate package g++' >&2; exit 100 ;;\n"
             "  elsewhere) touch \"$STATE/installed\"; mode='locked 1000' ;;\n"
             "esac\n"
             "left=${mode#locked }\n"
             "if [ \"$left\" -gt 0 ]; then\n"
             "  echo \"locked $((left - 1))\" >\"$STATE/mode\"\n"
             "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)' >&2\n"
             "  exit 100\n"
             "fi\n"
             "case $1 in install) touch \"$STATE/installed\" ;; esac\n");
        Tool("sudo", "exec \"$@\"\n");
    }
    void Tool(const std::string& name, const std::string& body)
    {
        const std::string path = (m_dir / "bin" / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
    }

    // deps.sh with the apt-get mode given and a wait of at most waitSeconds; ended after two minutes.
    CDepsRun Run(const std::string& mode, int waitSeconds)
    {
        std::ofstream(m_dir / "mode") << mode << "\n";
        const std::string cmd = "cd '" + m_dir.string() + "' && STATE='" + m_dir.string() + "' PATH='" +
                                (m_dir / "bin").string() + "':\"$PATH\" VT_DEPS_LOCK_WAIT=" + std::to_string(waitSeconds) +
                                " timeout -s KILL 120 bash '" VT_DEPS_SCRIPT "' >out 2>err";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(cmd.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(Path("out")), Slurp(Path("err")), seconds};
    }

    int InstallCalls() const
    {
        std::istringstream calls(Slurp(Path("calls")));
        int n = 0;
        for (std::string line; std::getline(calls, line);)
            n += line.rfind("install", 0) == 0;
        return n;
    }
};

const char kWaiting[] = "deps.sh: waiting for the package manager's lock, held by process 4242 (apt-get), to install";

TEST_F(DepsScript, WaitsForALockAnotherInstallHoldsAndSaysSoOnce)
{
    // The first two updates find the lock held; the third, and the install after it, go through.
    const CDepsRun run = Run("locked 2", 60);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "deps.sh: installed g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev "
                       "libsndfile1-dev libxml2-dev libcairo2-dev jq binutils fonts-urw-base35 sox\n");
    const size_t at = run.err.find(kWaiting);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kWaiting, at + 1), std::string::npos) << "said once:\n" << run.err;
    EXPECT_NE(run.err.find("(for at most 60 s)"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(m_dir / "installed"));
}

TEST_F(DepsScript, EndsWhenTheOtherInstallBroughtThePackages)
{
    const CDepsRun run = Run("elsewhere", 60);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(kWaiting), std::string::npos) << run.err;
    EXPECT_EQ(InstallCalls(), 0);
}

TEST_F(DepsScript, GivesUpAtItsDeadlineAndSaysWhatToDo)
{
    const CDepsRun run = Run("locked 1000", 2);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(kWaiting), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("deps.sh: the package manager stayed locked by another install for 2 s; install g++ cmake"),
              std::string::npos)
        << run.err;
    EXPECT_LT(run.seconds, 60.0);
    EXPECT_FALSE(fs::exists(m_dir / "installed"));
}

TEST_F(DepsScript, AnotherFailureEndsAtOnceWithAptsOwnWords)
{
    const CDepsRun run = Run("broken", 60);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("E: Unable to locate package g++"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("deps.sh: installing g++ cmake"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("waiting"), std::string::npos) << run.err;
}

}
