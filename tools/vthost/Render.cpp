#include "tools/vthost/Render.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "Base/vtbase.h"
#include "tools/vthost/InputHeader.h"

namespace vthost
{

namespace
{

struct CloseFile
{
    void operator()(SNDFILE* p) const { sf_close(p); }
};
using FilePtr = std::unique_ptr<SNDFILE, CloseFile>;

// libsndfile on a descriptor of its own: where it cannot open a file it closes the descriptor it
// was given, whatever it was asked.
SNDFILE* OpenDescriptor(int fd, int mode, SF_INFO* pInfo)
{
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return own < 0 ? nullptr : sf_open_fd(own, mode, pInfo, SF_TRUE);
}

// The files are read and written this many frames at a time (rounded up to whole blocks).
constexpr uint32_t kChunkFrames = 1 << 16;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct NamedFormat
{
    int major = 0;    // with the byte order, where the extension names one
    int subtype = 0;  // the encoding the extension asks for, when it names one
};

// The formats a file name's extension names: libsndfile's own extensions (several formats may
// share one, as MAT4 and MAT5 share .mat), and the others that libsndfile's converter and sox
// give a format.
std::vector<NamedFormat> FormatsOfName(const std::string& name)
{
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return {};
    const std::string extension = Lower(name.substr(dot + 1));
    const struct
    {
        const char* extension;
        NamedFormat format;
    } others[] = {
        {"aif", {SF_FORMAT_AIFF, 0}},
        {"aifc", {SF_FORMAT_AIFF, 0}},
        {"wave", {SF_FORMAT_WAV, 0}},
        {"ogg", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
        {"oga", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
        {"opus", {SF_FORMAT_OGG, SF_FORMAT_OPUS}},
        {"mp3", {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III}},
        {"snd", {SF_FORMAT_AU, 0}},
        {"svx", {SF_FORMAT_SVX, SF_FORMAT_PCM_S8}},
        {"sph", {SF_FORMAT_NIST, 0}},
        {"nist", {SF_FORMAT_NIST, 0}},
        {"wavex", {SF_FORMAT_WAVEX, 0}},
        {"ircam", {SF_FORMAT_IRCAM, 0}},
        {"mat4", {SF_FORMAT_MAT4, 0}},
        {"mat5", {SF_FORMAT_MAT5, 0}},
        {"fap", {SF_FORMAT_PAF | SF_ENDIAN_LITTLE, 0}},
        {"prc", {SF_FORMAT_WVE, SF_FORMAT_ALAW}},
    };
    for (const auto& o : others)
        if (extension == o.extension)
            return {o.format};
    std::vector<NamedFormat> named;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info = {};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
            extension == info.extension)
            named.push_back({info.format & SF_FORMAT_TYPEMASK, 0});
    }
    return named;
}

// A file in memory, for libsndfile's virtual IO.
struct CMemoryFile
{
    std::vector<char> bytes;
    sf_count_t at = 0;

