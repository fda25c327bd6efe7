#include "XarChecksums.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FFmpegCalls.h"
#include "RawFileBuffer.h"

namespace {

// Members hashed at most: more is damage, or no archive worth the time.
constexpr int kMostMembers = 100000;

// One digest of the kind a checksum's style attribute names; none is known
// where FFmpeg's libraries cannot be had.
class Digest {
public:
    explicit Digest(const char* style) : ff_(FFmpeg()) {
        const std::string name = style != nullptr ? style : "";
        if (ff_ == nullptr)
            return;
        if (name == "sha1" || name == "sha256") {
            bits_ = name == "sha1" ? 160 : 256;
            sha_.reset(ff_->av_sha_alloc());
            ok_ = sha_ && ff_->av_sha_init(sha_.get(), bits_) == 0;
        } else if (name == "sha512") {
            bits_ = 512;
            sha512_.reset(ff_->av_sha512_alloc());
            ok_ = sha512_ && ff_->av_sha512_init(sha512_.get(), bits_) == 0;
        } else if (name == "md5") {
            bits_ = 128;
            md5_.reset(ff_->av_md5_alloc());
            ok_ = md5_ != nullptr;
            if (ok_)
                ff_->av_md5_init(md5_.get());
        }
    }
    bool Known() const { return ok_; }
    size_t Bytes() const { return static_cast<size_t>(bits_ / 8); }
    void Update(const uint8_t* bytes, size_t length) {
        if (sha_)
            ff_->av_sha_update(sha_.get(), bytes, length);
        else if (sha512_)
            ff_->av_sha512_update(sha512_.get(), bytes, length);
        else if (md5_)
            ff_->av_md5_update(md5_.get(), bytes, length);
    }
    std::vector<uint8_t> Final() {
        std::vector<uint8_t> out(Bytes());
        if (sha_)
            ff_->av_sha_final(sha_.get(), out.data());
        else if (sha512_)
            ff_->av_sha512_final(sha512_.get(), out.data());
        else if (md5_)
            ff_->av_md5_final(md5_.get(), out.data());
        return out;
    }

private:
    // Only what the loaded calls made is freed, so FFmpeg() is never null here.
    struct Free {
        void operator()(void* context) const { FFmpeg()->av_free(context); }
    };
    const FFmpegCalls* ff_;
    std::unique_ptr<AVSHA, Free> sha_;
    std::unique_ptr<AVSHA512, Free> sha512_;
    std::unique_ptr<AVMD5, Free> md5_;
    int bits_ = 0;
    bool ok_ = false;
};

bool NumberOf(const TiXmlElement* element, const char* child, uint64_t& number) {
    const TiXmlElement* found = element->FirstChildElement(child);
    const char* text = found != nullptr ? found->GetText() : nullptr;
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    number = std::strtoull(text, nullptr, 10);
    return true;
}

// The digest of `length` bytes of the archive from `from` on; empty when
// they cannot all be read.
std::vector<uint8_t> DigestOf(Digest& digest, RawFileBuffer& reader, uint64_t from,
                              uint64_t length) {
    const bool read =
        reader.ForEachPiece(from, length, [&digest](const uint8_t* bytes, uint64_t n) {
            digest.Update(bytes, static_cast<size_t>(n));
            return true;
        });
    return read ? digest.Final() : std::vector<uint8_t>{};
}

std::vector<uint8_t> FromHex(const char* text) {
    std::vector<uint8_t> bytes;
    for (; text != nullptr && text[0] != 0 && text[1] != 0; text += 2) {
        const std::string pair(text, 2);
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return {};
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// Whether the archived data of every member checks, walking the members
// nested in folders without recursion.
bool MembersHold(const TiXmlElement* toc, RawFileBuffer& reader, uint64_t heapStart,
                 uint64_t heapBytes) {
    std::vector<const TiXmlElement*> pending = {toc};
    int members = 0;
    uint64_t hashed = 0;
    while (!pending.empty()) {
        const TiXmlElement* element = pending.back();
        pending.pop_back();
        for (const TiXmlElement* file = element->FirstChildElement("file"); file != nullptr;
             file = file->NextSiblingElement("file")) {
            if (++members > kMostMembers)
                return false;
            pending.push_back(file);
            const TiXmlElement* data = file->FirstChildElement("data");
            if (data == nullptr)
                continue;
            const TiXmlElement* sum = data->FirstChildElement("archived-checksum");
            uint64_t offset = 0;
            uint64_t length = 0;
            if (sum == nullptr || !NumberOf(data, "offset", offset) ||
                !NumberOf(data, "length", length) || length > heapBytes - hashed)
                return false;
            hashed += length;
            Digest digest(sum->Attribute("style"));
            if (!digest.Known() ||
                DigestOf(digest, reader, heapStart + offset, length) != FromHex(sum->GetText()))
                return false;
        }
    }
    return true;
}

}  // namespace

bool XarChecksumsHold(const char* tocText, const std::vector<uint8_t>& packedToc,
                      RawFileBuffer& reader, uint64_t heapStart, uint64_t heapBytes) {
    TiXmlDocument document;
    document.Parse(tocText);
    const TiXmlElement* toc =
        TiXmlHandle(&document).FirstChild("xar").FirstChild("toc").ToElement();
    const TiXmlElement* own = toc != nullptr ? toc->FirstChildElement("checksum") : nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    if (own == nullptr || !NumberOf(own, "offset", offset) || !NumberOf(own, "size", size))
        return false;
    Digest digest(own->Attribute("style"));
    if (!digest.Known() || size != digest.Bytes())
        return false;
    digest.Update(packedToc.data(), packedToc.size());
    std::vector<uint8_t> stored;
    if (!reader.CopyBytes(heapStart + offset, size, stored) || digest.Final() != stored)
        return false;
    return MembersHold(toc, reader, heapStart, heapBytes);
}
