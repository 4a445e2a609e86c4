#include "tools/vthost/InputHeader.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace vthost
{

namespace
{

// Sizes that streaming writers leave in a header they never come back to (ffmpeg leaves the largest
// signed one in a W64 it writes to a pipe); no other declared size may mean "length unknown" (and 0
// only in WAV, RF64 and W64, where ReadRiff reads it).
bool IsUnknown(uint64_t size)
{
    return size == 0xFFFFFFFFu || size == 0x7FFFF000u || size == UINT64_MAX || size == uint64_t(INT64_MAX);
}

// n bytes of value, most significant first where bBig.
std::string NumberBytes(uint64_t value, int n, bool bBig)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += static_cast<char>(value >> (8 * (bBig ? n - 1 - i : i)));
    return bytes;
}

class CReader
{
public:
    CReader(int fd, uint64_t start, uint64_t size) : m_fd(fd), m_start(start), m_size(size) {}
    uint64_t Size() const { return m_size; }
    // n bytes at offset at; fewer where the file ends.
    std::string Bytes(uint64_t at, size_t n) const
    {
        std::string bytes(at < m_size ? static_cast<size_t>(std::min<uint64_t>(n, m_size - at)) : 0, '\0');
        size_t got = 0;
        while (got < bytes.size())
        {
            const ssize_t r = pread(m_fd, &bytes[got], bytes.size() - got, static_cast<off_t>(m_start + at + got));
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        bytes.resize(got);
        return bytes;
    }
    // An unsigned number of n bytes; false where the file ends before it.
    bool Number(uint64_t at, int n, bool bBig, uint64_t* pValue) const
    {
        const std::string bytes = Bytes(at, static_cast<size_t>(n));
        if (bytes.size() != static_cast<size_t>(n))
            return false;
        *pValue = 0;
        for (int i = 0; i < n; ++i)
            *pValue |= uint64_t(static_cast<unsigned char>(bytes[static_cast<size_t>(bBig ? n - 1 - i : i)])) << (8 * i);
        return true;
    }

private:
    int m_fd;
    uint64_t m_start;
    uint64_t m_size;
};

struct ChunkLayout
{
    uint64_t first;  // the first chunk
    int idBytes;
    int sizeBytes;
    bool bBig;
    bool bSizeHasHeader;  // the size counts the chunk's own id and size
    uint64_t align;
};

// Calls visit(id, offset of the chunk's data, declared size of its data) for each chunk until it
// returns false or the chunks leave the file.
template <class Visit>
void WalkChunks(const CReader& r, const ChunkLayout& layout, Visit visit)
{
    const uint64_t header = static_cast<uint64_t>(layout.idBytes + layout.sizeBytes);
    for (uint64_t at = layout.first; at + header <= r.Size();)
    {
        uint64_t size = 0;
        r.Number(at + static_cast<uint64_t>(layout.idBytes), layout.sizeBytes, layout.bBig, &size);
        if (layout.bSizeHasHeader && !IsUnknown(size))
        {
            if (size < header)
                return;
            size -= header;
        }
        if (!visit(r.Bytes(at, 4), at + header, size) || size > r.Size())
            return;
        at += header + (size + layout.align - 1) / layout.align * layout.align;
    }
}

// Whether what lies from at to the file's end is whole chunks, as after the empty data chunk of a
// finished file; audio is not.
bool OnlyChunksFrom(const CReader& r, const ChunkLayout& layout, uint64_t at)
{
    const uint64_t header = static_cast<uint64_t>(layout.idBytes + layout.sizeBytes);
    while (at < r.Size())
    {
        const std::string id = r.Bytes(at, 4);
        uint64_t size = 0;
        if (!r.Number(at + static_cast<uint64_t>(layout.idBytes), layout.sizeBytes, layout.bBig, &size) ||
            !std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) ||
            (layout.bSizeHasHeader && size < header) || size > r.Size())
            return false;
        size -= layout.bSizeHasHeader ? header : 0;
        at += header + (size + layout.align - 1) / layout.align * layout.align;
    }
    // The last chunk's pad byte may be missing.
    return at < r.Size() + layout.align;
}

// The file read with the bytes at at (as many as there are) in their place: the pieces of a mend
// start as the whole file.
void Replace(const CReader& r, uint64_t at, const std::string& bytes, CDeclared* pDeclared)
{
    std::vector<CPiece>& pieces = pDeclared->mended;
    if (pieces.empty())
        pieces.push_back({std::string(), 0, r.Size()});
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        CPiece& piece = pieces[i];
        if (piece.channels != 1 || at < piece.from || at + bytes.size() > piece.from + piece.size)
            continue;
        const uint64_t after = at + bytes.size();
        CPiece rest = {bytes, after, piece.from + piece.size - after};
        piece.size = at - piece.from;
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
        return;
    }
}

