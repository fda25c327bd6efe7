#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// What of a volume's structures could not be read, each named once, for the
// scan to tell the user.
class HFSPlusReadDamage {
public:
    // More notes than this are counted, not named.
    static constexpr size_t kMostNamed = 32;

    // `structure` names what failed ("HFS+ catalog node 4"), `sector` the
    // volume's first sector that failed in it, `inPart` whether the rest of
    // it read, `cost` what the loss means. Structures that share a name are
    // told apart by `identity` (the name when empty).
    void Note(const std::string& structure, uint64_t sector, bool inPart, const std::string& cost,
              const std::string& identity = {});
    // The same for a structure that reads but is not believed, as `why` says
    // ("contradicts the catalog").
    void NoteUntrusted(const std::string& structure, uint64_t sector, const std::string& why,
                       const std::string& cost);
    // The notes not taken before, in words, the sectors counted on the
    // device from `sectorBase` (where the volume starts on it).
    std::vector<std::string> Take(uint64_t sectorBase);
    bool Empty() const { return entries_.empty(); }
    // Whether a structure whose name begins with `prefix` was noted.
    bool Mentions(const std::string& prefix) const;

private:
    struct Entry {
        std::string structure;
        uint64_t sector;
        bool inPart;
        std::string cost;
        std::string why;  // empty: it could not be read
    };
    void Add(Entry entry, const std::string& identity);

    std::vector<Entry> entries_;
    std::set<std::string> seen_;  // every structure noted, named or counted
    size_t taken_ = 0;
    uint64_t unnamed_ = 0;
    uint64_t unnamedTold_ = 0;
};
