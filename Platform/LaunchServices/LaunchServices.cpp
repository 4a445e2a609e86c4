#include "Platform/LaunchServices/LaunchServices.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr OSStatus kNoErr = 0;
constexpr OSStatus kParamErr = -50;
constexpr OSStatus kFnfErr = -43;

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The opener program as an absolute path: its name is a path, or looked up on PATH; empty when it
// cannot be found.
std::string OpenerProgram()
{
    std::string name = VTLSOpenerName();
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size())
    {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/' && IsExecutableFile(dir + "/" + name))
            return dir + "/" + name;
        start = end + 1;
    }
    return std::string();
}

bool ReadAll(int fd, void* p, size_t n)
{
    auto* b = static_cast<char*>(p);
    while (n > 0)
    {
        ssize_t r = read(fd, b, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// What the starting processes report on their pipe: records of a kind and a value, each written
// whole in one call (so the two writers never mix their bytes).
enum : int32_t
{
    kStarted = 1,  // the program's process id
    kForkFailed,   // errno
    kExecFailed,   // errno
    kEnded,        // the program's wait status: it ended within the watch
};

void Report(int fd, int32_t kind, int32_t value)
{
    const int32_t record[2] = {kind, value};
    while (write(fd, record, sizeof record) < 0 && errno == EINTR)
    {
    }
}

// How long a program that opens pages is watched, and so how long a request to open one takes when
// the program runs on: one that ends within it with a failure, or is killed, showed nothing. Long
// enough to see a program fail at once on a busy machine, short enough that a window's event loop
// does not freeze; a browser that goes on running is left to run.
constexpr long kWatchMilliseconds = 150;

long MillisecondsSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// In the first child, between fork and _exit: reports the program's end if it comes within the watch.
// Only async-signal-safe calls.
void Watch(pid_t program, int fd)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid(program, &status, WNOHANG);
        if (done == program)
        {
            Report(fd, kEnded, status);
            return;
        }
        if ((done < 0 && errno != EINTR) || MillisecondsSince(start) >= kWatchMilliseconds)
            return;
        poll(nullptr, 0, 5);
    }
}

// Why the last open request of this thread failed when its program ended within the watch.
thread_local std::string t_lastFailure;

std::string HowItEnded(int status)
{
    if (WIFEXITED(status))
        return "ended at once with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
    {
        const char* pszName = sigdescr_np(WTERMSIG(status));
        return "was ended at once by signal " + std::to_string(WTERMSIG(status)) + (pszName ? std::string(" (") + pszName + ")" : "");
    }
    return "ended at once";
}

// Starts program with args, detached by a double fork. Returns when the program runs (its exec
// succeeded) or has failed to start; with bWatch, once it has ended or run for the watch's time, and
// a program that ended within it with a status other than 0 or by a signal failed. *pid gets the
// program's process id.
OSStatus Spawn(const std::string& program, const std::vector<std::string>& args, pid_t* pid, bool bWatch)
{
    // Everything the children need is made before fork: between fork and exec (or _exit) only
    // async-signal-safe calls run.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return kLSUnknownErr;
    pid_t first = fork();
    if (first < 0)
    {
        close(report[0]);
        close(report[1]);
        return kLSUnknownErr;
    }
    if (first == 0)
    {
        // Before anything waits, every descriptor of the caller goes but the report pipe (as 3) and
        // standard output and error, which the program keeps; its standard input is /dev/null. A
        // descriptor the caller closes then reaches its end at once, whatever the program does.
        close(report[0]);
        const int fd = 3;
        if (report[1] != fd)
            dup3(report[1], fd, O_CLOEXEC);
        close_range(fd + 1, ~0U, 0);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0 && devnull != 0)
        {
            dup2(devnull, 0);
            close(devnull);
        }
        setsid();
        // The caller may ignore SIGCHLD, which would take the program's status away from the watch.
        sigaction(SIGCHLD, &dfl, nullptr);
        pid_t second = fork();
        if (second != 0)
        {
            const int forkError = errno;
            // The watch needs nothing but the report pipe.
            close_range(0, fd - 1, 0);
            if (second < 0)
                Report(fd, kForkFailed, forkError);
            else
            {
                Report(fd, kStarted, static_cast<int32_t>(second));
                if (bWatch)
                    Watch(second, fd);
            }
            _exit(0);
        }
        // The program: default signal handling and no blocked signals.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &dfl, nullptr);
        execv(argv[0], argv.data());
        Report(fd, kExecFailed, errno);
        _exit(127);
    }
    close(report[1]);
    // The first child ends within the watch; then all it and the program had to say is on the pipe,
    // which closes when the program runs.
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR)
    {
    }
    int32_t child = -1, forkError = 0, execError = 0, ended = 0;
    bool bEnded = false;
    for (int32_t record[2]; ReadAll(report[0], record, sizeof record);)
    {
        if (record[0] == kStarted)
            child = record[1];
        else if (record[0] == kForkFailed)
            forkError = record[1];
        else if (record[0] == kExecFailed)
            execError = record[1];
        else if (record[0] == kEnded)
            bEnded = true, ended = record[1];
    }
    close(report[0]);
    if (child < 0 || forkError)
        return kLSUnknownErr;
    if (execError)
        return (execError == ENOENT || execError == EACCES || execError == ENOEXEC) ? kLSNoExecutableErr
                                                                                    : kLSUnknownErr;
    if (bEnded && !(WIFEXITED(ended) && WEXITSTATUS(ended) == 0))
    {
        t_lastFailure = HowItEnded(ended);
        return kLSUnknownErr;
    }
    if (pid)
        *pid = child;
    return kNoErr;
}

