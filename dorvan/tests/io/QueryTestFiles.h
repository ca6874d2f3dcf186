// Small BAM files of chosen hole numbers, and their '.vxi' indices, for the tests of the indexed
// reader, the composite readers and the ZMW-group queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiBuilder.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/QueryBase.h>

#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"

namespace Veltra {
namespace BAM {
namespace test {

// One record of the file: its movie and hole number.
struct ZmwRead {
    std::string movie;
    int32_t hole;
};

// A BAM of subreads "<movie>/<hole>/<s>_<s+4>" (s = 10 per record before it), each in its
// movie's read group with zm = hole and rq = 0.1 * (its position in the file modulo 10).
// Distinct query ranges make every record of a file unique.
// With 'randomBases', each record carries that many pseudo-random bases instead of "ACGT", so
// that the file compresses poorly and spans many BGZF blocks.
inline void WriteZmwBam(const std::filesystem::path& path, const std::vector<ZmwRead>& reads,
                        const std::size_t randomBases = 0) {
    BamHeader header;
    for (const ZmwRead& read : reads) {
        header.AddReadGroup(ReadGroupInfo{read.movie, "SUBREAD"});
    }
    std::vector<BamRecord> records;
    int32_t start = 0;
    int32_t position = 0;
    uint32_t state = 12345;
    std::string bases{"ACGT"};
    for (const ZmwRead& read : reads) {
        if (randomBases > 0) {
            bases.resize(randomBases);
            for (char& base : bases) {
                state = state * 1103515245U + 12345U;
                base = "ACGT"[(state >> 16) & 3U];
            }
        }
        records.push_back(RecordBuilder{header}
                              .ReadGroup(ReadGroupInfo{read.movie, "SUBREAD"})
                              .Name(read.movie + "/" + std::to_string(read.hole) + "/" +
                                    std::to_string(start) + "_" + std::to_string(start + 4))
                              .Sequence(bases)
                              .Tag("zm", read.hole)
                              .Tag("qs", start)
                              .Tag("qe", start + 4)
                              .Tag("rq", 0.1F * static_cast<float>(position % 10))
                              .Build());
        start += 10;
        ++position;
    }
    WriteBamFile(path, header, records);
}

// The same with every record in movie "m1".
inline void WriteZmwBam(const std::filesystem::path& path, const std::vector<int32_t>& holes,
                        const std::size_t randomBases = 0) {
    std::vector<ZmwRead> reads;
    for (const int32_t hole : holes) {
        reads.push_back({"m1", hole});
    }
    WriteZmwBam(path, reads, randomBases);
}

// Writes '<bamPath>.vxi' with the library's index builder.
inline void WriteVxi(const std::filesystem::path& bamPath) {
    VxiFile::CreateFrom(BamFile{bamPath}, -1, 1);
}

// The full name of every record handed out, in order.
inline std::vector<std::string> Names(QueryBase<BamRecord>& reader) {
    std::vector<std::string> names;
    BamRecord record;
    while (reader.GetNext(record)) {
        names.push_back(record.FullName());
    }
    return names;
}

inline std::vector<int32_t> Holes(QueryBase<BamRecord>& reader) {
    std::vector<int32_t> holes;
    BamRecord record;
    while (reader.GetNext(record)) {
        holes.push_back(record.HoleNumber());
    }
    return holes;
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
