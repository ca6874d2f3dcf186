#include "pass/PairOutputs.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <marnel/logging/Logging.h>

#include "alarms/Alarms.h"
#include "output/DataStore.h"
#include "output/FastxWriters.h"
#include "output/PairFastxOutput.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

PairOutputs::PairOutputs(PairOutputSetup setup)
    : setup_{std::move(setup)},
      bam_{setup_.type == OutputFileType::BAM},
      naming_{setup_.settings, setup_.prefix, setup_.bamName, setup_.barcodes},
      handleLimit_{setup_.settings.OutputHandles} {}

// Unfinished files are abandoned by their RecordFiles.
PairOutputs::~PairOutputs() = default;

int32_t PairOutputs::FilesPerPair() const {
    if (!bam_) {
        return 1;
    }
    return setup_.settings.Fastq ? 3 : 2;
}

PairWriterContext PairOutputs::WriterContext() {
    return PairWriterContext{setup_.settings,    naming_,
                             setup_.inputHeader, setup_.barcodes,
                             setup_.barcodeFile, setup_.barcodeHash,
                             setup_.biosamples,  readGroups_,
                             headers_,           setup_.guard};
}

PairOutputs::PairFiles PairOutputs::Open(const BarcodeIndexPair& filePair) {
    const auto [i, j] = filePair;
    PairFiles files{filePair, {}, {}};
    if (!bam_) {
        files.records = RecordFile{OpenPairFastxWriter(naming_, setup_.guard, setup_.type,
                                                       setup_.suffix, i, j, setup_.pool)};
        return files;
    }
    const PairWriterContext context = WriterContext();
    files.records =
        RecordFile{setup_.pool != nullptr ? OpenPairBamWriter(context, i, j, *setup_.pool)
                                          : OpenPairBamWriter(context, i, j)};
    if (setup_.settings.Fastq) {
        files.fastq = RecordFile{OpenPairFastqBesideBam(naming_, setup_.guard, i, j, setup_.pool)};
    }
    return files;
}

const std::string& PairOutputs::InputBaseId(const BAM::BamRecord& record) {
    std::string inputReadGroup = record.ReadGroupId();
    if (lastBaseId_.empty() || inputReadGroup != lastInputReadGroup_) {
        lastBaseId_ = record.ReadGroupBaseId();
        lastInputReadGroup_ = std::move(inputReadGroup);
    }
    return lastBaseId_;
}

void PairOutputs::WriteTo(PairFiles& files, const BarcodeIndexPair& key,
                          std::vector<BAM::BamRecord>& records) {
    int64_t& bases = baseTotals_[key];
    int64_t& written = recordTotals_[key];
    const BAM::BamHeader* header = nullptr;
    if (bam_) {
        header = &headers_[files.filePair];
    }
    for (BAM::BamRecord& record : records) {
        bases += record.Impl().SequenceLength();
        ++written;
        if (bam_) {
            // The record leaves its input header for the pair's, with the pair's read group of
            // its input read group.
            const std::string& baseId = InputBaseId(record);
            record.SetHeader(*header);
            record.SetReadGroupId(readGroups_.Id(files.filePair, baseId));
        }
        files.records.Write(record);
        if (files.fastq) {
            files.fastq.Write(record);
        }
    }
}

void PairOutputs::Write(std::vector<BAM::BamRecord>& records, const BarcodeIndexPair& sorted,
                        const std::vector<int32_t>& combinedIndices) {
    BarcodeIndexPair filePair = sorted;
    if (setup_.settings.NoSplitSort) {
        if (combinedIndices.size() != 2) {
            throw internal::CommandLineArgsError(
                "Option --keep-idx-order can only be used with CCS data, single record per ZMW",
                "operator()");
        }
        filePair = {combinedIndices[0], combinedIndices[1]};
    }
    const BarcodeIndexPair key = bam_ ? filePair : sorted;

    auto found = open_.find(key);
    if (found == open_.end()) {
        if (static_cast<int64_t>(open_.size()) >= handleLimit_) {
            auto [at, added] = pending_.try_emplace(key, Pending{filePair, {}});
            if (added) {
                MARNEL_LOG_DEBUG << "Open buffer " << filePair.first << "--" << filePair.second;
            }
            at->second.records.insert(at->second.records.end(), records.begin(), records.end());
            return;
        }
        found = open_.emplace(key, Open(filePair)).first;
        MARNEL_LOG_DEBUG << "Open stream " << filePair.first << "--" << filePair.second;
    }
    WriteTo(found->second, key, records);
}

