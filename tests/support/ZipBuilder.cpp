/*
 * Writes the queued entries into a new ZIP at the path, replacing any existing file: names ending
 * in "/" become folder entries, and all other names become file entries taken from memory, all
 * stored with UTF-8 names. Every libzip failure throws std::runtime_error carrying libzip's
 * message.
 */
#include "support/ZipBuilder.h"

#include <stdexcept>
#include <zip.h>

namespace tsv::test {

void ZipBuilder::Write(const std::string& path) const {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        throw std::runtime_error("cannot create " + path);
    for (const auto& [name, content] : entries_) {
        if (name.ends_with('/')) {
            // zip_dir_add refuses nothing about the name; libzip normalises the final "/".
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw std::runtime_error(zip_strerror(archive));
            continue;
        }
        // With freep 0 the buffer is borrowed rather than owned, and entries_ outlives zip_close,
        // which is when libzip reads it.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            throw std::runtime_error(zip_strerror(archive));
        }
    }
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        // A failed close leaves the archive open, so zip_discard releases it once the message has
        // been copied.
        zip_discard(archive);
        throw std::runtime_error(message);
    }
}

} // namespace tsv::test
