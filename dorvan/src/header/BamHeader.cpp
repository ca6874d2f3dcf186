#include <dorvan/header/BamHeader.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include <htslib/hts.h>
#include <htslib/sam.h>

#include <dorvan/utility/StringUtils.h>
#include <dorvan/utility/Version.h>

#include "HeaderErrors.h"
#include "HeaderText.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {

namespace {

// Read groups are kept in a set ordered by identifier, so a read group's identifier is stored
// once, in the read group itself.
struct ReadGroupIdLess {
    using is_transparent = void;

    bool operator()(const ReadGroupInfo& lhs, const ReadGroupInfo& rhs) const {
        return Compare(lhs, rhs.Id()) < 0;
    }
    bool operator()(const ReadGroupInfo& lhs, const std::string_view rhs) const {
        return Compare(lhs, rhs) < 0;
    }
    bool operator()(const std::string_view lhs, const ReadGroupInfo& rhs) const {
        return Compare(rhs, lhs) > 0;
    }

  private:
    static int Compare(const ReadGroupInfo& readGroup, const std::string_view id) {
        return readGroup.IdView().compare(id);
    }
};

}  // namespace

namespace {

// A part of a header that the header's clones share until one of them changes it. Clone() hands
// the clone the part and marks it shared on both sides; the first change through either copies
// it. A part is never changed while it is shared, so clones may be read and released on any
// threads: a run that makes a header per output file from one input header of many comments or
// sequences holds those once.
template <typename T>
class SharedPart {
  public:
    SharedPart() = default;
    SharedPart(const SharedPart&) = delete;
    SharedPart& operator=(const SharedPart&) = delete;

    const T& operator*() const { return *part_; }
    const T* operator->() const { return part_.get(); }

    // The part, for a change: a copy of its own when it was shared.
    T& Change() {
        if (shared_.load(std::memory_order_relaxed)) {
            part_ = std::make_shared<T>(*part_);
            shared_.store(false, std::memory_order_relaxed);
        }
        return *part_;
    }

    // Shares the part with 'clone'. Called on a header that other threads may be reading: the
    // flag is atomic, and whoever changes the header later has synchronised with every reader.
    void ShareWith(SharedPart& clone) const {
        shared_.store(true, std::memory_order_relaxed);
        clone.part_ = part_;
        clone.shared_.store(true, std::memory_order_relaxed);
    }

  private:
    std::shared_ptr<T> part_ = std::make_shared<T>();
    mutable std::atomic<bool> shared_{false};
};

struct SequenceList {
    std::vector<ReferenceSequenceInfo> list;
    std::map<std::string, int32_t, std::less<>> idLookup;
};

struct ProgramList {
    std::vector<ProgramRecordInfo> list;
    std::set<std::string, std::less<>> ids;

    // Appends a program under a free identifier: its own, or else the first free ID.n. With
    // dropTakenId a program whose identifier is taken is dropped instead (used by merging).
    void AddUniqueId(ProgramRecordInfo program, bool dropTakenId) {
        const std::string id = program.Id();
        if (!ids.contains(id)) {
            ids.insert(id);
            list.push_back(std::move(program));
            return;
        }
        if (dropTakenId) {
            return;
        }
        std::string candidate;
        for (uint64_t n = 1;; ++n) {
            candidate = id + "." + std::to_string(n);
            if (!ids.contains(candidate)) {
                break;
            }
        }
        program.SetId(candidate);
        ids.insert(std::move(candidate));
        list.push_back(std::move(program));
    }
};

}  // namespace

struct BamHeader::BamHeaderPrivate {
    std::string version;
    std::string vxVersion;
    std::string sortOrder;
    std::set<ReadGroupInfo, ReadGroupIdLess> readGroups;
    SharedPart<ProgramList> programs;
    SharedPart<std::vector<std::string>> comments;
    SharedPart<SequenceList> sequences;
};

