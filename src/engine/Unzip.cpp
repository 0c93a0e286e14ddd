/*
 * Unpacks ZIP archives through libzip in three ways: every file into one folder, a single chosen
 * entry to a file, or a single entry from an archive held in memory. OpenArchive opens a file
 * read-only. EntryName decodes each stored name and skips folder entries. Both ChooseEntry and the
 * loop in UnzipFlat refuse names that fail IsSafeRelativeName. ExtractEntry creates the target
 * file and passes a writer to CopyEntry. CopyEntry streams the entry in 256 KiB blocks, enforces
 * the size limit and reports whole percentages.
 */
#include "engine/Unzip.h"

#include "common/Encoding.h"
#include "formats/ServerNames.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <zip.h>

namespace tsv {
namespace {

struct ZipCloser {
    // zip_discard closes the read-only archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string FileNamePart(const std::string& name) {
    // Either separator counts, e.g. "a\\b/c.txt" gives "c.txt"; a name ending in a separator gives
    // an empty string.
    const auto sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// Receives an entry's bytes as they are unpacked; false ends the unpacking (error set).
using TEntryWriter = std::function<bool(const char* data, std::size_t size, std::string& error)>;

// Unpacks one entry through `write`. With limit >= 0 the entry is given up at the first byte
// beyond it: an archive of a few KB can hold gigabytes. `what` names the entry in errors.
bool CopyEntry(zip_t* archive, zip_uint64_t index, const std::string& what,
               const TUnzipItemProgress& progress, const TEntryWriter& write, std::string& error,
               std::int64_t limit) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) {
        error = zip_strerror(archive);
        return false;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
    if (!in) {
        error = what + ": " + zip_strerror(archive);
        return false;
    }
    // With no size known, total stays 0, so only 0 and 100 are reported.
    const zip_uint64_t total = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    std::vector<char> buf(256 * 1024);
    zip_uint64_t written = 0;
    // Starts at -1 so that the first report(0) always reaches the callback; later calls repeat no
    // percentage.
    int lastPercent = -1;
    const auto report = [&](int percent) {
        if (progress && percent != lastPercent)
            progress(percent);
        lastPercent = percent;
    };
    report(0);
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) {
            error = what + ": " + zip_file_strerror(in.get());
            return false;
        }
        if (n == 0)
            break;
        // The check runs before the block is written, so no byte past the limit is ever passed on.
        // With limit 100, written 64 and a block of 64, 128 > 100 fails. Reaching exactly the
        // limit passes.
        if (limit >= 0 &&
            written + static_cast<zip_uint64_t>(n) > static_cast<zip_uint64_t>(limit)) {
            error = what + ": more than " + std::to_string(limit) + " B unpacked";
            return false;
        }
        if (!write(buf.data(), static_cast<std::size_t>(n), error))
            return false;
        written += static_cast<zip_uint64_t>(n);
        if (total > 0)
            report(static_cast<int>(std::min<zip_uint64_t>(written * 100 / total, 100)));
    }
    // Sent after a successful end even when the size was unknown.
    report(100);
    return true;
}

// Writes one entry to `path`; the partial file is removed on failure.
bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& path,
                  const TUnzipItemProgress& progress, std::string& error, std::int64_t limit = -1) {
    // Replace, never write through what might already stand there.
    static_cast<void>(platform::RemoveFile(path));
    platform::TUniqueFd fd = platform::CreateNewFile(path, 0600);
    if (!fd.Valid()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const auto toFile = [&](const char* data, std::size_t size, std::string& err) {
        if (platform::WriteAll(fd.Get(), data, size))
            return true;
        err = path + ": " + std::strerror(errno);
        return false;
    };
    bool ok = CopyEntry(archive, index, path, progress, toFile, error, limit);
    // A close failure only replaces the error when the copy succeeded, so the first error is the
    // one reported.
    if (!fd.Close() && ok) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    // Covers both copy and close failures, so no partial file is left at the target.
    if (!ok)
        static_cast<void>(platform::RemoveFile(path));
    return ok;
}

std::unique_ptr<zip_t, ZipCloser> OpenArchive(const std::string& archivePath, std::string& error) {
    int code = 0;
    // zip_open reports failure only as an integer code, which is turned into a message through a
    // zip_error_t.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = archivePath + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
    }
    return archive;
}

// The stored name of a file entry, or nothing for folder entries and unreadable names.
std::optional<std::string> EntryName(zip_t* archive, zip_uint64_t index) {
    // The raw bytes are taken so that DecodeServerText, not libzip, decides the encoding.
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr)
        return std::nullopt;
    std::string name = DecodeServerText(raw);
    // A trailing separator marks a folder entry.
    if (name.ends_with('/') || name.ends_with('\\'))
        return std::nullopt;
    return name;
}

