/*
 * Serves a compressed file's uncompressed bytes by pairing a CHFSPlusDecmpfs decoder with the
 * file's resource fork on the volume. The first call to ReadData or GetDataSize runs Prepare,
 * which reads the decmpfs attribute, copies the node's extent runs into forkRuns_ and opens the
 * decoder with ReadFork as its way into the fork; later calls reuse that result. ReadData then
 * walks the request chunk by chunk. ChunkOverwritten checks whether a chunk's packed bytes overlap
 * a run that newer data took. Such chunks, and any bytes the decoder cannot give, become zeros and
 * are added to the two byte tallies. A clone shares the volume and node but prepares again on its
 * own.
 */
#include "HFSPlusCompressFileReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "EngineLog.h"
#include "FileNode.h"
#include "HFSPlusVolume.h"

CHFSPlusCompressFileReader::CHFSPlusCompressFileReader(CHFSPlusVolume* volume, CFileNode* node)
    : volume_(volume), node_(node) {}

CHFSPlusCompressFileReader::CHFSPlusCompressFileReader(CHFSPlusCompressFileReader* other)
    : volume_(other->volume_), node_(other->node_) {}

// Maps a fork offset onto the runs in order, with runStart as the fork offset where each run
// begins; e.g. with 4096-byte blocks and runs of 2 and 3 blocks, offset 10000 lies 1808 bytes into
// the second run.
uint64_t CHFSPlusCompressFileReader::ReadFork(uint64_t offset, uint8_t* into,
                                              uint64_t length) const {
    const uint64_t blockSize = volume_->GetBlockSize();
    uint64_t done = 0;
    uint64_t runStart = 0;  // fork offset of the current run
    for (const DataRun& run : forkRuns_) {
        if (done == length)
            break;
        const uint64_t runBytes = run.clusterCount * blockSize;
        const uint64_t at = offset + done;
        if (at < runStart + runBytes) {
            // A taken run ends the read short and sets forkMetOverwritten_, which Prepare uses to
            // tell a chunk table lost to newer data from one that is merely damaged.
            if (run.firstCluster == kOverwrittenDataRun) {
                forkMetOverwritten_ = true;
                break;
            }
            const uint64_t within = at - runStart;
            const uint64_t take = std::min(length - done, runBytes - within);
            const uint64_t volumeOffset = uint64_t(run.firstCluster) * blockSize + within;
            const uint64_t got = volume_->Read(volumeOffset, into + done, take);
            done += got;
            // A short volume read stops the walk, so the return value counts only contiguous bytes
            // from offset.
            if (got != take)
                break;
        }
        runStart += runBytes;
    }
    return done;
}

bool CHFSPlusCompressFileReader::Prepare() const {
    // prepared_ is set before any early return, so a failed open is not retried and every later
    // call returns false at once.
    if (prepared_)
        return usable_;
    prepared_ = true;
    if (volume_ == nullptr || volume_->GetHeader() == nullptr || node_ == nullptr)
        return false;
    unsigned char* attribute = nullptr;
    const uint64_t length = volume_->getAttribute(static_cast<uint32_t>(node_->GetCurrentNodeID()),
                                                  "com.apple.decmpfs", &attribute);
    // owned frees the attribute on every return path; decmpfs_.Open copies the inline payload it
    // keeps and holds no pointer into this buffer.
    const std::unique_ptr<unsigned char[]> owned(attribute);
    uint32_t type = 0;
    uint64_t stated = 0;
    if (length == 0 || !CHFSPlusDecmpfs::ReadHeader(attribute, length, type, stated))
        return false;

    // The resource fork's extents, bounded by what the volume can hold; those
    // newer data took keep their place in the fork.
    uint64_t forkLength = 0;
    const uint64_t blockSize = volume_->GetBlockSize();
    const uint64_t volumeBlocks = volume_->GetHeader()->totalBlocks;
    if (IDataRunList* runs = node_->GetDataRunList()) {
        for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext()) {
            const bool taken = run->firstCluster == kOverwrittenDataRun;
            // A taken run only needs a block count the volume could hold; any other run must start
            // and end inside the volume. The first run failing this ends the list, so the fork
            // keeps only the runs before it.
            if (taken ? run->clusterCount > volumeBlocks
                      : run->firstCluster < 0 || uint64_t(run->firstCluster) >= volumeBlocks ||
                            run->clusterCount > volumeBlocks - uint64_t(run->firstCluster))
                break;
            const uint64_t runBytes = run->clusterCount * blockSize;
            // A taken run is still pushed, so the runs after it keep their fork offsets; its byte
            // range is recorded for ChunkOverwritten.
            if (taken)
                overwritten_.emplace_back(forkLength, forkLength + runBytes);
            forkRuns_.push_back(*run);
            forkLength += runBytes;
        }
    }
    const bool inFork =
        type == CHFSPlusDecmpfs::kZlibResource || type == CHFSPlusDecmpfs::kLzvnResource;
    if (inFork && forkRuns_.empty()) {
        CatchExeception::WriteLog("%s decompress flag %d,got empty IDataRunList\n", "ReadData",
                                  static_cast<int>(type));
        return false;
    }
    usable_ = decmpfs_.Open(
        attribute, length,
        [this](uint64_t offset, uint8_t* into, uint64_t bytes) {
            return ReadFork(offset, into, bytes);
        },
        forkLength);
    // Set only when opening failed after ReadFork hit a taken run; ReadData then gives the whole
    // file as zeros counted as overwritten.
    tableOverwritten_ = !usable_ && forkMetOverwritten_;
    return usable_;
}