void PairOutputs::AddMissingPairs() {
    const PlexoSettings& settings = setup_.settings;
    for (const auto& [key, biosample] : setup_.biosamples) {
        const BarcodeIndexPair filePair = settings.NoSplitSort ? key : biosample->BarcodePair;
        const BarcodeIndexPair fileKey =
            bam_ ? filePair
                 : BarcodeIndexPair{std::min(filePair.first, filePair.second),
                                    std::max(filePair.first, filePair.second)};
        // A buffered pair gets its file with its records below: one writer per pair file.
        if (open_.count(fileKey) != 0 || pending_.count(fileKey) != 0) {
            continue;
        }
        if (bam_) {
            MARNEL_LOG_INFO << "Adding fake pair " << filePair.first << "-" << filePair.second;
        }
        open_.emplace(fileKey, Open(filePair));
        baseTotals_[fileKey] = 0;
        recordTotals_[fileKey] = 0;
    }
}

void PairOutputs::AddFakePairs() {
    if (fakePairsAdded_) {
        return;
    }
    fakePairsAdded_ = true;
    for (const auto& [key, biosample] : setup_.biosamples) {
        if (key != biosample->BarcodePair || open_.count(key) != 0) {
            continue;
        }
        MARNEL_LOG_INFO << "Adding fake pair " << key.first << "-" << key.second;
        PairFiles& files = open_.emplace(key, Open(key)).first->second;
        baseTotals_[key] = 0;
        recordTotals_[key] = 0;
        // Records held for the pair so far go first, through this one writer of the pair.
        if (const auto buffered = pending_.find(key); buffered != pending_.end()) {
            WriteTo(files, key, buffered->second.records);
            pending_.erase(buffered);
        }
    }
}

void PairOutputs::Finish(Utility::FileCommit& commit) {
    if (setup_.settings.OutputMissingPairs) {
        AddMissingPairs();
    }
    // One buffered pair at a time: its file is complete before the next one is opened.
    for (auto& [key, buffer] : pending_) {
        PairFiles files = Open(buffer.filePair);
        MARNEL_LOG_DEBUG << "Buffered stream " << buffer.filePair.first << "--"
                         << buffer.filePair.second;
        WriteTo(files, key, buffer.records);
        files.fastq.Finish(commit);
        files.records.Finish(commit);
        buffer.records = {};
    }
    for (auto& [key, files] : open_) {
        files.records.Finish(commit);
        files.fastq.Finish(commit);
    }
}

PairOutputs::PairDocuments PairOutputs::WriteDocuments(const DocumentSources& sources,
                                                       const DocumentSideFiles& sideFiles,
                                                       const std::string& parentUuid,
                                                       Utility::FileCommit& commit) {
    const PlexoSettings& settings = setup_.settings;
    const std::vector<Barcode>& barcodes = setup_.barcodes;
    PairDocuments made;
    for (const auto& [pair, bases] : baseTotals_) {
        const auto [i, j] = pair;
        const int64_t records = recordTotals_[pair];
        // The names the pair's files were opened under: the pair keeps its directory.
        const std::filesystem::path bam = PairBamPath(naming_, i, j);
        const std::filesystem::path fastq =
            settings.Fastq ? PairFastqBesideBamPath(naming_, i, j) : std::filesystem::path{};
        const std::filesystem::path document = PairDocumentPath(naming_, i, j, sources.inputType);
        const std::string pairName = BarcodePairName(barcodes, i, j, settings.SplitBamNamed);

        const std::shared_ptr<BioSampleInfo> biosample = FindBioSample(setup_.biosamples, pair);
        if (!biosample && settings.ReuseBiosampleUuids) {
            throw internal::InternalError(
                "Internal error. Cannot reuse barcode UUID, barcode pair is not available in XML",
                {"operator()"});
        }
        const std::string biosampleUuid = biosample ? biosample->UniqueId : std::string{};
        const std::string biosampleName = biosample ? biosample->Name : std::string{};
        std::string uuid = settings.ReuseBiosampleUuids ? biosampleUuid : std::string{};

        setup_.guard.Claim(document);
        CreateDatasetChild(sources, settings,
                           ChildDocument{document, bam, fastq, records, bases, biosampleUuid,
                                         biosampleName, pairName, parentUuid},
                           sideFiles, uuid, commit);
        made.entries.push_back(CreateDataStore(bam, "Barcodes " + pairName, document, 0,
                                               sources.inputType, uuid, commit.Staged(bam)));
        made.pairs.push_back(PairDatasetInfo{pair, BarcodePairName(barcodes, i, j, true),
                                             biosampleUuid, biosampleName, bam, fastq, document,
                                             records, bases});
        made.totalLength += bases;
        made.numRecords += records;
    }
    return made;
}

void PairOutputs::Abandon() noexcept {
    for (auto& [key, files] : open_) {
        files.records.Abandon();
        files.fastq.Abandon();
    }
    RemoveEmptyDirectories(naming_.createdDirectories);
}

}  // namespace Veltra::Plexo
