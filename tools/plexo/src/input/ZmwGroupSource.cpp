#include "input/ZmwGroupSource.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/ZmwGroupQuery.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// A private directory for the indices this run builds for BAM files that have none: each such
// file is read through a link in it, beside its new index, so nothing is written beside the
// input. Removed with everything in it.
class TemporaryIndexes {
  public:
    TemporaryIndexes() {
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("plexo-index-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directory(dir_);
    }
    ~TemporaryIndexes() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    TemporaryIndexes(const TemporaryIndexes&) = delete;
    TemporaryIndexes& operator=(const TemporaryIndexes&) = delete;

    // The name under which `bam` is read with an index built now.
    fs::path Indexed(const fs::path& bam) {
        const fs::path link = dir_ / (std::to_string(++links_) + "-" + bam.filename().string());
        fs::create_symlink(fs::absolute(bam), link);
        MARNEL_LOG_INFO << "Building a temporary index for " << Utility::QuotedPath(bam.string());
        BAM::BamFile{link}.EnsureVxiExists();
        return link;
    }

  private:
    fs::path dir_;
    int links_ = 0;
};

class QuerySource final : public IZmwGroupSource {
  public:
    QuerySource(std::unique_ptr<TemporaryIndexes> indexes, const std::vector<fs::path>& files,
                BAM::ZmwGroupOrder order, const BAM::VxiFilter& filter)
        : indexes_{std::move(indexes)}, query_{files, order, filter} {}

    bool NextGroup(ZmwGroup& group) override { return query_.GetNext(group); }

  private:
    std::unique_ptr<TemporaryIndexes> indexes_;  // outlives the query's readers
    BAM::ZmwGroupQuery query_;
};

}  // namespace

std::unique_ptr<IZmwGroupSource> OpenZmwGroups(const PlexoSettings& settings,
                                               const BAM::DataSet& input,
                                               const std::vector<fs::path>& bamFiles) {
    // The dataset's filters always apply (a fail-read file is read whole): excluded reads are
    // never demultiplexed, whatever the input's name, --peek or its indices.
    BAM::VxiFilter filter{BAM::VxiFilter::INTERSECT};
    if (!settings.FailReadsOnly) {
        filter = BAM::VxiFilter::FromDataSet(input);
    }
    std::vector<fs::path> files = bamFiles;
    std::unique_ptr<TemporaryIndexes> indexes;
    if (filter.NumFilters() > 0) {
        for (fs::path& file : files) {
            if (!BAM::BamFile{file}.VxiExists()) {
                if (!indexes) {
                    indexes = std::make_unique<TemporaryIndexes>();
                }
                file = indexes->Indexed(file);
            }
        }
    }
    const auto order =
        settings.Peek > 0 ? BAM::ZmwGroupOrder::ROUND_ROBIN : BAM::ZmwGroupOrder::SEQUENTIAL;
    return std::make_unique<QuerySource>(std::move(indexes), files, order, filter);
}

}  // namespace Veltra::Plexo
