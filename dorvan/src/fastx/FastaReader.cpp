/*
 * Reads FASTA records one at a time through a KSeqReader kept behind a private pointer, after
 * checking that the filename has a FASTA extension. GetNext fills a caller's record until the
 * input runs out, and ReadAll uses it to gather every record of one file into a vector.
 */
#include <dorvan/fastx/FastaReader.h>

#include <utility>

#include <dorvan/fastx/KSeqReader.h>
#include <dorvan/io/FileUtils.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {

struct FastaReader::Private {
    KSeqReader reader;
};

FastaReader::FastaReader(const std::string& filename) {
    // The extension is checked before the KSeqReader is built, so a wrong name throws without the
    // file being opened.
    if (!BAM::IsFastaFilename(filename)) {
        BAM::internal::ThrowError("FASTA reader", "not a recognized FASTA extension:\n  file: " +
                                                      BAM::internal::QuotedPath(filename));
    }
    d_ = std::make_unique<Private>(Private{KSeqReader{filename}});
}

FastaReader::~FastaReader() = default;
FastaReader::FastaReader(FastaReader&&) noexcept = default;
FastaReader& FastaReader::operator=(FastaReader&&) noexcept = default;

bool FastaReader::GetNext(FastaSequence& record) {
    if (!d_->reader.ReadNext())
        return false;
    // The whole record is replaced, and FastaSequence's constructor trims the name and the bases.
    record = FastaSequence{d_->reader.Name(), d_->reader.Bases()};
    return true;
}

std::vector<FastaSequence> FastaReader::ReadAll(const std::string& filename) {
    std::vector<FastaSequence> records;
    // The reservation only saves early reallocations; files with more records still grow the
    // vector as usual.
    records.reserve(256);
    FastaReader reader{filename};
    for (FastaSequence record; reader.GetNext(record);) {
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace Fastx
}  // namespace Veltra
