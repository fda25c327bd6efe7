/*
 * Recognises SQLite 3 databases from their 100-byte header and sizes them as the scan streams
 * their sectors past. When the header's page count is valid, page count times page size is the
 * end: every page inside it is checked, and the b-trees are walked either as the pages stream in
 * or, where the search offers a checking thread, from the stream's memory once the page past the
 * end is seen. Without a valid count, page type and link bytes are read page by page until they
 * stop looking like a database. Page 1's first schema cell and pages of contacts tables can retype
 * the record.
 */
#include "FCPEvtAnalyser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ByteOrder.h"
#include "KvUtf8.h"
#include "SqlitePageCheck.h"

namespace BruteForce {

namespace {

// The first 17 UTF-16LE characters of the first schema cell, the same length as the prefix they
// are tested against.
constexpr uint64_t kSchemaBytes = 34;
constexpr uint64_t kPayloadBytes = 200;
constexpr size_t kLongestTableName = 50;
// Only pages whose cell count lies in this range are searched for contacts table names.
constexpr uint32_t kFewestContactCells = 26;
constexpr uint32_t kMostContactCells = 34;
// Pages in a row that look unlinked before the guess ends the database; Settle then takes them
// back off its end.
constexpr uint32_t kLongestRun = 5;

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind starting at position 0 can match only at the start, so this is a prefix test that
    // never scans the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

uint32_t CFCPEvtAnalyser::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    // Compares 16 bytes, so the NUL after the 15 visible characters must match too.
    if (sector == nullptr || std::memcmp(sector, "SQLite format 3", 16) != 0)
        return 0;
    // A page size SQLite allows; UTF-8 or UTF-16 text.
    if (PageSize(sector) == 0 || sector[59] > 3)
        return 0;
    info.fileType = kDatabase;
    return 1;
}

uint32_t CFCPEvtAnalyser::PageSize(const uint8_t* header) {
    const uint32_t stored = ReadBE16(header + 16);
    // A stored 1 is how the two-byte field encodes 65536.
    if (stored == 1)
        return 65536;
    // stored & (stored - 1) clears the lowest set bit, so only a power of two gives 0: 4096 & 4095
    // = 0, but 3072 & 3071 = 2048. A stored 0 passes this test but fails the 512 lower bound.
    const bool powerOfTwo = (stored & (stored - 1)) == 0;
    return powerOfTwo && stored >= 512 && stored <= 32768 ? stored : 0;
}

bool CFCPEvtAnalyser::IsUsedPage(const uint8_t* page, uint32_t pageSize, uint32_t pages) {
    const uint8_t kind = page[0];
    if (kind == 2 || kind == 5 || kind == 10 || kind == 13) {
        // A b-tree page: its cell pointers, free blocks and cells inside it.
        const uint32_t headerBytes = kind == 2 || kind == 5 ? 12 : 8;
        // A content start of 0 stands for 65536, as with the page size.
        const uint32_t contentStart = ReadBE16(page + 5) == 0 ? 65536 : ReadBE16(page + 5);
        // The first free block offset and the content start must lie in the page, and the cell
        // pointer array must end before the content; a leaf with 10 cells needs 8 + 20 = 28 <=
        // content start.
        return ReadBE16(page + 1) < pageSize && contentStart <= pageSize &&
               headerBytes + 2 * uint32_t{ReadBE16(page + 3)} <= contentStart;
    }
    // Overflow and freelist trunk pages open with the next page's number, or
    // 0; a pointer-map entry with its type, then a page number. A page of
    // zeros is none of them in use.
    if (ReadBE32(page) == 0 && ReadBE32(page + 4) == 0)
        return false;
    // The first test reads a link at bytes 0 to 3; the second reads a page number at bytes 1 to 4,
    // behind a pointer-map type byte of 1 to 5.
    return ReadBE32(page) <= pages || (kind >= 1 && kind <= 5 && ReadBE32(page + 1) <= pages);
}

void CFCPEvtAnalyser::CFCPEvtFileInfo::WillBeRemove(unsigned char* sector, long long sectorNumber) {
    // Nothing is done when a size is already settled or when there is no counted size to keep.
    if (size > 0 || storedSize == 0)
        return;
    EndSearch(offset, sectorNumber);
    // Whatever the walk found, the end stays unproven when a sector comes with the removal.
    endProven = endProven && sector == nullptr;
}

CRawFileInfo* CFCPEvtAnalyser::CreateRawFileInfo() {
    return new (std::nothrow) CFCPEvtFileInfo();
}

bool CFCPEvtAnalyser::CFCPEvtFileInfo::JudeMuseSuffix(const uint8_t* cell, uint64_t cellBytes,
                                                      const uint8_t* content,
                                                      uint64_t contentBytes) {
    std::string text;
    // Only the first 34 cell bytes are converted, and only when the cell holds at least that many.
    if (cellBytes >= kSchemaBytes && ConvertText("UTF-16LE", "UTF-8", cell, kSchemaBytes, text) &&
        StartsWith(text, "tableactiveactive")) {
        fileType = kMuse;
        return true;
    }
    const uint64_t length = std::min(contentBytes, kPayloadBytes);
    // The schema text stops at the first NUL byte or at 200 bytes, whichever comes first, so bytes
    // past a NUL are never searched.
    const std::string schema(reinterpret_cast<const char*>(content),
                             strnlen(reinterpret_cast<const char*>(content), length));
    if (schema.find("payload") != std::string::npos &&
        schema.find("metadata") != std::string::npos) {
        fileType = kSketch;
        return true;
    }
    return false;
}

bool CFCPEvtAnalyser::CFCPEvtFileInfo::AnalyseABCDDBFileType(const uint8_t* page, uint32_t pageSize,
                                                             uint32_t cells) {
    // The 8-byte leaf header plus two bytes per cell pointer must fit; 30 cells need 68 bytes.
    if (uint64_t{cells} * 2 + 8 > pageSize)
        return false;
    int tables = 0;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t p = ReadBE16(page + 8 + 2 * i);
        if (uint64_t{p} + 3 > pageSize)
            continue;
        // page[p] is taken as the cell's total length and page[p + 2] as its header length, with
        // the text after the header: page[p] = 20 and h = 3 give 17 text bytes starting 5 bytes
        // into the cell.
        const uint32_t h = page[p + 2];
        if (page[p] <= h)
            continue;
        const uint64_t length = page[p] - h;
        const uint64_t at = uint64_t{p} + h + 2;
        if (at + length > pageSize)
            continue;
        // One over-long name rejects the whole page, not just its cell.
        if (length > kLongestTableName)
            return false;
        const std::string text(reinterpret_cast<const char*>(page + at), length);
        // Two matching cells are enough, even when both carry the same prefix.
        if ((StartsWith(text, "ABCDRecord") || StartsWith(text, "ABCDPhoneNumber")) &&
            ++tables == 2)
            return true;
    }
    return false;
}