// A data size of 0 that a streaming writer left, audio following it: libsndfile reads none of a
// WAV's or an RF64's (it reads a W64's to the end), so the size to write in their place is what
// follows, at most what 4 bytes hold.
void SizeToEnd(const CReader& r, const ChunkLayout& layout, uint64_t data, uint64_t ds64At, CDeclared* pDeclared)
{
    if (OnlyChunksFrom(r, layout, data) || (!ds64At && layout.sizeBytes != 4))
        return;
    const uint64_t size = std::min<uint64_t>(r.Size() - data, ds64At ? UINT64_MAX : UINT32_MAX);
    Replace(r, ds64At ? ds64At : data - 4, NumberBytes(size, ds64At ? 8 : 4, layout.bBig && !ds64At), pDeclared);
}

// The encoding a fmt chunk's tag and bits name, in libsndfile's terms; 0 for others.
int RiffEncoding(uint64_t tag, uint64_t bits)
{
    static const struct
    {
        uint64_t tag, bits;
        int subtype;
    } kEncodings[] = {
        {1, 8, SF_FORMAT_PCM_U8}, {1, 16, SF_FORMAT_PCM_16}, {1, 24, SF_FORMAT_PCM_24}, {1, 32, SF_FORMAT_PCM_32},
        {3, 32, SF_FORMAT_FLOAT}, {3, 64, SF_FORMAT_DOUBLE}, {6, 8, SF_FORMAT_ALAW},     {7, 8, SF_FORMAT_ULAW},
    };
    for (const auto& e : kEncodings)
        if (e.tag == tag && e.bits == bits)
            return e.subtype;
    return 0;
}

// An extensible fmt chunk names its encoding by a sub-format, whose first two bytes are the tag of
// the plain chunk: libsndfile takes a W64's of floats for integers (and refuses doubles), so where
// it reads another encoding than the sub-format names, the chunk is read with that tag.
void ReadExtensible(const CReader& r, const ChunkLayout& layout, uint64_t data, uint64_t size, const SF_INFO* pRead,
                    CDeclared* pDeclared)
{
    static const char kSubFormatTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    uint64_t tag = 0, bits = 0, sub = 0;
    if (size < 40 || !r.Number(data, 2, layout.bBig, &tag) || tag != 0xFFFE || !r.Number(data + 14, 2, layout.bBig, &bits) ||
        !r.Number(data + 24, 2, layout.bBig, &sub) || r.Bytes(data + 26, 14) != std::string(kSubFormatTail, 14))
        return;
    const int named = RiffEncoding(sub, bits);
    if (named && (!pRead || (pRead->format & SF_FORMAT_SUBMASK) != named))
        Replace(r, data, NumberBytes(sub, 2, layout.bBig), pDeclared);
}