void FillPSN(ProcessSerialNumber* psn, pid_t pid)
{
    if (psn)
        *psn = {0, static_cast<UInt32>(pid)};
}

// The program a file reference names: an executable file, or the executable of a bundle folder.
std::string ProgramOf(const FSRef* ref)
{
    std::string path(ref->path, strnlen(ref->path, sizeof ref->path));
    if (IsExecutableFile(path))
        return path;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                           static_cast<CFIndex>(path.size()), true);
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    CFURLRef exe = bundle ? CFBundleCopyExecutableURL(bundle) : nullptr;
    std::string program;
    UInt8 buf[sizeof ref->path];
    if (exe && CFURLGetFileSystemRepresentation(exe, true, buf, sizeof buf))
        program = reinterpret_cast<char*>(buf);
    for (CFTypeRef p : {CFTypeRef(exe), CFTypeRef(bundle), CFTypeRef(url)})
        if (p)
            CFRelease(p);
    return IsExecutableFile(program) ? program : std::string();
}

bool ArgumentsOf(CFArrayRef argv, std::vector<std::string>* out)
{
    if (!argv)
        return true;
    for (CFIndex i = 0; i < CFArrayGetCount(argv); ++i)
    {
        CFTypeRef v = CFArrayGetValueAtIndex(argv, i);
        if (CFGetTypeID(v) != CFStringGetTypeID())
            return false;
        out->push_back(CFStringGetCStringPtr(static_cast<CFStringRef>(v), kCFStringEncodingUTF8));
    }
    return true;
}

bool Supported(const LSApplicationParameters* p)
{
    return p->version == 0 && !p->environment && !p->initialEvent;
}
}  // namespace

std::string VTLSOpenerName()
{
    const char* env = std::getenv("VANTREL_OPENER");
    return env && *env ? env : "xdg-open";
}

std::string VTLSLastFailure()
{
    return t_lastFailure;
}

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory)
{
    if (!path || !ref)
        return kParamErr;
    const char* p = reinterpret_cast<const char*>(path);
    char resolved[PATH_MAX];
    struct stat st;
    if (strnlen(p, sizeof ref->path) >= sizeof ref->path || !realpath(p, resolved) || stat(resolved, &st) != 0)
        return kFnfErr;
    std::memset(ref->path, 0, sizeof ref->path);
    std::memcpy(ref->path, resolved, strnlen(resolved, sizeof ref->path - 1));
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return kNoErr;
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef)
{
    UInt8 path[sizeof fsRef->path];
    return url && fsRef && CFURLGetFileSystemRepresentation(url, true, path, sizeof path) &&
           FSPathMakeRef(path, fsRef, nullptr) == kNoErr;
}

OSStatus FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                          HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef)
{
    if (whichInfo != kFSCatInfoNone || catalogInfo || outName || parentRef)
    {
        std::fprintf(stderr, "LaunchServices stand-in: FSGetCatalogInfo: only the FSSpec\n");
        std::abort();
    }
    if (!ref)
        return kParamErr;
    FSRef checked;
    OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(ref->path), &checked, nullptr);
    if (err == kNoErr && fsSpec)
        std::memcpy(fsSpec->path, checked.path, sizeof fsSpec->path);
    return err;
}

OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName, FSRef* outAppRef,
                                  CFURLRef* outAppURL)
{
    if (outAppURL)
        *outAppURL = nullptr;
    if (inCreator != kLSUnknownCreator || inName || !inBundleID ||
        !CFEqual(inBundleID, CFSTR(kVTHelpViewerBundleID)))
        return kLSApplicationNotFoundErr;
    std::string opener = OpenerProgram();
    if (opener.empty() || opener.size() >= sizeof outAppRef->path)
        return kLSApplicationNotFoundErr;
    if (outAppRef)
    {
        std::memset(outAppRef->path, 0, sizeof outAppRef->path);
        std::memcpy(outAppRef->path, opener.c_str(), opener.size());
    }
    if (outAppURL)
        *outAppURL = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(opener.c_str()),
                                                             static_cast<CFIndex>(opener.size()), false);
    return kNoErr;
}

OSStatus LSOpenURLsWithRole(CFArrayRef inURLs, LSRolesMask, const AEKeyDesc* inAEParam,
                            const LSApplicationParameters* inAppParams, ProcessSerialNumber* outPSNs,
                            CFIndex inMaxPSNCount)
{
    t_lastFailure.clear();
    if (!inURLs || inAEParam || (inAppParams && !Supported(inAppParams)))
        return kParamErr;
    std::string program;
    std::vector<std::string> args;
    if (inAppParams && inAppParams->application)
        program = ProgramOf(inAppParams->application);
    else
        program = OpenerProgram();
    if (program.empty())
        return kLSApplicationNotFoundErr;
    if (inAppParams && !ArgumentsOf(inAppParams->argv, &args))
        return kParamErr;
    for (CFIndex i = 0; i < CFArrayGetCount(inURLs); ++i)
        if (CFGetTypeID(CFArrayGetValueAtIndex(inURLs, i)) != CFURLGetTypeID())
            return kParamErr;
    for (CFIndex i = 0; i < CFArrayGetCount(inURLs); ++i)
    {
        auto url = static_cast<CFURLRef>(CFArrayGetValueAtIndex(inURLs, i));
        std::vector<std::string> withURL = args;
        withURL.push_back(CFStringGetCStringPtr(CFURLGetString(url), kCFStringEncodingUTF8));
        pid_t pid = 0;
        OSStatus err = Spawn(program, withURL, &pid, true);
        if (err != kNoErr)
            return err;
        if (outPSNs && i < inMaxPSNCount)
            FillPSN(&outPSNs[i], pid);
    }
    return kNoErr;
}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef* outLaunchedURL)
{
    t_lastFailure.clear();
    if (outLaunchedURL)
        *outLaunchedURL = nullptr;
    if (!inURL)
        return kParamErr;
    std::string opener = OpenerProgram();
    if (opener.empty())
        return kLSApplicationNotFoundErr;
    pid_t pid = 0;
    OSStatus err = Spawn(opener, {CFStringGetCStringPtr(CFURLGetString(inURL), kCFStringEncodingUTF8)}, &pid, true);
    if (err == kNoErr && outLaunchedURL)
        *outLaunchedURL = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(opener.c_str()), static_cast<CFIndex>(opener.size()), false);
    return err;
}

OSStatus LSOpenApplication(const LSApplicationParameters* appParams, ProcessSerialNumber* outPSN)
{
    if (!appParams || !appParams->application || !Supported(appParams))
        return kParamErr;
    // Every application starts as a new process and is kept off the recent items: nothing else is offered.
    if (appParams->flags != (kLSLaunchNewInstance | kLSLaunchDontAddToRecents))
    {
        std::fprintf(stderr, "LSOpenApplication: launch flags 0x%x are not supported, only 0x%x\n",
                     static_cast<unsigned>(appParams->flags),
                     static_cast<unsigned>(kLSLaunchNewInstance | kLSLaunchDontAddToRecents));
        return kParamErr;
    }
    std::string program = ProgramOf(appParams->application);
    if (program.empty())
        return kLSApplicationNotFoundErr;
    std::vector<std::string> args;
    if (!ArgumentsOf(appParams->argv, &args))
        return kParamErr;
    pid_t pid = 0;
    // An application runs as long as its user keeps it and reports its own failures: not watched.
    OSStatus err = Spawn(program, args, &pid, false);
    if (err == kNoErr)
        FillPSN(outPSN, pid);
    return err;
}
