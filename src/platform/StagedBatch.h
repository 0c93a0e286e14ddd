#pragma once

#include "platform/FileResult.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace tsv::platform {

// Bytes copied so far, after each block.
using TCopyProgress = std::function<void(std::int64_t copied)>;
// Last touches on the finished copy, open as `fd` (its time, say), before it replaces the
// target. Returns false with a message to give the copy up; the target then stays as it was.
using TCopyFinish = std::function<bool(int fd, std::string& error)>;

// What Reserve took over of a copy an earlier run left for the same target (Offer).
struct TKeptCopy {
    std::int64_t Length = 0; // bytes in it; 0: a new copy was made
    std::string Record;      // the record offered with it
};

// Copies made beside their targets and put in place together: committing many copies at once
// costs one flush per file system instead of one per file. Copies still staged when the batch
// goes (after a failure or an exception on the way) are removed, so no temporary file is left
// beside the targets and every target keeps its old content.
//
// Targets are named relative to the batch's root folder and reached beneath it (OpenBeneath):
// a folder on the way that is a link leading out of the root is never written through. A target
// that is a link is replaced by a regular file, its target untouched. A written file belongs to
// the running user and never gets the setuid, setgid or sticky bit.
class TStagedBatch {
public:
    explicit TStagedBatch(std::string root);
    ~TStagedBatch();
    TStagedBatch(const TStagedBatch&) = delete;
    TStagedBatch& operator=(const TStagedBatch&) = delete;
    TStagedBatch(TStagedBatch&& other) noexcept;
    TStagedBatch& operator=(TStagedBatch&& other) noexcept;

    // Copies `source` to a temporary sibling ".<name>.tsv-XXXXXX" of root + `relative` ("/"
    // separators) and gives the copy the permission bits of the regular file it will replace; a
    // new one (or one that replaces a link) gets 0644, or 0755 when it starts as an executable
    // does (an ELF header or "#!"). `finish` then has its say. The copy is neither flushed nor
    // renamed yet. Copying a file onto itself is Refused. On failure nothing is left behind and
    // the batch is unchanged.
    // With `mayMoveSource` the source is moved instead of copied when it lies on the target's
    // file system and is a file of this user with no other name (the caller no longer needs it);
    // `moved`, when given, tells whether it was.
    TFileResult Stage(const std::string& source, std::string_view relative,
                      const TCopyProgress& progress, const TCopyFinish& finish,
                      bool mayMoveSource = false, bool* moved = nullptr);

    // Flushes the staged copies to disk, then renames each over its target in the order staged,
    // so a crash leaves every target old or new and complete. Returns one Target failure per
    // target that could not be replaced (its copy is removed, the others still go in place).
    // The batch is empty afterwards.
    //
    // Only copies that Stage made or that were reserved, completed and adopted are committed;
    // any other reserved copy is removed.
    std::vector<TFileResult> Commit();

    // A download written straight into its staged copy (no second copy, no move): an empty
    // staged sibling of root + `relative`, made beneath the root as Stage makes one, open for
    // reading and writing as `fd`. `id` names it for Complete and Drop. It is committed only
    // once Complete and Adopt have been called for it; otherwise it goes with the batch.
    // With `kept`, a copy of `relative` that was offered (Offer) is taken over as it is and
    // `kept` tells its length and record; one that cannot be used is removed and a new one made.
    TFileResult Reserve(std::string_view relative, TUniqueFd& fd, std::size_t& id,
                        TKeptCopy* kept = nullptr);
    // A staged copy of `relative` that an earlier run left when its download broke off:
    // `copyName` in the target's folder, described by `record`. The next Reserve of `relative`
    // takes it over. A copy offered and never taken stays where it is.
    void Offer(std::string relative, std::string copyName, std::string record);
    // Writes `record` beside the reserved copy `id` (its name + kPartialRecordSuffix), replacing
    // an earlier one: what a later run needs to go on from the copy's bytes should this run end
    // before the download does. The record goes with its copy, or once the copy is complete.
    TFileResult Describe(std::size_t id, std::string_view record);
    // Leaves the reserved copy `id` and its record where they are, for a later run to go on
    // from (its download broke off); the batch forgets them.
    void Keep(std::size_t id) noexcept;
    // The reserved copy `id`, open as `fd`, holds the whole file: `size` bytes that begin with
    // `head` (its first four at least, as the writer saw them; no need to read them back). It
    // gets the mode Stage would give it, then `finish` has its say.
    TFileResult Complete(std::size_t id, int fd, std::int64_t size, std::string_view head,
                         const TCopyFinish& finish);
    // Removes the reserved copy `id` at once (its download failed).
    void Drop(std::size_t id) noexcept;
    // The size of the completed reserved copy of `relative`, -1 when there is none.
    std::int64_t CompletedSize(std::string_view relative) const;
    // The completed reserved copy of `relative` joins the next Commit, once found again as it
    // was made (beneath the root, not replaced meanwhile). A failure leaves it out.
    TFileResult Adopt(std::string_view relative);

    // Removes every staged copy: all targets keep their old content (a module whose files
    // cannot all be staged is installed not at all).
    void Discard() noexcept { RemoveAll(); }

    std::size_t Size() const { return files_.size(); }
    bool Empty() const { return files_.empty(); }
    // The root, ending in "/".
    const std::string& Root() const { return root_; }

private:
    enum class TState { Reserved, Completed, Ready };
    struct TStagedFile {
        std::string Folder;   // relative to the root
        std::string TempName; // in Folder; empty once removed
        std::string Name;     // in Folder
        dev_t Device = 0;     // the file system it lies on
        TState State = TState::Ready;
        int Mode = -1;          // a reserved copy's permission bits; -1: decided by its first bytes
        std::int64_t Size = 0;  // a completed copy's
        ino_t Inode = 0;        // a reserved copy's
        bool Described = false; // a record lies beside it
    };

    // Removes the record beside the copy, if any.
    void RemoveRecord(TStagedFile& file, int dir) noexcept;
    // The copy offered for `relative`, opened in `dir` for reading and writing (`name` then
    // names it); invalid when none was or it cannot be used (it is removed then).
    TUniqueFd TakeOffered(std::string_view relative, int dir, std::string& name, TKeptCopy* kept);

    void RemoveAll() noexcept;
    std::string PathOf(std::string_view relative) const { return root_ + std::string(relative); }

    std::string root_;
    TUniqueFd rootFd_;
    std::vector<TStagedFile> files_;
    // Reserved copies by relative name.
    std::unordered_map<std::string, std::size_t> reserved_;
    // Copies an earlier run left, by relative name: their names and records.
    std::unordered_map<std::string, std::pair<std::string, std::string>> offered_;
};

// A staged copy's name: "." + name + ".tsv-" + six letters or digits.
bool IsStagedCopyName(std::string_view name);

} // namespace tsv::platform
