#include "utility/HtslibLogSwitch.h"

#include <htslib/hts_log.h>

namespace Veltra::BAM::internal {

void SwitchOffHtslibLogging() {
    // A function-local static is initialised exactly once, even under concurrent first calls.
    [[maybe_unused]] static const bool switchedOff = [] {
        hts_set_log_level(HTS_LOG_OFF);
        return true;
    }();
}

}  // namespace Veltra::BAM::internal
