// The weekly task's cron job file as the task dialog reads it back: only what was written by us,
// byte for byte, is taken for a task.
#include "FuzzInput.h"
#include "scheduling/CronJob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const std::string_view text = fuzz::Text(data, size);
    const auto job = ParseCronJob(text);
    if (!job)
        return 0;
    fuzz::Check(CronJobIsValid(*job), "a job read back is valid");
    fuzz::Check(RenderCronJob(*job) == text, "a job read back is what was written");
    return 0;
}
