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
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string FileNamePart(const std::string& name) {
    const auto sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// Writes one entry to `path`; the partial file is removed on failure. With limit >= 0 the entry
// is given up at the first byte beyond it: an archive of a few KB can hold gigabytes.
bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& path,
                  const TUnzipItemProgress& progress, std::string& error, std::int64_t limit = -1) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) {
        error = zip_strerror(archive);
        return false;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
    if (!in) {
        error = path + ": " + zip_strerror(archive);
        return false;
    }
    // Replace, never write through what might already stand there.
    static_cast<void>(platform::RemoveFile(path));
    platform::TUniqueFd fd = platform::CreateNewFile(path, 0600);
    if (!fd.Valid()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const zip_uint64_t total = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    std::vector<char> buf(256 * 1024);
    zip_uint64_t written = 0;
    int lastPercent = -1;
    const auto report = [&](int percent) {
        if (progress && percent != lastPercent)
            progress(percent);
        lastPercent = percent;
    };
    report(0);
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) {
            error = path + ": " + zip_file_strerror(in.get());
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (limit >= 0 &&
            written + static_cast<zip_uint64_t>(n) > static_cast<zip_uint64_t>(limit)) {
            error = path + ": more than " + std::to_string(limit) + " B unpacked";
            ok = false;
            break;
        }
        if (!platform::WriteAll(fd.Get(), buf.data(), static_cast<std::size_t>(n))) {
            error = path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        written += static_cast<zip_uint64_t>(n);
        if (total > 0)
            report(static_cast<int>(std::min<zip_uint64_t>(written * 100 / total, 100)));
    }
    if (!fd.Close() && ok) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        static_cast<void>(platform::RemoveFile(path));
        return false;
    }
    report(100);
    return true;
}

std::unique_ptr<zip_t, ZipCloser> OpenArchive(const std::string& archivePath, std::string& error) {
    int code = 0;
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
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr)
        return std::nullopt;
    std::string name = DecodeServerText(raw);
    if (name.ends_with('/') || name.ends_with('\\'))
        return std::nullopt;
    return name;
}

} // namespace

bool ArchiveHoldsFile(const std::string& archivePath, std::string_view fileName) {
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
    bool ok = true;
    std::optional<zip_uint64_t> wanted;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto name = EntryName(archive.get(), index);
        if (!name)
            continue; // a folder entry
        if (!IsSafeRelativeName(*name)) {
            error = archivePath;
            error.append(": refused entry ").append(*name);
            ok = false;
            continue;
        }
        // The last of several, as unpacking them all in turn would leave it.
        if (FileNamePart(*name) == fileName)
            wanted = index;
    }
    if (!wanted) {
        error = archivePath + ": no entry " + std::string(fileName);
        return false;
    }
    std::string entryError;
    if (!ExtractEntry(archive.get(), *wanted, targetPath, progress, entryError, sizeLimit)) {
        error = entryError;
        return false;
    }
    return ok;
}

bool UnzipFlat(const std::string& archivePath, const std::string& baseFolder,
               const TUnzipItemProgress& progress, std::string& error) {
    auto archive = OpenArchive(archivePath, error);
    if (!archive)
        return false;
    std::error_code ec;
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
        if (file.empty() || file == "." || file == "..")
            continue;
        std::string entryError;
        if (!ExtractEntry(archive.get(), index, baseFolder + file, progress, entryError)) {
            error = entryError;
            ok = false;
        }
    }
    return ok;
}

} // namespace tsv
