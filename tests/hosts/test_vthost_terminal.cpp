// vthost on a terminal: standard output and standard error on one pseudo-terminal, read as a screen
// shows it. The progress line is ended before anything else is printed, whatever ends the render.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "hosts/vthost_cli.h"

namespace
{

using vttest::CRun;

// The lines a screen shows for what was written to it: a carriage return goes back to the start of
// the line, and what follows writes over what was there.
std::vector<std::string> Screen(const std::string& written)
{
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (char c : written)
    {
        if (c == '\r')
            column = 0;
        else if (c == '\n')
            lines.emplace_back(), column = 0;
        else
        {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

class VthostTerminal : public vttest::CVthostCli
{
protected:
    // vthost with both outputs on a new pseudo-terminal; what it wrote there, and how it ended.
    CRun OnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* pScreen)
    {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        const std::string slavePath = ptsname(master);
        const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        std::vector<std::string> argv = {VT_VTHOST};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = Spawn(argv, env, slave, slavePath);
        close(slave);
        // Read while it runs, so that it never waits on a full terminal; then what is left.
        std::string& screen = *pScreen;
        int status = 0;
        bool bEnded = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
             std::chrono::steady_clock::now() < until;)
        {
            pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 20) > 0)
            {
                char buffer[4096];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                {
                    screen.append(buffer, static_cast<size_t>(n));
                    continue;
                }
                if (bEnded)
                    break;  // every writer is gone and all it wrote has been read
            }
            else if (bEnded)
                break;
            if (!bEnded && waitpid(pid, &status, WNOHANG) == pid)
                bEnded = true;
        }
        if (!bEnded)
        {
            ADD_FAILURE() << "vthost never ended";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(master);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", "", WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    }

    // Each line of the screen is the progress line alone or a message alone.
    void ExpectLinesOfTheirOwn(const std::vector<std::string>& screen, const std::string& written) const
    {
        for (const std::string& line : screen)
        {
            if (IsProgress(line))
                continue;
            EXPECT_EQ(line.find("rendering"), std::string::npos) << "a message on the progress line: " << line;
            EXPECT_TRUE(line.rfind("vthost: ", 0) == 0 || line.rfind(Path("out.wav") + ": ", 0) == 0) << line;
        }
        EXPECT_FALSE(screen.empty()) << written;
    }

    bool IsProgress(const std::string& line) const
    {
        const std::string start = "rendering " + Path("in.wav") + ": ";
        if (line.rfind(start, 0) != 0 || line.size() != start.size() + 4 || line.back() != '%')
            return false;
        const std::string percent = line.substr(start.size(), 3);
        return percent.find_first_not_of(" 0123456789") == std::string::npos && std::isdigit(percent.back());
    }
};

TEST_F(VthostTerminal, TheSummaryAndTheClippingNoteFollowTheEndedProgressLine)
{
    // A 16-bit file through a gain of 2: OUT is integer and clipped.
    WriteTone("in.wav", 200000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.9f);
    std::string written;
    const CRun run = OnTerminal({"render", VT_FAULTY_BUNDLE, Path("in.wav"), Path("out.wav"), "--param", "0=1"}, {},
                                &written);
    ASSERT_EQ(run.code, 0) << written;
    const std::vector<std::string> screen = Screen(written);
    ASSERT_EQ(screen.size(), 3u) << written;
    EXPECT_EQ(screen[0], "rendering " + Path("in.wav") + ": 100%");
    EXPECT_EQ(screen[1].rfind("vthost: ", 0), 0u) << screen[1];
    EXPECT_TRUE(vttest::Has(screen[1], " of 400000 samples (") && vttest::Has(screen[1], " were clipped in " + Path("out.wav")))
        << screen[1];
    EXPECT_EQ(screen[2].rfind(Path("out.wav") + ": 200000 frames", 0), 0u) << screen[2];
}

TEST_F(VthostTerminal, WhatEndsARenderUntimelySaysSoOnALineOfItsOwn)
{
    const struct
    {
        const char* hostility;
        const char* message;
    } cases[] = {
        {"segv-in-suspend", "vthost: a crash, SIGSEGV (a bad memory access), ended vthost before it was done"},
        {"exit1-in-suspend", "vthost: a call to exit ended vthost before it was done"},
        {"throw-in-suspend", "vthost: "},
    };
    WriteTone("in.wav", 200000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hostility);
        std::string written;
        const CRun run = OnTerminal({"render", VT_HOSTILE_BUNDLE, Path("in.wav"), Path("out.wav")},
                                    {std::string("VTHOST_HOSTILE=") + c.hostility}, &written);
        EXPECT_EQ(run.code, 1) << written;
        const std::vector<std::string> screen = Screen(written);
        ExpectLinesOfTheirOwn(screen, written);
        ASSERT_GE(screen.size(), 2u) << written;
        EXPECT_TRUE(IsProgress(screen[0])) << written;
        EXPECT_EQ(screen[1].rfind(c.message, 0), 0u) << written;
    }
}

}
