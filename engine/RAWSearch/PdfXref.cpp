#include "PdfXref.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InflateRun.h"
#include "JpegEntropyCheck.h"
#include "PdfCursor.h"
#include "PdfObjectSyntax.h"
#include "PdfTail.h"
#include "PdfXrefStream.h"
#include "RawFileBuffer.h"

namespace {

// How far before the end marker "startxref" is looked for, and how far
// before that a cross-reference table.
constexpr uint64_t kStartxrefReach = 1024;
constexpr uint64_t kTableReach = 1 << 20;
constexpr uint64_t kMostEntries = 1 << 20;
constexpr uint64_t kXrefStreamReach = 512;
// How far after "trailer" its dictionary's /Prev is looked for, and how many
// earlier tables the trailers may chain to.
constexpr uint64_t kTrailerReach = 2048;
constexpr int kMostSections = 64;

// What lies after an object's "endobj": spaces and comments, then nothing,
// the close of a section (a table and its trailer, or "startxref" alone,
// each with its end marker: an update or a linearized document's first
// page), or an object the cross-references do not list, which is read as the
// listed ones are.
enum class Gap { kEnd, kObject, kFault };

// What the bytes from `from` to `next` hold, past spaces, comments and the
// closes of sections, each read whole: nothing more, or an object, whose
// header starts at `object`.
Gap GapAfter(RawFileBuffer& reader, uint64_t from, uint64_t next, uint64_t& object) {
    for (uint64_t at = from;;) {
        PdfCursor::Cursor cursor(reader, at, next);
        for (;;) {
            cursor.SkipSpaces();
            if (cursor.Peek() != '%')
                break;
            while (cursor.Peek() >= 0 && cursor.Peek() != '\r' && cursor.Peek() != '\n')
                cursor.Skip();
        }
        object = cursor.At();
        if (object >= next)
            return Gap::kEnd;
        if (PdfCursor::Cursor(reader, object, next).Word("xref") ||
            PdfCursor::Cursor(reader, object, next).Word("startxref")) {
            if (!PdfTailHolds(reader, object, next, at))
                return Gap::kFault;
            continue;
        }
        uint64_t number = 0;
        return cursor.Number(number, 10) && PdfCursor::ObjectAt(reader, object, next, number)
                   ? Gap::kObject
                   : Gap::kFault;
    }
}

// Where "endstream" starts in the bytes the search has kept from the piece
// before (`carry`) and the `length` bytes at `bytes`: an offset from `bytes`,
// negative within the carry; INT64_MAX when it is not there.
int64_t FindEndstream(const std::string& carry, const uint8_t* bytes, uint64_t length) {
    static const std::string kEndstream = "endstream";
    std::string seam = carry;
    seam.append(reinterpret_cast<const char*>(bytes),
                std::min<uint64_t>(length, kEndstream.size() - 1));
    const size_t inSeam = seam.find(kEndstream);
    if (inSeam != std::string::npos)
        return static_cast<int64_t>(inSeam) - static_cast<int64_t>(carry.size());
    const void* found = memmem(bytes, length, kEndstream.data(), kEndstream.size());
    return found == nullptr ? INT64_MAX : static_cast<const uint8_t*>(found) - bytes;
}

// Whether the object at `at`, whose bytes run to `next` (the next object or
// table), holds what it should: its bytes outside a stream's data read as PDF
// syntax up to its "endobj"; a stream's data ends where its /Length, when
// stated as a number, says, with "endstream" after it; where the stream is
// deflated, a zlib stream that decodes to its end with its checksum, where
// it is a JPEG picture, one whose scans decode (unless the document is
// encrypted: then its streams' bytes are not what the filter wrote). Other data written over the
// middle of a document breaks one or the other, or an object's header the cross-references check.
// A stream of another filter, or none, that holds a whole sector sets `unchecked`: any bytes
// would pass there. The object's bytes are read once, in the pieces the reader holds; `closed`
// tells where its "endobj" ends.
bool ObjectBodyHolds(RawFileBuffer& reader, uint64_t at, uint64_t next, bool encrypted,
                     bool& unchecked, uint64_t& closed) {
    constexpr uint64_t kDictionaryBytes = 4096;
    constexpr uint64_t kEndstreamBytes = 9;
    enum class Phase { kSyntax, kDataOfLength, kDataToEndstream };
    Phase phase = Phase::kSyntax;
    PdfObjectSyntax syntax;
    std::string head;  // the object's first bytes, for its dictionary
    std::unique_ptr<Inflater> inflater;
    uint64_t data = 0;     // where the stream's data starts, 0 before it is found
    uint64_t dataEnd = 0;  // where its /Length ends it (kDataOfLength)
    uint64_t fed = 0;      // the bytes up to here went to the inflater
    std::string carry;     // the last bytes searched, "endstream" may span two pieces
    bool picture = false;  // the stream is a JPEG picture
    uint64_t passed = at;  // where the piece read starts
    reader.ForEachPiece(at, next - at, [&](const uint8_t* b, uint64_t n) {
        uint64_t i = 0;
        while (i < n) {
            if (phase == Phase::kSyntax) {
                size_t used = 0;
                const PdfObjectSyntax::Step step = syntax.Feed(b + i, n - i, used);
                if (data == 0 && head.size() < kDictionaryBytes)
                    head.append(reinterpret_cast<const char*>(b + i),
                                std::min<uint64_t>(used, kDictionaryBytes - head.size()));
                i += used;
                if (step == PdfObjectSyntax::Step::kFault && data != 0 && dataEnd == 0) {
                    // The "endstream" found was the data's own: search on.
                    phase = Phase::kDataToEndstream;
                    carry.clear();
                    continue;
                }
                if (step == PdfObjectSyntax::Step::kEnded)
                    closed = passed + i;
                if (step != PdfObjectSyntax::Step::kStream)
                    return false;
                data = fed = passed + i;
                // Filters named past the bytes held are not known: the data goes unchecked.
                const bool held = data - at == head.size();
                uint64_t length = 0;
                picture = held && !encrypted && PdfXrefStream::JpegPacked(head);
                if (held && !encrypted && PdfXrefStream::Deflated(head, false))
                    inflater = std::make_unique<Inflater>(true);
                if (held && PdfXrefStream::DirectNumberAfter(head, "/Length", length)) {
                    if (length > next - data)
                        return false;
                    dataEnd = data + length;
                    phase = Phase::kDataOfLength;
                } else {
                    phase = Phase::kDataToEndstream;
                }
                continue;
            }
            uint64_t take = n - i;
            if (phase == Phase::kDataOfLength)
                take = std::min(take, dataEnd - (passed + i));
            if (inflater != nullptr && inflater->Run() == InflateRun::kOpen &&
                passed + i + take > fed) {
                const uint64_t from = std::max(fed, passed + i) - passed;
                inflater->Feed(b + from, i + take - from);
                fed = passed + i + take;
                if (inflater->Run() == InflateRun::kFault)
                    return false;
            }
            if (phase == Phase::kDataOfLength) {
                i += take;
                if (passed + i == dataEnd) {
                    syntax.AfterData();
                    phase = Phase::kSyntax;
                }
                continue;
            }
            const int64_t found = FindEndstream(carry, b + i, take);
            if (found == INT64_MAX) {
                carry.append(reinterpret_cast<const char*>(b + i), take);
                carry.erase(0, carry.size() - std::min<size_t>(carry.size(), kEndstreamBytes - 1));
                i += take;
                continue;
            }
            syntax.AfterEndstream();
            phase = Phase::kSyntax;
            carry.clear();
            i = static_cast<uint64_t>(static_cast<int64_t>(i) + found +
                                      static_cast<int64_t>(kEndstreamBytes));
        }
        passed += n;
        return true;
    });
    if (data != 0 && inflater == nullptr && !picture) {
        // The stream's bytes, short of its "endstream" and "endobj".
        constexpr uint64_t kClosingBytes = 17;
        const uint64_t sector = reader.GetSectorSize();
        const uint64_t first = (data + sector - 1) / sector * sector;
        unchecked = unchecked || first + sector + kClosingBytes <= next;
    }
    return syntax.Last() == PdfObjectSyntax::Step::kEnded &&
           (inflater == nullptr || inflater->Run() == InflateRun::kEnded) &&
           (!picture || JpegPictureHolds(reader, data, next - data));
}

// Whether the object at `at` holds what it should (see ObjectBodyHolds), and
// the bytes after it up to `next` what lies between objects. After the last
// object a section places (`last`), objects other sections place may follow:
// `onward` tells where the first of them starts.
bool ObjectHolds(RawFileBuffer& reader, uint64_t at, uint64_t next, bool last, bool encrypted,
                 bool& unchecked, uint64_t& onward) {
    for (uint64_t object = at;;) {
        uint64_t closed = 0;
        if (!ObjectBodyHolds(reader, object, next, encrypted, unchecked, closed))
            return false;
        const Gap gap = GapAfter(reader, closed, next, object);
        if (gap == Gap::kObject && last)
            onward = object;
        if (gap != Gap::kObject || last)
            return gap != Gap::kFault;
    }
}

// Position of the last `word` in the `length` bytes from `from` (with a
// line end before it when `lineStart`), or -1.
int64_t LastWord(RawFileBuffer& reader, uint64_t from, uint64_t length, const char* word,
                 bool lineStart = false) {
    std::vector<uint8_t> bytes;
    if (!reader.CopyBytes(from, length, bytes))
        return -1;
    const size_t size = std::strlen(word);
    for (size_t i = bytes.size(); i >= size; --i) {
        const size_t at = i - size;
        if (std::memcmp(bytes.data() + at, word, size) == 0 &&
            (!lineStart || (at > 0 && (bytes[at - 1] == '\n' || bytes[at - 1] == '\r'))))
            return static_cast<int64_t>(from + at);
    }
    return -1;
}

// Where `key` lies in the trailer at `trailer` (before its startxref), or -1.
int64_t TrailerKey(RawFileBuffer& reader, uint64_t trailer, uint64_t end, const std::string& key) {
    const uint64_t reach = std::min(kTrailerReach, end - std::min(end, trailer));
    std::vector<uint8_t> bytes;
    if (!reader.CopyBytes(trailer, reach, bytes))
        return -1;
    static constexpr char kStartxref[] = "startxref";
    const auto stop = std::search(bytes.begin(), bytes.end(), kStartxref, kStartxref + 9);
    const auto found = std::search(bytes.begin(), stop, key.begin(), key.end());
    return found == stop ? -1 : static_cast<int64_t>(trailer) + (found - bytes.begin());
}

// An object a cross-reference section places: where, its number, and
// whether its header is there and, for an object stream, it holds the
// objects the section puts in it.
struct Placed {
    uint64_t offset = 0;
    uint64_t number = 0;
    bool inPlace = false;
};

// What one cross-reference section says of the document.
struct Section {
    std::vector<Placed> placed;
    // The objects a table's trailer names as the document's catalog and
    // information (/Root, /Info).
    std::vector<uint64_t> named;
    uint64_t previous = 0;  // the earlier section it names (/Prev), 0 when none
    bool encrypted = false;
    // Bytes past it are not proven: objects the section puts in an object
    // stream it does not place, or a table whose close does not read true.
    uint64_t unprovenFrom = UINT64_MAX;
    // Where an object that follows its last one starts, which another section
    // must place (0: none follows).
    uint64_t onward = 0;
};

// The number after `key` in the trailer at `trailer`; false when it names none.
bool TrailerNumber(RawFileBuffer& reader, uint64_t trailer, uint64_t end, const std::string& key,
                   uint64_t& value) {
    const int64_t found = TrailerKey(reader, trailer, end, key);
    if (found < 0)
        return false;
    PdfCursor::Cursor cursor(reader, static_cast<uint64_t>(found) + key.size(), end);
    cursor.SkipSpaces();
    return cursor.Number(value);
}

// Reads the table at `table` ("xref") and its trailer; false when none is
// there. Where its rows, trailer and end marker do not read as a section's
// close (PdfTailHolds), nothing from the table on is proven.
bool ReadTable(RawFileBuffer& reader, RawFileBuffer& objects, uint64_t table, uint64_t end,
               Section& section) {
    PdfCursor::Cursor cursor(reader, table, end);
    if (!cursor.Word("xref"))
        return false;
    uint64_t highest = 0;  // one past the highest object number the table lists
    for (;;) {
        cursor.SkipSpaces();
        uint64_t first = 0;
        uint64_t count = 0;
        if (!cursor.Number(first))
            break;
        cursor.SkipSpaces();
        if (!cursor.Number(count) || section.placed.size() + count > kMostEntries)
            return false;
        highest = std::max(highest, first + count);
        cursor.SkipSpaces();
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t offset = 0;
            uint64_t generation = 0;
            if (!cursor.Number(offset, 10) || !cursor.Word(" ") || !cursor.Number(generation, 5) ||
                !cursor.Word(" "))
                return false;
            const int kind = cursor.Peek();
            cursor.Skip();
            cursor.SkipSpaces();
            if (kind == 'n' && offset != 0)
                section.placed.push_back(
                    {offset, first + i,
                     offset < end && PdfCursor::ObjectAt(objects, offset, end, first + i)});
        }
    }
    const uint64_t trailer = cursor.At();
    if (!cursor.Word("trailer"))
        return false;
    section.encrypted = TrailerKey(reader, trailer, end, "/Encrypt") >= 0;
    if (!TrailerNumber(reader, trailer, end, "/Prev", section.previous))
        section.previous = 0;
    // The table, its trailer and end marker, then what follows them; the
    // trailer's count, where it states one, covers every object the table
    // lists. Objects a hybrid document's cross-reference stream places are
    // not read here.
    uint64_t object = 0;
    uint64_t size = UINT64_MAX;
    if (GapAfter(reader, table, end, object) == Gap::kFault ||
        (TrailerNumber(reader, trailer, end, "/Size", size) && size < highest))
        section.unprovenFrom = table;
    for (const char* key : {"/Root", "/Info"}) {
        uint64_t number = 0;
        if (TrailerKey(reader, trailer, end, "/XRefStm") < 0 &&
            TrailerNumber(reader, trailer, end, key, number))
            section.named.push_back(number);
    }
    return true;
}

