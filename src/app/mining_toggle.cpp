#include "app/mining_toggle.h"

#include "app/mining_form.h"
#include "app/mining_worker.h"

void toggle_mining(WalletApp& app, bool mining_now)
{
    if (mining_now) {
        ++app.mining_stops_asked;
        spawn_mining_stop(app.api_url, app.mining_status, app.worker_settings);
        app.status_message = "⏹️ Mining stopped";
        return;
    }
    MiningStartOutcome outcome = check_mining_start(app.mining_address, app.mining_threads, app.mining_difficulty_bits);
    if (outcome.kind == MiningStartOutcome::Kind::Started) {
        spawn_mining_start(app.api_url, app.mining_address, outcome.threads, outcome.difficulty_bits,
                           app.mining_status, app.worker_settings);
    }
    app.status_message = mining_start_text(outcome);
}
