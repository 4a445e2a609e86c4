// Runs vthost as a user does, in a folder of its own, with sound files written and read there.
#pragma once

#include <gtest/gtest.h>

#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/audioeffect.h"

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

struct CRun
{
    int code;
    std::string out;
    std::string err;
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

    std::filesystem::path m_dir;
};

}