// Reads the cross-reference stream whose object starts at `at`; false when
// none is there or it cannot be decoded. Each object stream it places must
// list the objects it puts there at their index.
bool ReadXrefStream(RawFileBuffer& reader, RawFileBuffer& objects, uint64_t at, uint64_t end,
                    Section& section) {
    PdfXrefStream::Section read;
    if (!PdfXrefStream::ReadSection(reader, at, end, read))
        return false;
    std::map<uint64_t, std::vector<const PdfXrefStream::Entry*>> kept;  // by object stream
    for (const PdfXrefStream::Entry& entry : read.entries) {
        if (entry.type == 1 && entry.field2 != 0)
            section.placed.push_back(
                {entry.field2, entry.number,
                 entry.field2 < end &&
                     PdfCursor::ObjectAt(objects, entry.field2, end, entry.number)});
        else if (entry.type == 2)
            kept[entry.field2].push_back(&entry);
    }
    // The stream's own object is read as the ones it places are, listed or not.
    uint64_t number = 0;
    if (std::none_of(section.placed.begin(), section.placed.end(),
                     [at](const Placed& p) { return p.offset == at; }) &&
        PdfCursor::Cursor(objects, at, end).Number(number, 10))
        section.placed.push_back({at, number, true});
    section.previous = read.previous;
    section.encrypted = read.encrypted;
    for (const auto& [stream, members] : kept) {
        const auto holder = std::find_if(section.placed.begin(), section.placed.end(),
                                         [stream](const Placed& p) { return p.number == stream; });
        if (holder == section.placed.end()) {
            section.unprovenFrom = at;
            continue;
        }
        // An encrypted document's object streams cannot be read here.
        if (!holder->inPlace || section.encrypted)
            continue;
        std::vector<uint64_t> numbers;
        holder->inPlace =
            PdfXrefStream::ObjectStreamNumbers(objects, holder->offset, end, numbers) &&
            std::all_of(members.begin(), members.end(), [&numbers](const auto* member) {
                return member->field3 < numbers.size() && numbers[member->field3] == member->number;
            });
    }
    return true;
}