// WAV, WAVEX, RF64 and W64 share their chunks' contents.
void ReadRiff(const CReader& r, const ChunkLayout& layout, const SF_INFO* pRead, CDeclared* pDeclared)
{
    // An RF64 file's data size is its ds64 chunk's, whatever its data chunk says (libsndfile reads it so).
    uint64_t ds64At = 0, ds64 = 0;
    WalkChunks(r, layout, [&](const std::string& id, uint64_t data, uint64_t size) {
        uint64_t value = 0;
        if (id == "fmt " && r.Number(data + 4, 4, layout.bBig, &value))
        {
            pDeclared->rate = static_cast<int64_t>(value);
            ReadExtensible(r, layout, data, size, pRead, pDeclared);
        }
        else if (id == "ds64" && r.Number(data + 8, 8, false, &ds64))
            ds64At = data + 8;
        else if (id == "data")
        {
            const uint64_t declared = ds64At ? ds64 : size;
            if (declared == 0)
            {
                if (!pRead || pRead->frames == 0)
                    SizeToEnd(r, layout, data, ds64At, pDeclared);
            }
            else if (!IsUnknown(declared))
            {
                pDeclared->audioEnd = data + declared;
                pDeclared->source = ds64At ? "its 'ds64' chunk" : "its 'data' chunk";
            }
            return false;
        }
        return true;
    });
}

// AIFF and AIFC, 8SVX and 16SV: an IFF form. at(id, data, size) is told of each chunk before its
// audio chunk.
template <class Chunk>
void ReadIff(const CReader& r, const char* pszAudio, CDeclared* pDeclared, Chunk at)
{
    WalkChunks(r, {12, 4, 4, true, false, 2}, [&](const std::string& id, uint64_t data, uint64_t size) {
        uint64_t frames = 0;
        if (id == "COMM" && r.Number(data + 2, 4, true, &frames))
            pDeclared->frames = frames;
        at(id, data, size);
        if (id != pszAudio)
            return true;
        // sox writing AIFF to a pipe declares 0x7F000000 bytes, rounded to whole frames.
        if (size >= 0x7F000000u && size <= 0x7F000008u)
        {
            pDeclared->frames = 0;
            return false;
        }
        pDeclared->audioEnd = data + size;
        pDeclared->source = std::string("its '") + pszAudio + "' chunk";
        return false;
    });
}

// An 8SVX or 16SV form. A stereo one (its CHAN chunk says 6) holds the left channel whole, then the
// right, which libsndfile reads as interleaved; and libsndfile reads to the form's end, so that the
// pad byte after a body of odd length (or what follows the body) is read as sound. Where it would,
// the file is read as its body's frames, interleaved.
void ReadSvx(const CReader& r, const SF_INFO* pRead, CDeclared* pDeclared)
{
    uint64_t channel = 0, body = 0, bodySize = 0;
    ReadIff(r, "BODY", pDeclared, [&](const std::string& id, uint64_t data, uint64_t size) {
        if (id == "CHAN")
            r.Number(data, 4, true, &channel);
        else if (id == "BODY")
            std::tie(body, bodySize) = std::make_pair(data, size);
    });
    const uint32_t channels = channel == 6 ? 2 : 1, width = r.Bytes(8, 4) == "16SV" ? 2 : 1;
    const uint64_t frames = std::min(bodySize, r.Size() - std::min(body, r.Size())) / (channels * width);
    if (!body || !pRead || pRead->channels != static_cast<int>(channels) ||
        (channels == 1 && static_cast<uint64_t>(pRead->frames) <= frames))
        return;
    pDeclared->mended = {{std::string(), 0, 4},
                         {NumberBytes(body + frames * channels * width - 8, 4, true), 8, body - 8},
                         {std::string(), body, frames * channels * width, channels, width}};
}

// A MAT5 file's elements: the sample rate and the audio, each a matrix whose last part holds its
// numbers (libsndfile declares its matrices 8 bytes longer than they are: their parts tell).
void ReadMat5(const CReader& r, bool bBig, CDeclared* pDeclared)
{
    WalkChunks(r, {128, 4, 4, bBig, false, 8}, [&](const std::string&, uint64_t data, uint64_t size) {
        for (uint64_t at = data, type = 0, part = 0; at + 8 <= data + size && r.Number(at, 4, bBig, &type);)
        {
            // A part of at most 4 bytes is packed into its tag, its size in the tag's upper half.
            if (type >> 16)
            {
                at += 8;
                continue;
            }
            if (!r.Number(at + 4, 4, bBig, &part))
                break;
            pDeclared->audioEnd = at + 8 + part;
            at += 8 + (part + 7) / 8 * 8;
        }
        return true;
    });
    pDeclared->source = "its last matrix";
}

