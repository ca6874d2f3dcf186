// The input of a pass as ZMW groups: the records of one ZMW at a time, file after file (round
// robin over the files with --peek), with the input dataset's filters applied.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "score/ZmwGroup.h"

namespace Veltra::BAM {
class DataSet;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

struct PlexoSettings;

// The input of a pass: ZMW groups (the records of one ZMW in file order) in input order.
class IZmwGroupSource {
  public:
    virtual ~IZmwGroupSource() = default;
    // Fills `group` with the next group and returns true, or returns false at the end.
    virtual bool NextGroup(ZmwGroup& group) = 0;
};

// Opens the BAM files for reading; `input` is the run's input (a BAM file or a dataset) whose
// filters select the records, unless --fail-reads-only reads its fail-read file whole. Throws
// the readers' errors.
std::unique_ptr<IZmwGroupSource> OpenZmwGroups(const PlexoSettings& settings,
                                               const BAM::DataSet& input,
                                               const std::vector<std::filesystem::path>& bamFiles);

}  // namespace Veltra::Plexo