// The bytes `section`, read at `at`, proves: `end` when every object it
// places is where it says and holds what it should up to the next one (or
// the section after it); otherwise where the last object in place before
// the first that fails starts, 0 when none is. `unchecked` as ObjectHolds sets it.
uint64_t ProvenBy(RawFileBuffer& objects, Section& section, uint64_t at, uint64_t end,
                  bool& unchecked) {
    std::vector<Placed>& placed = section.placed;
    std::sort(placed.begin(), placed.end(),
              [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i].inPlace)
            return std::min(i > 0 ? placed[i - 1].offset : 0, section.unprovenFrom);
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        const uint64_t object = placed[i].offset;
        uint64_t next = i + 1 < placed.size() ? placed[i + 1].offset : end;
        if (at > object)
            next = std::min(next, at);
        if (!ObjectHolds(objects, object, next, i + 1 == placed.size(), section.encrypted,
                         unchecked, section.onward))
            return std::min(object, section.unprovenFrom);
    }
    return std::min(end, section.unprovenFrom);
}

// Reads the section at `at`, a table or a cross-reference stream.
bool ReadSectionAt(RawFileBuffer& reader, RawFileBuffer& objects, uint64_t at, uint64_t end,
                   Section& section) {
    return at < end && (ReadTable(reader, objects, at, end, section) ||
                        ReadXrefStream(reader, objects, at, end, section));
}

