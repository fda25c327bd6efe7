#pragma once

#include <bitset>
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
        for (const Probe& probe : probes_) {
            if (probe.values.test(sector[probe.offset]))
                return true;
        }
        return false;
    }

private:
    struct Probe {
        uint16_t offset = 0;
        std::bitset<256> values;
    };
    std::vector<Probe> probes_;
    bool anySector_ = false;
};