// A MAT4 file is a row of matrices, the sample rate first; each has a header of five numbers and a
// name.
void ReadMat4(const CReader& r, CDeclared* pDeclared)
{
    for (uint64_t at = 0; at + 20 <= r.Size();)
    {
        uint64_t type = 0, rows = 0, columns = 0, imaginary = 0, nameBytes = 0;
        r.Number(at, 4, false, &type);
        const bool bBig = type > 9999;
        r.Number(at, 4, bBig, &type);
        r.Number(at + 4, 4, bBig, &rows);
        r.Number(at + 8, 4, bBig, &columns);
        r.Number(at + 12, 4, bBig, &imaginary);
        r.Number(at + 16, 4, bBig, &nameBytes);
        static const uint64_t kBytes[] = {8, 4, 4, 2, 2, 1};
        const uint64_t precision = type / 10 % 10;
        if (type > 9999 || precision > 5 || rows > UINT32_MAX || columns > UINT32_MAX || nameBytes > 4096)
            return;
        const uint64_t end = at + 20 + nameBytes + rows * columns * kBytes[precision] * (imaginary ? 2 : 1);
        pDeclared->audioEnd = end;
        pDeclared->source = "its last matrix";
        at = end;
    }
}

// ffmpeg follows a VOC's block of sound (at block, its sound ending at end) with blocks that continue
// it (type 2), each with its header, which libsndfile would read as sound: the file is read as one
// block of all their sound. Only a row of them to the file's end (or its terminator) counts: sox's
// block of sound is declared shorter than it is, and what follows it is sound.
void ReadVocContinued(const CReader& r, uint64_t block, uint64_t end, CDeclared* pDeclared)
{
    std::vector<CPiece> continued;
    uint64_t at = end, length = 0, sound = 0;
    for (uint64_t type = 0; r.Number(at, 1, false, &type) && type == 2 && r.Number(at + 1, 3, false, &length);
         at += 4 + length, sound += length)
        continued.push_back({std::string(), at + 4, length});
    // Past the file's end after a whole one, the last was cut short.
    if (continued.size() > 1 && at > r.Size())
        pDeclared->audioEnd = at;
    const bool bTerminated = at + 1 == r.Size() && r.Bytes(at, 1) == std::string(1, '\0');
    if (continued.empty() || (at != r.Size() && !bTerminated))
        return;
    r.Number(block + 1, 3, false, &length);
    pDeclared->mended = {{std::string(), 0, block + 1},
                         {NumberBytes(std::min<uint64_t>(length + sound, 0xFFFFFF), 3, false), block + 4, length}};
    pDeclared->mended.insert(pDeclared->mended.end(), continued.begin(), continued.end());
    if (bTerminated)
        pDeclared->mended.push_back({std::string(1, '\0')});
    pDeclared->audioEnd = at;
}

// A VOC file's blocks, each with its length, up to the first block of sound data: libsndfile reads
// the sound from there to the file's end, and sox declares its block 8 bytes shorter than it is, so
// what follows it is sound, not a block.
void ReadVoc(const CReader& r, CDeclared* pDeclared)
{
    uint64_t at = 0;
    r.Number(20, 2, false, &at);
    for (uint64_t type = 0; at < r.Size() && r.Number(at, 1, false, &type) && type != 0;)
    {
        uint64_t length = 0;
        if (!r.Number(at + 1, 3, false, &length))
            break;
        const uint64_t block = at;
        at += 4 + length;
        pDeclared->audioEnd = at;
        pDeclared->source = "its block of sound";
        // 1: sound data, 9: sound data of the newer kind.
        if (type == 1 || type == 9)
        {
            ReadVocContinued(r, block, at, pDeclared);
            break;
        }
    }
}

