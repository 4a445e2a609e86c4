// Pictures: images, and the graphics importer that reads them from files (PNG files here, known by
// their content whatever their name).
#pragma once

#include "Platform/Carbon/CarbonTypes.h"
#include "Platform/LaunchServices/LaunchServices.h"  // FSSpec

typedef struct OpaqueGraphicsImporter* GraphicsImportComponent;
typedef int32_t ComponentResult;

enum : OSErr { cantFindHandler = -2003, invalidImageIndexErr = -8972, codecBadDataErr = -8969 };

VT_CARBON_BEGIN

CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);

// cantFindHandler, with no importer, for a file that is not a picture this importer reads.
OSErr GetGraphicsImporterForFile(const FSSpec* file, GraphicsImportComponent* outImporter);
// A new image owned by the caller; codecBadDataErr when the file cannot be decoded. Only flags 0.
ComponentResult GraphicsImportCreateCGImage(GraphicsImportComponent importer, CGImageRef* outImage, UInt32 flags);
OSErr CloseComponent(GraphicsImportComponent importer);

// The stand-in's own, for tests: images alive and importers open right now.
long VTCGImageGetLiveCount();
long VTGraphicsImporterGetOpenCount();

VT_CARBON_END
