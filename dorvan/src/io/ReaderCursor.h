// ReaderCursor: one open member reader of a query or composite reader, with the record it has
// read ahead. Cursors are what the ZMW-group queries rotate and the composite readers merge.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/io/BamReader.h>

namespace Veltra::BAM::internal {

struct ReaderCursor {
    // A plain BamReader or an indexed reader held through its base.
    std::unique_ptr<BamReader> reader;
    // The reader's next record not yet handed out; destroyed before the reader.
    BamRecord record;

    // A cursor on 'source' with its first record read ahead, or none when it has no record (the
    // reader is then closed at once).
    static std::optional<ReaderCursor> Open(std::unique_ptr<BamReader> source) {
        ReaderCursor cursor{std::move(source), BamRecord{}};
        if (!cursor.reader->GetNext(cursor.record)) {
            return std::nullopt;
        }
        return cursor;
    }
};

}  // namespace Veltra::BAM::internal