// An Ogg stream's pages, each with its length; a whole stream ends with a page that says so.
void ReadOgg(const CReader& r, CDeclared* pDeclared)
{
    uint64_t at = 0, flags = 0;
    for (uint64_t segments = 0; at + 27 <= r.Size() && r.Bytes(at, 4) == "OggS";)
    {
        r.Number(at + 5, 1, false, &flags);
        r.Number(at + 26, 1, false, &segments);
        const std::string lacing = r.Bytes(at + 27, static_cast<size_t>(segments));
        uint64_t body = 0;
        for (char c : lacing)
            body += static_cast<unsigned char>(c);
        at += 27 + segments + body;
        pDeclared->audioEnd = at;
        pDeclared->source = "its last page";
    }
    // 4: the last page of a logical stream.
    pDeclared->bEndless = at <= r.Size() && !(flags & 4);
}

// A MIDI sample dump: its header gives the length in words of 7 bits, and packets of 127 bytes
// carry 120 bytes of samples each.
void ReadSds(const CReader& r, CDeclared* pDeclared)
{
    uint64_t bits = 0, low = 0, middle = 0, high = 0;
    if (!r.Number(6, 1, false, &bits) || bits < 8 || bits > 28 || !r.Number(10, 1, false, &low) ||
        !r.Number(11, 1, false, &middle) || !r.Number(12, 1, false, &high))
        return;
    const uint64_t frames = low | middle << 7 | high << 14, perPacket = 120 / ((bits + 6) / 7);
    pDeclared->audioEnd = 21 + (frames + perPacket - 1) / perPacket * 127;
    pDeclared->source = "its header";
}

// An HTK waveform: the sample count, the period in units of 100 ns and 16-bit samples.
void ReadHtk(const CReader& r, CDeclared* pDeclared)
{
    uint64_t frames = 0, period = 0, bytes = 0, kind = 0;
    if (r.Number(0, 4, true, &frames) && r.Number(4, 4, true, &period) && r.Number(8, 2, true, &bytes) &&
        r.Number(10, 2, true, &kind) && period > 0 && bytes == 2 && kind == 0)
    {
        pDeclared->frames = frames;
        pDeclared->audioEnd = 12 + 2 * frames;
        pDeclared->source = "its header";
    }
}

// The offset after the header where its first n bytes come again; 0 where they do not.
uint64_t HeaderAgain(const CReader& r, size_t n)
{
    const std::string signature = r.Bytes(0, n);
    if (n == 0 || signature.size() != n)
        return 0;
    constexpr uint64_t kStep = 1 << 20;
    for (uint64_t at = n; at < r.Size(); at += kStep)
    {
        const std::string bytes = r.Bytes(at, static_cast<size_t>(kStep) + n - 1);
        const size_t found = bytes.find(signature);
        if (found != std::string::npos)
            return at + found;
    }
    return 0;
}

// sample_count in a NIST header's text.
void ReadNist(const CReader& r, CDeclared* pDeclared)
{
    const std::string header = r.Bytes(0, 1024);
    const size_t at = header.find("\nsample_count -i ");
    if (at != std::string::npos)
        pDeclared->frames = std::strtoull(header.c_str() + at + 17, nullptr, 10);
}

}

