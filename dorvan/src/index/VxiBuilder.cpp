/*
 * Builds a VXI index into a uniquely named ".tmp" sibling of the target and renames it onto the
 * target once it is closed. VxiBuilder owns a VxiBuilderPrivate and forwards each record to it. It
 * publishes on Close or, if Close was never called, in its destructor. VxiFile::CreateFrom drives
 * the same private builder directly over every record of a BAM file. Publish is shared by both
 * paths and tolerates being reached again after a successful rename.
 */
#include <dorvan/index/VxiBuilder.h>

#include <utility>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/BamReader.h>

#include "utility/CloseOrLog.h"
#include "utility/SiblingNames.h"

namespace Veltra {
namespace BAM {

VxiBuilderPrivate::VxiBuilderPrivate(std::filesystem::path tempFilename,
                                     const std::size_t numReferences, const bool trackReferences,
                                     const int level, const int threads)
    : VxiBuilderBase{std::move(tempFilename), level, threads, 65536} {
    // Reference tracking needs at least one reference; with zero, references_ stays empty and the
    // index gets no reference section.
    if (trackReferences && numReferences != 0) {
        TrackReferences(numReferences);
    }
}

VxiBuilder::VxiBuilder(std::filesystem::path indexFilename, const int level, const int threads)
    : indexFilename_{std::move(indexFilename)},
      d_{std::make_unique<VxiBuilderPrivate>(internal::UniqueSiblingName(indexFilename_, ".tmp"), 0,
                                             false, level, threads)} {}

VxiBuilder::VxiBuilder(std::filesystem::path indexFilename, const std::size_t numReferences,
                       const int level, const int threads)
    : indexFilename_{std::move(indexFilename)},
      d_{std::make_unique<VxiBuilderPrivate>(internal::UniqueSiblingName(indexFilename_, ".tmp"),
                                             numReferences, numReferences != 0, level, threads)} {}

VxiBuilder::VxiBuilder(VxiBuilder&&) noexcept = default;

VxiBuilder& VxiBuilder::operator=(VxiBuilder&& other) noexcept {
    if (this != &other) {
        // Moving the current state into a local first lets that local's destructor close and
        // publish the builder this object held before. The other builder's state is then taken,
        // leaving it without d_.
        VxiBuilder old{std::move(*this)};
        indexFilename_ = std::move(other.indexFilename_);
        d_ = std::move(other.d_);
        closeCalled_ = other.closeCalled_;
    }
    return *this;
}

VxiBuilder::~VxiBuilder() {
    // A builder dropped without Close still publishes its index. A moved-from builder has no d_
    // and does nothing here.
    if (d_ && !closeCalled_) {
        internal::CloseOrLog(__func__, [this] { Close(); });
    }
}

void VxiBuilder::AddRecord(const BamRecord& record, const int64_t virtualOffset) {
    d_->AddRecord(record, virtualOffset);
}

void VxiBuilder::Close() {
    // This is set before publishing, so a Close that throws is not retried by the destructor.
    closeCalled_ = true;
    Publish(*d_, indexFilename_);
}

void VxiBuilder::Publish(VxiBuilderPrivate& builder, const std::filesystem::path& target) {
    // A closed builder whose temp index no longer exists was already renamed, so a second Close
    // does nothing.
    if (builder.IsClosed() && !std::filesystem::exists(builder.IndexFilename())) {
        return;  // published before
    }
    builder.Close();
    try {
        std::filesystem::rename(builder.IndexFilename(), target);
    } catch (...) {
        internal::RemoveQuietly(builder.IndexFilename());
        throw;
    }
}

void VxiFile::CreateFrom(const BamFile& file, const int level, const int threads) {
    const std::filesystem::path target = file.VxiFilename();
    const auto numReferences = static_cast<std::size_t>(file.Header().NumSequences());
    VxiBuilderPrivate builder{internal::UniqueSiblingName(target, ".tmp"), numReferences,
                              numReferences != 0, level, threads};
    try {
        BamReader reader{file};
        BamRecord record;
        // The offset is taken before each GetNext, so every record is paired with the virtual
        // offset where it starts.
        for (int64_t offset = reader.VirtualTell(); reader.GetNext(record);
             offset = reader.VirtualTell()) {
            builder.AddRecord(record, offset);
        }
    } catch (...) {
        // The records read so far would make an index that claims to be the whole file.
        builder.Abandon();
        throw;
    }
    // Publish sits outside the try because a failed Close inside it has already abandoned the
    // build through Fail.
    VxiBuilder::Publish(builder, target);
}

}  // namespace BAM
}  // namespace Veltra