// The entry UnzipEntry takes for `fileName`; nothing, with the reason, when the archive holds
// none or any entry's name leaves the folder (such an archive is not trusted with the wanted
// file either).
std::optional<zip_uint64_t> ChooseEntry(zip_t* archive, const std::string& archiveName,
                                        std::string_view fileName, std::string& error) {
    // The refusal is tracked apart from the match, so one unsafe name anywhere refuses the archive
    // even when the wanted entry is found. The error then names the last refused entry.
    bool refused = false;
    std::optional<zip_uint64_t> wanted;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto name = EntryName(archive, index);
        if (!name)
            continue; // a folder entry
        if (!IsSafeRelativeName(*name)) {
            error = archiveName;
            error.append(": refused entry ").append(*name);
            refused = true;
            continue;
        }
        // The last of several, as unpacking them all in turn would leave it.
        if (FileNamePart(*name) == fileName)
            wanted = index;
    }
    if (refused)
        return std::nullopt;
    // Reached only without a refusal, so "no entry" never hides a refused name.
    if (!wanted)
        error = archiveName + ": no entry " + std::string(fileName);
    return wanted;
}

} // namespace

bool ArchiveHoldsFile(const std::string& archivePath, std::string_view fileName) {
    // The reason is discarded: an archive that cannot be opened counts as not holding the file.
    std::string error;
    auto archive = OpenArchive(archivePath, error);
    if (!archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto name = EntryName(archive.get(), static_cast<zip_uint64_t>(i));
        if (name && IsSafeRelativeName(*name) && FileNamePart(*name) == fileName)
            return true;
    }
    return false;
}

bool UnzipEntry(const std::string& archivePath, std::string_view fileName,
                const std::string& targetPath, std::int64_t sizeLimit,
                const TUnzipItemProgress& progress, std::string& error) {
    auto archive = OpenArchive(archivePath, error);
    if (!archive)
        return false;
    const auto wanted = ChooseEntry(archive.get(), archivePath, fileName, error);
    return wanted && ExtractEntry(archive.get(), *wanted, targetPath, progress, error, sizeLimit);
}

bool UnzipEntryToMemory(std::string_view archiveBytes, std::string_view fileName,
                        std::int64_t sizeLimit, std::string& content, std::string& error) {
    // Cleared up front, but bytes appended before a read error or the limit stay, so only the
    // return value tells whether content is whole.
    content.clear();
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* source =
        zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &ze);
    // On success the archive takes over the source, so it is freed here only when opening failed.
    zip_t* opened = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &ze) : nullptr;
    if (opened == nullptr) {
        error = std::string("archive: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        if (source != nullptr)
            zip_source_free(source); // not taken over by an archive that failed to open
        return false;
    }
    zip_error_fini(&ze);
    const std::unique_ptr<zip_t, ZipCloser> archive(opened);
    const auto wanted = ChooseEntry(archive.get(), "archive", fileName, error);
    // The memory writer never fails; sizeLimit is the only bound on how large content grows.
    const auto toMemory = [&](const char* data, std::size_t size, std::string&) {
        content.append(data, size);
        return true;
    };
    return wanted &&
           CopyEntry(archive.get(), *wanted, "archive", nullptr, toMemory, error, sizeLimit);
}

// Failures do not stop the loop: every other entry is still tried, and error keeps the message of
// the last failure.
bool UnzipFlat(const std::string& archivePath, const std::string& baseFolder,
               const TUnzipItemProgress& progress, std::string& error) {
    auto archive = OpenArchive(archivePath, error);
    if (!archive)
        return false;
    std::error_code ec;
    // Creation errors of existing folders are not reported by create_directories, so only a real
    // failure stops here.
    std::filesystem::create_directories(baseFolder, ec);
    if (ec) {
        error = baseFolder + ": " + ec.message();
        return false;
    }

    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto entry = EntryName(archive.get(), index);
        if (!entry)
            continue; // a folder entry
        const std::string& name = *entry;
        if (!IsSafeRelativeName(name)) {
            error = archivePath;
            error.append(": refused entry ").append(name);
            ok = false;
            continue;
        }
        const std::string file = FileNamePart(name);
        // Skipped rather than refused, since such a name cannot serve as a file in baseFolder.
        if (file.empty() || file == "." || file == "..")
            continue;
        std::string entryError;
        // baseFolder + file relies on baseFolder ending in a separator.
        if (!ExtractEntry(archive.get(), index, baseFolder + file, progress, entryError)) {
            error = entryError;
            ok = false;
        }
    }
    return ok;
}

} // namespace tsv
