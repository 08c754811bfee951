/*
 * Opens missing standard descriptors before anything else, so later files cannot land on their
 * numbers, then either answers an information request or runs the text-screen program.
 */
#include "common/console/console.h"
#include "common/console/console_program.h"
#include "common/host/information_options.h"
#include "common/host/standard_descriptors.h"
#include "cutorder/run.h"
#include "cutorder/usage.h"

int main(int argc, char** argv) {
  open_missing_standard_descriptors();
  if (const auto request = information_request(argc, argv); request != InformationRequest::none) {
    return answer_information_request(request, "talvenor", cut_order_usage());
  }
  return run_console_program(ScreenKind::text, "TALVENOR", run_cut_order);
}
