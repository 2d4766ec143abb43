#pragma once
// The file exiv2 reads from: a descriptor already opened as a regular file, read with pread. exiv2's
// own file class reads through stdio, which refills a 4 KiB buffer after every seek: walking the
// chunk headers of a large PNG read most of the file. Here a read asks the kernel for what the
// reader asked for, plus a read-ahead that starts small and grows only while reads run on, so
// skipped data is never read. Reads stop at the size seen when the file was opened.
#include <cstdint>
#include <exiv2/basicio.hpp>
#include <memory>

namespace engine::exif {

// A read-only exiv2 source over `fd` (which must stay open while the source is used) holding `size`
// bytes. Writing fails; mmap maps the file read-only, as exiv2's TIFF readers expect. When another
// program cuts the file short, mapped pages past the cut read as zeros instead of ending the process
// with SIGBUS (a handler for it is installed with the first mapping), and error() answers non-zero
// from then on, as it does after a failed read.
Exiv2::BasicIo::AutoPtr descriptor_io(int fd, std::uint64_t size);

}  // namespace engine::exif
