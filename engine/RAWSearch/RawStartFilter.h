#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

class IRawFileAnalyser;

// Tells from a few bytes the sectors that none of a set of analysers can
// accept, so that they are not asked one by one: most sectors hold none of
// the bytes their files start with.
class RawStartFilter {
public:
    void Build(const std::list<IRawFileAnalyser*>& analysers);
    // False only when no analyser of the set can accept the sector (at least
    // 512 bytes).
    bool MayStart(const unsigned char* sector) const {
        if (anySector_)
            return true;
        // Every probe is asked, four at a time: most sectors pass none, and
        // a table look-up per probe without a branch costs less than leaving
        // early.
        bool may = false;
        for (auto probe = probes_.begin(); probe != probes_.end(); probe += kProbesPerStep) {
            may |= probe[0].Accepts(sector) | probe[1].Accepts(sector) | probe[2].Accepts(sector) |
                   probe[3].Accepts(sector);
        }
        return may;
    }

private:
    static constexpr size_t kProbesPerStep = 4;
    struct Probe {
        bool Accepts(const unsigned char* sector) const { return accepts[sector[offset]]; }
        uint16_t offset = 0;
        std::array<bool, 256> accepts{};  // all false in the probes that only fill a step
    };
    std::vector<Probe> probes_;
    bool anySector_ = false;
};
