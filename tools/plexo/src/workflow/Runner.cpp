#include "workflow/Runner.h"

#include <memory>
#include <stdexcept>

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
        // The alarm is logged before the alarms file is written, so a file that cannot be
        // written adds its own error line instead of hiding the alarm.
        MARNEL_LOG_FATAL << e.Message();
        if (const auto alarmsFile = results.AlarmsFile(); !alarmsFile.empty()) {
            try {
                Utility::WriteAlarmsFile(alarmsFile.string(), {Utility::Alarm::FromException(e)},
                                         "barcoding");
            } catch (const std::runtime_error& writeError) {
                MARNEL_LOG_ERROR << writeError.what();
            }
        }
        results.StopProcessLogger();
        return 1;
    }

    // The demultiplexing run itself is not part of this build yet: never report success.
    results.StopProcessLogger();
    MARNEL_LOG_FATAL << "demultiplexing is not available in this build";
    return 1;
}

}  // namespace Veltra::Plexo