bool CFCPEvtAnalyser::CFCPEvtFileInfo::WalkWanted() const {
    // The header's page count, the first page a b-tree, every page but the
    // free ones in use and each reached once from the roots or the freelist:
    // the database ends where its header says. Bytes in space it leaves
    // unused are no part of it that a check covers.
    return storedSize != 0 && firstPageTree_ && strangePages_ <= freelistPages && !damagedPage_ &&
           !streamBroken_ && walkedTo_ == storedSize;
}

void CFCPEvtAnalyser::CFCPEvtFileInfo::EndSearch(uint64_t at, long long sectorNumber) {
    // A database still held here is one whose end the stream never showed
    // (the search stopped): its trees are not walked.
    const bool walked = WalkWanted() && !held_;
    // A walk not made counts as kBroken, so Settle leaves the end unproven.
    Settle(at, sectorNumber, walked ? treeWalk_.Walk() : SqliteTreeWalk::Verdict::kBroken);
}

void CFCPEvtAnalyser::CFCPEvtFileInfo::Settle(uint64_t at, long long sectorNumber,
                                              SqliteTreeWalk::Verdict walk) {
    // Takes off the pages GuessCalculate counted in a run, never going below 0: at = 40960,
    // runCount = 2 and 4096-byte pages give 32768.
    uint64_t end = at - std::min<uint64_t>(at, uint64_t{runCount} * pageSize);
    if (schemaTestPending)
        end += uint64_t{freelistPages} * pageSize;
    end = std::min(end, kLargestSize);
    // For the sketch schema the header's page count wins when it lies within three pages of the
    // guessed end either way: with 4096-byte pages, 100 pages stored and a guess of 417792, 409600
    // + 12288 >= 417792, so the end becomes 409600.
    if (fileType == kSketch) {
        const uint64_t stored = uint64_t{pageSize} * databasePages;
        const uint64_t slack = uint64_t{pageSize} * 3;
        if (stored + slack >= end && stored <= end + slack)
            end = stored;
    }
    // A valid page count overrides every guess above; CalcRawSize only sets one within
    // kLargestSize.
    if (storedSize != 0)
        end = storedSize;
    size = static_cast<int64_t>(end);
    // kUnconfirmed still proves the end but marks the data unchecked.
    endProven = walk != SqliteTreeWalk::Verdict::kBroken;
    dataUnchecked = walk == SqliteTreeWalk::Verdict::kUnconfirmed;
    char name[64];
    // The name is built from the first sector and the sector where the end was settled, such as
    // "120-344_".
    std::snprintf(name, sizeof(name), "%lld-%lld_", static_cast<long long>(startSector),
                  sectorNumber);
    SetRawFileName(name);
}

