#include "pass/PairOutputs.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <marnel/logging/Logging.h>

#include "alarms/Alarms.h"
#include "output/DataStore.h"
#include "output/FastxWriters.h"
#include "output/PairFastxOutput.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {
namespace {

// Finishing a pair file mostly waits: for its last blocks to be compressed (htslib polls its
// queue), for the disk to take the file, and for a BAM its block map and its index. Finished one
// after another these waits add up over hundreds of pairs; on a few threads they overlap.
constexpr std::size_t kFinishingThreads = 8;

// Completes pair files (RecordFile::Complete) on helper threads, at most 'limit' pairs at once,
// while the calling thread goes on; each pair's failure is kept in the slot given with it. Falls
// back to completing on the calling thread when no helper thread can be started.
class PairCompleter {
  public:
    explicit PairCompleter(const std::size_t limit) : limit_{std::max<std::size_t>(limit, 1)} {
        for (std::size_t t = 0; t < limit_; ++t) {
            try {
                helpers_.emplace_back([this] { Work(); });
            } catch (const std::exception&) {
                break;  // the helpers started do the work
            }
        }
    }
    ~PairCompleter() { Wait(); }
    PairCompleter(const PairCompleter&) = delete;
    PairCompleter& operator=(const PairCompleter&) = delete;

    // Waits while 'limit' pairs are being completed, then has a helper complete the files.
    void Add(RecordFile& records, RecordFile& fastq, std::exception_ptr& error) {
        Job job{&records, &fastq, &error};
        if (helpers_.empty()) {
            Run(job);
            return;
        }
        std::unique_lock lock{mutex_};
        changed_.wait(lock, [this] { return unfinished_ < limit_; });
        jobs_.push_back(job);
        ++unfinished_;
        changed_.notify_all();
    }

    // Returns once every pair added is completed (or failed).
    void Wait() noexcept {
        {
            std::unique_lock lock{mutex_};
            changed_.wait(lock, [this] { return unfinished_ == 0; });
            done_ = true;
            changed_.notify_all();
        }
        helpers_.clear();  // joins
    }

  private:
    struct Job {
        RecordFile* records;
        RecordFile* fastq;
        std::exception_ptr* error;
    };

    static void Run(const Job& job) noexcept {
        try {
            job.records->Complete();
            job.fastq->Complete();
        } catch (...) {
            *job.error = std::current_exception();
        }
    }

    void Work() noexcept {
        std::unique_lock lock{mutex_};
        while (true) {
            changed_.wait(lock, [this] { return !jobs_.empty() || done_; });
            if (jobs_.empty()) {
                return;
            }
            const Job job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            Run(job);
            lock.lock();
            --unfinished_;
            changed_.notify_all();
        }
    }

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::size_t unfinished_ = 0;  // queued or being completed
    bool done_ = false;
    std::vector<std::jthread> helpers_;
};

}  // namespace

PairOutputs::PairOutputs(PairOutputSetup setup)
    : setup_{std::move(setup)},
      bam_{setup_.type == OutputFileType::BAM},
      naming_{setup_.settings, setup_.prefix, setup_.bamName, setup_.barcodes},
      handleLimit_{setup_.settings.OutputHandles} {
    if (bam_) {
        headerSource_.emplace(setup_.inputHeader);
    }
}

// Unfinished files are abandoned by their RecordFiles.
PairOutputs::~PairOutputs() = default;

int32_t PairOutputs::FilesPerPair() const {
    if (!bam_) {
        return 1;
    }
    return setup_.settings.Fastq ? 3 : 2;
}

PairWriterContext PairOutputs::WriterContext() {
    return PairWriterContext{
        setup_.settings,    naming_,           *headerSource_, setup_.barcodes, setup_.barcodeFile,
        setup_.barcodeHash, setup_.biosamples, readGroups_,    setup_.guard};
}

