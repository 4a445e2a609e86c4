// URLs of the Core Foundation stand-in: file URLs over absolute paths, and other URLs as checked texts.
#pragma once

#include "Platform/CoreFoundation/CFBase.h"

#include <string>
#include <vector>

typedef CFIndex CFURLPathStyle;
enum : CFURLPathStyle { kCFURLPOSIXPathStyle = 0 };

CFTypeID CFURLGetTypeID();

// A relative path is made absolute against the current folder at once.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory);
// Absolute URLs only ("scheme:..."); a base URL is not supported. Null for a text that is no URL.
CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString, CFURLRef baseURL);

// Null for the root folder, which has no last component.
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
// The component may hold several components separated by '/'.
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory);

// False for a URL that is not a file URL and for a path that does not fit with its NUL.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen);
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CFStringRef CFURLCopyScheme(CFURLRef anURL);
// The whole URL as text, percent-encoded ("file:///a%20b/c"); owned by the URL.
CFStringRef CFURLGetString(CFURLRef anURL);
Boolean CFURLHasDirectoryPath(CFURLRef anURL);

// Reads a file URL's contents as VTCFReadFile does (a file that is not there gives
// kCFURLResourceNotFoundError); properties are not supported (pass null). errorCode 0 on success.
Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef alloc, CFURLRef url, CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef desiredProperties,
                                                 SInt32* errorCode);
enum : SInt32 { kCFURLUnknownError = -10, kCFURLResourceNotFoundError = -12, kCFURLImproperArgumentsError = -15 };

// The stand-in's own: what reading a file gave.
enum class VTCFFileRead
{
    kRead,
    kMissing,
    kRefused,  // no regular file (a FIFO, a device, a folder), or larger than kVTCFLongestFile: never read
    kFailed,   // it could not be opened or read
};
// Far beyond what a property list, a nib or a help map holds.
constexpr size_t kVTCFLongestFile = 1 << 20;
// The bytes of a regular file of at most kVTCFLongestFile bytes, opened without blocking, so that a
// FIFO cannot hold the caller and a device cannot feed it without end. *pWhy, when given, says what
// is wrong in a few words ("it is no regular file (a FIFO)").
VTCFFileRead VTCFReadFile(const std::string& path, std::vector<UInt8>* pBytes, std::string* pWhy = nullptr);

// The stand-in's own: makes a folder and the folders above it (mode 0755); true when it is a folder then.
Boolean VTCFMakeFolders(const char* pszPath);