// The bytes the section at `at` and every earlier one it chains to prove
// (see ProvenBy): a section that is not where the one after names it proves
// none past it.
uint64_t ProvenBySections(RawFileBuffer& reader, RawFileBuffer& objects, uint64_t at, uint64_t end,
                          bool& unchecked) {
    Section section;
    if (!ReadSectionAt(reader, objects, at, end, section))
        return 0;
    uint64_t proven = ProvenBy(objects, section, at, end, unchecked);
    std::vector<uint64_t> checked = {at};
    std::vector<uint64_t> placed;
    std::vector<uint64_t> named;
    std::vector<uint64_t> offsets;  // where the sections place objects
    std::vector<uint64_t> onward;   // objects after a section's last
    for (int sections = 1;; ++sections) {
        for (const Placed& p : section.placed) {
            placed.push_back(p.number);
            offsets.push_back(p.offset);
        }
        if (section.onward != 0)
            onward.push_back(section.onward);
        named.insert(named.end(), section.named.begin(), section.named.end());
        const uint64_t previous = section.previous;
        // Sections that chain back to one already checked add nothing.
        if (proven != end || sections >= kMostSections || previous == 0 ||
            std::find(checked.begin(), checked.end(), previous) != checked.end())
            break;
        checked.push_back(previous);
        section = {};
        proven = ReadSectionAt(reader, objects, previous, end, section)
                     ? std::min(proven, ProvenBy(objects, section, previous, end, unchecked))
                     : 0;
    }
    // The catalog and information a trailer names are objects the sections
    // place: another document's trailer names others.
    if (proven != end)
        return proven;
    std::sort(placed.begin(), placed.end());
    for (const uint64_t number : named) {
        if (!std::binary_search(placed.begin(), placed.end(), number))
            return std::min(proven, at);
    }
    // Bytes no section reaches, objects before the first one placed or after
    // a section's last that none places, are read by no check.
    std::sort(offsets.begin(), offsets.end());
    uint64_t first = 0;
    if (offsets.empty() || GapAfter(reader, 0, offsets.front(), first) != Gap::kEnd ||
        std::any_of(onward.begin(), onward.end(), [&offsets](uint64_t object) {
            return !std::binary_search(offsets.begin(), offsets.end(), object);
        }))
        unchecked = true;
    return proven;
}

