// BamHeader: the header of a BAM file: the @HD values (VN, SO and the profile version vx), the
// read groups keyed by identifier, the reference sequences, the programs and the comments.
//
// A BamHeader is a handle on a shared, reference-counted header record: copies share the record
// and see each other's changes; Clone makes an independent copy. Handles may be copied and
// released on any thread. The record itself is not locked: any number of threads may query one
// header at once, but a header is changed by one thread at a time, and a header that open files,
// readers or records hold is changed only after Clone.
//
// The text form is the SAM header (ToSamText, the text constructor); RawHeaderToBamHeader and
// MakeRawHeader bridge to htslib. Headers of several files combine with Merge / MergeHeaders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dorvan/header/ProgramInfo.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/header/SequenceInfo.h>

struct sam_hdr_t;

namespace Veltra {
namespace BAM {

class BamHeader {
  public:
    struct BamHeaderPrivate;

    // A new, empty header.
    BamHeader();
    // Parses SAM header text. Throws on a malformed @HD/@SQ/@RG/@PG line and on a profile
    // version below the minimum; no partial header is returned.
    explicit BamHeader(const std::string& samHeaderText);

    // An independent copy: later changes to either side do not affect the other.
    BamHeader Clone() const;

    // The whole header as SAM text, every line ending in '\n'. An empty @HD value prints as its
    // default: VN "1.6", SO "unknown", vx the current profile version.
    std::string ToSamText() const;

    // --- @HD ---

    std::string Version() const;
    BamHeader& Version(std::string version);
    std::string SortOrder() const;
    BamHeader& SortOrder(std::string sortOrder);
    std::string VxVersion() const;
    // Stores the profile version, then throws when it does not parse or is older than the
    // minimum supported version; the text stays stored either way.
    BamHeader& SetVxVersion(std::string version);

    bool IsEmpty() const;

    // --- read groups, ordered by identifier ---

    bool HasReadGroup(std::string_view id) const;
    // The read group with exactly this identifier, or else, for "base/label", the read group
    // "base". Throws when neither exists. The reference stays valid while the header record lives
    // and its read groups are not changed; copy it to keep it longer.
    const ReadGroupInfo& ReadGroup(std::string_view id) const;
    std::vector<ReadGroupInfo> ReadGroups() const;
    std::vector<std::string> ReadGroupIds() const;
    std::size_t NumReadGroups() const;
    // Adds a read group unless one with the same identifier is present (that one stays).
    BamHeader& AddReadGroup(const ReadGroupInfo& readGroup);
    BamHeader& AddReadGroup(ReadGroupInfo&& readGroup);
    // Replaces all read groups; of two with the same identifier the first wins. The second form
    // moves the read groups out of the list and leaves it empty, so that a header of many read
    // groups is not held twice. When memory runs out, the header is left without read groups
    // and the error names their number.
    BamHeader& SetReadGroups(const std::vector<ReadGroupInfo>& readGroups);
    BamHeader& SetReadGroups(std::vector<ReadGroupInfo>&& readGroups);

    // --- sequences, in the order added ---

    bool HasSequence(const std::string& name) const;
    int32_t NumSequences() const;
    // Throws std::out_of_range for an index outside the list.
    ReferenceSequenceInfo Sequence(int32_t index) const;
    // A default (empty) record when no sequence has the name.
    ReferenceSequenceInfo Sequence(const std::string& name) const;
    // Throws when no sequence has the name.
    int32_t SequenceId(const std::string& name) const;
    std::string SequenceName(int32_t index) const;
    std::string SequenceLength(int32_t index) const;
    std::vector<ReferenceSequenceInfo> Sequences() const;
    std::vector<std::string> SequenceNames() const;
    // Appends a sequence unless one with the same name is present.
    BamHeader& AddSequence(ReferenceSequenceInfo sequence);
    BamHeader& SetSequences(const std::vector<ReferenceSequenceInfo>& sequences);

    // --- programs, in the order added, identifiers unique ---

    // The first program with this identifier; throws when there is none.
    ProgramRecordInfo Program(const std::string& id) const;
    std::vector<ProgramRecordInfo> Programs() const;
    std::vector<std::string> ProgramIds() const;
    // Adds a program; a taken identifier ID becomes the first free one of ID.1, ID.2, ...
    BamHeader& AddProgram(ProgramRecordInfo program);
    BamHeader& SetPrograms(const std::vector<ProgramRecordInfo>& programs);

    // --- comments ---

    std::vector<std::string> Comments() const;
    BamHeader& AddComment(std::string comment);

    // --- merging ---

    // Merges 'other' into this header in place (other is unchanged): differing sort orders give
    // "unknown"; read groups and programs this header lacks are added (a program with a taken
    // identifier is dropped); comments are appended. Throws when a profile version is below the
    // minimum or, for "coordinate" headers, the sequence lists differ.
    BamHeader& Merge(const BamHeader& other);
    // A new header: the first one cloned, then the others merged into it in order. The headers
    // given are not changed. Throws for an empty list.
    static BamHeader MergeHeaders(const std::vector<BamHeader>& headers);

  private:
    explicit BamHeader(std::shared_ptr<BamHeaderPrivate> d);

    // Shared by every handle on this header; see the top comment for who may change it.
    std::shared_ptr<BamHeaderPrivate> d_;
};

// A Clone of 'lhs' merged with 'rhs'; neither operand changes.
BamHeader operator+(const BamHeader& lhs, const BamHeader& rhs);

// Releases an htslib header with sam_hdr_destroy.
struct HtslibHeaderDeleter {
    void operator()(sam_hdr_t* header) const noexcept;
};

// A BamHeader parsed from the text of an htslib header (its l_text bytes); an htslib header
// without text gives an empty header. Throws for a null pointer.
BamHeader RawHeaderToBamHeader(const sam_hdr_t* rawHeader);

// A new htslib header carrying the header's SAM text and its reference list; htslib checks the
// text first, and parses it again only should it need the lines. Throws when htslib refuses the
// text, and when memory runs out (naming the header's size).
std::shared_ptr<sam_hdr_t> MakeRawHeader(const BamHeader& header);

// A new htslib header holding the reference list of 'rawHeader' and no text: all that writing
// records needs once the header itself is written, without a copy of a long header's text.
// Throws when memory runs out.
std::shared_ptr<sam_hdr_t> MakeRawReferenceHeader(const sam_hdr_t& rawHeader);

}  // namespace BAM
}  // namespace Veltra
