// Builds with no accessibility service to publish to: no reader is ever served.

#include "service.h"

namespace reader {

void start_accessibility(const char*, void (*)()) {}
void check_for_screen_reader() {}
bool accessibility_running() { return false; }
void publish_access_tree(a11y::Tree, float, float) {}
std::vector<a11y::Request> take_access_requests() { return {}; }
bool reader_takes_keys() { return false; }
void offer_keys(std::vector<Key>) {}
std::vector<KeyVerdict> take_key_verdicts() { return {}; }

}  // namespace reader
