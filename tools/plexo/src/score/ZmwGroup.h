// The units the barcode core works on: the records of one ZMW in file order (or a single record
// in per-read mode), and a batch of them in input order, the producer's unit of work.
#pragma once

#include <vector>

#include <dorvan/bam/BamRecord.h>

namespace Veltra::Plexo {

using ZmwGroup = std::vector<BAM::BamRecord>;
using Batch = std::vector<ZmwGroup>;

}  // namespace Veltra::Plexo
