/*
 * Reads FASTA or FASTQ entries one at a time and turns each into a BAM record in a group of its
 * own. OpenFastxGroups picks the reader and entry types from the input type; the FastxGroups
 * constructor first scans the file's opening characters, then each NextGroup call reads one entry,
 * checks that a FASTQ entry with bases has qualities, and hands bases, name and qualities to its
 * FastxRecordMaker. The maker builds every record against the one header it was given, usually the
 * one FastxInputHeader makes, and its warned_ flag is the only state carried from one record to
 * the next.
 */
#include "input/FastxSource.h"

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecordTag.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/fastx/FastaReader.h>
#include <dorvan/fastx/FastqReader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>
#include <zlib.h>
#include <boost/algorithm/string/predicate.hpp>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {
namespace {

// Compares case-insensitively, so "m1/5/CCS" and "m1/5/ccs/Rev" match while "m1/5/subread" does
// not.
bool LooksLikeConsensusRead(const std::string& name) {
    for (const std::string_view ending : {"/ccs", "/ccs/fwd", "/ccs/rev"}) {
        if (boost::algorithm::iends_with(name, ending)) {
            return true;
        }
    }
    return false;
}

// The scanner passes over whatever precedes the first '@' or '>' without a word, so a file of
// another kind (a BAM file given a FASTQ name, say) read as a string of damaged records named
// after whatever it held. Its first character that is not white space must start a record.
// A file the scanner cannot open is left to the reader, which says why.
void RefuseContentBeforeTheFirstRecord(const std::filesystem::path& input, const bool fastq) {
    // gzopen reads uncompressed files as well as gzip ones, so one scan serves both.
    gzFile file = gzopen(input.c_str(), "r");
    if (file == nullptr) {
        return;
    }
    int64_t line = 1;
    int c = gzgetc(file);
    for (; c != -1 && (c == ' ' || c == '\t' || c == '\r' || c == '\n'); c = gzgetc(file)) {
        line += c == '\n' ? 1 : 0;
    }
    gzclose(file);
    // An empty or all-blank file passes (c is -1) and is left to the reader; FASTQ accepts only
    // '@', FASTA accepts '@' or '>'.
    if (c == -1 || c == '@' || (!fastq && c == '>')) {
        return;
    }
    const char* kind = fastq ? "FASTQ" : "FASTA";
    throw internal::Alarm("InputDataError",
                          std::string{"Could not read "} + Utility::QuotedPath(input.string()) +
                              " as " + kind + ": line " + std::to_string(line) +
                              " does not begin a record with " + (fastq ? "'@'" : "'>'"),
                          "operator()");
}

template <typename Reader, typename Entry>
class FastxGroups final : public IZmwGroupSource {
  public:
    FastxGroups(const std::filesystem::path& input, const BAM::BamHeader& header)
        : input_{input}, reader_{input.string()}, maker_{header} {
        // reader_ is built in the initializer list before this body runs, so a file the reader
        // cannot open fails there, before the scan.
        RefuseContentBeforeTheFirstRecord(input, std::is_same_v<Entry, Fastx::FastqSequence>);
    }

    bool NextGroup(ZmwGroup& group) override {
        if (!reader_.GetNext(entry_)) {
            return false;
        }
        std::string qualities;
        // if constexpr keeps the Qualities() call out of the FASTA instantiation, whose entries
        // are not asked for qualities; FASTA records get an empty string.
        if constexpr (std::is_same_v<Entry, Fastx::FastqSequence>) {
            qualities = entry_.Qualities().Fastq();
            // The reader hands out a record cut after its bases, or one in FASTA form, with no
            // qualities at all; making some up would pass lost data off as read.
            if (qualities.empty() && !entry_.Bases().empty()) {
                throw internal::Alarm("InputDataError",
                                      "FASTQ record without quality values: " + entry_.Name() +
                                          " in " + Utility::QuotedPath(input_.string()),
                                      "operator()");
            }
        }
        // The caller may hand in the same group on every call, so the previous record is dropped
        // first.
        group.clear();
        group.push_back(maker_.Make(entry_.Bases(), entry_.Name(), qualities));
        return true;
    }

  private:
    std::filesystem::path input_;
    Reader reader_;
    FastxRecordMaker maker_;
    Entry entry_;
};

}  // namespace

// The read group's ID and movie name are both "default", the same ID that Make gives each record.
BAM::BamHeader FastxInputHeader() {
    BAM::ReadGroupInfo readGroup =
        BAM::ReadGroupInfo::FromSamText("@RG\tDS:READTYPE=CCS\tID:default");
    readGroup.SetMovieName("default");
    BAM::BamHeader header;
    header.AddReadGroup(readGroup);
    return header;
}

FastxRecordMaker::FastxRecordMaker(BAM::BamHeader header) : header_{std::move(header)} {}

BAM::BamRecord FastxRecordMaker::Make(const std::string& bases, const std::string& name,
                                      const std::string& qualities) {
    // Only the first name that does not look like a consensus read logs; as each FastxGroups owns
    // one maker, that is at most once per source.
    if (!warned_ && !LooksLikeConsensusRead(name)) {
        warned_ = true;
        MARNEL_LOG_WARN << "Attention! You are trying to demultiplex non CCS data. CLR "
                           "demultiplexing is only supported with BAM/XML input! Will proceed to "
                           "demultiplex each sequence individually, not grouped by ZMW!";
    }
    BAM::BamRecord record{header_};
    BAM::RawBamRecord& raw = record.Impl();
    raw.SetSequenceAndQualities(bases, qualities);
    record.SetReadGroupId("default");
    raw.AddTag("za", BAM::Tag{name});
    raw.AddTag("qs", BAM::Tag{int32_t{0}});
    // The query range covers the whole sequence: "qs" 0 and "qe" the base count, 7 for "ACGTACG".
    raw.AddTag("qe", BAM::Tag{static_cast<int32_t>(bases.size())});

    // The ZMW number is the second '/'-separated field: "m54/123/ccs" gives 123, while "m54" alone
    // has one field and is refused.
    const std::vector<std::string> fields = Utility::Split(name, '/');
    if (fields.size() < 2) {
        throw internal::Alarm("InputDataError", "BAM record ERROR: malformed record name " + name,
                              "operator()");
    }
    raw.AddTag(BAM::BamRecordTag::ZM, BAM::Tag{int32_t{std::stoi(fields[1])}});
    raw.SetName(name);
    return record;
}

// Every type other than FASTQ is read with the FASTA reader.
std::unique_ptr<IZmwGroupSource> OpenFastxGroups(const std::filesystem::path& input,
                                                 const InputFileType type,
                                                 const BAM::BamHeader& header) {
    if (type == InputFileType::FASTQ) {
        return std::make_unique<FastxGroups<Fastx::FastqReader, Fastx::FastqSequence>>(input,
                                                                                       header);
    }
    return std::make_unique<FastxGroups<Fastx::FastaReader, Fastx::FastaSequence>>(input, header);
}

}  // namespace Veltra::Plexo
