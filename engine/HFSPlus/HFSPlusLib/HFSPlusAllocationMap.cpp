#include "HFSPlusAllocationMap.h"

#include <algorithm>
#include <new>

#include "HFSPlusHeldBlocks.h"
#include "HFSPlusRawfile.h"
#include "HFSPlusVolume.h"

CHFSPlusAllocationMap::CHFSPlusAllocationMap(CHFSPlusVolume* volume) : volume_(volume) {
    const HFSPlusVolumeHeader* header = volume != nullptr ? volume->GetHeader() : nullptr;
    if (header == nullptr || volume->GetBlockSize() == 0)
        return;
    blocks_ = header->totalBlocks;
    file_.reset(new (std::nothrow)
                    CHFSPlusRawfile(volume, kHFSAllocationFileID, header->allocationFile));
    // A file whose overflow extents are not found still maps what it lists.
    if (file_) {
        mapBytes_ = std::min<uint64_t>(
            {header->allocationFile.logicalSize, file_->GetListedBytes(), (blocks_ + 7) / 8});
    }
}

CHFSPlusAllocationMap::~CHFSPlusAllocationMap() = default;

CHFSPlusAllocationMap::Piece& CHFSPlusAllocationMap::PieceAt(uint64_t index) {
    auto found = pieces_.find(index);
    if (found != pieces_.end())
        return found->second;
    Piece& piece = pieces_[index];
    const uint64_t first = index * kPieceBytes;
    const uint64_t length = first < mapBytes_ ? std::min(kPieceBytes, mapBytes_ - first) : 0;
    piece.bits.resize(length);
    if (length == 0)
        return piece;
    const uint64_t got = file_->ReadReadable(first, piece.bits.data(), length, piece.gaps);
    if (got < length)
        piece.gaps.Add(got, length - got);
    if (!piece.gaps.Empty()) {
        const uint64_t byte = file_->VolumeOffsetOf(first + piece.gaps.FirstByte());
        volume_->Damage().Note(
            "HFS+ allocation file", byte == UINT64_MAX ? 0 : byte / volume_->GetSectorSize(), true,
            "deleted files over the blocks it maps there are copied without being checked "
            "against it");
    }
    return piece;
}

void CHFSPlusAllocationMap::CheckAgainstRecords() {
    checked_ = true;
    // Sector by sector, as the file's bytes are read or fail to read.
    const uint64_t sectorBytes = volume_->GetSectorSize();
    if (!file_ || mapBytes_ == 0 || sectorBytes == 0)
        return;
    HeldClusters held(mapBytes_ * 8, MapBitOrder::kHighestFirst);
    MarkBlocksRecordsHold(*volume_, held);
    // Volumes some tools make mark blocks in use that no record holds (space
    // kept after a special file): only a held block marked free is a lie.
    constexpr bool kEveryHolderKnown = false;
    // Calls `take` with each piece's part of the file's bytes [first, end).
    auto eachPart = [this](uint64_t first, uint64_t end, auto take) {
        for (uint64_t byte = first; byte < end;) {
            Piece& piece = PieceAt(byte / kPieceBytes);
            const uint64_t within = byte % kPieceBytes;
            const uint64_t length = std::min(end - byte, piece.bits.size() - within);
            take(piece, within, byte, length);
            byte += length;
        }
    };
    for (uint64_t first = 0; first < mapBytes_; first += sectorBytes) {
        const uint64_t end = std::min(mapBytes_, first + sectorBytes);
        bool unread = false;
        bool contradicts = false;
        eachPart(first, end, [&](Piece& piece, uint64_t within, uint64_t byte, uint64_t length) {
            unread = unread || piece.gaps.Touches(within, length);
            contradicts =
                contradicts || MapContradictsRecords(piece.bits.data() + within, byte, length, held,
                                                     blocks_, kEveryHolderKnown);
        });
        if (unread || !contradicts)
            continue;
        eachPart(first, end, [](Piece& piece, uint64_t within, uint64_t, uint64_t length) {
            piece.gaps.Add(within, length);
        });
        const uint64_t at = file_->VolumeOffsetOf(first);
        volume_->Damage().NoteUntrusted(
            "HFS+ allocation file", at == UINT64_MAX ? 0 : at / volume_->GetSectorSize(),
            "reads but contradicts the volume's records (blocks marked free that a file or the "
            "volume's own structures hold)",
            "deleted files over the blocks it maps there are copied without being checked "
            "against it");
    }
}

CHFSPlusAllocationMap::Use CHFSPlusAllocationMap::At(uint64_t block) {
    if (!checked_)
        CheckAgainstRecords();
    if (block >= blocks_)
        return Use::kFree;  // past the volume: no newer file of it lies there
    const uint64_t byte = block / 8;
    if (byte >= mapBytes_)
        return Use::kUnknown;
    const Piece& piece = PieceAt(byte / kPieceBytes);
    const uint64_t within = byte % kPieceBytes;
    if (piece.gaps.Touches(within, 1))
        return Use::kUnknown;
    return (piece.bits[within] >> (7 - block % 8)) & 1 ? Use::kInUse : Use::kFree;
}

bool CHFSPlusAllocationMap::AnyUnknown(uint64_t first, uint64_t count) {
    if (!checked_)
        CheckAgainstRecords();
    if (first >= blocks_ || count == 0)
        return false;
    const uint64_t last = std::min(blocks_ - 1, first + (count - 1));
    const uint64_t firstByte = first / 8;
    const uint64_t lastByte = last / 8;
    if (lastByte >= mapBytes_)
        return true;
    for (uint64_t index = firstByte / kPieceBytes; index <= lastByte / kPieceBytes; ++index) {
        const uint64_t pieceStart = index * kPieceBytes;
        const uint64_t from = std::max(firstByte, pieceStart) - pieceStart;
        const uint64_t to = std::min(lastByte, pieceStart + kPieceBytes - 1) - pieceStart;
        if (PieceAt(index).gaps.Touches(from, to - from + 1))
            return true;
    }
    return false;
}
