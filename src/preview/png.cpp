// PNG entries read, and pictures written, with libpng. Offsets travel in the
// grAb chunk that Doom tools use for them.
#include "bytes.h"
#include "preview.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace preview {

namespace {

// Checked once the header is read, before the pixel buffer is allocated.
constexpr std::uint32_t kMaxPngSide = 16384;
constexpr std::uint64_t kMaxPngPixels = 16u << 20;

// The grAb chunk's offsets, found by walking the chunks up to IDAT.
bool FindGrab(const std::uint8_t *data, std::size_t size, int *left, int *top)
{
    // After the 8-byte signature each chunk is a big-endian length, a 4-byte type, its data and a
    // 4-byte CRC; IHDR with 13 bytes moves at from 8 to 33.
    std::size_t at = 8;
    while (at + 12 <= size) {
        std::uint32_t length = U32BigEndian(data + at);
        // Written as size - at - 12, which cannot wrap since at + 12 <= size, so a huge length
        // ends the walk instead of overflowing.
        if (length > size - at - 12)
            return false;
        const std::uint8_t *type = data + at + 4;
        if (std::memcmp(type, "grAb", 4) == 0 && length == 8) {
            *left = static_cast<std::int32_t>(U32BigEndian(data + at + 8));
            *top = static_cast<std::int32_t>(U32BigEndian(data + at + 12));
            return true;
        }
        // Only chunks before the image data are searched.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return false;
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

} // namespace

bool DecodePng(const std::uint8_t *data, std::size_t size, Image *out, int *left, int *top, bool *hasOffsets)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return false;
    png_image image;
    // The simplified libpng API needs a zeroed png_image with its version set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide ||
        static_cast<std::uint64_t>(image.width) * image.height > kMaxPngPixels) {
        png_image_free(&image);
        return false;
    }
    // libpng converts any colour type to 8-bit RGBA, matching the 4 bytes per pixel allocated
    // next.
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    out->indexes.clear();
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *hasOffsets = FindGrab(data, size, left, top);
    return true;
}

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every return from WriteRows, including the one after a longjmp.
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// libpng reports errors by longjmp; this runs only C-like code between the
// setjmp and the calls, so nothing with a destructor is skipped.
bool WriteRows(std::FILE *f, const Image &image, bool hasOffsets, int left, int top)
{
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png)
        return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info)
        return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
    png_byte grab[8];
    for (int i = 0; i < 4; ++i) {
        // Big-endian, with negative offsets in two's complement: left -2 becomes FF FF FF FE.
        grab[i] = static_cast<png_byte>(static_cast<std::uint32_t>(left) >> (24 - 8 * i));
        grab[4 + i] = static_cast<png_byte>(static_cast<std::uint32_t>(top) >> (24 - 8 * i));
    }
    png_unknown_chunk chunk;
    std::memset(&chunk, 0, sizeof chunk);
    std::memcpy(chunk.name, "grAb", 5);
    chunk.data = grab;
    chunk.size = 8;
    // After IHDR and ahead of the image data, where FindGrab looks.
    chunk.location = PNG_HAVE_IHDR;
    // An error in the calls below returns here with false; rows and w are already built, so their
    // destructors still run.
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_init_io(w.png, f);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (hasOffsets) {
        png_set_keep_unknown_chunks(w.png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>("grAb"), 1);
        png_set_unknown_chunks(w.png, w.info, &chunk, 1);
    }
    png_set_rows(w.png, w.info, rows.data());
    png_write_png(w.png, w.info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

bool WritePng(const std::string &path, const Image &image, bool hasOffsets, int left, int top, std::string *why)
{
    if (image.width <= 0 || image.height <= 0) {
        *why = "no picture to write";
        return false;
    }
    // Beside the target, so that the rename stays on its file system.
    std::string temp = path + ".drelko-XXXXXX";
    // mkstemp fills in the X's in place and creates the file exclusively.
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *why = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a picture gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = WriteRows(f, image, hasOffsets, left, top);
    // A libpng failure without a stream error leaves err at 0, and the message gives no reason.
    int err = std::ferror(f) ? errno : 0;
    // Data reach the disk before the rename, so the target is either the old file or the complete
    // new one.
    if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
        ok = false;
        err = errno;
    }
    // A close error counts only when nothing failed earlier, keeping the first cause.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // Any failure removes the temporary file and leaves the target as it was.
        unlink(temp.c_str());
        *why = "cannot write " + path + (err ? std::string(": ") + std::strerror(err) : std::string());
        return false;
    }
    return true;
}

} // namespace preview
