// Lists what the signature search carves from an image file, one line per
// file: start sector, size, "whole" or "partly", and its name, for the
// scripts beside it that check carved files against the files laid in.
// Usage: raw_carve_list IMAGE

#include <cstdio>
#include <memory>
#include <vector>

#include "DirectoryTreeBuilder.h"
#include "FileNode.h"
#include "FileSystemSearcher.h"
#include "Progress.h"
#include "RAWSearcher.h"
#include "StorageDevice.h"

namespace {

// Counted as part of a file: its end not found, its content failing its
// checks, or its place a guess.
bool Partly(IFileNode* node) {
    return node->EndNotFound() || node->ContentFails() ||
           node->GetPlacementDoubt() != PlacementDoubt::kNone;
}

class Listing : public IDirecotryTreeBuilder {
public:
    ~Listing() override {
        for (IFileNode* node : nodes_)
            node->Release();
    }
    bool Initialize(const char*, IDrirectoryTree*, IRecoveryFilter*) override { return true; }
    bool AddNode(IFileNode* node, _tagSearcherType) override {
        nodes_.push_back(node);
        return true;
    }
    bool AddSearcherInfo(_tagSearcherType, long long) override { return true; }
    void FlashBuild(_tagSearcherType) override {}
    void Release() override {}
    void SetPartitonDevice(CSearchedPartitionInfo*, IStorageDevice*) override {}

    void Print() const {
        for (IFileNode* node : nodes_) {
            auto* file = dynamic_cast<CFileNode*>(node);
            if (file == nullptr || node->IsDirectory() || file->GetDataRunList() == nullptr)
                continue;
            std::printf("%lld\t%lld\t%s\t%s\n",
                        static_cast<long long>(file->GetDataRunList()->GetFirst()->firstCluster),
                        static_cast<long long>(node->GetFileSize()),
                        Partly(node) ? "partly" : "whole", node->GetFileName());
        }
    }

private:
    std::vector<IFileNode*> nodes_;
};

class GoOn : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO*) override { return 0; }
    int Continued() override { return 1; }
    int shouldBuild() override { return 1; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: raw_carve_list IMAGE\n");
        return 1;
    }
    std::unique_ptr<IStorageDevice> device(CreateDiskDevice(argv[1]));
    if (!device || !device->Open(nullptr)) {
        std::fprintf(stderr, "raw_carve_list: cannot open %s\n", argv[1]);
        return 2;
    }
    constexpr int kSectorsPerBlock = 8192;
    GoOn progress;
    Listing listing;
    std::unique_ptr<ICompleteFileSystemSearchController> search(CreateRAWSearcher());
    search->SetIProgressSink(&progress);
    search->SetDevice(device.get());
    search->SetBlockSize(kSectorsPerBlock);
    search->SetDirecotryTreeBuilder(&listing);
    search->PreparetoSearch();
    const long long total = device->GetTotalSectors();
    for (long long first = 0; first < total; first += kSectorsPerBlock)
        search->AnalyzeBlock(first, std::min<long long>(kSectorsPerBlock, total - first));
    search->EndSearch(1);
    listing.Print();
    return 0;
}
