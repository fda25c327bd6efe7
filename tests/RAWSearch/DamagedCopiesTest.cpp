// Real files whose structure goes on past their first part
// (tests/fixtures/raw/pages_512, made by convert), cut, overwritten, spliced,
// split or missing their last sector: no such copy is whole.

#include <gtest/gtest.h>

#include "DamageCases.h"

using namespace harbex::test;

namespace {

TEST(DamagedCopies, TiffPagesAndDeepSamplesAreWholeOnlyIntact) {
    const std::vector<CorpusFile> tiffs = LoadCorpusOfType("pages_512", "TIF");
    const std::vector<CorpusFile> others = LoadCorpusOfType("pages_512", "PNG");
    ASSERT_EQ(tiffs.size(), 4u);
    ASSERT_EQ(others.size(), 1u);
    for (size_t i = 0; i < tiffs.size(); ++i) {
        SCOPED_TRACE(tiffs[i].name);
        const Bytes& same = tiffs[(i + 1) % tiffs.size()].bytes;
        CheckDamageCases({tiffs[i].bytes, same, others[0].bytes}, true);
    }
}

}  // namespace