bool CHFSPlusCompressFileReader::ChunkOverwritten(uint64_t offset) const {
    uint64_t first = 0;
    uint64_t length = 0;
    if (overwritten_.empty() || !decmpfs_.ChunkInFork(offset, first, length))
        return false;
    return std::any_of(overwritten_.begin(), overwritten_.end(), [&](const auto& range) {
        // Half-open overlap test: range [8192, 12288) and a chunk at 12000 of length 500 overlap,
        // since 8192 < 12500 and 12000 < 12288.
        return range.first < first + length && first < range.second;
    });
}

uint64_t CHFSPlusCompressFileReader::Overwritten(char* buffer, uint64_t length) {
    std::memset(buffer, 0, length);
    overwrittenBytes_ += static_cast<int64_t>(length);
    return length;
}

uint32_t CHFSPlusCompressFileReader::ReadData(int64_t offset, char* buffer, uint32_t length,
                                              int* /*error*/) {
    if (offset < 0 || buffer == nullptr)
        return 0;
    try {
        if (!Prepare()) {
            const uint64_t size = uint64_t(GetDataSize());
            // With nothing decodable, GetDataSize is clamped to 1 up to kChunkBytes, so even a
            // table-overwritten file yields at most one chunk of zeros.
            if (!tableOverwritten_ || uint64_t(offset) >= size)
                return 0;
            return static_cast<uint32_t>(
                Overwritten(buffer, std::min<uint64_t>(length, size - uint64_t(offset))));
        }
        // Chunk by chunk: each is decoded or, where newer data took its bytes, zeros.
        const uint64_t size = decmpfs_.Size();
        uint64_t done = 0;
        while (done < length && uint64_t(offset) + done < size) {
            const uint64_t at = uint64_t(offset) + done;
            // The next chunk boundary, capped at the size; e.g. with 65536-byte chunks, at = 70000
            // gives 131072, so one pass never crosses chunks.
            const uint64_t chunkEnd = std::min(
                size, (at / CHFSPlusDecmpfs::kChunkBytes + 1) * CHFSPlusDecmpfs::kChunkBytes);
            const uint64_t take = std::min<uint64_t>(length - done, chunkEnd - at);
            if (ChunkOverwritten(at)) {
                done += Overwritten(buffer + done, take);
                continue;
            }
            const uint64_t got = decmpfs_.Read(at, reinterpret_cast<uint8_t*>(buffer + done), take);
            if (got != take) {
                // A chunk that cannot be read or decoded costs only itself: the
                // chunks after it are still the file's.
                std::memset(buffer + done + got, 0, take - got);
                unreadableBytes_ += static_cast<int64_t>(take - got);
            }
            done += take;
        }
        return static_cast<uint32_t>(done);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

IFileReader* CHFSPlusCompressFileReader::Clone() {
    // nothrow gives null on allocation failure; the clone copies only volume and node, so its
    // Prepare and tallies start fresh.
    return new (std::nothrow) CHFSPlusCompressFileReader(this);
}

int64_t CHFSPlusCompressFileReader::GetDataSize() const {
    if (node_ == nullptr)
        return 0;
    // A negative node size counts as 0.
    const int64_t nodeSize = std::max<int64_t>(node_->GetFileSize(), 0);
    bool usable = false;
    try {
        usable = Prepare();
    } catch (const std::bad_alloc&) {
    }
    if (usable)
        return static_cast<int64_t>(std::min<uint64_t>(uint64_t(nodeSize), decmpfs_.Size()));
    // Nothing decodes: a bounded hole, read as a failure, rather than the
    // size a damaged attribute may claim; never an empty file read whole.
    return static_cast<int64_t>(
        std::clamp<uint64_t>(uint64_t(nodeSize), 1, CHFSPlusDecmpfs::kChunkBytes));
}

uint32_t CHFSPlusCompressFileReader::IsCompressFile() {
    return node_ != nullptr ? node_->IsCompressed() : 0;
}

void CHFSPlusCompressFileReader::Release() {
    // Only valid for objects made with new, as Clone does; the pointer must not be used
    // afterwards.
    delete this;
}
