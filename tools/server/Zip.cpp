/*
 * Writes a one-entry ZIP with libzip and returns its size on disk. The archive is opened
 * truncating, the file is added, and its compression, Unix attributes and time are set; only
 * zip_close writes the bytes, so each failure before that discards the archive.
 */
#include "Zip.h"

#include "ToolError.h"

#include <memory>
#include <zip.h>

namespace tsv::server {

std::uint64_t ZipOneFile(const std::filesystem::path& source, const std::filesystem::path& zipPath,
                         const std::string& entryName, mode_t mode, std::time_t mtime) {
    int err = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        throw TToolError("cannot create archive " + zipPath.string());
    // Reads the error text before zip_discard frees the handle, then throws.
    auto fail = [&](const std::string& what) {
        const std::string detail = zip_strerror(za);
        zip_discard(za);
        throw TToolError(what + ": " + detail);
    };
    zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
    if (!src)
        fail("cannot read " + source.string());
    const zip_int64_t idx = zip_file_add(za, entryName.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zip_source_free(src);
        fail("cannot pack " + source.string());
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    // The high 16 bits of the external attributes hold the Unix st_mode: 0100000 marks a regular
    // file and only the permission bits of mode are kept, so 0755 becomes 0100755.
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(0100000 | (mode & 07777))
                                             << 16) != 0 ||
        zip_file_set_mtime(za, i, mtime, 0) != 0)
        fail("cannot pack " + source.string());
    if (zip_close(za) != 0)
        fail("cannot write archive " + zipPath.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(zipPath, ec);
    if (ec)
        throw TToolError("cannot read archive " + zipPath.string());
    return size;
}

} // namespace tsv::server
