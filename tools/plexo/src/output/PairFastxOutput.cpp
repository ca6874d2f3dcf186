/*
 * Opens the two kinds of per-pair FASTA/FASTQ writer. Each function first gets the pair's path
 * from the naming context, which may create the pair's directories, then claims the path with the
 * guard, and only after that constructs the writer on the optional shared pool.
 */
#include "output/PairFastxOutput.h"

#include <filesystem>

namespace Veltra::Plexo {

std::unique_ptr<FastxWriter> OpenPairFastxWriter(OutputNamingContext& naming, OutputGuard& guard,
                                                 const OutputFileType type,
                                                 const std::string& suffix, const int32_t first,
                                                 const int32_t second, htsThreadPool* pool) {
    const std::filesystem::path path = PairFastxPath(naming, first, second, suffix);
    guard.Claim(path);
    return MakeFastxWriter(type, path.string(), pool);
}

std::unique_ptr<FastxWriter> OpenPairFastqBesideBam(OutputNamingContext& naming, OutputGuard& guard,
                                                    const int32_t first, const int32_t second,
                                                    htsThreadPool* pool) {
    const std::filesystem::path path = PairFastqBesideBamPath(naming, first, second);
    guard.Claim(path);
    // The file beside a BAM is always a bgzip FASTQ whatever the output kind; a null pool is
    // passed through as no shared pool.
    BAM::BgzipWriterConfig config;
    config.SharedPool = pool;
    return std::make_unique<CustomBgzipFastqWriter>(path.string(), config);
}

}  // namespace Veltra::Plexo