CDeclared ReadDeclared(int fd, uint64_t start, const SF_INFO* pRead)
{
    const int majorFormat = pRead ? pRead->format & SF_FORMAT_TYPEMASK : 0;
    CDeclared declared;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < start)
        return declared;
    declared.fileSize = static_cast<uint64_t>(st.st_size) - start;
    const CReader r(fd, start, declared.fileSize);
    const std::string head = r.Bytes(0, 128);
    const auto has = [&](size_t at, const char* psz) {
        return at <= head.size() && head.compare(at, std::strlen(psz), psz) == 0;
    };
    // Where libsndfile named the format, only its header is read.
    const auto of = [&](std::initializer_list<int> majors) {
        return !majorFormat || std::find(majors.begin(), majors.end(), majorFormat) != majors.end();
    };
    uint64_t frames = 0;
    if ((has(0, "RIFF") || has(0, "RF64")) && has(8, "WAVE") && of({SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64}))
        ReadRiff(r, {12, 4, 4, false, false, 2}, pRead, &declared);
    else if (has(0, "RIFX") && has(8, "WAVE") && of({SF_FORMAT_WAV, SF_FORMAT_WAVEX}))
        ReadRiff(r, {12, 4, 4, true, false, 2}, pRead, &declared);
    else if (has(0, "riff") && has(24, "wave") && of({SF_FORMAT_W64}))
        ReadRiff(r, {40, 16, 8, false, true, 8}, pRead, &declared);
    else if (has(0, "FORM") && (has(8, "AIFF") || has(8, "AIFC")) && of({SF_FORMAT_AIFF}))
        ReadIff(r, "SSND", &declared, [](const std::string&, uint64_t, uint64_t) {});
    else if (has(0, "FORM") && (has(8, "8SVX") || has(8, "16SV")) && of({SF_FORMAT_SVX}))
        ReadSvx(r, pRead, &declared);
    else if ((has(0, ".snd") || has(0, "dns.")) && of({SF_FORMAT_AU}))
    {
        const bool bBig = head[0] == '.';
        uint64_t offset = 0, size = 0, rate = 0;
        if (r.Number(4, 4, bBig, &offset) && r.Number(8, 4, bBig, &size) && !IsUnknown(size))
        {
            declared.audioEnd = offset + size;
            declared.source = "its header";
        }
        if (r.Number(16, 4, bBig, &rate))
            declared.rate = static_cast<int64_t>(rate);
    }
    else if (has(0, "caff") && of({SF_FORMAT_CAF}))
        WalkChunks(r, {8, 4, 8, true, false, 1}, [&](const std::string& id, uint64_t data, uint64_t size) {
            if (id != "data")
                return true;
            if (!IsUnknown(size))
            {
                declared.audioEnd = data + size;
                declared.source = "its 'data' chunk";
            }
            // ffmpeg writing to a pipe leaves it -1, "unknown" as CAF has it, which libsndfile
            // refuses: read with the size of what follows.
            else if (!pRead && size == UINT64_MAX)
                Replace(r, data - 8, NumberBytes(r.Size() - data, 8, true), &declared);
            return false;
        });
    else if (has(0, "MATLAB 5.0 MAT-file") && of({SF_FORMAT_MAT5}))
        ReadMat5(r, has(126, "MI"), &declared);
    else if (has(20, "samplerate") && of({SF_FORMAT_MAT4}))
        ReadMat4(r, &declared);
    else if (has(0, "Creative Voice File\x1a") && of({SF_FORMAT_VOC}))
        ReadVoc(r, &declared);
    else if (has(0, "OggS") && of({SF_FORMAT_OGG}))
        ReadOgg(r, &declared);
    else if (has(0, "\xF0\x7E") && head.size() > 3 && head[3] == 1 && of({SF_FORMAT_SDS}))
        ReadSds(r, &declared);
    else if (has(0, "NIST_1A\n") && of({SF_FORMAT_NIST}))
        ReadNist(r, &declared);
    else if (has(0, "2BIT") && of({SF_FORMAT_AVR}) && r.Number(26, 4, true, &frames))
        declared.frames = frames;
    else if (has(0, "\x01\x04") && of({SF_FORMAT_MPC2K}) && r.Number(30, 4, false, &frames))
        declared.frames = frames;
    else if (has(0, "ALawSoundFile**") && of({SF_FORMAT_WVE}) && r.Number(18, 4, true, &frames))
        declared.frames = frames;
    else if (majorFormat == SF_FORMAT_HTK)
        ReadHtk(r, &declared);
    else if (!majorFormat)
    {
        // HTK has no mark of its own: a guess counts only where it finds the file cut short.
        CDeclared htk = declared;
        ReadHtk(r, &htk);
        if (htk.audioEnd > htk.fileSize)
            declared = htk;
    }
    // libsndfile's writers of these formats write their header again where they are when they
    // cannot go back to it (sox, writing them to a pipe, leaves them so). Their first bytes are
    // long enough to occur nowhere else: a PVF header is its first two lines.
    size_t signature = 0;
    switch (majorFormat)
    {
    case SF_FORMAT_CAF:
    case SF_FORMAT_W64:
        signature = 16;
        break;
    case SF_FORMAT_MAT4:
    case SF_FORMAT_MAT5:
        signature = 32;
        break;
    case SF_FORMAT_PVF:
        if (has(0, "PVF1\n") && head.find('\n', 5) != std::string::npos)
            signature = head.find('\n', 5) + 1;
        break;
    default:
        break;
    }
    declared.headerAgain = HeaderAgain(r, signature);
    return declared;
}

