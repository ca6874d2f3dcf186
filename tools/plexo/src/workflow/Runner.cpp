#include "workflow/Runner.h"

#include <memory>

#include <marnel/alarms/Alarm.h>
#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/Results.h>
#include <marnel/logging/Logging.h>

#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

int Runner(const CLI_v2::Results& results) {
    try {
        const auto settings = std::make_unique<PlexoSettings>(results);
        settings->CheckSettings(results);
    } catch (const Utility::AlarmException& e) {
        if (const auto alarmsFile = results.AlarmsFile(); !alarmsFile.empty()) {
            Utility::WriteAlarmsFile(alarmsFile.string(), {Utility::Alarm::FromException(e)},
                                     "barcoding");
        }
        results.StopProcessLogger();
        MARNEL_LOG_FATAL << e.Message();
        return 1;
    }

    // The demultiplexing run itself is not part of this build yet: never report success.
    results.StopProcessLogger();
    MARNEL_LOG_FATAL << "demultiplexing is not available in this build";
    return 1;
}

}  // namespace Veltra::Plexo
