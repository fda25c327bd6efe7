#pragma once

// Builds small QuickTime and ISO media movies for tests: a file-type atom,
// the media data, and a movie header whose tracks' sample tables place each
// sample in its own chunk (or `samplesPerChunk` of them together), the
// tracks' chunks taking turns.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace harbex::test {

using Bytes = std::vector<uint8_t>;

inline void PutBE(Bytes& out, uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k)
        out.push_back(uint8_t(value >> (8 * k)));
}

inline Bytes Atom(const char* type, const Bytes& payload) {
    Bytes atom;
    PutBE(atom, payload.size() + 8, 4);
    atom.insert(atom.end(), type, type + 4);
    atom.insert(atom.end(), payload.begin(), payload.end());
    return atom;
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct MovieTrack {
    std::string format;  // "avc1", "mp4a", "twos"...
    std::vector<Bytes> samples;
    // The sample entry as a coder wrote it, with the configuration its
    // samples decode by; empty: one of uncoded samples is made for `format`.
    Bytes entry = {};
};

class MovieWriter {
public:
    MovieWriter(std::string brand, std::vector<MovieTrack> tracks)
        : brand_(std::move(brand)), tracks_(std::move(tracks)) {}

    // Extra atoms for the movie header, after its tracks.
    Bytes headerExtras;
    // Every track's sample count is a multiple of it.
    uint32_t samplesPerChunk = 1;

    // ftyp, mdat, moov; or ftyp, moov, mdat when `headerFirst`.
    Bytes Build(bool headerFirst) const {
        Bytes ftyp = Atom("ftyp", Join({Bytes(brand_.begin(), brand_.end()), Bytes(4, 0),
                                        Bytes(brand_.begin(), brand_.end())}));
        // The header's length does not depend on where the data goes.
        const uint64_t headerBytes = MovieHeader(0).size();
        const uint64_t dataAt = ftyp.size() + (headerFirst ? headerBytes : 0) + 8;
        const Bytes moov = MovieHeader(dataAt);
        const Bytes mdat = Atom("mdat", Data());
        return headerFirst ? Join({ftyp, moov, mdat}) : Join({ftyp, mdat, moov});
    }

private:
    // The samples in the order the chunks take turns; `first` for the
    // first of its chunk.
    template <class Visit>
    void EachSample(Visit visit) const {
        for (size_t chunk = 0;; ++chunk) {
            bool any = false;
            for (size_t t = 0; t < tracks_.size(); ++t) {
                for (size_t k = 0; k < samplesPerChunk; ++k) {
                    const size_t n = chunk * samplesPerChunk + k;
                    if (n < tracks_[t].samples.size()) {
                        visit(t, tracks_[t].samples[n], k == 0);
                        any = true;
                    }
                }
            }
            if (!any)
                return;
        }
    }

    Bytes Data() const {
        Bytes data;
        EachSample(
            [&data](size_t, const Bytes& s, bool) { data.insert(data.end(), s.begin(), s.end()); });
        return data;
    }

    static Bytes FullBox(const char* type, const Bytes& payload) {
        return Atom(type, Join({Bytes(4, 0), payload}));
    }

    static Bytes SampleEntry(const MovieTrack& track) {
        if (!track.entry.empty())
            return track.entry;
        // Uncoded samples: the sound fields, nothing to configure.
        Bytes entry(6, 0);
        PutBE(entry, 1, 2);  // data reference
        entry.resize(entry.size() + 20, 0);
        return Atom(track.format.c_str(), entry);
    }

    Bytes MovieHeader(uint64_t dataAt) const {
        std::vector<Bytes> offsets(tracks_.size());
        uint64_t at = dataAt;
        EachSample([&](size_t t, const Bytes& s, bool first) {
            if (first)
                PutBE(offsets[t], at, 4);
            at += s.size();
        });
        std::vector<Bytes> parts;
        for (size_t t = 0; t < tracks_.size(); ++t) {
            const MovieTrack& track = tracks_[t];
            Bytes stsd, stsc, stsz, stco;
            PutBE(stsd, 1, 4);
            stsd = Join({stsd, SampleEntry(track)});
            PutBE(stsc, 1, 4);
            PutBE(stsc, 1, 4);  // from chunk 1 on
            PutBE(stsc, samplesPerChunk, 4);
            PutBE(stsc, 1, 4);
            PutBE(stsz, 0, 4);
            PutBE(stsz, track.samples.size(), 4);
            for (const Bytes& s : track.samples)
                PutBE(stsz, s.size(), 4);
            PutBE(stco, track.samples.size() / samplesPerChunk, 4);
            stco = Join({stco, offsets[t]});
            const Bytes stbl = Atom("stbl", Join({FullBox("stsd", stsd), FullBox("stsc", stsc),
                                                  FullBox("stsz", stsz), FullBox("stco", stco)}));
            parts.push_back(Atom("trak", Atom("mdia", Atom("minf", stbl))));
        }
        parts.push_back(headerExtras);
        return Atom("moov", Join(parts));
    }

    std::string brand_;
    std::vector<MovieTrack> tracks_;
};

}  // namespace harbex::test
