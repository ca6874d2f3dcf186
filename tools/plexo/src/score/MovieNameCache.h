// MovieNameCache: the movie name of a record as BamRecord::MovieName gives it, remembered from
// unit to unit so that the name is copied only when the read group changes.
//
//     line += cache.MovieName(records.front());
//
// Belongs to one thread at a time (it travels with the result whose report line it serves).
#pragma once

#include <optional>
#include <string>

#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

// The movie name of a record (BamRecord::MovieName), remembered from unit to unit so that a name is
// copied only when the read group changes. Holds the header of the last record named through its
// read group: a header that records hold is never changed, so while held, the same read group
// object has the same movie name.
class MovieNameCache {
  public:
    const std::string& MovieName(const BAM::BamRecord& record);

  private:
    std::optional<BAM::BamHeader> header_;
    const BAM::ReadGroupInfo* readGroup_ = nullptr;
    std::string movieName_;
};

}  // namespace Veltra::Plexo
