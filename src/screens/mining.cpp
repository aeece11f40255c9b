/*
 * Draws the mining screen for one frame from a status snapshot and acts on the clicks of that
 * frame. The address, thread and difficulty fields edit strings held in the application object, so
 * what was typed outlives the frame. The start/stop button passes that object on to toggle_mining,
 * while the figures and the plot only read the snapshot.
 */
#include "app/format.h"
#include "app/hash_rate_plot.h"
#include "app/mining_form.h"
#include "app/mining_toggle.h"
#include "screens/screens.h"

namespace {

// The hash-rate line's frame, in logical points.
constexpr float HASH_RATE_PLOT_WIDTH = 240.0f;
constexpr float HASH_RATE_PLOT_HEIGHT = 64.0f;

}  // namespace

void show_mining(WalletApp& app, const MiningStatus& mining)
{
    ui::heading("⛏️ Mining");
    ui::space(10);

    ui::begin_group();
    // One object to a screen reader, which hears it change whichever way it goes.
    if (mining.is_mining) {
        ui::live_label("✅ Mining Active", "mining_state", &ui::ACTIVE_GREEN);
    } else {
        ui::live_label("⭕ Mining Stopped", "mining_state");
    }
    ui::label("Hash Rate: " + format_fixed(mining.hash_rate, 2) + " H/s");
    ui::label("Blocks Found: " + std::to_string(mining.blocks_found));
    ui::end_group();
    ui::space(10);

    ui::begin_group();
    ui::label("Address:");
    ui::text_field("mining_address", app.mining_address);
    ui::begin_row(ui::button_height());
    ui::label("Threads:");
    ui::text_field("mining_threads", app.mining_threads);
    ui::end_row();
    ui::begin_row(ui::button_height());
    ui::label("Difficulty:");
    ui::text_field("mining_difficulty_bits", app.mining_difficulty_bits);
    ui::describe_next("Sets the difficulty to " + std::to_string(EASY_DIFFICULTY_BITS));
    // The difficulty field has already been drawn in this frame, so the preset shows in it from
    // the next one.
    if (ui::button("Easy")) app.mining_difficulty_bits = std::to_string(EASY_DIFFICULTY_BITS);
    ui::describe_next("Sets the difficulty to " + std::to_string(NORMAL_DIFFICULTY_BITS));
    if (ui::button("Normal")) app.mining_difficulty_bits = std::to_string(NORMAL_DIFFICULTY_BITS);
    ui::end_row();
    ui::end_group();
    ui::space(10);

    // One button that starts and stops: Space starts mining, and Space again stops it.
    if (ui::button(mining.is_mining ? "⏹️ Stop Mining" : "▶️ Start Mining", "mining_toggle")) {
        // The flag that chose the button's label is passed on, so the call gets the state the user
        // saw, even if mining has changed since the snapshot.
        toggle_mining(app, mining.is_mining);
    }

    // The last two minutes of polls as a line, kept as it was once mining stops.
    ui::space(10);
    std::vector<double> rates;
    for (std::size_t i = 0; i < mining.hash_rates.size(); ++i) rates.push_back(mining.hash_rates[i]);
    std::optional<HashRateFigures> figures = hash_rate_figures(mining.hash_rates);
    float line_height = ui::text_height(ui::Style::Body);
    ui::begin_row(ui::points(HASH_RATE_PLOT_HEIGHT));
    ui::line_plot(rates, HASH_RATE_PLOT_WIDTH, HASH_RATE_PLOT_HEIGHT, hash_rate_plot_name(figures));
    if (figures) {
        // One body line for each label below: a fourth figure needs a fourth entry here.
        ui::begin_stack(ui::stacked_height({line_height, line_height, line_height}));
        ui::label("Now: " + hash_rate_text(figures->now), "hash_rate_now");
        ui::label("Lowest: " + hash_rate_text(figures->lowest), "hash_rate_lowest");
        ui::label("Highest: " + hash_rate_text(figures->highest), "hash_rate_highest");
        ui::end_stack();
    } else {
        // Shares its id with the "Now" figure; only one of the two branches runs, so the id
        // appears once a frame.
        ui::label("No figures yet", "hash_rate_now");
    }
    ui::end_row();
}