bool CFCPEvtAnalyser::CFCPEvtFileInfo::CheckPage(const uint8_t* page, uint64_t at,
                                                 uint32_t headerAt) {
    // Keeps the verdict and the page index so that FeedTreeWalk passes them with that page and the
    // page is not checked twice.
    checkedState_ = SqliteBtreePageState(page, pageSize, reservedBytes_, headerAt, databasePages);
    checkedPage_ = at / pageSize;
    return checkedState_ != SqlitePageState::kBroken;
}

void CFCPEvtAnalyser::CFCPEvtFileInfo::FeedTreeWalk(const uint8_t* bytes, uint64_t count,
                                                    uint64_t at) {
    // Only databases with a page count are walked, and not once the stream or a page broke or the
    // end is reached; bytes wholly before the walk's position were already fed.
    if (storedSize == 0 || streamBroken_ || damagedPage_ || walkedTo_ >= storedSize ||
        at + count <= walkedTo_)
        return;
    // A gap means part of the database never streamed past, so the walk can no longer be made.
    if (at > walkedTo_) {
        streamBroken_ = true;
        return;
    }
    // While held, the bytes stay in the stream's memory, so only the position moves on.
    if (held_) {
        walkedTo_ = std::min(at + count, storedSize);
        return;
    }
    // Copies from where the walk stopped, never past the stored size, into pageBytes_ a page at a
    // time: 4096-byte pages fed 512-byte sectors complete page 0 on the eighth sector, when
    // walkedTo_ reaches 4096.
    uint64_t from = walkedTo_ - at;
    const uint64_t end = std::min(count, storedSize - at);
    while (from < end) {
        const uint64_t inPage = walkedTo_ % pageSize;
        const uint64_t take = std::min<uint64_t>(pageSize - inPage, end - from);
        std::memcpy(pageBytes_.data() + inPage, bytes + from, take);
        from += take;
        walkedTo_ += take;
        // walkedTo_ / pageSize - 1 is the page just completed; the saved check result goes with it
        // only if it is the page CheckPage last saw.
        if (walkedTo_ % pageSize == 0)
            treeWalk_.AddPage(pageBytes_.data(),
                              walkedTo_ / pageSize - 1 == checkedPage_ ? &checkedState_ : nullptr);
    }
}

void CFCPEvtAnalyser::CFCPEvtFileInfo::Unhold(const uint8_t* database) {
    held_ = false;
    if (streamBroken_ || damagedPage_)
        return;
    // walkedTo_ goes back to 0 so that FeedTreeWalk replays every byte streamed so far from the
    // database's start; later sectors carry on from there.
    const uint64_t streamed = walkedTo_;
    walkedTo_ = 0;
    treeWalk_.Start(database, pageSize, databasePages);
    FeedTreeWalk(database, streamed, 0);
}

void CFCPEvtAnalyser::CFCPEvtFileInfo::StreamBlockEnds(const unsigned char* block, long long first,
                                                       int sectorSize) {
    // The pages are walked now when the database began before this block's first sector, or when
    // all its pages are in; block + (startSector - first) * sectorSize is the database's first
    // byte in the stream's memory.
    if (held_ && (startSector < first || walkedTo_ == storedSize))
        Unhold(block + (startSector - first) * sectorSize);
}

