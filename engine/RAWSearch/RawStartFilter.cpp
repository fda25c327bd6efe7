#include "RawStartFilter.h"

#include <algorithm>

#include "RawFileAnalyser.h"

namespace {

// Every sector has at least this many bytes.
constexpr uint16_t kLeastSectorBytes = 512;

}  // namespace

void RawStartFilter::Build(const std::list<IRawFileAnalyser*>& analysers) {
    probes_.clear();
    anySector_ = false;
    for (const IRawFileAnalyser* analyser : analysers) {
        const std::vector<RawStartByte> starts = analyser->StartBytes();
        anySector_ = anySector_ || starts.empty();
        for (const RawStartByte& start : starts) {
            if (start.offset >= kLeastSectorBytes) {
                anySector_ = true;
                continue;
            }
            auto probe = std::find_if(probes_.begin(), probes_.end(), [&start](const Probe& p) {
                return p.offset == start.offset;
            });
            if (probe == probes_.end())
                probe = probes_.insert(probes_.end(), Probe{start.offset, {}});
            probe->accepts[start.value] = true;
        }
    }
    while (probes_.size() % kProbesPerStep != 0)
        probes_.push_back(Probe{});
}
