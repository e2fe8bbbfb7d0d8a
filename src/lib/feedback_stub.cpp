// Placeholder until issue reports land.
#include "lib/commands.hpp"

namespace borvane {

Reply cmd_submit_feedback_report(const nlohmann::json&) { return Reply::failure("not implemented"); }

}  // namespace borvane
