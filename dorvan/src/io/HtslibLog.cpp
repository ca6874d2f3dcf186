#include "io/HtslibLog.h"

#include <htslib/hts_log.h>

namespace Veltra::BAM::internal {

void SilenceHtslibLog() {
    // The function-local static makes the first caller switch the log off while any concurrent
    // caller waits for it.
    static const bool silenced = [] {
        hts_set_log_level(HTS_LOG_OFF);
        return true;
    }();
    static_cast<void>(silenced);
}

}  // namespace Veltra::BAM::internal
