// The loaded-image list of dyld, over dl_iterate_phdr. Image 0 is the main program; an image's
// header is the address of its ELF file header, and a module finds its own image by comparing
// that with &_mh_bundle_header. Names are absolute: a module loaded through a relative path is
// named relative to the working directory at the time it was loaded.
#pragma once

#include <cstdint>

struct mach_header;

uint32_t _dyld_image_count();
// Null for an index at or beyond the count.
const mach_header* _dyld_get_image_header(uint32_t image_index);
// Null for an index at or beyond the count, and once the module's static objects are gone.
const char* _dyld_get_image_name(uint32_t image_index);

// The file header of the module that refers to it, which the linker provides to every module.
extern "C" const mach_header __ehdr_start __attribute__((visibility("hidden")));
#define _mh_bundle_header __ehdr_start

// Not dyld's own: the name of the image whose header is pHeader, looked for among the loaded
// modules (image 0, the main program, is never a module); null when none has it or the names are
// gone. Called without an argument, the calling module's own image.
const char* VTDyldImageNameOf(const mach_header* pHeader = &_mh_bundle_header);