int CFCPEvtAnalyser::CFCPEvtFileInfo::Ended(const uint8_t* sector, uint64_t at,
                                            long long sectorNumber, const SearchContext& context) {
    // The stream's memory holds a database held from its first byte on.
    const uint8_t* database = held_ ? sector - offset : nullptr;
    const bool wanted = WalkWanted();
    // The check is handed over only when every page is in and the checks take this size; otherwise
    // the walk is made here.
    if (held_ && wanted && context.checks->Takes(*this, storedSize)) {
        // The verdict is shared by the checking lambda and the finishing one, and it stays kBroken
        // until the walk sets it.
        auto walk = std::make_shared<SqliteTreeWalk::Verdict>(SqliteTreeWalk::Verdict::kBroken);
        // The check walks the pages where the search holds them: it keeps
        // those bytes as they are until the check has answered.
        auto check = [database, walk, pageSize = pageSize, pages = databasePages] {
            SqliteTreeWalk trees;
            trees.Start(database, pageSize, pages);
            for (uint64_t page = 0; page < pages; ++page)
                trees.AddPage(database + page * pageSize);
            *walk = trees.Walk();
        };
        // The size is settled only when the check answers, so returning 1 below leaves the record
        // without a size until then.
        auto finish = [this, walk, at, sectorNumber] { Settle(at, sectorNumber, *walk); };
        context.checks->HandOver(*this, storedSize, std::move(check), std::move(finish));
        return 1;
    }
    // Without a checking thread the held pages are walked here from memory, and EndSearch then
    // sees held_ false and walks the trees.
    if (held_ && wanted)
        Unhold(database);
    held_ = false;
    EndSearch(at, sectorNumber);
    return 1;
}

int CFCPEvtAnalyser::CFCPEvtFileInfo::GuessCalculate(const uint8_t* page, uint64_t at,
                                                     long long sectorNumber) {
    const uint8_t b = page[0];
    switch (b) {
        case 1:
        case 2:
        case 5:
        case 8:
        case 10:
        case 13:
        case 65:
            // A b-tree page: the database goes on.
            chainStarted = 0;
            runCount = 0;
            return 2;
        case 0:
            break;
        default:
            // Text, other data or a page type no database has.
            EndSearch(at, sectorNumber);
            return 1;
    }
    // A freelist or overflow page: byte 3 is the low byte of the next link.
    const uint32_t link = page[3];
    // The first nonzero link starts a chain and counts as one page of the run; zero links before
    // it are passed over.
    if (chainStarted == 0) {
        if (link != 0) {
            chainStarted = 1;
            lastLinkByte = link;
            ++runCount;
        }
    } else if (link == lastLinkByte + 1) {
        runCount = 0;
        lastLinkByte = link;
    } else {
        lastLinkByte = link;
        // Once five pages are counted, the next break ends the database at this page, and Settle
        // takes the counted pages back off its end.
        if (runCount >= kLongestRun) {
            EndSearch(at, sectorNumber);
            return 1;
        }
        // A break counts only when byte 4 is 0; any other value clears the run.
        runCount = page[4] == 0 ? runCount + 1 : 0;
    }
    return 2;
}