namespace {

const char* const kDefaultSamVersion = "1.6";
const char* const kDefaultSortOrder = "unknown";

std::runtime_error OutOfMemoryForReadGroups(const std::size_t count) {
    return internal::BamHeaderError("not enough memory for a header of " + std::to_string(count) +
                                    " read groups");
}

bool SameSequence(const ReferenceSequenceInfo& lhs, const ReferenceSequenceInfo& rhs) {
    return lhs.Name() == rhs.Name() && lhs.Length() == rhs.Length() &&
           lhs.AssemblyId() == rhs.AssemblyId() && lhs.Checksum() == rhs.Checksum() &&
           lhs.Species() == rhs.Species() && lhs.Uri() == rhs.Uri() &&
           lhs.CustomTags() == rhs.CustomTags();
}

bool SameSequences(const std::vector<ReferenceSequenceInfo>& lhs,
                   const std::vector<ReferenceSequenceInfo>& rhs) {
    if (lhs.size() != rhs.size()) {
        return false;
    }
    for (size_t i = 0; i < lhs.size(); ++i) {
        if (!SameSequence(lhs[i], rhs[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

BamHeader::BamHeader() : d_{std::make_shared<BamHeaderPrivate>()} {}

BamHeader::BamHeader(std::shared_ptr<BamHeaderPrivate> d) : d_{std::move(d)} {}

BamHeader::BamHeader(const std::string& samHeaderText) : BamHeader{} {
    std::string_view text{samHeaderText};
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        const std::string line{text.substr(0, lineEnd)};
        text = (lineEnd == std::string_view::npos) ? std::string_view{} : text.substr(lineEnd + 1);

        if (line.size() < 5) {
            continue;
        }
        const std::string_view recordType = std::string_view{line}.substr(0, 3);
        if (recordType == "@HD") {
            internal::ForEachSamField(line, [this](const std::string& tag, std::string value) {
                if (tag == "VN") {
                    d_->version = std::move(value);
                } else if (tag == "SO") {
                    d_->sortOrder = std::move(value);
                } else if (tag == "vx") {
                    SetVxVersion(std::move(value));
                }
            });
            if (d_->version.empty()) {
                d_->version = hts_version();
            }
        } else if (recordType == "@SQ") {
            AddSequence(ReferenceSequenceInfo::FromSamText(line));
        } else if (recordType == "@RG") {
            AddReadGroup(ReadGroupInfo::FromSamText(line));
        } else if (recordType == "@PG") {
            AddProgram(ProgramRecordInfo::FromSamText(line));
        } else if (recordType == "@CO") {
            AddComment(line.substr(4));
        }
    }
}

BamHeader BamHeader::Clone() const {
    auto clone = std::make_shared<BamHeaderPrivate>();
    clone->version = d_->version;
    clone->vxVersion = d_->vxVersion;
    clone->sortOrder = d_->sortOrder;
    clone->readGroups = d_->readGroups;
    d_->programs.ShareWith(clone->programs);
    d_->comments.ShareWith(clone->comments);
    d_->sequences.ShareWith(clone->sequences);
    return BamHeader{std::move(clone)};
}

std::string BamHeader::ToSamText() const {
    std::string text{"@HD"};
    text += MakeSamTag("VN", d_->version.empty() ? kDefaultSamVersion : d_->version);
    text += MakeSamTag("SO", d_->sortOrder.empty() ? kDefaultSortOrder : d_->sortOrder);
    text += MakeSamTag("vx", d_->vxVersion.empty() ? CurrentVxVersion.ToString() : d_->vxVersion);
    text += '\n';
    for (const auto& sequence : d_->sequences->list) {
        text += sequence.ToSamText();
        text += '\n';
    }
    for (const ReadGroupInfo& readGroup : d_->readGroups) {
        text += readGroup.ToSamText();
        text += '\n';
    }
    for (const auto& program : d_->programs->list) {
        text += program.ToSamText();
        text += '\n';
    }
    for (const auto& comment : *d_->comments) {
        text += "@CO\t";
        text += comment;
        text += '\n';
    }
    return text;
}

// --- @HD ---

std::string BamHeader::Version() const {
    return d_->version;
}

BamHeader& BamHeader::Version(std::string version) {
    d_->version = std::move(version);
    return *this;
}

std::string BamHeader::SortOrder() const {
    return d_->sortOrder;
}

BamHeader& BamHeader::SortOrder(std::string sortOrder) {
    d_->sortOrder = std::move(sortOrder);
    return *this;
}

std::string BamHeader::VxVersion() const {
    return d_->vxVersion;
}

BamHeader& BamHeader::SetVxVersion(std::string version) {
    d_->vxVersion = std::move(version);
    const BAM::Version parsed = BAM::Version::FromString(d_->vxVersion);
    if (parsed < MinimumVxVersion) {
        throw internal::BamHeaderError("invalid Veltra BAM version number (" + parsed.ToString() +
                                       ") is older than the minimum supported version (" +
                                       MinimumVxVersion.ToString() + ")");
    }
    return *this;
}

bool BamHeader::IsEmpty() const {
    return d_->version.empty() && d_->vxVersion.empty() && d_->sortOrder.empty() &&
           d_->readGroups.empty() && d_->programs->list.empty() && d_->comments->empty() &&
           d_->sequences->list.empty();
}

// --- read groups ---

bool BamHeader::HasReadGroup(std::string_view id) const {
    return d_->readGroups.contains(id);
}

const ReadGroupInfo& BamHeader::ReadGroup(std::string_view id) const {
    const auto& readGroups = d_->readGroups;
    auto it = readGroups.find(id);
    if (it == readGroups.cend()) {
        const auto slash = id.find('/');
        if (slash != std::string_view::npos) {
            it = readGroups.find(id.substr(0, slash));
        }
    }
    if (it == readGroups.cend()) {
        throw internal::BamHeaderError("read group ID not found: " + std::string{id});
    }
    return *it;
}

std::vector<ReadGroupInfo> BamHeader::ReadGroups() const {
    return {d_->readGroups.cbegin(), d_->readGroups.cend()};
}

std::vector<std::string> BamHeader::ReadGroupIds() const {
    std::vector<std::string> result;
    result.reserve(d_->readGroups.size());
    for (const ReadGroupInfo& readGroup : d_->readGroups) {
        result.push_back(readGroup.Id());
    }
    return result;
}

std::size_t BamHeader::NumReadGroups() const {
    return d_->readGroups.size();
}

BamHeader& BamHeader::AddReadGroup(const ReadGroupInfo& readGroup) {
    d_->readGroups.insert(readGroup);
    return *this;
}

BamHeader& BamHeader::AddReadGroup(ReadGroupInfo&& readGroup) {
    d_->readGroups.insert(std::move(readGroup));
    return *this;
}

BamHeader& BamHeader::SetReadGroups(const std::vector<ReadGroupInfo>& readGroups) {
    d_->readGroups.clear();
    try {
        for (const auto& readGroup : readGroups) {
            AddReadGroup(readGroup);
        }
    } catch (const std::bad_alloc&) {
        d_->readGroups.clear();
        throw OutOfMemoryForReadGroups(readGroups.size());
    }
    return *this;
}

BamHeader& BamHeader::SetReadGroups(std::vector<ReadGroupInfo>&& readGroups) {
    d_->readGroups.clear();
    const std::size_t count = readGroups.size();
    try {
        for (ReadGroupInfo& readGroup : readGroups) {
            AddReadGroup(std::move(readGroup));
        }
    } catch (const std::bad_alloc&) {
        d_->readGroups.clear();
        throw OutOfMemoryForReadGroups(count);
    }
    // The list is spent: release it now rather than with the caller's variable.
    std::vector<ReadGroupInfo>{}.swap(readGroups);
    return *this;
}

// --- sequences ---

bool BamHeader::HasSequence(const std::string& name) const {
    return d_->sequences->idLookup.contains(name);
}

int32_t BamHeader::NumSequences() const {
    return static_cast<int32_t>(d_->sequences->list.size());
}

ReferenceSequenceInfo BamHeader::Sequence(int32_t index) const {
    // A negative index converts to a huge one, which at() refuses as well.
    return d_->sequences->list.at(static_cast<size_t>(index));
}

ReferenceSequenceInfo BamHeader::Sequence(const std::string& name) const {
    const auto it = d_->sequences->idLookup.find(name);
    if (it == d_->sequences->idLookup.cend()) {
        return ReferenceSequenceInfo{};
    }
    return d_->sequences->list.at(static_cast<size_t>(it->second));
}

int32_t BamHeader::SequenceId(const std::string& name) const {
    const auto it = d_->sequences->idLookup.find(name);
    if (it == d_->sequences->idLookup.cend()) {
        throw internal::BamHeaderError("sequence name not found: " + name);
    }
    return it->second;
}

std::string BamHeader::SequenceName(int32_t index) const {
    return d_->sequences->list.at(static_cast<size_t>(index)).Name();
}

std::string BamHeader::SequenceLength(int32_t index) const {
    return d_->sequences->list.at(static_cast<size_t>(index)).Length();
}

std::vector<ReferenceSequenceInfo> BamHeader::Sequences() const {
    return d_->sequences->list;
}

std::vector<std::string> BamHeader::SequenceNames() const {
    std::vector<std::string> result;
    result.reserve(d_->sequences->list.size());
    for (const auto& sequence : d_->sequences->list) {
        result.push_back(sequence.Name());
    }
    return result;
}

BamHeader& BamHeader::AddSequence(ReferenceSequenceInfo sequence) {
    std::string name = sequence.Name();
    if (!d_->sequences->idLookup.contains(name)) {
        SequenceList& sequences = d_->sequences.Change();
        sequences.list.push_back(std::move(sequence));
        sequences.idLookup.emplace(std::move(name),
                                   static_cast<int32_t>(sequences.list.size() - 1));
    }
    return *this;
}

BamHeader& BamHeader::SetSequences(const std::vector<ReferenceSequenceInfo>& sequences) {
    SequenceList& own = d_->sequences.Change();
    own.list.clear();
    own.idLookup.clear();
    for (const auto& sequence : sequences) {
        AddSequence(sequence);
    }
    return *this;
}

// --- programs ---

ProgramRecordInfo BamHeader::Program(const std::string& id) const {
    for (const auto& program : d_->programs->list) {
        if (program.Id() == id) {
            return program;
        }
    }
    throw internal::BamHeaderError("program ID not found: " + id);
}

std::vector<ProgramRecordInfo> BamHeader::Programs() const {
    return d_->programs->list;
}

std::vector<std::string> BamHeader::ProgramIds() const {
    std::vector<std::string> result;
    result.reserve(d_->programs->list.size());
    for (const auto& program : d_->programs->list) {
        result.push_back(program.Id());
    }
    return result;
}

BamHeader& BamHeader::AddProgram(ProgramRecordInfo program) {
    d_->programs.Change().AddUniqueId(std::move(program), false);
    return *this;
}

BamHeader& BamHeader::SetPrograms(const std::vector<ProgramRecordInfo>& programs) {
    ProgramList& own = d_->programs.Change();
    own.list.clear();
    own.ids.clear();
    for (const auto& program : programs) {
        AddProgram(program);
    }
    return *this;
}

// --- comments ---

std::vector<std::string> BamHeader::Comments() const {
    return *d_->comments;
}

BamHeader& BamHeader::AddComment(std::string comment) {
    d_->comments.Change().push_back(std::move(comment));
    return *this;
}

// --- merging ---

BamHeader& BamHeader::Merge(const BamHeader& other) {
    // Merging a header with itself would walk containers while appending to them.
    const BamHeader source = (other.d_ == d_) ? other.Clone() : other;
    const BamHeaderPrivate& theirs = *source.d_;

    if (d_->sortOrder != theirs.sortOrder) {
        d_->sortOrder = kDefaultSortOrder;
    }

    bool versionsCompatible = false;
    if (BAM::Version::FromString(d_->vxVersion) >= MinimumVxVersion) {
        versionsCompatible = BAM::Version::FromString(theirs.vxVersion) >= MinimumVxVersion;
    }
    const bool sequencesMatch =
        d_->sortOrder != "coordinate" || SameSequences(d_->sequences->list, theirs.sequences->list);

    if (!versionsCompatible || !sequencesMatch) {
        std::string msg{"could not merge headers:\n"};
        if (!versionsCompatible) {
            msg += "  incompatible Veltra BAM versions (@HD:vx) : (" + d_->vxVersion + ", " +
                   theirs.vxVersion + ")\n";
        }
        if (!sequencesMatch) {
            msg += "  mismatched sequence lists (@SQ entries)\n";
        }
        throw internal::BamHeaderError(msg);
    }

    d_->readGroups.insert(theirs.readGroups.cbegin(), theirs.readGroups.cend());
    if (!theirs.programs->list.empty()) {
        ProgramList& programs = d_->programs.Change();
        for (const auto& program : theirs.programs->list) {
            programs.AddUniqueId(program, true);
        }
    }
    if (!theirs.comments->empty()) {
        std::vector<std::string>& comments = d_->comments.Change();
        comments.insert(comments.end(), theirs.comments->cbegin(), theirs.comments->cend());
    }
    return *this;
}

BamHeader BamHeader::MergeHeaders(const std::vector<BamHeader>& headers) {
    if (headers.empty()) {
        throw internal::HeaderMergingError("no input headers provided");
    }
    // The first header may be shared by open files, readers and records (possibly on other
    // threads): merge into a copy rather than into it.
    BamHeader result = headers.front().Clone();
    for (size_t i = 1; i < headers.size(); ++i) {
        result.Merge(headers[i]);
    }
    return result;
}

BamHeader operator+(const BamHeader& lhs, const BamHeader& rhs) {
    BamHeader result = lhs.Clone();
    result.Merge(rhs);
    return result;
}

// --- htslib bridges ---

void HtslibHeaderDeleter::operator()(sam_hdr_t* header) const noexcept {
    internal::SamHeaderDestroyer{}(header);
}

BamHeader RawHeaderToBamHeader(const sam_hdr_t* rawHeader) {
    if (rawHeader == nullptr) {
        throw internal::BamHeaderError("null BAM header");
    }
    if (rawHeader->text == nullptr || rawHeader->l_text == 0) {
        return BamHeader{};
    }
    return BamHeader{std::string{rawHeader->text, rawHeader->l_text}};
}

namespace {

// Gives 'to' copies of the reference names and lengths of 'from'; htslib frees them with the
// header.
void CopyTargets(const sam_hdr_t& from, sam_hdr_t& to) {
    if (from.n_targets <= 0) {
        return;
    }
    const auto count = static_cast<std::size_t>(from.n_targets);
    to.target_name = static_cast<char**>(std::calloc(count, sizeof(char*)));
    if (to.target_name == nullptr) {
        throw std::bad_alloc{};
    }
    to.target_len = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    to.n_targets = from.n_targets;
    if (to.target_len == nullptr) {
        throw std::bad_alloc{};
    }
    for (std::size_t i = 0; i < count; ++i) {
        to.target_len[i] = from.target_len[i];
        to.target_name[i] = strdup(from.target_name[i]);
        if (to.target_name[i] == nullptr) {
            throw std::bad_alloc{};
        }
    }
}

// Where the part of the header text that starts at 'start' ends: at the end of the text, or at
// the first @RG line past the part size that follows another @RG line.
std::size_t EndOfHeaderPart(const std::string_view text, const std::size_t start) {
    constexpr std::size_t kPartSize = std::size_t{4} << 20;
    std::size_t lineStart = start;
    bool previousIsReadGroup = false;
    while (lineStart < text.size()) {
        const bool isReadGroup = text.substr(lineStart, 4) == "@RG\t";
        if (isReadGroup && previousIsReadGroup && lineStart - start >= kPartSize) {
            return lineStart;
        }
        previousIsReadGroup = isReadGroup;
        const std::size_t lineEnd = text.find('\n', lineStart);
        lineStart = (lineEnd == std::string_view::npos) ? text.size() : lineEnd + 1;
    }
    return text.size();
}

std::shared_ptr<sam_hdr_t> MakeRawHeaderOrThrowBadAlloc(const BamHeader& header) {
    // htslib frees the text with free(): it is made with malloc, and the string it is copied
    // from goes before htslib parses it.
    std::unique_ptr<char, decltype(&std::free)> text{nullptr, &std::free};
    std::size_t textSize = 0;
    {
        const std::string samText = header.ToSamText();
        text.reset(static_cast<char*>(std::malloc(samText.size() + 1)));
        if (!text) {
            throw std::bad_alloc{};
        }
        std::memcpy(text.get(), samText.c_str(), samText.size() + 1);
        textSize = samText.size();
    }

    // htslib checks every line as it parses the text. A writer needs only the text and the
    // reference list, so the parsed lines, which take several times the text's memory, are
    // dropped again (htslib parses the text anew should it need them), and a long header is
    // parsed in parts: the first holds @HD and every @SQ line, the last every @PG and @CO line,
    // and the parts are cut only between two @RG lines (whose identifiers the header keeps
    // distinct).
    std::shared_ptr<sam_hdr_t> rawHeader{sam_hdr_init(), internal::SamHeaderDestroyer{}};
    if (!rawHeader) {
        throw std::bad_alloc{};
    }
    const std::string_view all{text.get(), textSize};
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = EndOfHeaderPart(all, start);
        errno = 0;
        const internal::SamHeaderOwner parsed{
            sam_hdr_parse(end - start, all.substr(start, end - start).data())};
        if (!parsed) {
            if (errno == ENOMEM) {
                throw std::bad_alloc{};
            }
            throw internal::BamHeaderError("htslib refused the SAM header text");
        }
        if (start == 0) {
            CopyTargets(*parsed, *rawHeader);
        }
        start = end;
    }
    rawHeader->text = text.release();
    rawHeader->l_text = textSize;
    return rawHeader;
}

}  // namespace

std::shared_ptr<sam_hdr_t> MakeRawReferenceHeader(const sam_hdr_t& rawHeader) {
    try {
        std::shared_ptr<sam_hdr_t> references{sam_hdr_init(), internal::SamHeaderDestroyer{}};
        if (!references) {
            throw std::bad_alloc{};
        }
        CopyTargets(rawHeader, *references);
        return references;
    } catch (const std::bad_alloc&) {
        throw internal::BamHeaderError("not enough memory for the reference list of " +
                                       std::to_string(rawHeader.n_targets) + " sequences");
    }
}

std::shared_ptr<sam_hdr_t> MakeRawHeader(const BamHeader& header) {
    try {
        return MakeRawHeaderOrThrowBadAlloc(header);
    } catch (const std::bad_alloc&) {
        throw internal::BamHeaderError(
            "not enough memory for the SAM header of " + std::to_string(header.NumReadGroups()) +
            " read groups, " + std::to_string(header.NumSequences()) + " reference sequences");
    }
}

}  // namespace BAM
}  // namespace Veltra
