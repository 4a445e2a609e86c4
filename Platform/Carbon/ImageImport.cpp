/*
 * Images and a graphics importer that reads only PNG files, built on cairo image surfaces. An
 * importer checks the file's first bytes and then keeps only its path. The pixels are decoded
 * later, when GraphicsImportCreateCGImage turns that path into a reference-counted image. Two
 * atomic counters track the images alive and the importers open, so tests can find leaks through
 * the two getters at the end.
 */
#include "Platform/Carbon/CarbonInternal.h"

#include <atomic>
#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <string>

struct CGImage
{
    // Starts at 1 for the creator's reference, and the image is freed when the count reaches zero.
    std::atomic<long> refs{1};
    // Owned by the image and destroyed with it in CGImageRelease.
    cairo_surface_t* surface;
};

struct OpaqueGraphicsImporter
{
    // Opened again when the image is decoded, so the file is read as it stands at that moment, not
    // as it was when checked.
    std::string path;
};

namespace
{
// Raised on each image and importer created and lowered on each one freed.
std::atomic<long> g_images{0};
std::atomic<long> g_importers{0};

bool IsPNG(const char* path)
{
    // The PNG file signature; a file shorter than eight bytes never matches.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char head[8] = {};
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}
}  // namespace

namespace vtcarbon
{
cairo_surface_t* ImageSurface(CGImageRef image)
{
    return image ? image->surface : nullptr;
}
}  // namespace vtcarbon

CGImageRef CGImageRetain(CGImageRef image)
{
    if (image)
        image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

void CGImageRelease(CGImageRef image)
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. acq_rel makes the other holders' earlier writes visible before the surface is
    // destroyed.
    if (image && image->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        cairo_surface_destroy(image->surface);
        delete image;
        g_images.fetch_sub(1, std::memory_order_relaxed);
    }
}

size_t CGImageGetWidth(CGImageRef image)
{
    return image ? static_cast<size_t>(cairo_image_surface_get_width(image->surface)) : 0;
}

size_t CGImageGetHeight(CGImageRef image)
{
    return image ? static_cast<size_t>(cairo_image_surface_get_height(image->surface)) : 0;
}

OSErr GetGraphicsImporterForFile(const FSSpec* file, GraphicsImportComponent* outImporter)
{
    if (!outImporter)
        return paramErr;
    *outImporter = nullptr;
    if (!file)
        return paramErr;
    // The file is judged by its content, not by its name.
    if (!IsPNG(file->path))
        return cantFindHandler;
    *outImporter = new OpaqueGraphicsImporter{file->path};
    g_importers.fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

ComponentResult GraphicsImportCreateCGImage(GraphicsImportComponent importer, CGImageRef* outImage, UInt32 flags)
{
    if (flags != 0)
        vtcarbon::Refuse("GraphicsImportCreateCGImage", "only the importer's current settings (flags 0)");
    if (!outImage)
        return paramErr;
    *outImage = nullptr;
    if (!importer)
        return paramErr;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(importer->path.c_str());
    // cairo returns an error surface rather than null for a file it cannot read or decode, and
    // that surface still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(surface);
        return codecBadDataErr;
    }
    *outImage = new CGImage{{1}, surface};
    g_images.fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

OSErr CloseComponent(GraphicsImportComponent importer)
{
    if (!importer)
        return paramErr;
    delete importer;
    g_importers.fetch_sub(1, std::memory_order_relaxed);
    return noErr;
}

long VTCGImageGetLiveCount()
{
    return g_images.load(std::memory_order_relaxed);
}

long VTGraphicsImporterGetOpenCount()
{
    return g_importers.load(std::memory_order_relaxed);
}