bool WriteMended(int fd, uint64_t start, const std::vector<CPiece>& pieces, int to)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    const CReader r(fd, start, static_cast<uint64_t>(std::max<off_t>(st.st_size - static_cast<off_t>(start), 0)));
    const auto put = [&](const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();)
        {
            const ssize_t n = write(to, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR)
                return false;
            done += static_cast<size_t>(std::max<ssize_t>(n, 0));
        }
        return true;
    };
    constexpr uint64_t kStep = 1 << 16;
    for (const CPiece& piece : pieces)
    {
        if (!put(piece.bytes))
            return false;
        // Each channel's bytes, kStep of them at a time, interleaved.
        const uint64_t sample = piece.width, lane = piece.size / piece.channels;
        std::vector<std::string> lanes(piece.channels);
        for (uint64_t at = 0; at < lane; at += kStep)
        {
            size_t n = static_cast<size_t>(std::min(kStep, lane - at));
            for (uint32_t c = 0; c < piece.channels; ++c)
            {
                lanes[c] = r.Bytes(piece.from + c * lane + at, n);
                n = std::min(n, lanes[c].size() / sample * sample);
            }
            std::string out = lanes[0].substr(0, n);
            if (piece.channels > 1)
            {
                out.resize(n * piece.channels);
                for (size_t s = 0; s < out.size() / sample; ++s)
                    out.replace(s * sample, sample, lanes[s % piece.channels], s / piece.channels * sample, sample);
            }
            if (!put(out))
                return false;
        }
    }
    return true;
}

bool WriteMendedInPlace(int fd, const std::vector<CPiece>& pieces, bool* pbWriteFailed)
{
    *pbWriteFailed = false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    // In place when each piece's own bytes stand where the file's did and its part of the file
    // follows them where it already is, to the file's end.
    uint64_t at = 0;
    for (const CPiece& piece : pieces)
    {
        if (piece.channels != 1 || (piece.size && piece.from != at + piece.bytes.size()))
            return false;
        at += piece.bytes.size() + piece.size;
    }
    if (at != static_cast<uint64_t>(st.st_size))
        return false;
    at = 0;
    for (const CPiece& piece : pieces)
    {
        const ssize_t size = static_cast<ssize_t>(piece.bytes.size());
        if (size && pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(at)) != size)
        {
            *pbWriteFailed = true;
            return false;
        }
        at += piece.bytes.size() + piece.size;
    }
    return true;
}

std::string ShortOfDeclared(const CDeclared& declared, uint64_t framesFound)
{
    if (declared.bEndless)
        return "its stream stops before its last page";
    if (declared.audioEnd > declared.fileSize)
        return declared.source + " declares audio up to byte " + std::to_string(declared.audioEnd) + " and it holds " +
               std::to_string(declared.fileSize) + " bytes";
    if (declared.frames > framesFound)
        return "its header declares " + std::to_string(declared.frames) + " frames and it holds " +
               std::to_string(framesFound);
    return std::string();
}

std::string UnfinishedHeader(const CDeclared& declared, uint64_t framesFound)
{
    if (declared.headerAgain)
        return "its header comes again at byte " + std::to_string(declared.headerAgain);
    // Beyond what a header's last chunk or terminator may leave after the audio.
    constexpr uint64_t kSlack = 1024;
    if (framesFound == 0 && declared.audioEnd && declared.fileSize > declared.audioEnd + kSlack)
        return declared.source + " declares no audio, yet " + std::to_string(declared.fileSize - declared.audioEnd) +
               " bytes follow it";
    return std::string();
}

}