// Where the last "startxref" before the end marker `marker` lies (-1 when
// there is none), and the offset it gives (false when it gives none).
bool StartxrefBefore(RawFileBuffer& reader, uint64_t marker, int64_t& startxref,
                     uint64_t& pointed) {
    const uint64_t reach = std::min(marker, kStartxrefReach);
    startxref = LastWord(reader, marker - reach, reach, "startxref");
    if (startxref < 0)
        return false;
    PdfCursor::Cursor cursor(reader, static_cast<uint64_t>(startxref) + 9, marker);
    cursor.SkipSpaces();
    return cursor.Number(pointed);
}

// Where the cross-reference stream object before `startxref` starts, or -1:
// the last object within reach that names itself one.
int64_t XrefStreamBefore(RawFileBuffer& reader, int64_t startxref) {
    const uint64_t before = std::min<uint64_t>(static_cast<uint64_t>(startxref), kTableReach);
    const int64_t name =
        LastWord(reader, static_cast<uint64_t>(startxref) - before, before, "/XRef");
    if (name < 0)
        return -1;
    const uint64_t reach = std::min<uint64_t>(static_cast<uint64_t>(name), kXrefStreamReach);
    const int64_t word = LastWord(reader, static_cast<uint64_t>(name) - reach, reach, " obj");
    if (word < 0)
        return -1;
    // Back over "<number> <generation>" to where the header starts.
    uint64_t at = static_cast<uint64_t>(word);
    for (int fields = 0; fields < 2; ++fields) {
        while (at > 0 && reader.GetRawFileBuffer(at - 1) != nullptr &&
               *reader.GetRawFileBuffer(at - 1) == ' ')
            --at;
        const uint64_t digitsEnd = at;
        while (at > 0 && digitsEnd - at < 10 && reader.GetRawFileBuffer(at - 1) != nullptr &&
               PdfCursor::IsDigit(*reader.GetRawFileBuffer(at - 1)))
            --at;
        if (at == digitsEnd)
            return -1;
    }
    return static_cast<int64_t>(at);
}

}  // namespace

