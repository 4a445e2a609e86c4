// Runs vthost as a user does, in a folder of its own, with sound files written and read there.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/audioeffect.h"

extern char** environ;

namespace vttest
{

// What vthost hears from a stereo effect fed an interleaved file: the file's last channel also
// feeds the effect's second, and output channel c is the effect's channel c, block by block.
inline std::vector<float> ProcessInterleaved(IAudioEffect& effect, const std::vector<float>& in, int channels,
                                             uint32_t block)
{
    const size_t frames = in.size() / channels;
    std::vector<float> l(frames), r(frames), out(in.size());
    for (size_t s = 0; s < frames; ++s)
    {
        l[s] = in[s * channels];
        r[s] = in[s * channels + (channels - 1)];
    }
    for (size_t at = 0; at < frames; at += block)
    {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
        float* ap[2] = {l.data() + at, r.data() + at};
        effect.ProcessBlock(ap, ap, n, false);
    }
    for (size_t s = 0; s < frames; ++s)
        for (int c = 0; c < channels; ++c)
            out[s * channels + c] = c == 0 ? l[s] : r[s];
    return out;
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct CRun
{
    int code;
    std::string out;
    std::string err;
    // The signal that ended it, or 0.
    int signal = 0;
};

class CVthostCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/vthost-test-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_dir = szTemplate;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        std::filesystem::remove(m_dir.string() + ".out");
        std::filesystem::remove(m_dir.string() + ".err");
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // vthost with these arguments; VT_VTHOST is the program's path. The shell runs `before` first
    // in the same line (variables, "cd DIR &&", "ulimit -f N;"). Its own output goes outside the
    // test's folder, so that the folder holds only what the test and vthost put there.
    CRun Run(const std::string& args, const std::string& before = std::string()) const
    {
        const std::string out = m_dir.string() + ".out", err = m_dir.string() + ".err";
        std::string cmd = before + " " + VT_VTHOST + " " + args + " >" + out + " 2>" + err;
        int status = std::system(cmd.c_str());
        CRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return run;
    }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The names in the test's folder.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void Write(const std::string& name, int format, int channels, int rate, const std::vector<float>& samples)
    {
        SF_INFO info = {};
        info.format = format;
        info.channels = channels;
        info.samplerate = rate;
        SNDFILE* p = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(p, nullptr) << sf_strerror(nullptr);
        sf_writef_float(p, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
        sf_close(p);
    }

    std::vector<float> Read(const std::string& name, SF_INFO* pInfo)
    {
        *pInfo = {};
        SNDFILE* p = sf_open(Path(name).c_str(), SFM_READ, pInfo);
        EXPECT_NE(p, nullptr) << name;
        if (!p)
            return {};
        std::vector<float> v(static_cast<size_t>(pInfo->frames * pInfo->channels));
        sf_readf_float(p, v.data(), pInfo->frames);
        sf_close(p);
        return v;
    }

    // A sine per channel, a different one on each.
    static std::vector<float> Tone(int channels, size_t frames, float amplitude)
    {
        std::vector<float> v(frames * static_cast<size_t>(channels));
        for (size_t s = 0; s < frames; ++s)
            for (int c = 0; c < channels; ++c)
                v[s * channels + c] = amplitude * static_cast<float>(std::sin(0.01 * (c + 1) * static_cast<double>(s)));
        return v;
    }

    void WriteTone(const std::string& name, size_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                   float amplitude = 0.5f, int channels = 2)
    {
        Write(name, format, channels, 44100, Tone(channels, frames, amplitude));
    }

    // The hidden temporary files in the test's folder.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const std::string& name : Names())
            if (name.find(".vthost-") != std::string::npos)
                found.push_back(name);
        return found;
    }

    std::vector<float> Samples(const std::string& name, SF_INFO* pInfo = nullptr)
    {
        SF_INFO info;
        std::vector<float> v = Read(name, &info);
        if (pInfo)
            *pInfo = info;
        return v;
    }

    // The words of a command line without quotes.
    static std::vector<std::string> Words(const std::string& line)
    {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
        return words;
    }

    // Starts argv (its program first) with the environment and `env`; standard output goes to outFd
    // and standard error to errPath where given, else to files outside the test's folder, which Wait
    // reads; standard input comes from inFd where given. It runs in the folder open at dirfd where
    // given (one whose path may be too long for any call to take).
    pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env = {}, int outFd = -1,
                const std::string& errPath = std::string(), int inFd = -1, int dirfd = -1) const
    {
        std::vector<std::string> all = env;
        for (char** p = environ; *p; ++p)
            all.emplace_back(*p);
        std::vector<char*> args, envp;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : all)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = m_dir.string() + ".out", err = m_dir.string() + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (inFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
        if (outFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errPath.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_NOCTTY, 0);
        if (dirfd >= 0)
            posix_spawn_file_actions_addfchdir_np(&actions, dirfd);
        // Signals as a shell leaves them for the programs it starts.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        EXPECT_EQ(error, 0) << argv[0];
        return error == 0 ? pid : -1;
    }

    // Waits for a process Spawn started, for at most two minutes or the limit given (then it is killed).
    CRun Wait(pid_t pid, std::chrono::seconds limit = std::chrono::minutes(2)) const
    {
        int status = 0;
        pid_t done = 0;
        for (auto until = std::chrono::steady_clock::now() + limit;
             pid > 0 && (done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (pid > 0 && done == 0)
        {
            ADD_FAILURE() << "it never ended";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        const std::string out = m_dir.string() + ".out", err = m_dir.string() + ".err";
        CRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err),
                    WIFSIGNALED(status) ? WTERMSIG(status) : 0};
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return run;
    }

    // Waits until the process has written more than `bytes` to a file in the test's folder, named
    // or not; false when it never does.
    bool WaitUntilWriting(pid_t pid, off_t bytes) const
    {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1); std::chrono::steady_clock::now() < until;)
        {
            DIR* pDir = opendir(fds.c_str());
            for (const dirent* e; pDir && (e = readdir(pDir));)
            {
                const std::string fd = fds + "/" + e->d_name;
                char szTarget[4096];
                const ssize_t n = readlink(fd.c_str(), szTarget, sizeof szTarget - 1);
                const std::string target = n > 0 ? std::string(szTarget, static_cast<size_t>(n)) : std::string();
                const int flags = OpenFlags(pid, e->d_name);
                struct stat st;
                if (target.rfind(m_dir.string() + "/", 0) == 0 && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
                    stat(fd.c_str(), &st) == 0 && st.st_size > bytes)
                {
                    closedir(pDir);
                    return true;
                }
            }
            if (pDir)
                closedir(pDir);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG | WNOWAIT) == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static int OpenFlags(pid_t pid, const std::string& fd)
    {
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
        for (std::string key; info >> key;)
            if (key == "flags:")
            {
                std::string octal;
                info >> octal;
                return static_cast<int>(std::strtol(octal.c_str(), nullptr, 8));
            }
        return -1;
    }

    std::filesystem::path m_dir;
};

}