int CFCPEvtAnalyser::CFCPEvtFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                                  long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0 || sectorNumber < startSector)
        return 2;
    if (!headerRead_) {
        headerRead_ = true;
        // Header fields: page size at 16, reserved bytes at 20, page count at 28 and freelist
        // count at 36, with page 1's b-tree header from 100, its content start at 105 and its
        // first cell pointer at 108.
        pageSize = PageSize(sector);
        firstPageTree_ = sector[100] == 5 || sector[100] == 13;
        databasePages = ReadBE32(sector + 28);
        reservedBytes_ = sector[20];
        freelistPages = ReadBE32(sector + 36);
        contentStart = ReadBE16(sector + 105);
        firstCell = ReadBE16(sector + 108);
        // SQLite uses no such page size: size 0 with a return of 1 ends the record as no file.
        if (pageSize == 0) {
            size = 0;
            return 1;
        }
        const uint64_t stored = uint64_t{pageSize} * databasePages;
        // The page count holds only when the version-valid-for number at 92 matches the change
        // counter at 24; 4096-byte pages and 50 pages give 204800.
        if (ReadBE32(sector + 92) == ReadBE32(sector + 24) && stored <= kLargestSize)
            storedSize = stored;
        if (storedSize != 0) {
            pageBytes_.assign(pageSize, 0);
            // When the search can check beside its walk, the pages are held in the stream's
            // memory; otherwise they are walked as they stream.
            held_ = context.checks != nullptr;
            if (!held_)
                treeWalk_.Start(sector, pageSize, databasePages);
            FeedTreeWalk(sector, static_cast<uint64_t>(sectorSize), 0);
        }
        // Bytes from this sector to the window's end, at least one sector: window end 108, sector
        // 100 and 512-byte sectors give 4096.
        const uint64_t inMemory =
            static_cast<uint64_t>(std::max<long long>(context.windowEnd - sectorNumber, 1)) *
            static_cast<uint64_t>(sectorSize);
        // Page 1's b-tree header follows the 100-byte file header; the page is checked only when
        // it is whole in memory.
        if (firstPageTree_ && pageSize <= inMemory)
            damagedPage_ = !CheckPage(sector, 0, 100);
        return 2;
    }
    const uint64_t s = static_cast<uint64_t>(sectorSize);
    offset = static_cast<uint64_t>(sectorNumber - startSector) * s;
    const uint64_t inMemory =
        static_cast<uint64_t>(std::max<long long>(context.windowEnd - sectorNumber, 1)) * s;
    FeedTreeWalk(sector, s, offset);
    // The schema is tested once, when page 1's first cell falls in this sector and at least two
    // sectors are in the window; the cell and the content area are read from 10 bytes past their
    // starts, and only where those lie in memory.
    if (schemaTestPending && offset <= firstCell && firstCell < offset + s &&
        sectorNumber + 2 <= context.windowEnd) {
        const uint64_t cell = firstCell - offset + 10;
        const uint64_t content = std::max<uint64_t>(contentStart, offset) - offset + 10;
        if (cell < inMemory && content < inMemory &&
            JudeMuseSuffix(sector + cell, inMemory - cell, sector + content, inMemory - content))
            schemaTestPending = false;
    }
    // Every page that starts in this sector.
    for (uint64_t at = (offset + pageSize - 1) / pageSize * pageSize; at < offset + s;
         at += pageSize) {
        // at is offset rounded up to a page: with 1024-byte pages and 512-byte sectors, offset
        // 1536 gives 2048, past the sector, so no page starts there, while offset 2048 gives one.
        // Page 1 is skipped because it holds the header.
        if (at == 0)
            continue;
        const uint8_t* page = sector + (at - offset);
        // A header whose next page is none a database uses stands alone.
        const bool lastPage = storedSize != 0 && at >= storedSize;
        // Page 2 decides whether a header has a database behind it; a page at or past the counted
        // end is not judged.
        if (at == pageSize && !lastPage && !IsUsedPage(page, pageSize, databasePages))
            return NoFile();
        // Bytes 3 and 4 of a b-tree page header are its cell count; the contacts test reads only
        // pages that are whole in memory.
        const uint32_t cells = ReadBE16(page + 3);
        if (cells >= kFewestContactCells && cells <= kMostContactCells &&
            at - offset + pageSize <= inMemory && AnalyseABCDDBFileType(page, pageSize, cells))
            fileType = kContacts;
        if (at > kLargestSize) {
            size = 0;
            return 1;
        }
        // A valid page count says where the database ends: no guess is needed.
        if (storedSize != 0) {
            // Pages inside the counted size are only tallied and checked; the first page at or
            // past it ends the database through Ended.
            if (at < storedSize) {
                strangePages_ += IsUsedPage(page, pageSize, databasePages) ? 0 : 1;
                // A page that opens as a b-tree page must be one to its end,
                // where all of it is in memory.
                const bool btree = page[0] == 2 || page[0] == 5 || page[0] == 10 || page[0] == 13;
                if (btree && at - offset + pageSize <= inMemory && !CheckPage(page, at, 0))
                    damagedPage_ = true;
                continue;
            }
            return Ended(sector, at, sectorNumber, context);
        }
        // Without a page count, each page's type and link bytes guess whether the database goes
        // on.
        if (GuessCalculate(page, at, sectorNumber) == 1)
            return 1;
    }
    return 2;
}

}  // namespace BruteForce