bool EndsFirstPageSection(IStorageDevice* device, uint64_t startSector, uint64_t marker) {
    RawFileBuffer reader(device, startSector);
    int64_t startxref = -1;
    uint64_t pointed = 0;
    return StartxrefBefore(reader, marker, startxref, pointed) && pointed == 0;
}

PdfEndCheck CheckPdfEnd(IStorageDevice* device, uint64_t startSector, uint64_t marker) {
    // The table is read through one window, the objects it lists (mostly in
    // order) through another.
    RawFileBuffer reader(device, startSector);
    RawFileBuffer objects(device, startSector);
    PdfEndCheck check;
    int64_t startxref = -1;
    uint64_t pointed = 0;
    const bool pointing = StartxrefBefore(reader, marker, startxref, pointed);
    if (startxref < 0)
        return check;
    if (pointing && pointed < static_cast<uint64_t>(startxref)) {
        PdfCursor::Cursor at(reader, pointed, marker);
        uint64_t number = 0;
        const bool table = at.Word("xref");
        const bool stream = !table && at.Number(number, 10) &&
                            PdfCursor::ObjectAt(reader, pointed, marker, number) &&
                            LastWord(reader, pointed, kXrefStreamReach, "/XRef") >= 0;
        if (table || stream) {
            check.proven = ProvenBySections(reader, objects, pointed, marker, check.unchecked);
            // A cross-reference stream packed in a way not decoded here
            // places nothing that could be checked: the size stands, unproven.
            if (stream && check.proven == 0 &&
                PdfXrefStream::PackedBeyondReading(reader, pointed, marker))
                check.proven = marker;
            else
                check.whole = check.proven == marker;
            return check;
        }
    }
    // The offset points elsewhere (bytes went missing before the table):
    // the table itself still tells which objects lie where they should.
    const uint64_t before = std::min<uint64_t>(static_cast<uint64_t>(startxref), kTableReach);
    const int64_t table =
        LastWord(reader, static_cast<uint64_t>(startxref) - before, before, "xref", true);
    Section section;
    if (table >= 0 && ReadTable(reader, objects, static_cast<uint64_t>(table), marker, section))
        check.proven = std::min(
            ProvenBy(objects, section, static_cast<uint64_t>(table), marker, check.unchecked),
            static_cast<uint64_t>(table));
    const int64_t stream = table >= 0 ? -1 : XrefStreamBefore(reader, startxref);
    if (stream >= 0 &&
        ReadXrefStream(reader, objects, static_cast<uint64_t>(stream), marker, section))
        check.proven = std::min(
            ProvenBy(objects, section, static_cast<uint64_t>(stream), marker, check.unchecked),
            static_cast<uint64_t>(stream));
    return check;
}
