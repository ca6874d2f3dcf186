// Ownership of htslib handles (and of the C files written beside them): one deleter per kind of
// handle and a std::unique_ptr alias for each. The deleters drop the status of the call that
// releases the handle; an owner that must report a failed close releases the pointer and closes
// it itself:
//     if (bgzf_close(stream.release()) != 0) ...
#pragma once

#include <cstdio>
#include <memory>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>

namespace Veltra::BAM::internal {

struct BgzfCloser {
    void operator()(BGZF* stream) const noexcept { bgzf_close(stream); }
};

struct HtsFileCloser {
    void operator()(htsFile* file) const noexcept { hts_close(file); }
};

struct SamHeaderDestroyer {
    void operator()(sam_hdr_t* header) const noexcept { sam_hdr_destroy(header); }
};

struct BamRecordDestroyer {
    void operator()(bam1_t* record) const noexcept { bam_destroy1(record); }
};

// A pool must go after every file attached to it has been closed.
struct ThreadPoolDestroyer {
    void operator()(hts_tpool* pool) const noexcept { hts_tpool_destroy(pool); }
};

struct Md5ContextDestroyer {
    void operator()(hts_md5_context* context) const noexcept { hts_md5_destroy(context); }
};

struct CFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using BgzfOwner = std::unique_ptr<BGZF, BgzfCloser>;
using HtsFileOwner = std::unique_ptr<htsFile, HtsFileCloser>;
using SamHeaderOwner = std::unique_ptr<sam_hdr_t, SamHeaderDestroyer>;
using BamRecordOwner = std::unique_ptr<bam1_t, BamRecordDestroyer>;
using ThreadPoolOwner = std::unique_ptr<hts_tpool, ThreadPoolDestroyer>;
using Md5ContextOwner = std::unique_ptr<hts_md5_context, Md5ContextDestroyer>;
using CFileOwner = std::unique_ptr<std::FILE, CFileCloser>;

}  // namespace Veltra::BAM::internal