PairOutputs::PairFiles PairOutputs::Open(const BarcodeIndexPair& filePair) {
    const auto [i, j] = filePair;
    PairFiles files{filePair, {}, {}, {}};
    if (!bam_) {
        files.records = RecordFile{OpenPairFastxWriter(naming_, setup_.guard, setup_.type,
                                                       setup_.suffix, i, j, setup_.pool)};
        return files;
    }
    PairBamOutput output = PreparePairBamOutput(WriterContext(), i, j);
    files.records = RecordFile{setup_.pool != nullptr ? OpenPairBamWriter(output, *setup_.pool)
                                                      : OpenPairBamWriter(setup_.settings, output)};
    files.header = std::move(output.header);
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
    for (BAM::BamRecord& record : records) {
        bases += record.Impl().SequenceLength();
        ++written;
        if (bam_) {
            // The record leaves its input header for the pair's, with the pair's read group of
            // its input read group.
            const std::string& baseId = InputBaseId(record);
            record.SetHeader(*files.header);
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
        baseTotals_[fileKey] = 0;
        recordTotals_[fileKey] = 0;
        // A pair beyond the limit of open files gets its file with the buffered pairs, once the
        // open ones are closed.
        if (static_cast<int64_t>(open_.size()) >= handleLimit_) {
            pending_.try_emplace(fileKey, Pending{filePair, {}});
            continue;
        }
        open_.emplace(fileKey, Open(filePair));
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
        baseTotals_[key] = 0;
        recordTotals_[key] = 0;
        // Beyond the limit of open files the pair's records are held, as any other pair's, and
        // its file is written with the buffered pairs.
        if (static_cast<int64_t>(open_.size()) >= handleLimit_) {
            pending_.try_emplace(key, Pending{key, {}});
            continue;
        }
        PairFiles& files = open_.emplace(key, Open(key)).first->second;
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
    // The open pairs are completed first, all at once, which also frees most of their files for
    // the buffered pairs.
    std::vector<std::exception_ptr> openErrors(open_.size());
    {
        PairCompleter completer{kFinishingThreads};
        std::size_t k = 0;
        for (auto& [key, files] : open_) {
            completer.Add(files.records, files.fastq, openErrors[k++]);
            files.header.reset();  // the writer keeps what it still needs
        }
    }
    // The buffered pairs, in pair order: each one's file is opened and written here and then
    // completed by a helper while the next one is written, as many at once as the files freed
    // above allow (one at a time when the open pairs free nothing).
    std::vector<PairFiles> buffered;
    buffered.reserve(pending_.size());
    std::vector<std::exception_ptr> bufferedErrors(pending_.size());
    std::size_t added = 0;  // buffered pairs written completely and handed to a helper
    std::exception_ptr writeError;
    // A plain FASTA/FASTQ file does all of its finishing as it is handed over: completed by a
    // helper, it would stay open until the hand-over below, and the buffered pairs could hold
    // more files than allowed. Every other pair file closes as it is completed.
    const bool plain = setup_.type == OutputFileType::FASTA || setup_.type == OutputFileType::FASTQ;
    {
        const auto openPairs =
            std::min(open_.size(), static_cast<std::size_t>(std::max(handleLimit_, 0)));
        const auto freedPerPair = plain ? std::size_t{0} : static_cast<std::size_t>(FilesPerPair());
        PairCompleter completer{std::clamp<std::size_t>(
            1 + openPairs * freedPerPair / static_cast<std::size_t>(FilesPerPair()), 1,
            kFinishingThreads)};
        try {
            for (auto& [key, buffer] : pending_) {
                PairFiles& files = buffered.emplace_back(Open(buffer.filePair));
                MARNEL_LOG_DEBUG << "Buffered stream " << buffer.filePair.first << "--"
                                 << buffer.filePair.second;
                WriteTo(files, key, buffer.records);
                buffer.records = {};
                files.header.reset();
                if (plain) {
                    files.records.Finish(commit);
                } else {
                    completer.Add(files.records, files.fastq, bufferedErrors[added]);
                }
                ++added;
            }
        } catch (...) {
            writeError = std::current_exception();
        }
    }
    // The completed files handed to the commit in pair order, the buffered pairs' before the
    // open ones'; the first failure in the order the pairs were met here is thrown.
    for (std::size_t k = 0; !plain && k < added; ++k) {
        if (bufferedErrors[k]) {
            std::rethrow_exception(bufferedErrors[k]);
        }
        buffered[k].records.Finish(commit);
        buffered[k].fastq.Finish(commit);
    }
    if (writeError) {
        std::rethrow_exception(writeError);
    }
    std::size_t k = 0;
    for (auto& [key, files] : open_) {
        if (openErrors[k++]) {
            std::rethrow_exception(openErrors[k - 1]);
        }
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
    DocumentSources pairSources = sources;
    if (!baseTotals_.empty()) {
        pairSources.inputFacts =
            std::make_shared<const InputDocumentFacts>(ReadInputDocumentFacts(sources.input));
    }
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
        CreateDatasetChild(pairSources, settings,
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