    static SF_VIRTUAL_IO Io()
    {
        SF_VIRTUAL_IO io = {};
        io.get_filelen = [](void* p) { return static_cast<sf_count_t>(Of(p).bytes.size()); };
        io.seek = [](sf_count_t offset, int whence, void* p) {
            CMemoryFile& f = Of(p);
            const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.at : static_cast<sf_count_t>(f.bytes.size());
            f.at = std::max<sf_count_t>(0, base + offset);
            return f.at;
        };
        io.read = [](void* pTo, sf_count_t n, void* p) {
            CMemoryFile& f = Of(p);
            const sf_count_t got = std::max<sf_count_t>(0, std::min(n, static_cast<sf_count_t>(f.bytes.size()) - f.at));
            std::memcpy(pTo, f.bytes.data() + f.at, static_cast<size_t>(got));
            f.at += got;
            return got;
        };
        io.write = [](const void* pFrom, sf_count_t n, void* p) {
            CMemoryFile& f = Of(p);
            if (f.bytes.size() < static_cast<size_t>(f.at + n))
                f.bytes.resize(static_cast<size_t>(f.at + n));
            std::memcpy(f.bytes.data() + f.at, pFrom, static_cast<size_t>(n));
            f.at += n;
            return n;
        };
        io.tell = [](void* p) { return Of(p).at; };
        return io;
    }
    static CMemoryFile& Of(void* p) { return *static_cast<CMemoryFile*>(p); }
};

// The encoders that take only a few rates: libsndfile refuses the others in its own words, and
// its MP3 encoder is not freed where it does.
struct FewRates
{
    int subtype;
    const char* pszName;
    std::vector<int> rates;
};

const FewRates* FewRatesOf(int subtype)
{
    static const FewRates kFewRates[] = {
        {SF_FORMAT_OPUS, "Ogg Opus", {8000, 12000, 16000, 24000, 48000}},
        {SF_FORMAT_MPEG_LAYER_III, "MP3", {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
    };
    for (const FewRates& few : kFewRates)
        if (few.subtype == (subtype & SF_FORMAT_SUBMASK))
            return &few;
    return nullptr;
}

bool Takes(const FewRates& few, int rate) { return std::find(few.rates.begin(), few.rates.end(), rate) != few.rates.end(); }

// Whether libsndfile writes the encoding in the format: it accepts some on paper that it cannot
// write (MPEG in WAV). A rate an encoder does not take (Opus at 44100 Hz) is not tried, and
// WriteFault says so; SD2 needs a file name, and WriteFault refuses it.
bool WritesEncoding(SF_INFO info)
{
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_SD2)
        return sf_format_check(&info);
    info.frames = 0;
    const FewRates* pFew = FewRatesOf(info.format);
    for (int rate : {info.samplerate, 48000})
    {
        if (pFew && !Takes(*pFew, rate))
            continue;
        info.samplerate = rate;
        CMemoryFile file;
        SF_VIRTUAL_IO io = CMemoryFile::Io();
        if (SNDFILE* p = sf_format_check(&info) ? sf_open_virtual(&io, SFM_WRITE, &info, &file) : nullptr)
        {
            sf_close(p);
            return true;
        }
    }
    return false;
}

// The input's format where the output's extension names it (or nothing), else the first format
// the extension names; with the input's encoding where libsndfile writes it in that format, else
// the closest encoding it writes there. 0 when it writes none.
int OutputFormat(const SF_INFO& in, const std::string& output)
{
    const std::vector<NamedFormat> named = FormatsOfName(output);
    const bool bKeepsFormat = named.empty() || std::any_of(named.begin(), named.end(), [&](const NamedFormat& f) {
        return f.major == (in.format & SF_FORMAT_TYPEMASK);
    });
    const int major = bKeepsFormat ? in.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK) : named[0].major;
    for (int subtype : {bKeepsFormat ? 0 : named[0].subtype, in.format & SF_FORMAT_SUBMASK, int(SF_FORMAT_PCM_24),
                        int(SF_FORMAT_PCM_16), int(SF_FORMAT_FLOAT), int(SF_FORMAT_VORBIS), int(SF_FORMAT_MPEG_LAYER_III),
                        int(SF_FORMAT_PCM_S8), int(SF_FORMAT_PCM_U8), int(SF_FORMAT_ULAW)})
    {
        SF_INFO probe = {};
        probe.channels = in.channels;
        probe.samplerate = in.samplerate;
        probe.format = major | subtype;
        if (subtype && WritesEncoding(probe))
            return probe.format;
    }
    return 0;
}

// The rate a format stores when asked for out's: a few frames written in memory and read back.
// 0 where that cannot tell.
int StoredRate(SF_INFO out)
{
    CMemoryFile file;
    SF_VIRTUAL_IO io = CMemoryFile::Io();
    out.frames = 0;
    if (SNDFILE* p = sf_open_virtual(&io, SFM_WRITE, &out, &file))
    {
        const std::vector<float> silence(static_cast<size_t>(64 * out.channels), 0.0f);
        sf_writef_float(p, silence.data(), 64);
        sf_close(p);
    }
    file.at = 0;
    SF_INFO back = {};
    if ((out.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
        back = out;
    SNDFILE* p = file.bytes.empty() ? nullptr : sf_open_virtual(&io, SFM_READ, &back, &file);
    if (!p)
        return 0;
    sf_close(p);
    return back.samplerate;
}

// What keeps libsndfile from writing a format it accepts on paper, in our words; empty when
// nothing does.
std::string WriteFault(const SF_INFO& out)
{
    const int major = out.format & SF_FORMAT_TYPEMASK, subtype = out.format & SF_FORMAT_SUBMASK;
    const std::string rate = std::to_string(out.samplerate) + " Hz";
    if (major == SF_FORMAT_SD2)
        return "Sound Designer II (.sd2) is not written here, since it keeps its header in a resource fork; name a "
               ".aiff or .wav file";
    if (const FewRates* pFew = FewRatesOf(subtype); pFew && !Takes(*pFew, out.samplerate))
    {
        std::string rates;
        for (size_t i = 0; i < pFew->rates.size(); ++i)
            rates += (i == 0 ? "" : i + 1 == pFew->rates.size() ? " and " : ", ") + std::to_string(pFew->rates[i]);
        return std::string(pFew->pszName) + " takes only " + rates + " Hz, not " + rate + "; name a .flac or .wav file";
    }
    // libsndfile's Vorbis encoder takes no higher rate, and the effects take up to 384 kHz.
    if (subtype == SF_FORMAT_VORBIS && out.samplerate > 200000)
        return "Ogg Vorbis takes rates up to 200000 Hz, not " + rate + "; name a .flac or .wav file";
    if (major == SF_FORMAT_FLAC && out.samplerate > 65535 && (out.samplerate % 10 != 0 || out.samplerate > 655350))
        return "FLAC takes rates up to 65535 Hz, and whole tens of Hz up to 655350 Hz, not " + rate +
               "; name a .wav or .caf file";
    // Some headers hold a rate in fewer bits, as a period or not at all.
    const int stored = StoredRate(out);
    if (stored && stored != out.samplerate)
        return "the format its name asks for cannot hold " + rate + " exactly (its header would say " +
               std::to_string(stored) + " Hz); name a .wav, .flac or .caf file";
    return std::string();
}

// What kEncodingHolds holds the encoding's samples to.
float HoldLevel(int format)
{
    for (const EncodingHold& hold : kEncodingHolds)
        if (hold.subtype == (format & SF_FORMAT_SUBMASK))
            return hold.level;
    return kHeldAtFullScale;
}

// The encodings of integer samples whose integers vthost makes itself, and their bits. libsndfile
// scales floats by 2^(bits-1) for some formats (FLAC) and by 2^(bits-1) - 1 for others (WAV, AIFF,
// CAF, AU), so that one render would hold other integers in each; vthost scales by 2^(bits-1), as
// sox and ffmpeg do, rounds and holds the result to the encoding's range. It hands libsndfile 32-bit
// integers, which it narrows to these widths unchanged.
constexpr struct
{
    int subtype;
    int bits;
} kIntegerBits[] = {
    {SF_FORMAT_PCM_S8, 8},   {SF_FORMAT_PCM_U8, 8},   {SF_FORMAT_PCM_16, 16},  {SF_FORMAT_PCM_24, 24},
    {SF_FORMAT_PCM_32, 32},  {SF_FORMAT_ALAC_16, 16}, {SF_FORMAT_ALAC_20, 20}, {SF_FORMAT_ALAC_24, 24},
    {SF_FORMAT_ALAC_32, 32}, {SF_FORMAT_DWVW_12, 12}, {SF_FORMAT_DWVW_16, 16}, {SF_FORMAT_DWVW_24, 24},
    {SF_FORMAT_DPCM_8, 8},   {SF_FORMAT_DPCM_16, 16},
};

// 0 for the encodings whose samples libsndfile's codecs make, and for SDS, whose bytes of 7 bits
// hold more than its encoding's bits and which libsndfile scales by 2^31 itself.
int IntegerBits(int format)
{
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_SDS)
        return 0;
    for (const auto& e : kIntegerBits)
        if (e.subtype == (format & SF_FORMAT_SUBMASK))
            return e.bits;
    return 0;
}

// A sample of the encoding's bits, as the 32-bit integer libsndfile takes for it.
int32_t ToInteger(float v, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const double held = std::clamp(std::nearbyint(static_cast<double>(v) * scale), -scale, scale - 1.0);
    return static_cast<int32_t>(static_cast<int64_t>(held) * (int64_t(1) << (32 - bits)));
}

// Only float encodings can hold NaN or infinity.
bool MayHoldNonFinite(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Up to frames frames; fewer only at the end of the file.
sf_count_t ReadFrames(SNDFILE* p, float* pInterleaved, sf_count_t frames, int channels)
{
    sf_count_t got = 0;
    while (got < frames)
    {
        const sf_count_t n = sf_readf_float(p, pInterleaved + got * channels, frames - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

struct CNonFinite
{
    uint64_t count = 0, first = 0;
    void Add(uint64_t frame)
    {
        if (count++ == 0)
            first = frame;
    }
};

std::string NonFiniteText(const CNonFinite& found)
{
    return std::to_string(found.count) + (found.count == 1 ? " sample that is" : " samples that are") +
           " not a finite number (NaN or infinity), the first at frame " + std::to_string(found.first);
}

// Counts the non-finite samples of a file read from its start; leaves it at its start again.
bool ScanInput(SNDFILE* p, const SF_INFO& info, std::vector<float>& buffer, CNonFinite* pFound)
{
    const sf_count_t chunk = static_cast<sf_count_t>(buffer.size() / static_cast<size_t>(info.channels));
    uint64_t at = 0;
    for (sf_count_t got; (got = ReadFrames(p, buffer.data(), chunk, info.channels)) > 0; at += static_cast<uint64_t>(got))
        for (sf_count_t s = 0; s < got * info.channels; ++s)
            if (!std::isfinite(buffer[static_cast<size_t>(s)]))
                pFound->Add(at + static_cast<uint64_t>(s / info.channels));
    return sf_seek(p, 0, SEEK_SET) == 0;
}

// A file that reads fewer frames than libsndfile counted in it is damaged; an MPEG stream's count
// may be an estimate.
bool DeclaresItsLength(const SF_INFO& info)
{
    return info.frames > 0 && info.frames != SF_COUNT_MAX && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
}

// How IN falls short of what its header declares; empty when it is whole. A file longer than its
// header says is whole.
std::string CutShort(int fd, uint64_t start, const SF_INFO& info, CDeclared* pDeclared)
{
    *pDeclared = ReadDeclared(fd, start, &info);
    return ShortOfDeclared(*pDeclared, static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0)));
}

// Why libsndfile could not open IN, in our words; fd is IN, read again for what its header says.
std::string OpenFault(int fd, uint64_t start)
{
    const int error = sf_error(nullptr);
    const std::string library = std::string(" (libsndfile: \"") + sf_strerror(nullptr) + "\")";
    const CDeclared declared = ReadDeclared(fd, start, nullptr);
    const std::string cut = ShortOfDeclared(declared, UINT64_MAX);
    if (!cut.empty())
        return "it was cut short: " + cut;
    if (declared.rate == 0)
        return "its header declares a sample rate of 0 Hz, which no audio has";
    switch (error)
    {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "it is no audio file of a format vthost reads";
    case SF_ERR_SYSTEM:
        return "reading it failed" + library;
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "it holds its audio in an encoding vthost cannot read" + library;
    default:
        return "its header is damaged or of a kind vthost cannot read" + library;
    }
}

// A stream is read on only when its start is an audio file libsndfile knows: one that is none may
// never end (/dev/zero) and would fill the temporary folder. The start is this many bytes, and an
// ID3 tag before an MPEG stream's first frame besides.
constexpr uint64_t kStartBytes = 1 << 20;

uint64_t StartBytes(const char* pFirst, size_t n)
{
    // An ID3v2 tag: "ID3", version, flags, then its size in four bytes of 7 bits.
    if (n < 10 || std::memcmp(pFirst, "ID3", 3) != 0)
        return kStartBytes;
    uint64_t tag = 0;
    for (int i = 6; i < 10; ++i)
        tag = tag << 7 | (static_cast<unsigned char>(pFirst[i]) & 0x7F);
    return kStartBytes + 20 + tag;
}

// Whether the copy so far, open at fd, is no audio file libsndfile knows; the copy goes on at its end.
bool StartsAsNoFormat(int fd)
{
    SF_INFO info = {};
    SNDFILE* p = lseek(fd, 0, SEEK_SET) == 0 ? OpenDescriptor(fd, SFM_READ, &info) : nullptr;
    const bool bNone = !p && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    if (p)
        sf_close(p);
    lseek(fd, 0, SEEK_END);
    return bNone;
}

// Copies a stream whole into an unnamed temporary file in $TMPDIR or /tmp; -1 with a message.
// Where the file system has no unnamed files, the named one is removed as soon as it is open,
// signals held meanwhile. Given pieces, the copy is of them, of the file from (its audio file at
// fromStart): the file mended.
int CopyToTemporary(int from, const std::string& name, const std::string& why, std::string* pError,
                    const std::vector<CPiece>* pPieces = nullptr, uint64_t fromStart = 0)
{
    const char* pszTmp = std::getenv("TMPDIR");
    const std::string folder = pszTmp && *pszTmp ? pszTmp : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    {
        std::string path = folder + "/.vthost-input-XXXXXX";
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        fd = mkostemp(&path[0], O_CLOEXEC);
        const int error = errno;
        if (fd >= 0)
            unlink(path.c_str());
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = error;
    }
    const auto fail = [&](const std::string& failure) {
        *pError = "cannot read " + name + ": " + why + ", and copying it into a temporary file in " + VTPrintable(folder) +
                  " failed: " + failure + " (TMPDIR names the folder)";
        if (fd >= 0)
            close(fd);
        return -1;
    };
    if (fd < 0)
        return fail(std::strerror(errno));
    if (pPieces)
        return WriteMended(from, fromStart, *pPieces, fd) && lseek(fd, 0, SEEK_SET) == 0 ? fd : fail(std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    uint64_t copied = 0, start = 0;
    for (;;)
    {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            *pError = "cannot read " + name + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
        if (got == 0)
            break;
        if (copied == 0)
            start = StartBytes(buffer.data(), static_cast<size_t>(got));
        for (ssize_t put = 0; put < got;)
        {
            const ssize_t n = write(fd, buffer.data() + put, static_cast<size_t>(got - put));
            if (n < 0 && errno != EINTR)
                return fail(std::strerror(errno));
            put += std::max<ssize_t>(n, 0);
        }
        // Once, when the start is in.
        if (copied < start && copied + static_cast<uint64_t>(got) >= start && StartsAsNoFormat(fd))
        {
            *pError = "cannot read " + name + ": it does not begin as an audio file of a format vthost reads (in its first " +
                      std::to_string(start) + " bytes), so the rest of it is not read";
            close(fd);
            return -1;
        }
        copied += static_cast<uint64_t>(got);
    }
    if (lseek(fd, 0, SEEK_SET) != 0)
        return fail(std::strerror(errno));
    return fd;
}

// Why libsndfile could not write OUT: what the system says, or libsndfile's text marked as its own.
std::string WriteFailure(const std::string& text)
{
    const std::string system = "System error : ";
    if (text.rfind(system, 0) != 0)
        return "libsndfile could not write it (libsndfile: \"" + text + "\")";
    std::string why = text.substr(system.size());
    if (!why.empty() && why.back() == '.')
        why.pop_back();
    return why;
}

// Formats whose header libsndfile writes with the first frames: a file of none needs it written.
bool WritesHeaderWithFrames(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG;
}

std::string Channels(int n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

}

CRender::~CRender() { CloseFiles(); }

void CRender::CloseFiles()
{
    if (m_pIn)
        sf_close(m_pIn);
    if (m_pOut)
        sf_close(m_pOut);
    m_pIn = m_pOut = nullptr;
    if (m_inFd >= 0)
        close(m_inFd);
    m_inFd = -1;
}

bool CRender::Open(const std::string& input, const std::string& output, const RenderOptions& options,
                   std::string* pError)
{
    if (options.blockSize == 0)
    {
        *pError = "the block size must be at least 1";
        return false;
    }
    m_options = options;
    m_input = input == "-" ? "standard input" : VTPrintable(input);
    m_output = VTPrintable(output);
    if (input.empty())
    {
        *pError = "cannot read \"\": that is no file name";
        return false;
    }
    struct stat inStat;
    if (!OpenInput(input, &inStat, pError))
        return false;
    if (m_info.channels != 1 && m_info.channels != 2)
    {
        *pError = m_input + " has " + Channels(m_info.channels) + "; only mono and stereo are rendered";
        return false;
    }
    if (!VTHostSampleRate(m_info.samplerate))
    {
        const std::string highest = std::to_string(kVTMaxSampleRate) + " Hz";
        *pError = m_input + " is sampled at " + std::to_string(m_info.samplerate) + " Hz; the effects are made for 1 Hz to " +
                  highest + ", so resample it to " + highest + " or less";
        return false;
    }
    m_outInfo = m_info;
    m_outInfo.frames = 0;
    m_outInfo.format = OutputFormat(m_info, output);
    if (!m_outInfo.format)
    {
        *pError = "cannot write " + m_output + ": the format its name asks for cannot hold " + Channels(m_info.channels) +
                  " at " + std::to_string(m_info.samplerate) + " Hz";
        return false;
    }
    const std::string fault = WriteFault(m_outInfo);
    if (!fault.empty())
    {
        *pError = "cannot write " + m_output + ": " + fault;
        return false;
    }
    if (!m_out.Create(output, pError, options.warning))
        return false;
    if (m_out.Is(inStat))
    {
        m_out.Discard();
        *pError = m_input + " and " + m_output + " are the same file: vthost never writes over its input";
        return false;
    }
    m_pOut = OpenDescriptor(m_out.Descriptor(), SFM_WRITE, &m_outInfo);
    if (!m_pOut)
    {
        *pError = "cannot write " + m_output + ": " + WriteFailure(sf_strerror(nullptr));
        return false;
    }
    sf_command(m_pOut, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // IN's channel positions (a WAVEX mask, a CAF or AIFF layout), where OUT's format holds them;
    // without, libsndfile gives a mono WAVEX the front centre and a stereo one front left and right.
    std::vector<int> positions(static_cast<size_t>(m_info.channels));
    const int positionBytes = static_cast<int>(positions.size() * sizeof(int));
    if (sf_command(m_pIn, SFC_GET_CHANNEL_MAP_INFO, positions.data(), positionBytes) == SF_TRUE)
        sf_command(m_pOut, SFC_SET_CHANNEL_MAP_INFO, positions.data(), positionBytes);

    m_result = RenderResult();
    m_result.channels = static_cast<uint32_t>(m_info.channels);
    m_result.sampleRate = static_cast<uint32_t>(m_info.samplerate);
    m_result.format = m_outInfo.format;
    m_result.bIntegerOutput = HoldLevel(m_outInfo.format) != kNotHeld;
    m_result.heldAt = m_result.bIntegerOutput ? HoldLevel(m_outInfo.format) : 1.0f;
    if (MayHoldNonFinite(m_info.format))
    {
        std::vector<float> buffer(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(m_info.channels));
        CNonFinite found;
        if (!ScanInput(m_pIn, m_info, buffer, &found))
        {
            *pError = "cannot read " + m_input + " again from its start";
            return false;
        }
        m_result.nonFiniteIn = found.count;
        m_result.firstNonFiniteIn = found.first;
        if (found.count && options.warning)
            options.warning(m_input + " holds " + NonFiniteText(found));
    }
    return true;
}

// IN is compared with OUT by the descriptor opened here, standard input's too. What cannot seek is
// read from a temporary copy, so that every format and every check works as on a file.
bool CRender::OpenInput(const std::string& input, struct stat* pInStat, std::string* pError)
{
    const int fd = input == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        const std::string gone = WorkingFolderFault(input);
        *pError = "cannot read " + m_input + ": " + (gone.empty() ? std::strerror(error) : gone);
        return false;
    }
    m_inFd = fd;
    if (fstat(fd, pInStat) != 0)
    {
        *pError = "cannot read " + m_input + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(pInStat->st_mode))
    {
        *pError = "cannot read " + m_input + ": it is a folder, not an audio file";
        return false;
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    uint64_t start = at > 0 ? static_cast<uint64_t>(at) : 0;
    const bool bCopy = at < 0 || (!S_ISREG(pInStat->st_mode) && !S_ISBLK(pInStat->st_mode));
    if (bCopy)
    {
        m_inFd = CopyToTemporary(fd, m_input, "it cannot seek", pError);
        close(fd);
        if (m_inFd < 0)
            return false;
        start = 0;
    }
    // A file by its name, where SD2 finds the resource fork beside it.
    m_pIn = bCopy || input == "-" ? OpenDescriptor(m_inFd, SFM_READ, &m_info) : sf_open(input.c_str(), SFM_READ, &m_info);
    // What libsndfile cannot open, or reads otherwise than its header says, it reads mended once.
    CDeclared declared;
    if (!m_pIn)
    {
        declared = ReadDeclared(m_inFd, start, nullptr);
        if (declared.mended.empty())
        {
            *pError = "cannot read " + m_input + ": " + OpenFault(m_inFd, start);
            return false;
        }
    }
    std::string cut = m_pIn ? CutShort(m_inFd, start, m_info, &declared) : std::string();
    if (!declared.mended.empty())
    {
        if (!ReadMended(declared, bCopy, &start, pError))
            return false;
        cut = CutShort(m_inFd, start, m_info, &declared);
    }
    if (!cut.empty())
    {
        *pError = "cannot read " + m_input + ": it was cut short: " + cut + "; " + m_output + " is not written";
        return false;
    }
    const std::string unfinished = UnfinishedHeader(declared, static_cast<uint64_t>(std::max<sf_count_t>(m_info.frames, 0)));
    if (!unfinished.empty())
    {
        *pError = "cannot read " + m_input + ": its header was never finished (" + unfinished +
                  "), as a writer leaves it that cannot go back to it, writing to a pipe; write the file to disk "
                  "first, or send it as WAV or FLAC; " + m_output + " is not written";
        return false;
    }
    m_declaredFrames = declared.frames;
    return true;
}

// libsndfile reads a copy (of the stream's copy, or of the file) that holds what the header says as
// it reads it: a size of 0 that a streaming writer left made what follows, as libsndfile reads none
// of the audio after it; an encoding named as libsndfile reads it. A stream's copy where only sizes
// change is mended where it is, not copied again.
bool CRender::ReadMended(const CDeclared& declared, bool bCopied, uint64_t* pStart, std::string* pError)
{
    if (m_pIn)
        sf_close(m_pIn);
    m_pIn = nullptr;
    const std::string why = "it is read from a copy that holds its audio as its header describes it";
    bool bWriteFailed = false;
    const bool bInPlace = bCopied && WriteMendedInPlace(m_inFd, declared.mended, &bWriteFailed);
    if (bWriteFailed || (bInPlace && lseek(m_inFd, 0, SEEK_SET) != 0))
    {
        *pError = "cannot read " + m_input + ": " + why + ", and its temporary copy could not be written: " + std::strerror(errno);
        return false;
    }
    if (!bInPlace)
    {
        const int copy = CopyToTemporary(m_inFd, m_input, why, pError, &declared.mended, *pStart);
        if (copy < 0)
            return false;
        close(m_inFd);
        m_inFd = copy;
        *pStart = 0;
    }
    m_info = SF_INFO();
    m_pIn = OpenDescriptor(m_inFd, SFM_READ, &m_info);
    if (!m_pIn)
    {
        *pError = "cannot read " + m_input + ": " + OpenFault(m_inFd, 0);
        return false;
    }
    return true;
}

bool CRender::Run(IHostedPlugin& plugin, std::string* pError)
{
    if (plugin.InputCount() == 0 || plugin.OutputCount() == 0)
    {
        *pError = "the plug-in has no audio inputs or outputs";
        return false;
    }
    const uint32_t fileChannels = m_result.channels;
    const uint32_t block = m_options.blockSize;
    const uint32_t chunk = block >= kChunkFrames ? block : (kChunkFrames + block - 1) / block * block;
    const uint64_t total = m_info.frames > 0 ? static_cast<uint64_t>(m_info.frames) : 0;
    std::vector<float> interleaved(static_cast<size_t>(chunk) * fileChannels);
    std::vector<std::vector<float>> ins(plugin.InputCount(), std::vector<float>(chunk));
    std::vector<std::vector<float>> outs(plugin.OutputCount(), std::vector<float>(chunk));
    std::vector<float*> inPtrs(ins.size()), outPtrs(outs.size());
    const int bits = IntegerBits(m_outInfo.format);
    std::vector<int32_t> integers(bits ? interleaved.size() : 0);
    // Held within a float's step of full scale, a sample is not clipped.
    const bool bHold = m_result.bIntegerOutput;
    const float hold = m_result.heldAt;
    const float clipAbove = hold >= kHeldAtFullScale ? 1.0f : hold;

    plugin.SetSampleRate(m_info.samplerate);
    plugin.SetBlockSize(block);
    if (!plugin.Resume())
    {
        *pError = plugin.Failure();
        return false;
    }
    for (;;)
    {
        const sf_count_t got = ReadFrames(m_pIn, interleaved.data(), chunk, m_info.channels);
        if (got <= 0)
            break;
        const uint32_t n = static_cast<uint32_t>(got);
        // Plug-in channels beyond the file's take its last channel.
        for (uint32_t c = 0; c < ins.size(); ++c)
        {
            const uint32_t from = std::min(c, fileChannels - 1);
            for (uint32_t s = 0; s < n; ++s)
                ins[c][s] = interleaved[s * fileChannels + from];
        }
        for (uint32_t at = 0; at < n; at += block)
        {
            for (size_t c = 0; c < ins.size(); ++c)
                inPtrs[c] = ins[c].data() + at;
            for (size_t c = 0; c < outs.size(); ++c)
                outPtrs[c] = outs[c].data() + at;
            if (!plugin.Process(inPtrs.data(), outPtrs.data(), std::min(block, n - at)))
            {
                plugin.Suspend();
                *pError = plugin.Failure();
                return false;
            }
        }
        for (uint32_t c = 0; c < fileChannels; ++c)
        {
            const std::vector<float>& from = outs[std::min<size_t>(c, outs.size() - 1)];
            for (uint32_t s = 0; s < n; ++s)
            {
                const float v = from[s];
                float& to = interleaved[s * fileChannels + c];
                // No writer is handed what it cannot take; the render fails on a non-finite number.
                if (!std::isfinite(v))
                {
                    if (m_result.nonFiniteOut++ == 0)
                        m_result.firstNonFiniteOut = m_result.frames + s;
                    to = 0.0f;
                    continue;
                }
                const float magnitude = std::fabs(v);
                m_result.peakOut = std::max(m_result.peakOut, magnitude);
                m_result.clipped += magnitude > clipAbove;
                m_sumSquares += static_cast<double>(v) * v;
                to = bHold ? std::clamp(v, -hold, hold) : v;
            }
        }
        for (size_t s = 0; bits && s < static_cast<size_t>(got) * fileChannels; ++s)
            integers[s] = ToInteger(interleaved[s], bits);
        if ((bits ? sf_writef_int(m_pOut, integers.data(), got) : sf_writef_float(m_pOut, interleaved.data(), got)) != got)
        {
            plugin.Suspend();
            *pError = "cannot write " + m_output + ": " + WriteFailure(sf_strerror(m_pOut));
            return false;
        }
        m_result.frames += n;
        if (m_options.progress)
            m_options.progress(m_result.frames, std::max(total, m_result.frames));
    }
    plugin.Suspend();
    return true;
}

bool CRender::Finish(RenderResult* pResult, std::string* pError)
{
    const uint64_t total = std::max(DeclaresItsLength(m_info) ? static_cast<uint64_t>(m_info.frames) : 0, m_declaredFrames);
    if (m_result.frames < total)
    {
        *pError = "cannot read " + m_input + ": it ends after " + std::to_string(m_result.frames) + " of the " +
                  std::to_string(total) + " frames it declares; " + m_output + " is not written";
        return false;
    }
    if (m_result.frames)
        m_result.rmsOut = std::sqrt(m_sumSquares / static_cast<double>(m_result.frames * m_result.channels));
    if (m_result.nonFiniteOut)
    {
        *pError = "the plug-in put out " + NonFiniteText({m_result.nonFiniteOut, m_result.firstNonFiniteOut}) + "; " +
                  m_output + " is not written";
        return false;
    }
    if (m_result.frames == 0 && WritesHeaderWithFrames(m_outInfo.format))
        sf_command(m_pOut, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    const int written = sf_error(m_pOut);
    const int closed = sf_close(m_pOut);
    m_pOut = nullptr;
    if (written != SF_ERR_NO_ERROR || closed != 0)
    {
        *pError = "cannot write " + m_output + ": " + WriteFailure(sf_error_number(written ? written : closed));
        return false;
    }
    // The header and the last frames are written as the file closes: what reads back short was
    // not written whole. Headerless audio is read as what it was written as.
    SF_INFO back = {};
    if ((m_outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
        back = m_outInfo;
    lseek(m_out.Descriptor(), 0, SEEK_SET);
    FilePtr pBack(OpenDescriptor(m_out.Descriptor(), SFM_READ, &back));
    const std::string notWhole = "cannot write " + m_output + ": the finished file does not read back whole";
    if (!pBack || back.frames < static_cast<sf_count_t>(m_result.frames))
    {
        *pError = notWhole;
        return false;
    }
    std::vector<float> buffer(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(back.channels));
    for (sf_count_t got; (got = ReadFrames(pBack.get(), buffer.data(), kChunkFrames, back.channels)) > 0;
         m_result.framesInFile += static_cast<uint64_t>(got))
        for (sf_count_t s = 0; s < got * back.channels; ++s)
            if (std::isfinite(buffer[static_cast<size_t>(s)]))
                m_result.peakInFile = std::max(m_result.peakInFile, std::fabs(buffer[static_cast<size_t>(s)]));
    if (m_result.framesInFile < m_result.frames)
    {
        *pError = notWhole;
        return false;
    }
    if (pResult)
        *pResult = m_result;
    return true;
}

}
