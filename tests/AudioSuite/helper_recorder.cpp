// Stands in for the helper application: writes its arguments, its open descriptors and its parent
// to the file VT_HELPER_RECORD names (through a temporary file, so a reader sees all or nothing).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* pszRecord = std::getenv("VT_HELPER_RECORD");
    if (!pszRecord)
        return 2;
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += std::string("arg ") + argv[i] + "\n";
    if (DIR* d = opendir("/proc/self/fd"))
    {
        const int own = dirfd(d);
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != own)
                text += std::string("fd ") + e->d_name + "\n";
        closedir(d);
    }
    text += "pid " + std::to_string(getpid()) + "\nppid " + std::to_string(getppid()) + "\n";
    const std::string temp = std::string(pszRecord) + ".part";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return 1;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return std::rename(temp.c_str(), pszRecord) == 0 ? 0 : 1;
}
